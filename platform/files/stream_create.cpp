// Streams that a split writes: files created afresh, and a file updated in
// place. Neither is ever opened through a link under its name.
#include "platform/files/stream_create.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/files/name_index.h"
#include "platform/files/names.h"
#include "platform/files/resolve_name.h"
#include "platform/files/stream.h"
#include "platform/model/cp437.h"

namespace zolt {

namespace {

constexpr mode_t kCreateMode = 0666;  // the umask takes its share
// A file created afresh: made here or not at all, never through a link.
constexpr int kFreshFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
// A file updated in place: never truncated, never through a link, and not
// waiting on a FIFO or a device that might stand under its name.
constexpr int kUpdateFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool is_link(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Removes what stands at `path` (not a folder); true when nothing stands there now.
bool remove_entry(const std::string& path) {
  if (::unlink(path.c_str()) == 0) {
    index_note_removed(path);
    return true;
  }
  return errno == ENOENT;
}

}  // namespace

Stream Stream::create_fresh(const char* name, std::string* spelled) {
  Stream stream;
  const std::optional<std::string> path = resolve_dos_name(name);
  if (!path) return stream;
  if (spelled != nullptr) {
    const std::optional<std::string> leaf = utf8_to_cp437(split_path(*path).leaf);
    *spelled = leaf ? *leaf : std::string(split_path(name).leaf);
  }
  // A new name costs one open; only an entry already there is removed first.
  // The name index is told once: the name stays when the new file is made
  // (one note, not two), and goes when it cannot be.
  int fd = ::open(path->c_str(), kFreshFlags, kCreateMode);
  bool removed = false;
  if (fd < 0 && errno == EEXIST) {
    removed = ::unlink(path->c_str()) == 0;
    if (!removed && errno != ENOENT) {
      stream.error_ = errno;
      return stream;
    }
    fd = ::open(path->c_str(), kFreshFlags, kCreateMode);
  }
  if (fd < 0) {
    stream.error_ = errno;
    if (removed) index_note_removed(*path);
    return stream;
  }
  index_note_created(*path);
  stream.fd_ = fd;
  stream.regular_ = true;
  return stream;
}

Stream Stream::open_for_update(const char* name) {
  Stream stream;
  const std::optional<std::string> path = resolve_dos_name(name);
  if (!path) return stream;
  int fd = ::open(path->c_str(), kUpdateFlags, kCreateMode);
  if (fd < 0 && errno == ELOOP && is_link(*path) && remove_entry(*path)) {
    fd = ::open(path->c_str(), kUpdateFlags, kCreateMode);
  }
  if (fd < 0) {
    stream.error_ = errno;
    return stream;
  }
  if (::fcntl(fd, F_SETFL, 0) != 0) {  // back to blocking I/O
    stream.error_ = errno;
    ::close(fd);
    return stream;
  }
  Stream opened = from_descriptor(fd);
  if (opened.is_regular()) {
    index_note_created(*path);
    return opened;
  }
  stream.error_ = EEXIST;  // not a file this layer updates in place
  return stream;
}

int create_refusal(const char* name) {
  const std::optional<ResolvedName> resolved = resolve_dos_name_listed(name);
  if (!resolved || resolved->absent) return 0;
  switch (resolved->type) {
    case DT_REG:
    case DT_LNK:
      return 0;
    case DT_DIR:
      return EISDIR;
    case DT_UNKNOWN:
      break;
    default:
      return EEXIST;
  }
  struct stat st {};
  if (::lstat(resolved->path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? 0 : EEXIST;
}

SpecialEntry special_entry(const char* name) {
  const std::optional<std::string> path = resolve_dos_name(name);
  struct stat st {};
  if (!path || ::lstat(path->c_str(), &st) != 0) return SpecialEntry::kNone;
  if (S_ISFIFO(st.st_mode)) return SpecialEntry::kFifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return SpecialEntry::kDevice;
  if (S_ISSOCK(st.st_mode)) return SpecialEntry::kSocket;
  return SpecialEntry::kNone;
}

}  // namespace zolt
