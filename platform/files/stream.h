// Files as the engines use them: opened by CP437 name, matched without regard
// to ASCII case as on DOS, read and written in blocks without hidden buffers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files/file_faults.h"
#include "platform/files/residency.h"

namespace zolt {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open file. Owns its descriptor; move-only; closed on destruction.
//
// Errors, one way for every call: a read, write, copy, flush, truncation or
// close that fails marks the stream, from whichever thread made it:
// failed() turns true and error() keeps the first failure's error number.
// A call that moves bytes returns the count moved, short of the count asked
// on a failure (and, for a read, at the end of the file: failed() tells the
// two apart). Nothing is to be read from errno after a call.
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
  // As open(), for an OS path already resolved (platform/ only).
  static Stream open_resolved(const std::string& os_path, const char* mode);
  // Opens an OS path (platform/ only) for reading from start to end, as
  // open_resolved(os_path, "rb") does, but never through a link (it fails,
  // ELOOP) and only onto a regular file (else a closed stream, error 0).
  static Stream open_regular_entry(const std::string& os_path);
  // Takes over `fd`, a descriptor this layer has just opened (platform/ only).
  static Stream from_descriptor(int fd);

  // Creates a CP437 name afresh, for writing: the entry under it (resolved as
  // open() resolves it, so an existing entry's spelling is kept) is removed,
  // then a new regular file is made exclusively, links not followed, with the
  // bits of a new file (0666 less the umask). So a link there is replaced and
  // its target never opened, and a file hard-linked to the old entry keeps its
  // bytes. A folder under the name is not removed (the stream fails, EISDIR).
  // No look is taken at the new file: its identity() is not known.
  // (This one and open_for_update: stream_create.cpp.) `spelled`, when
  // given, receives the name's last component as the folder holds it (CP437):
  // an entry's spelling kept, else the name as given.
  static Stream create_fresh(const char* name, std::string* spelled = nullptr);
  // Opens a CP437 name (resolved as open() resolves it) for reading and
  // writing, created when missing, never truncated and never through a link: a
  // link under the name is removed first. Only a regular file is kept open
  // (anything else fails, EEXIST).
  static Stream open_for_update(const char* name);

  // From now on this stream's writes and kernel copies meet `faults` (none
  // when nullptr), which are told the number `file` with each question.
  void set_faults(FileFaults* faults, int file) {
    faults_ = faults;
    fault_file_ = file;
  }

  bool is_open() const { return fd_ >= 0; }
  explicit operator bool() const { return is_open(); }
  // Open on a regular file (or a link to one), not a device.
  bool is_regular() const { return regular_; }

  // Reads up to n bytes; fewer only at the end or on an error (failed()).
  std::size_t read(void* buffer, std::size_t n);
  // Reads up to n bytes at `offset` without moving the stream's position:
  // several threads may read one stream at once. Fewer at the end of the
  // file or on an error.
  std::size_t read_at(void* buffer, std::size_t n, std::uint64_t offset) const;
  // Writes all n bytes; returns the count written, fewer on an error (failed()).
  std::size_t write(const void* buffer, std::size_t n);
  // Moves up to n bytes from `from` to this stream (the kernel's file-to-file
  // copy, in calls of at most 64 MiB, when both are regular files and the
  // kernel takes them; else, and from where a refused call stopped, through a
  // bounded buffer). Returns the bytes moved: fewer at the source's end or on
  // an error of either side (failed() tells which).
  std::uint64_t copy_from(Stream& from, std::uint64_t n);

  // Writes all n bytes at `offset` without moving the stream's position:
  // several threads may write one stream at once, at offsets apart. The
  // count written; fewer on an error (error() 0: a write that moved nothing).
  std::size_t write_at_shared(const void* buffer, std::size_t n, std::uint64_t offset) const;
  // Writes all n bytes at `offset`, the file position left where it was;
  // returns the count written, fewer on an error (failed()).
  std::size_t write_at(const void* buffer, std::size_t n, std::uint64_t offset);
  // Cuts or extends the file to `size` bytes; false when it fails.
  bool truncate(std::uint64_t size);

