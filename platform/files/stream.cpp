#include "platform/files/stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/files/name_index.h"
#include "platform/files/resolve_name.h"

namespace zolt {

namespace {

constexpr mode_t kCreateMode = 0666;  // the umask takes its share
constexpr std::size_t kCopyBuffer = std::size_t{256} * 1024;
// One call of the kernel's copy moves at most this much, so that a signal
// never waits for a whole part of several GiB.
constexpr std::uint64_t kKernelCopyChunk = std::uint64_t{64} << 20;

// "rb" is how the engines read a whole source or part from start to end: the
// kernel is told so and reads further ahead.
struct OpenMode {
  const char* text;
  int flags;
  bool read_through;
};
constexpr OpenMode kModes[] = {
    {"r", O_RDONLY, false},
    {"rb", O_RDONLY, true},
    {"wb", O_WRONLY | O_CREAT | O_TRUNC, false},
    {"ab", O_WRONLY | O_CREAT | O_APPEND, false},
};

const OpenMode* mode_of(const char* mode) {
  for (const OpenMode& m : kModes) {
    if (std::strcmp(m.text, mode) == 0) return &m;
  }
  return nullptr;
}

// The faults of a stream, as its opener gave them.
struct Faults {
  FileFaults* faults;
  int file;
};

// One write call, `at` an offset (pwrite) or nullopt (write), within the
// room the faults give.
ssize_t write_call(int fd, const unsigned char* bytes, std::size_t n,
                   std::optional<std::uint64_t> at, Faults faults) {
  if (faults.faults != nullptr) {
    n = std::min(n, faults.faults->write_room(faults.file, n));
    if (n == 0) {
      errno = ENOSPC;
      return -1;
    }
  }
  return at ? ::pwrite(fd, bytes, n, static_cast<off_t>(*at)) : ::write(fd, bytes, n);
}

ssize_t kernel_copy_call(int from, int to, std::size_t n, Faults faults) {
  if (faults.faults != nullptr) {
    n = std::min(n, faults.faults->kernel_copy_room(faults.file, n));
    if (n == 0) {
      errno = EXDEV;
      return -1;
    }
  }
  return ::copy_file_range(from, nullptr, to, nullptr, n, 0);
}

bool is_openable(const struct stat& st) {
  return S_ISREG(st.st_mode) || S_ISCHR(st.st_mode);
}

struct OpenedFile {
  int fd = -1;
  bool regular = false;
  FileIdentity identity;
  int error = 0;  // why it did not open
  std::uint64_t size = 0;
  std::uint64_t links = 0;
};

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Opens without waiting for a partner (a FIFO), then refuses what is neither
// a regular file nor a character device, and goes back to blocking I/O.
OpenedFile open_file(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kCreateMode);
  if (fd < 0) return {-1, false, {}, errno};
  struct stat st {};
  const bool looked = ::fstat(fd, &st) == 0;
  // Only a regular file may have been made here (a device opened was there already).
  if ((flags & O_CREAT) != 0 && looked && S_ISREG(st.st_mode)) index_note_created(path);
  const bool usable = looked && is_openable(st) && ::fcntl(fd, F_SETFL, flags & O_APPEND) == 0;
  if (!usable) {
    ::close(fd);
    return {};
  }
  return {fd,
          S_ISREG(st.st_mode),
          identity_of(st),
          0,
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::uint64_t>(st.st_nlink)};
}

}  // namespace

Stream::~Stream() {
  close();
}

Stream::Stream(Stream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      regular_(std::exchange(other.regular_, false)),
      failed_(other.failed_.exchange(false)),
      error_(other.error_.exchange(0)),
      identity_(std::exchange(other.identity_, std::nullopt)),
      size_at_open_(std::exchange(other.size_at_open_, 0)),
      links_at_open_(std::exchange(other.links_at_open_, 0)),
      sole_name_(std::exchange(other.sole_name_, false)),
      faults_(std::exchange(other.faults_, nullptr)),
      fault_file_(std::exchange(other.fault_file_, kNotAPart)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    regular_ = std::exchange(other.regular_, false);
    failed_ = other.failed_.exchange(false);
    error_ = other.error_.exchange(0);
    identity_ = std::exchange(other.identity_, std::nullopt);
    size_at_open_ = std::exchange(other.size_at_open_, 0);
    links_at_open_ = std::exchange(other.links_at_open_, 0);
    sole_name_ = std::exchange(other.sole_name_, false);
    faults_ = std::exchange(other.faults_, nullptr);
    fault_file_ = std::exchange(other.fault_file_, kNotAPart);
  }
  return *this;
}

Stream Stream::open(const char* name, const char* mode) {
  const OpenMode* how = mode_of(mode);
  const std::optional<ResolvedName> resolved =
      how == nullptr ? std::nullopt : resolve_dos_name_listed(name);
  if (!resolved) return Stream();
  if (resolved->ran_out != 0) {
    Stream failed;
    failed.error_ = resolved->ran_out;
    return failed;
  }
  Stream stream = open_with(resolved->path, how->flags, how->read_through);
  // The folder read tells a link from a file without a look of its own.
  stream.sole_name_ = resolved->type == DT_REG && stream.links_at_open_ == 1;
  return stream;
}

Stream Stream::open_regular_entry(const std::string& os_path) {
  Stream stream = open_with(os_path, O_RDONLY | O_NOFOLLOW, true);
  if (stream.is_open() && !stream.is_regular()) return Stream();
  return stream;
}

Stream Stream::open_resolved(const std::string& os_path, const char* mode) {
  const OpenMode* how = mode_of(mode);
  return how == nullptr ? Stream() : open_with(os_path, how->flags, how->read_through);
}

