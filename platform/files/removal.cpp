/*
 * Resolves a CP437 name to its OS path, unlinks it and only then tells the folder-name index, so a
 * failed unlink leaves the index entry in place.
 */
#include "platform/files/removal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/files/name_index.h"
#include "platform/files/resolve_name.h"

namespace zolt {

bool remove_own_file(const char* name, const std::optional<FileIdentity>& identity) {
  const std::optional<std::string> path = resolve_dos_name(name);
  if (!path) return false;
  if (identity) {
    struct stat st {};
    // lstat, like unlink, acts on a link itself, not on its target.
    if (::lstat(path->c_str(), &st) != 0) return false;
    const FileIdentity found{static_cast<std::uint64_t>(st.st_dev),
                             static_cast<std::uint64_t>(st.st_ino)};
    if (found != *identity) return false;
  }
  if (::unlink(path->c_str()) != 0) return false;
  index_note_removed(*path);
  return true;
}

}  // namespace zolt