  // An advisory lock on the whole file (flock), which goes with the
  // descriptor: released when the stream closes, kept while the process is
  // stopped, shared by no other open of the file.
  enum class Lock {
    kTaken,  // held now
    kBusy,   // another open of the file holds a lock that excludes it
    // No lock to be had: the file system takes none (ENOLCK, EOPNOTSUPP), or
    // the call failed in any other way; the lock is advisory, so work goes on.
    kUnsupported,
  };
  // Takes the lock, exclusive or shared, without waiting. Precondition: open.
  Lock try_lock(bool exclusive);

  // An earlier read, write or copy failed.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // The system's error number of the first failure: of the open, for a
  // stream that did not open, else of the first failed read, write, copy,
  // flush, truncation or close; 0 when none was told (an open refused for
  // the file's kind, a write that moved nothing).
  int error() const { return error_.load(std::memory_order_acquire); }
  // Flushes the file's data and size to the disk (fsync); false when it fails.
  bool sync();
  // Closes; false when the close failed. A closed stream closes again as true.
  bool close();

  // The size now (one fstat), and the size the look taken at open found.
  std::optional<std::uint64_t> size() const;
  std::optional<std::uint64_t> size_at_open() const;
  // The identity the look at open found; none for a file made afresh.
  std::optional<FileIdentity> identity() const;
  // The identity, looked at now (one fstat) when the open took no look.
  std::optional<FileIdentity> look_identity() const;
  // How much of the file, at its size at open, the page cache holds
  // (residency.h); nullopt when that cannot be told, or for a stream that is
  // closed or on no regular file. Reads nothing, faults in no page.
  // (residency.cpp.)
  std::optional<CacheResidency> cache_residency() const;
  // Opened by name (open()), and that name was the file's only one when it
  // was opened: the folder read showed a regular file, no link, and the file
  // had one hard link, so no other entry anywhere but a link can be the same
  // file. False when not known.
  bool sole_name() const { return fd_ >= 0 && sole_name_; }

 private:
  // Writes all n bytes at the file position (nullopt) or at `offset`,
  // through interruptions; the bytes written, short only on a failure.
  std::size_t write_all(const void* buffer, std::size_t n, std::optional<std::uint64_t> offset);
  // Opens an OS path with `flags` (O_RDONLY, O_WRONLY ...), hinting a read
  // from start to end when `read_through`.
  static Stream open_with(const std::string& os_path, int flags, bool read_through);
  std::uint64_t kernel_copy(Stream& from, std::uint64_t n);
  std::uint64_t buffered_copy(Stream& from, std::uint64_t n);
  // Marks the stream failed, keeping the first error number told.
  void fail(int error) const;

  int fd_ = -1;
  bool regular_ = false;  // the descriptor is a regular file (known at open)
  // Marked by const calls too (read_at, write_at_shared), from any thread.
  mutable std::atomic<bool> failed_{false};
  mutable std::atomic<int> error_{0};
  // The file the descriptor is open on, from the look taken at open: a
  // descriptor never changes its file.
  std::optional<FileIdentity> identity_;
  std::uint64_t size_at_open_ = 0;
  std::uint64_t links_at_open_ = 0;
  bool sole_name_ = false;
  FileFaults* faults_ = nullptr;
  int fault_file_ = kNotAPart;
};

// How many more files this process may hold open at once, less a reserve
// for those a run opens besides (its output, control file, folders and
// terminal): the soft limit on descriptors (RLIMIT_NOFILE) less 64.
std::size_t descriptors_to_spare();

// The system's own words for an error number ("No space left on device").
std::string system_reason(int error);

// Identity of the file a CP437 name resolves to (links followed); nullopt when none.
std::optional<FileIdentity> file_identity(const char* name);

// The file a CP437 name resolves to (links followed), and whether that name
// is the file's only one: the name is no link and the file has one hard link,
// so no other entry anywhere but a link can be the same file. Two looks.
struct NameFacts {
  std::optional<FileIdentity> identity;  // nullopt when no file is there
  bool sole_name = false;
};
NameFacts name_facts(const char* name);

}  // namespace zolt
