// Which reported display sizes the renderer believes. A terminal asked to
// resize itself may set the pty to the size asked without its window growing
// (konsole keeps its pixel size): the program would draw the whole screen
// into the smaller window it really has, with no notice. So the first change
// after the request that gives exactly the size asked with the same non-zero
// pixel size, within a second of the request, is not believed: the size
// before it stays until the next change, or until the user presses a key or
// a button. Pure: sizes and times in.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/terminal/backend.h"

namespace zolt {

// The longest a terminal takes to act on the resize request.
inline constexpr std::uint64_t kResizeActMs = 1000;

class SizeTrust {
 public:
  // The resize request (to the 80x25 grid) was written at `now_ms`.
  void requested(std::uint64_t now_ms) { requested_ms_ = now_ms; }
  // The size to draw for, the display reporting `reported` at `now_ms`.
  DisplaySize believed(DisplaySize reported, std::uint64_t now_ms);
  // A key or a click came: where a report is doubted, the next size reported
  // is believed, even the doubted one (the user may have made the window that
  // size since, which a terminal that already reported it reports no more).
  void user_acted();

 private:
  std::optional<DisplaySize> reported_;  // the last size reported
  DisplaySize believed_{};
  // Until the first change after the request.
  std::optional<std::uint64_t> requested_ms_;
  // A key or a click came while a report was doubted.
  bool doubt_lifted_ = false;
};

}  // namespace zolt
