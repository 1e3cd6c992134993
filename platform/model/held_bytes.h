// The input bytes the decoder holds for the rest of a sequence, each with the
// time it was fed, so that what is held is waited for from its own first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace zolt {

class HeldBytes {
 public:
  // Adds the bytes of one read, fed at `ms`.
  void append(std::string_view bytes, std::uint64_t ms);
  // The first `n` bytes are decided: they go.
  void drop_front(std::size_t n);
  // Only the newest byte stays.
  void keep_last();
  void clear();

  std::string_view bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  // When the first byte held was fed. Precondition: !empty().
  std::uint64_t first_ms() const { return runs_.front().ms; }

 private:
  // Consecutive bytes fed at one time.
  struct Run {
    std::size_t bytes;
    std::uint64_t ms;
  };
  std::string bytes_;
  std::deque<Run> runs_;
};

}  // namespace zolt
