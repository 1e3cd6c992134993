// A file written whole or not at all: it is written under a temporary name in
// the folder of its target, and renamed onto the target only when complete.
// Until then the target is untouched; a failure, or a signal that ends the
// run (see commit_signals.h), removes the temporary file.
#pragma once

#include <string>

#include "platform/files/file_faults.h"
#include "platform/files/stream.h"

namespace zolt {

enum class CommitPlace {
  kReady,         // the target can be written
  kOutside,       // the target's folder lies, through links, outside the bound
  kCannotCreate,  // no such folder, an empty name, or a target that cannot be replaced
};

// One file to be committed. Neither copied nor moved: the signal path holds
// its temporary's folder. At most one is created at a time in a run.
class CommitFile {
 public:
  CommitFile() = default;
  // Tests: the temporary file's writes and kernel copies meet `faults`.
  explicit CommitFile(FileFaults* faults) : faults_(faults) {}
  ~CommitFile();  // removes the temporary file unless committed
  CommitFile(const CommitFile&) = delete;
  CommitFile& operator=(const CommitFile&) = delete;

  // Where `name` (CP437) will go, nothing created yet. The target is the
  // entry of name's folder equal to its last component ignoring ASCII case
  // (as Stream::open resolves it), else that component as given. With a
  // `bound` (CP437 folder: empty for the current one, else ending in '/'),
  // name's folder must lie inside it once its links are followed. A target
  // that is a folder, or a regular file this process may not write, cannot be
  // replaced.
  CommitPlace place(const char* name, const char* bound);

  // Removes the target's temporaries that no run holds (held_temporaries.h),
  // then creates the temporary file ".TARGET.partial-XXXXXX" beside the
  // target and holds it under its lock until it is renamed or removed,
  // with the permission bits of the target when it is a regular file (and its
  // owner, where this process may give it), else those of a plain create
  // (0666 less the umask). Precondition: place() gave
  // kReady. False when it cannot be created.
  bool create();

  // The temporary file, open for writing (after create()).
  Stream& stream() { return stream_; }

  // Closes the temporary file and renames it onto the target, replacing what
  // stands there (a link is replaced, never written through). False when
  // either fails; the temporary file is then removed. When an entry stood at
  // the target, the temporary file is flushed to the disk before the rename
  // and the folder after it, so that a power loss leaves the old file or the
  // new one, never an empty name; a new name is not flushed (its parts are
  // still there to join again).
  bool commit();
  // From now on the commit flushes the temporary file before the rename and
  // the folder after it even where no entry stood at the target (a repair:
  // every name it writes is one of a set that must survive a power loss).
  void flush_always() { flush_always_ = true; }

  // The system's error number of the last step that failed (place, create,
  // a write through stream(), commit); 0 when none was told.
  int error() const;

  // Removes the temporary file, when there is one.
  void abandon();

 private:
  void close_folder();
  void release_hold();
  bool take_bits(int fd);
  void sync_folder() const;

  int folder_fd_ = -1;
  int holder_ = -1;         // holds the temporary's lock
  std::string os_folder_;   // the target's folder as named, for the name index
  std::string target_;      // OS name of the target, in that folder
  std::string temporary_;   // OS name of the temporary file; empty when none
  bool keep_bits_ = false;  // the target is a regular file whose bits and owner are taken
  bool replacing_ = false;  // an entry stands at the target: the commit flushes
  bool flush_always_ = false;
  int error_ = 0;
  FileFaults* faults_ = nullptr;
  unsigned bits_ = 0;
  unsigned owner_ = 0;
  unsigned group_ = 0;
  Stream stream_;
};

}  // namespace zolt
