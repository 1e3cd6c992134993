#include "platform/files/removal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/files/name_index.h"

namespace zolt {

bool remove_if_same(const char* name, const FileIdentity& identity) {
  const std::optional<std::string> path = resolve_dos_name(name);
  struct stat st {};
  if (!path || ::lstat(path->c_str(), &st) != 0) return false;
  const FileIdentity found{static_cast<std::uint64_t>(st.st_dev),
                           static_cast<std::uint64_t>(st.st_ino)};
  if (found != identity || ::unlink(path->c_str()) != 0) return false;
  index_note_removed(*path);
  return true;
}

}  // namespace zolt
