// The mouse driver's state, fed by the terminal's SGR reports.
//
// Reports queue in arrival order and every query takes them in, one button
// change at a time: a query applies the queued motions and then at most one
// press or release, with its position. So a query for the position sees
// where a click happened before a query for the buttons sees the click.
//
// A press is latched until a query for the buttons reads it: that query
// reports the button held even when its release has been taken in already.
// So a press and its release that arrive together are seen as held by
// exactly one button query, and a held button stays held until its release.
// A latched press is dropped when a position query sees the pointer move to
// another cell with no button down: a click made elsewhere is not a click
// here. No change ever waits for a button query, so a click where the
// program never asks for the buttons cannot hold up the reports behind it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "platform/model/input_decoder.h"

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
  // Applies the queued motions, then at most one press or release.
  void take_in(MouseQuery what);
  void apply_position(const MouseReport& r, MouseQuery what);
  void apply_buttons(const MouseReport& r);

  std::deque<MouseReport> queue_;
  MouseState state_{};
  std::uint16_t latched_ = 0;  // presses no button query has read yet
  bool position_known_ = false;
  int show_counter_ = -1;
};

}  // namespace zolt
