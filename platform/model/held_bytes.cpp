/*
 * Keeps the held bytes in one string and their feed times in a queue of runs whose sizes sum to
 * its length.
 */
#include "platform/model/held_bytes.h"

#include <algorithm>

namespace zolt {

void HeldBytes::append(std::string_view bytes, std::uint64_t ms) {
  if (bytes.empty()) return;
  bytes_.append(bytes);
  if (!runs_.empty() && runs_.back().ms == ms) {
    runs_.back().bytes += bytes.size();
  } else {
    runs_.push_back({bytes.size(), ms});
  }
}

void HeldBytes::drop_front(std::size_t n) {
  // Without this clamp the loop would reach an empty queue. Dropping 4 from runs of 3 and 2 leaves
  // one byte, its time unchanged.
  n = std::min(n, bytes_.size());
  bytes_.erase(0, n);
  while (n > 0) {
    Run& first = runs_.front();
    const std::size_t taken = std::min(n, first.bytes);
    first.bytes -= taken;
    n -= taken;
    if (first.bytes == 0) runs_.pop_front();
  }
}

void HeldBytes::keep_last() {
  if (bytes_.size() > 1) drop_front(bytes_.size() - 1);
}

void HeldBytes::clear() {
  bytes_.clear();
  runs_.clear();
}

}  // namespace zolt
