// The mouse driver's state over the queue of terminal reports.
#include "platform/mouse_driver.h"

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

std::uint16_t driver_units(int cell, int max_units) {
  return static_cast<std::uint16_t>(std::clamp((cell - 1) * kUnitsPerCell, 0, max_units));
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

void MouseDriver::apply_position(const MouseReport& r) {
  state_.cx = driver_units(r.column, kMaxCx);
  state_.dx = driver_units(r.row, kMaxDx);
  position_known_ = true;
}

void MouseDriver::apply_buttons(const MouseReport& r) {
  if (r.action == MouseAction::kPress) {
    state_.buttons = static_cast<std::uint16_t>(state_.buttons | button_bit(r.button));
  } else if (r.button == kNoButton) {  // a release that names no button: all are up
    state_.buttons = 0;
  } else {
    state_.buttons = static_cast<std::uint16_t>(state_.buttons & ~button_bit(r.button));
  }
}

MouseState MouseDriver::query(MouseQuery what) {
  while (!queue_.empty() && !changes_buttons(queue_.front())) {
    apply_position(queue_.front());
    queue_.pop_front();
  }
  if (!queue_.empty()) {
    apply_position(queue_.front());
    if (what == MouseQuery::kButtons) {
      apply_buttons(queue_.front());
      queue_.pop_front();
    }
  }
  return state_;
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
