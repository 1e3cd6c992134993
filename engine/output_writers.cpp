#include "engine/output_writers.h"

#include <algorithm>
#include <optional>

namespace zolt {

namespace {

// One writing, one ready at the file's lock the moment the first is done.
constexpr int kSharedTurns = 2;

}  // namespace

int merge_hashers(std::size_t parts, std::uint64_t total, int cpus) {
  const std::uint64_t by_size = total / kLeastBytesPerHasher;
  const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(
      {static_cast<std::uint64_t>(std::clamp(cpus, 1, kMostMergeHashers)), by_size, parts}));
  if (most <= 1) return 0;
  const std::size_t rounds = (parts + most - 1) / most;
  return static_cast<int>((parts + rounds - 1) / rounds);
}

int output_writer_turns(const OutputPlace& place, int hashers) {
  // A spinning disk seeks between writers; one processor has nothing to
  // overlap a second writer with.
  const bool one = place.device == DeviceKind::kRotating || place.cpus <= 1;
  return std::clamp(one ? 1 : kSharedTurns, 1, std::max(1, hashers));
}

OutputPlace output_place(const Stream& output) {
  OutputPlace place;
  place.cpus = usable_cpus();
  const std::optional<FileIdentity> identity = output.look_identity();
  place.device = identity ? device_kind(identity->device) : DeviceKind::kUnknown;
  return place;
}

OutputWriters::OutputWriters(const Stream& output, int turns)
    : output_(output), turns_(std::max(1, turns)), free_(turns_) {}

std::size_t OutputWriters::write_at(const void* bytes, std::size_t n, std::uint64_t offset) {
  {
    std::unique_lock held(lock_);
    turn_freed_.wait(held, [this] { return free_ > 0; });
    --free_;
  }
  const std::size_t put = output_.write_at_shared(bytes, n, offset);
  {
    const std::lock_guard held(lock_);
    ++free_;
  }
  turn_freed_.notify_one();
  return put;
}

}  // namespace zolt
