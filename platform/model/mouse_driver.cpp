// The mouse driver's state over the queue of terminal reports.
#include "platform/model/mouse_driver.h"

#include <algorithm>

namespace zolt {

namespace {

constexpr std::uint16_t kDriverPresent = 0xFFFF;
// Two buttons, reported the way the common PC driver reports them.
constexpr std::uint16_t kTwoButtons = 0xFFFF;
constexpr int kUnitsPerCell = 8;
constexpr int kMaxCx = 639;
constexpr int kMaxDx = 199;
constexpr int kNoButton = 3;

// A report beyond the 80x25 grid (a larger window) counts as the last cell, so
// positions stay on the cell steps.
std::uint16_t driver_units(int cell, int max_units) {
  const int last_cell = max_units / kUnitsPerCell + 1;
  return static_cast<std::uint16_t>((std::clamp(cell, 1, last_cell) - 1) * kUnitsPerCell);
}

// Driver button bit of an SGR button number (0 left, 1 middle, 2 right).
std::uint16_t button_bit(int button) {
  switch (button) {
    case 0:
      return 1;
    case 1:
      return 4;
    case 2:
      return 2;
    default:
      return 0;
  }
}

bool changes_buttons(const MouseReport& r) {
  return r.action != MouseAction::kMotion;
}

}  // namespace

void MouseDriver::report(const MouseReport& r) {
  // Consecutive motions are one: only the last position of a run can ever be
  // seen, so the queue grows only with button changes.
  if (!changes_buttons(r) && !queue_.empty() && !changes_buttons(queue_.back())) {
    queue_.back() = r;
    return;
  }
  queue_.push_back(r);
}

std::uint16_t MouseDriver::reset(bool present, std::uint16_t* buttons) {
  show_counter_ = -1;
  if (buttons != nullptr) *buttons = present ? kTwoButtons : 0;
  return present ? kDriverPresent : 0;
}

void MouseDriver::show() {
  show_counter_ = std::min(show_counter_ + 1, 0);
}

void MouseDriver::hide() {
  --show_counter_;
}

void MouseDriver::apply_position(const MouseReport& r, MouseQuery what) {
  const std::uint16_t cx = driver_units(r.column, kMaxCx);
  const std::uint16_t dx = driver_units(r.row, kMaxDx);
  const bool moved = cx != state_.cx || dx != state_.dx;
  if (what == MouseQuery::kPosition && moved && state_.buttons == 0) latched_ = 0;
  state_.cx = cx;
  state_.dx = dx;
  position_known_ = true;
}

void MouseDriver::apply_buttons(const MouseReport& r) {
  if (r.action == MouseAction::kPress) {
    const std::uint16_t bit = button_bit(r.button);
    state_.buttons = static_cast<std::uint16_t>(state_.buttons | bit);
    latched_ = static_cast<std::uint16_t>(latched_ | bit);
  } else if (r.button == kNoButton) {  // a release that names no button: all are up
    state_.buttons = 0;
  } else {
    state_.buttons = static_cast<std::uint16_t>(state_.buttons & ~button_bit(r.button));
  }
}

void MouseDriver::take_in(MouseQuery what) {
  // A button query with no change queued leaves the motions to the position queries.
  const bool change_queued = std::any_of(queue_.begin(), queue_.end(),
                                         [](const MouseReport& r) { return changes_buttons(r); });
  if (what == MouseQuery::kButtons && !change_queued) return;
  while (!queue_.empty()) {
    const MouseReport r = queue_.front();
    queue_.pop_front();
    apply_position(r, what);
    if (changes_buttons(r)) {
      apply_buttons(r);
      return;
    }
  }
}

MouseState MouseDriver::query(MouseQuery what) {
  take_in(what);
  MouseState seen = state_;
  seen.buttons = static_cast<std::uint16_t>(state_.buttons | latched_);
  if (what == MouseQuery::kButtons) latched_ = 0;
  return seen;
}

std::optional<std::pair<int, int>> MouseDriver::pointer_cell() const {
  if (show_counter_ != 0) return std::nullopt;
  // The pointer follows the latest report, as the PC's follows the hardware.
  if (!queue_.empty()) {
    const MouseReport& r = queue_.back();
    return std::pair{driver_units(r.column, kMaxCx) / kUnitsPerCell + 1,
                     driver_units(r.row, kMaxDx) / kUnitsPerCell + 1};
  }
  if (!position_known_) return std::nullopt;
  return std::pair{state_.cx / kUnitsPerCell + 1, state_.dx / kUnitsPerCell + 1};
}

}  // namespace zolt
