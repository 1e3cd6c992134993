#include "platform/files/folder_bounds.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/files/resolve_name.h"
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

// What the entry at `path` is, by one look (and one more at a link's target).
FolderEntry inspect_path(const char* folder, const std::string& path) {
  FolderEntry entry;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return entry;
  entry.kind = EntryKind::kNotAFile;
  if (S_ISLNK(st.st_mode)) {
    // Followed only to a place inside the folder; a dangling link is no file.
    // The file is the one at the real path: opened later through the link, it
    // must be the same one.
    const std::optional<std::string> target = target_inside(cp437_to_utf8(folder), path);
    if (!target || ::stat(target->c_str(), &st) != 0) return entry;
  }
  if (!S_ISREG(st.st_mode)) return entry;
  entry.kind = EntryKind::kFile;
  entry.size = static_cast<std::uint64_t>(st.st_size);
  entry.identity = identity_of(st);
  return entry;
}

// 0 when the regular file at `path` opens for reading, else the system's
// error number of the trial. A bare open: the entry has been looked at, and a
// look at the open file would be one more a part of a merge.
int open_refusal(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// The folder could not be read for want of descriptors or memory: no kind
// can be told, and the reason stands where a read's would.
FolderEntry ran_out_entry(int error) {
  FolderEntry entry;
  entry.kind = EntryKind::kNotAFile;
  entry.read_error = error;
  return entry;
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
  const std::optional<ResolvedName> resolved = resolve_dos_name_listed(name);
  if (resolved && resolved->ran_out != 0) return ran_out_entry(resolved->ran_out);
  if (!resolved || resolved->absent) return FolderEntry{};
  return inspect_path(folder, resolved->path);
}

FolderEntry inspect_for_reading_in_folder(const char* folder, const char* name, Stream* keep) {
  const std::optional<ResolvedName> resolved = resolve_dos_name_listed(name);
  if (resolved && resolved->ran_out != 0) return ran_out_entry(resolved->ran_out);
  if (!resolved || resolved->absent) return FolderEntry{};
  const std::string& path = resolved->path;
  if (keep != nullptr && resolved->type == DT_REG) {
    // A regular file by the folder's read: its open is its look. Should the
    // entry be a link or another kind by now, it is looked at as any other.
    *keep = Stream::open_regular_entry(path);
    if (*keep) return FolderEntry{EntryKind::kFile, *keep->size_at_open(), *keep->identity(), 0};
  }
  FolderEntry entry = inspect_path(folder, path);
  if (entry.kind != EntryKind::kFile) return entry;
  if (keep == nullptr) {
    entry.read_error = open_refusal(path);
    return entry;
  }
  *keep = Stream::open_resolved(path, "rb");
  entry.read_error = keep->error();
  const bool same =
      keep->is_open() && keep->identity() == entry.identity && keep->size_at_open() == entry.size;
  if (!same) {
    // Gone, or another file or kind now than the look found: no file of the folder.
    *keep = Stream();
    if (entry.read_error == 0) entry.kind = EntryKind::kNotAFile;
  }
  return entry;
}

}  // namespace zolt
