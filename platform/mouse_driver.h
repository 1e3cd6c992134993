// The mouse driver's state, fed by the terminal's SGR reports.
//
// Reports queue in arrival order. A query for the position applies every
// queued motion and the position of the next press or release, not its
// button change; a query for the buttons applies at most one queued button
// change, with its position. So a click is never lost however fast it came.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "platform/input_decoder.h"

namespace zolt {

struct MouseState {
  std::uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  std::uint16_t cx = 0;       // 0-639: 8 x (column - 1)
  std::uint16_t dx = 0;       // 0-199: 8 x (row - 1)
  bool operator==(const MouseState&) const = default;
};

enum class MouseQuery { kPosition, kButtons };

class MouseDriver {
 public:
  // Queues one report from the terminal.
  void report(const MouseReport& r);

  // Function 0: reset. Returns AX (0 when there is no mouse) and sets *buttons.
  // The show counter goes to -1; the state is kept.
  std::uint16_t reset(bool present, std::uint16_t* buttons);
  void show();  // function 1: counter + 1, never above 0
  void hide();  // function 2: counter - 1
  int show_counter() const { return show_counter_; }

  // Function 3, read for `what` (see the class comment).
  MouseState query(MouseQuery what);

  // The cell the pointer is drawn on (column, row from 1), when the counter is
  // 0 and a position is known.
  // Follows the latest report, queued or applied.
  std::optional<std::pair<int, int>> pointer_cell() const;

 private:
  void apply_position(const MouseReport& r);
  void apply_buttons(const MouseReport& r);

  std::deque<MouseReport> queue_;
  MouseState state_{};
  bool position_known_ = false;
  int show_counter_ = -1;
};

}  // namespace zolt
