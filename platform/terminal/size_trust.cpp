#include "platform/terminal/size_trust.h"

#include "platform/model/units.h"

namespace zolt {

namespace {

bool same_cells(DisplaySize a, DisplaySize b) {
  return a.columns == b.columns && a.rows == b.rows;
}

bool same_pixels(DisplaySize a, DisplaySize b) {
  return a.pixel_width == b.pixel_width && a.pixel_height == b.pixel_height;
}

// The cells asked for, in a window of the pixels it had before: a window
// that did not grow.
bool grew_in_name_only(DisplaySize before, DisplaySize now) {
  return now.columns == kScreenColumns && now.rows == kScreenRows && same_pixels(before, now) &&
         now.pixel_width > 0 && now.pixel_height > 0;
}

}  // namespace

DisplaySize SizeTrust::believed(DisplaySize reported, std::uint64_t now_ms) {
  if (!reported_) {
    reported_ = believed_ = reported;
    return believed_;
  }
  if (doubt_lifted_) {
    doubt_lifted_ = false;
    reported_ = believed_ = reported;
    return believed_;
  }
  if (same_cells(reported, *reported_) && same_pixels(reported, *reported_)) return believed_;
  const DisplaySize before = *reported_;
  reported_ = reported;
  const bool answer_to_request = requested_ms_ && now_ms <= *requested_ms_ + kResizeActMs;
  requested_ms_.reset();
  if (!answer_to_request || !grew_in_name_only(before, reported)) believed_ = reported;
  return believed_;
}

// Only a report in doubt is concerned: keys typed before the terminal has
// answered the request leave the rule for its answer as it is.
void SizeTrust::user_acted() {
  if (reported_ && !same_cells(*reported_, believed_)) doubt_lifted_ = true;
}

}  // namespace zolt