Stream Stream::open_with(const std::string& os_path, int flags, bool read_through) {
  Stream stream;
  const OpenedFile opened = open_file(os_path, flags);
  stream.fd_ = opened.fd;
  stream.error_ = opened.error;
  stream.regular_ = opened.regular;
  if (opened.fd >= 0) {
    stream.identity_ = opened.identity;
    stream.size_at_open_ = opened.size;
    stream.links_at_open_ = opened.links;
  }
  if (opened.regular && read_through) {
    ::posix_fadvise(opened.fd, 0, 0, POSIX_FADV_SEQUENTIAL);  // only a hint: its result is moot
  }
  return stream;
}

Stream Stream::from_descriptor(int fd) {
  Stream stream;
  struct stat st {};
  stream.fd_ = fd;
  if (fd >= 0 && ::fstat(fd, &st) == 0) {
    stream.regular_ = S_ISREG(st.st_mode);
    stream.identity_ = identity_of(st);
    stream.size_at_open_ = static_cast<std::uint64_t>(st.st_size);
  }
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
      fail(errno);
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t Stream::read_at(void* buffer, std::size_t n, std::uint64_t offset) const {
  if (!is_open()) {
    if (n > 0) failed_ = true;
    return 0;
  }
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t Stream::write(const void* buffer, std::size_t n) {
  return write_all(buffer, n, std::nullopt);
}

std::size_t Stream::write_at(const void* buffer, std::size_t n, std::uint64_t offset) {
  return write_all(buffer, n, offset);
}

std::size_t Stream::write_all(const void* buffer, std::size_t n,
                              std::optional<std::uint64_t> offset) {
  if (!is_open()) {
    failed_ = n > 0;
    return 0;
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const std::optional<std::uint64_t> at =
        offset ? std::optional<std::uint64_t>(*offset + done) : std::nullopt;
    const ssize_t put = write_call(fd_, bytes + done, n - done, at, {faults_, fault_file_});
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {  // a write that moves nothing would loop forever
      fail(put < 0 ? errno : 0);
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  return done;
}

std::size_t Stream::write_at_shared(const void* buffer, std::size_t n, std::uint64_t offset) const {
  if (!is_open()) {
    if (n > 0) failed_ = true;
    return 0;
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = write_call(fd_, bytes + done, n - done, offset + done, {faults_, fault_file_});
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      fail(put < 0 ? errno : 0);
      break;
    }
    done += static_cast<std::size_t>(put);
  }
  return done;
}

bool Stream::truncate(std::uint64_t size) {
  if (!is_open()) return false;
  while (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    if (errno == EINTR) continue;
    fail(errno);
    return false;
  }
  return true;
}

Stream::Lock Stream::try_lock(bool exclusive) {
  const int operation = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(fd_, operation) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Lock::kBusy : Lock::kUnsupported;
  }
  return Lock::kTaken;
}

// The kernel's file-to-file copy, for two regular files. Stops at n, at the
// source's end, or at the first error of any kind without marking either
// side: the buffered copy then goes on from where it stopped. So a pair of
// files the kernel will not copy (EXDEV, EINVAL, ENOSYS, ...) falls back to
// reading and writing for this call alone, and a true error of either side
// is found out, and marked, by the buffered copy.
std::uint64_t Stream::kernel_copy(Stream& from, std::uint64_t n) {
  std::uint64_t moved = 0;
  while (moved < n) {
    const auto chunk = static_cast<std::size_t>(std::min(n - moved, kKernelCopyChunk));
    const ssize_t put = kernel_copy_call(from.fd_, fd_, chunk, {faults_, fault_file_});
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
  if (regular_ && from.regular_) moved = kernel_copy(from, n);
  if (moved < n) moved += buffered_copy(from, n - moved);
  return moved;
}

bool Stream::close() {
  regular_ = false;
  if (fd_ < 0) return true;
  const int fd = std::exchange(fd_, -1);
  // On Linux the descriptor is gone even when close reports EINTR, so it is
  // never closed twice; the data's fate is then unknown and counts as failed.
  if (::close(fd) == 0) return true;
  fail(errno);
  return false;
}

bool Stream::sync() {
  if (fd_ < 0) return false;
  if (::fsync(fd_) == 0) return true;
  fail(errno);
  return false;
}

void Stream::fail(int error) const {
  int none = 0;
  if (error != 0) error_.compare_exchange_strong(none, error, std::memory_order_acq_rel);
  failed_.store(true, std::memory_order_release);
}

std::optional<std::uint64_t> Stream::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> Stream::size_at_open() const {
  if (fd_ < 0 || !identity_) return std::nullopt;
  return size_at_open_;
}

std::optional<FileIdentity> Stream::identity() const {
  return fd_ < 0 ? std::nullopt : identity_;
}

std::optional<FileIdentity> Stream::look_identity() const {
  if (fd_ < 0 || identity_) return identity();
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::size_t descriptors_to_spare() {
  constexpr rlim_t kReserve = 64;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur <= kReserve) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(limit.rlim_cur - kReserve);
}

std::string system_reason(int error) {
  return std::strerror(error);
}

NameFacts name_facts(const char* name) {
  const std::optional<std::string> path = resolve_dos_name(name);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return {};
  NameFacts facts;
  facts.identity = identity_of(st);
  struct stat own {};
  facts.sole_name = st.st_nlink == 1 && ::lstat(path->c_str(), &own) == 0 && !S_ISLNK(own.st_mode);
  return facts;
}

std::optional<FileIdentity> file_identity(const char* name) {
  const std::optional<std::string> path = resolve_dos_name(name);
  struct stat st {};
  if (!path || ::stat(path->c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace zolt
