// Files as the engines use them: opened by CP437 name, matched without regard
// to ASCII case as on DOS, read and written in blocks without hidden buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zolt {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open file. Owns its descriptor; move-only; closed on destruction.
class Stream {
 public:
  Stream() = default;
  ~Stream();
  Stream(Stream&& other) noexcept;
  Stream& operator=(Stream&& other) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Opens a CP437 name with "r", "rb" (read, "rb" hinting a read from start to
  // end), "wb" (create or truncate) or "ab" (append, create when missing). The name is first tried
  // as given, then as the one entry of its directory equal to it ignoring ASCII case (the smallest
  // in byte order if several); "wb" and "ab" use such an entry too and otherwise create the name as
  // given. Only regular files (or links to them, and character devices such as /dev/full) are
  // opened. Returns a closed stream when it fails.
  static Stream open(const char* name, const char* mode);
  // Takes over `fd`, a descriptor this layer has just opened (platform/ only).
  static Stream from_descriptor(int fd);

  bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }
  // Open on a regular file (or a link to one), not a device.
  bool is_regular() const { return regular_; }

  // Reads up to n bytes; fewer only at the end or on an error (failed()).
  std::size_t read(void* buffer, std::size_t n);
  // Reads up to n bytes at `offset` without moving the stream's position and
  // without marking the stream: several threads may read one stream at once.
  // Fewer only at the end of the file; nullopt on an error.
  std::optional<std::size_t> read_at(void* buffer, std::size_t n, std::uint64_t offset) const;
  // Writes all n bytes; returns the count written, fewer on an error (failed()).
  std::size_t write(const void* buffer, std::size_t n);
  // Moves up to n bytes from `from` to this stream (the kernel's file-to-file
  // copy, in calls of at most 64 MiB, when both are regular files and the
  // kernel takes them; else, and from where a refused call stopped, through a
  // bounded buffer). Returns the bytes moved: fewer at the source's end or on
  // an error of either side (failed() tells which).
  std::uint64_t copy_from(Stream& from, std::uint64_t n);

  // An earlier read, write or copy failed.
  bool failed() const { return failed_; }
  // Closes; false when the close failed. A closed stream closes again as true.
  bool close();

  std::optional<std::uint64_t> size() const;
  std::optional<FileIdentity> identity() const;

 private:
  std::uint64_t kernel_copy(Stream& from, std::uint64_t n);
  std::uint64_t buffered_copy(Stream& from, std::uint64_t n);

  int fd_ = -1;
  bool regular_ = false;  // the descriptor is a regular file (known at open)
  bool failed_ = false;
  // The file the descriptor is open on, from the look taken at open: a
  // descriptor never changes its file.
  std::optional<FileIdentity> identity_;
};

// The OS name (UTF-8) that `name` (CP437) resolves to under the matching
// rule above: an existing entry equal ignoring case, else the name as given.
// nullopt when the name cannot be converted.
std::optional<std::string> resolve_dos_name(const char* name);

// Tests: from now on the kernel's copy refuses, as for two file systems it
// cannot copy between, once it has moved `bytes` more; nullopt undoes it.
void refuse_kernel_copy_after(std::optional<std::uint64_t> bytes);

// Identity of the file a CP437 name resolves to (links followed); nullopt when none.
std::optional<FileIdentity> file_identity(const char* name);

}  // namespace zolt
