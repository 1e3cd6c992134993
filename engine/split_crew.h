// The split's copy shared among threads: when it helps, and how the parts go
// to the threads and come back.
#pragma once

#include <optional>

#include "engine/crew.h"
#include "engine/part_files.h"
#include "engine/split_copy.h"
#include "engine/split_slice.h"
#include "platform/files/machine.h"
#include "platform/files/residency.h"
#include "platform/files/stream.h"

namespace zolt {

// What the choice of threads looks at.
struct MachineFacts {
  int cpus = 1;  // processors the process may run on
  DeviceKind source = DeviceKind::kUnknown;
  DeviceKind parts = DeviceKind::kUnknown;
  // How much of the source the page cache holds; nullopt: not told.
  std::optional<CacheResidency> source_cached = std::nullopt;
};

// A source at least this much in the page cache is read from memory: its
// device's seeks cost nothing.
inline constexpr unsigned kInMemoryPercent = 90;

// The least a thread is given to copy: below it, starting the threads and
// handing the parts out costs more than the copying they share (251 parts of
// 16 000 bytes take longer on 8 threads than on one).
inline constexpr std::uint64_t kLeastBytesPerWorker = std::uint64_t{8} << 20;

// How many threads copy `parts` parts of a source of `total` bytes: one when
// there is one part or only one processor is usable, and one when either
// device is a rotating disk (its head would go back and forth between the
// slices) but for a source in memory (at least kInMemoryPercent % of it in
// the page cache), which takes the threads whatever either device says: the
// slices are then read from memory, and the parts' bytes go to the page
// cache, whose writeback, not the thread count, orders the disk's writes.
// Otherwise at most one a processor, one a part, and one for each
// kLeastBytesPerWorker of the source, and of those the fewest that take the
// parts in as few rounds (a worker a part at a time): so a part count that
// does not divide evenly leaves no worker with twice another's parts (11
// parts on 8 processors: 6 workers, 2 parts each but one, not 3 with 2 and
// 5 with 1). A device that cannot be looked up counts as not rotating; a
// residency not told, as a source not in memory.
int choose_workers(const MachineFacts& facts, int parts, std::uint64_t total);

// The fewest workers, of at most `most`, that take `parts` equal parts in as
// few rounds as `most` would; at least 1.
int balanced_workers(int parts, int most);

// The facts for a source and the first part made of it; the devices and the
// source's residency are looked up only when more than one processor is
// usable, the residency only when a device rotates.
MachineFacts machine_facts(const Stream& source, const Stream& first_part);

// Copies `job` on `workers` threads (2 or more), `first` (part 0, begun and
// created) the first part handed out, `kit` (whole) the first thread's; see
// copy_parts for what it gives. Each further thread's kit is had before it
// starts: where memory or threads run out, fewer threads share the work, and
// with none this thread copies alone.
SplitCopy copy_with_crew(const SplitJob& job, PartFile first, int workers, CopyKit kit);

}  // namespace zolt
