/*
 * Answers questions about the process's surroundings and redirects its standard descriptors. Names
 * arrive in CP437 and become OS paths before a system call sees them; the current folder makes the
 * opposite trip. Failures come back as values: an errno, an empty optional or a default-made
 * Stream.
 */
#include "platform/files/places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files/resolve_name.h"
#include "platform/model/cp437.h"

namespace zolt {

namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::kDevice;
  if (S_ISFIFO(mode)) return EntryKind::kFifo;
  if (S_ISSOCK(mode)) return EntryKind::kSocket;
  return EntryKind::kNothing;
}

}  // namespace

EntryLook look_at_entry(const char* name) {
  EntryLook look;
  const std::optional<std::string> path = resolve_dos_name(name);
  if (!path) {
    look.error = ENOENT;
    return look;
  }
  struct stat st {};
  // stat follows links, so a link whose target is gone ends here with ENOENT, like a missing name.
  if (::stat(path->c_str(), &st) != 0) {
    look.error = errno;
    return look;
  }
  look.kind = kind_of(st.st_mode);
  look.readable = ::access(path->c_str(), R_OK) == 0;
  return look;
}

int enter_folder(const char* folder) {
  return ::chdir(cp437_to_utf8(folder).c_str()) == 0 ? 0 : errno;
}

std::optional<std::string> current_folder() {
  std::vector<char> room(4096);
  while (::getcwd(room.data(), room.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    // A path too long for 4096 bytes is tried with 8192, then 16384, and so on.
    room.resize(room.size() * 2);
  }
  std::optional<std::string> cp437 = utf8_to_cp437(room.data());
  if (cp437 && !cp437->ends_with('/')) *cp437 += '/';
  return cp437;
}

bool standard_input_is_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}
bool standard_output_is_terminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

namespace {

// A copy of descriptor `fd` as a stream, `fd` then made a copy of `with`.
Stream take_descriptor(int fd, int with) {
  // The copy must come before dup2, which closes what `fd` held. Its number is at least 3, so it
  // never fills a standard descriptor that happens to be closed.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (copy < 0) return Stream{};
  if (::dup2(with, fd) < 0) {
    ::close(copy);
    return Stream{};
  }
  return Stream::from_descriptor(copy);
}

}  // namespace

Stream take_standard_input() {
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) return Stream{};
  Stream taken = take_descriptor(STDIN_FILENO, null);
  ::close(null);
  return taken;
}

Stream take_standard_output() {
  return take_descriptor(STDOUT_FILENO, STDERR_FILENO);
}

}  // namespace zolt
