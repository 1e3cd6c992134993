// The faults a stream's writes and kernel copies meet where a test asks for
// them: an object whoever opens the stream hands to it (the split and the
// merge take one among their parameters), never a setting of the program.
// A stream given none meets only the faults of the real files.
#pragma once

#include <cstddef>

namespace zolt {

// The number a stream's opener gives the file, told back with each question:
// a part's number, or this for any other file.
inline constexpr int kNotAPart = -1;

// Asked from whichever thread writes or copies, so an object shared by the
// streams of several threads answers safely from all of them at once.
class FileFaults {
 public:
  virtual ~FileFaults() = default;
  // `n` bytes are about to be written to file `file`: how many of them the
  // disk takes. Fewer than n, and the rest fails as on a full disk (ENOSPC).
  virtual std::size_t write_room(int /*file*/, std::size_t n) { return n; }
  // The kernel's copy is about to move up to `n` bytes into file `file`: how
  // many it may. 0 refuses the call, as between two file systems the kernel
  // cannot copy between, and the copy goes on through a buffer.
  virtual std::size_t kernel_copy_room(int /*file*/, std::size_t n) { return n; }
};

}  // namespace zolt
