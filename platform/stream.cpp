#include "platform/stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace zolt {

namespace {

constexpr mode_t kCreateMode = 0666;  // the umask takes its share
constexpr std::size_t kCopyBuffer = std::size_t{256} * 1024;
constexpr std::uint64_t kKernelCopyChunk = std::uint64_t{1} << 30;

struct OpenMode {
  const char* text;
  int flags;
};
constexpr OpenMode kModes[] = {
    {"r", O_RDONLY},
    {"rb", O_RDONLY},
    {"wb", O_WRONLY | O_CREAT | O_TRUNC},
    {"ab", O_WRONLY | O_CREAT | O_APPEND},
};

std::optional<int> flags_of(const char* mode) {
  for (const OpenMode& m : kModes) {
    if (std::strcmp(m.text, mode) == 0) return m.flags;
  }
  return std::nullopt;
}

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Letters compared without regard to ASCII case; every other byte exactly.
// UTF-8 continuation bytes are never ASCII, so this works on OS names too.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The entry of `directory` equal to `leaf` ignoring ASCII case, the smallest
// in byte order when several are; empty when none is.
std::string entry_ignoring_case(const std::string& directory, std::string_view leaf) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return {};
  std::string best;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!equal_ignoring_ascii_case(name, leaf)) continue;
    if (best.empty() || name < best) best = name;
  }
  ::closedir(dir);
  return best;
}

bool is_openable(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode);
}

bool is_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens without waiting for a partner (a FIFO), then refuses what is neither
// a regular file nor a character device, and goes back to blocking I/O.
int open_file(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kCreateMode);
  if (fd < 0) return -1;
  struct stat st {};
  const bool usable =
      ::fstat(fd, &st) == 0 && is_openable(st) && ::fcntl(fd, F_SETFL, flags & O_APPEND) == 0;
  if (!usable) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

Stream::~Stream() {
  close();
}

Stream::Stream(Stream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), failed_(std::exchange(other.failed_, false)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    failed_ = std::exchange(other.failed_, false);
  }
  return *this;
}

Stream Stream::open(const char* name, const char* mode) {
  Stream stream;
  const std::optional<int> flags = flags_of(mode);
  const std::optional<std::string> path = resolve_dos_name(name);
  if (!flags || !path) return stream;
  stream.fd_ = open_file(*path, *flags);
  return stream;
}

std::size_t Stream::read(void* buffer, std::size_t n) {
  if (!is_open()) {
    failed_ = n > 0;
    return 0;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd_, bytes + done, n - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t Stream::write(const void* buffer, std::size_t n) {
  if (!is_open()) {
    failed_ = n > 0;
    return 0;
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd_, bytes + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {  // a write that moves nothing would loop forever
      failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  return done;
}

// The kernel's file-to-file copy, for two regular files. Stops at n, at the
// source's end, or at the first error of any kind without marking either
// side: the buffered copy then goes on and finds out which side failed.
std::uint64_t Stream::kernel_copy(Stream& from, std::uint64_t n) {
  std::uint64_t moved = 0;
  while (moved < n) {
    const auto chunk = static_cast<std::size_t>(std::min(n - moved, kKernelCopyChunk));
    const ssize_t put = ::copy_file_range(from.fd_, nullptr, fd_, nullptr, chunk, 0);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    moved += static_cast<std::uint64_t>(put);
  }
  return moved;
}

// Through one bounded buffer, so memory never grows with n.
std::uint64_t Stream::buffered_copy(Stream& from, std::uint64_t n) {
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(n, kCopyBuffer)));
  std::uint64_t moved = 0;
  while (moved < n) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n - moved, buffer.size()));
    const std::size_t got = from.read(buffer.data(), want);
    const std::size_t put = write(buffer.data(), got);
    moved += put;
    if (got < want || put < got) break;
  }
  return moved;
}

std::uint64_t Stream::copy_from(Stream& from, std::uint64_t n) {
  if (!is_open() || !from.is_open()) {
    if (n > 0) failed_ = true;
    return 0;
  }
  std::uint64_t moved = 0;
  if (is_regular(fd_) && is_regular(from.fd_)) moved = kernel_copy(from, n);
  if (moved < n) moved += buffered_copy(from, n - moved);
  return moved;
}

bool Stream::close() {
  if (fd_ < 0) return true;
  const int fd = std::exchange(fd_, -1);
  // On Linux the descriptor is gone even when close reports EINTR, so it is
  // never closed twice; the data's fate is then unknown and counts as failed.
  return ::close(fd) == 0;
}

std::optional<std::uint64_t> Stream::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<FileIdentity> Stream::identity() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<std::string> resolve_dos_name(const char* name) {
  if (name == nullptr) return std::nullopt;
  std::string path = cp437_to_utf8(name);
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) == 0) return path;
  const std::size_t slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string_view leaf = std::string_view(path).substr(directory.size());
  if (leaf.empty()) return path;
  const std::string entry = entry_ignoring_case(directory, leaf);
  if (entry.empty()) return path;
  return directory + entry;
}

std::optional<FileIdentity> file_identity(const char* name) {
  const std::optional<std::string> path = resolve_dos_name(name);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace zolt
