// Which display sizes are believed after the resize request.
#include "platform/terminal/size_trust.h"

#include <gtest/gtest.h>

#include <vector>

namespace zolt {
namespace {

// konsole's window of 59 x 14 cells, 478 x 244 pixels.
constexpr DisplaySize kSmall{59, 14, 478, 244};
constexpr std::uint64_t kRequestMs = 1000;

struct Report {
  std::uint64_t at_ms;
  DisplaySize size;
  DisplaySize believed;
};

bool same(DisplaySize a, DisplaySize b) {
  return a.columns == b.columns && a.rows == b.rows && a.pixel_width == b.pixel_width &&
         a.pixel_height == b.pixel_height;
}

// The small window is reported, the request written, then the reports come.
TEST(SizeTrust, OnlyAWindowThatDidNotGrowIsDoubted) {
  const struct {
    const char* name;
    std::vector<Report> reports;
  } rows[] = {
      {"konsole: 80 x 25 in the same pixels, then a smaller font",
       {{kRequestMs + 200, {80, 25, 478, 244}, kSmall},
        {kRequestMs + 300, {80, 25, 478, 244}, kSmall},
        {kRequestMs + 5000, {100, 30, 478, 244}, {100, 30, 478, 244}}}},
      {"the user makes the doubted window larger",
       {{kRequestMs + 200, {80, 25, 478, 244}, kSmall},
        {kRequestMs + 900, {80, 25, 700, 460}, {80, 25, 700, 460}}}},
      {"xterm grows", {{kRequestMs + 50, {80, 25, 646, 439}, {80, 25, 646, 439}}}},
      {"no pixels told (tmux)",
       {{kRequestMs + 50, {59, 14, 0, 0}, {59, 14, 0, 0}},
        {kRequestMs + 60, {80, 25, 0, 0}, {80, 25, 0, 0}}}},
      {"after the second the request had",
       {{kRequestMs + kResizeActMs + 1, {80, 25, 478, 244}, {80, 25, 478, 244}}}},
      {"not the first change after the request",
       {{kRequestMs + 100, {70, 20, 478, 244}, {70, 20, 478, 244}},
        {kRequestMs + 200, {80, 25, 478, 244}, {80, 25, 478, 244}}}},
      {"not the size asked", {{kRequestMs + 100, {81, 25, 478, 244}, {81, 25, 478, 244}}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SizeTrust trust;
    ASSERT_TRUE(same(trust.believed(kSmall, kRequestMs), kSmall));
    trust.requested(kRequestMs);
    for (const Report& r : row.reports) {
      const DisplaySize believed = trust.believed(r.size, r.at_ms);
      EXPECT_TRUE(same(believed, r.believed))
          << "at " << r.at_ms << ": " << believed.columns << " x " << believed.rows;
    }
  }
  // With no request written, the same report is believed.
  SizeTrust unasked;
  unasked.believed(kSmall, kRequestMs);
  EXPECT_TRUE(same(unasked.believed({80, 25, 478, 244}, kRequestMs + 10), {80, 25, 478, 244}));
}

// konsole at 80 x 24 says 80 x 25 in the same pixels after the request, and
// says nothing when the user then makes the window 80 x 25: a key or a click
// believes the size reported. One before the terminal's answer does not.
TEST(SizeTrust, AKeyOrAClickBelievesTheDoubtedSize) {
  constexpr DisplaySize k80x24{80, 24, 642, 408};
  constexpr DisplaySize kSaid{80, 25, 642, 408};
  {
    SizeTrust trust;
    trust.believed(k80x24, kRequestMs);
    trust.requested(kRequestMs);
    EXPECT_TRUE(same(trust.believed(kSaid, kRequestMs + 20), k80x24));
    EXPECT_TRUE(same(trust.believed(kSaid, kRequestMs + 5000), k80x24)) << "read again, unchanged";
    trust.user_acted();
    EXPECT_TRUE(same(trust.believed(kSaid, kRequestMs + 6000), kSaid));
    EXPECT_TRUE(same(trust.believed({80, 20, 642, 340}, kRequestMs + 7000), {80, 20, 642, 340}));
  }
  SizeTrust early;
  early.believed(k80x24, kRequestMs);
  early.requested(kRequestMs);
  early.user_acted();  // typed before the terminal answered the request
  EXPECT_TRUE(same(early.believed(kSaid, kRequestMs + 20), k80x24));
}

}  // namespace
}  // namespace zolt
