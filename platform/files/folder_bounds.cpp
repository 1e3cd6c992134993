#include "platform/files/folder_bounds.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>

#include "platform/files/stat_calls.h"
#include "platform/model/cp437.h"

namespace zolt {

namespace {

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// Where a link leads, when that is inside the folder: its real path, below the folder's.
std::optional<std::string> target_inside(const std::string& os_folder, const std::string& path) {
  const std::optional<std::string> root = real_folder(os_folder);
  std::optional<std::string> target = real_path(path);
  if (!root || !target || !lies_within(*target, *root)) return std::nullopt;
  return target;
}

}  // namespace

std::optional<std::string> real_folder(const std::string& os_folder) {
  return real_path(os_folder.empty() ? "." : os_folder);
}

bool lies_within(const std::string& inner, const std::string& root) {
  if (inner == root) return true;
  if (root == "/") return inner.size() > 1 && inner.front() == '/';
  return inner.size() > root.size() && inner.compare(0, root.size(), root) == 0 &&
         inner[root.size()] == '/';
}

FolderEntry inspect_in_folder(const char* folder, const char* name) {
  FolderEntry entry;
  const std::optional<std::string> path = resolve_dos_name(name);
  struct stat st {};
  if (!path || lstat_path(path->c_str(), &st) != 0) return entry;
  entry.kind = EntryKind::kNotAFile;
  if (S_ISLNK(st.st_mode)) {
    // Followed only to a place inside the folder; a dangling link is no file.
    // The file is the one at the real path: opened later through the link, it
    // must be the same one.
    const std::optional<std::string> target = target_inside(cp437_to_utf8(folder), *path);
    if (!target || stat_path(target->c_str(), &st) != 0) return entry;
  }
  if (!S_ISREG(st.st_mode)) return entry;
  entry.kind = EntryKind::kFile;
  entry.size = static_cast<std::uint64_t>(st.st_size);
  entry.identity = identity_of(st);
  return entry;
}

}  // namespace zolt
