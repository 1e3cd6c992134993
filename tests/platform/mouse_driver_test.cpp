// The mouse driver's queue: clicks are never lost, held buttons stay held.
#include "platform/model/mouse_driver.h"

#include <gtest/gtest.h>

namespace zolt {
namespace {

MouseReport press(int button, int column, int row) {
  return {MouseAction::kPress, button, column, row};
}
MouseReport release(int button, int column, int row) {
  return {MouseAction::kRelease, button, column, row};
}
// Button 3 names no button in terminal mouse reports. LegacyReleaseFreesEveryButton sends the same
// number with a release.
MouseReport motion(int column, int row) {
  return {MouseAction::kMotion, 3, column, row};
}

constexpr auto kPos = MouseQuery::kPosition;
constexpr auto kBut = MouseQuery::kButtons;

// This is not a passive look: a position query may take queued motions and ages a click that no
// button query has read, so the number of calls matters to the tests.
std::pair<int, int> position(MouseDriver& m) {
  const MouseState s = m.query(kPos);
  return {s.cx, s.dx};
}

TEST(MouseDriver, ClickInOneReadIsHeldByExactlyOneButtonQuery) {
  MouseDriver m;
  m.report(press(0, 10, 3));
  m.report(release(0, 10, 3));
  // Position queries see where the click is before any button query sees it.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(position(m), (std::pair{72, 16}));
  // The first button query takes the press and the next one the release, although both reports
  // were queued before any query. Cell (10, 3) reads as (72, 16) because a cell is 8 units wide
  // and high, counted from 0.
  EXPECT_EQ(m.query(kBut).buttons, 1);
  EXPECT_EQ(position(m), (std::pair{72, 16}));
  EXPECT_EQ(m.query(kBut).buttons, 0);
  EXPECT_EQ(m.query(kBut).buttons, 0);
}

TEST(MouseDriver, ClickSeenByTheHitTestsOrderOfQueries) {
  // Row test: position then buttons; cell test: row, column, then buttons.
  // The pointer moving on at once after the click does not lose it.
  for (const int position_queries : {1, 2}) {
    SCOPED_TRACE(position_queries);
    MouseDriver m;
    m.report(press(0, 10, 3));
    m.report(release(0, 10, 3));
    // The motion waits behind the press and release. Positions stay at (72, 16) until two button
    // queries have taken both, and then cell (20, 5) gives (19 * 8, 4 * 8) = (152, 32).
    m.report(motion(20, 5));
    for (int i = 0; i < position_queries; ++i) EXPECT_EQ(position(m), (std::pair{72, 16}));
    EXPECT_EQ(m.query(kBut).buttons, 1);
    EXPECT_EQ(m.query(kBut).buttons, 0);
    EXPECT_EQ(position(m), (std::pair{152, 32}));
  }
}

TEST(MouseDriver, ClickNoButtonQueryReadsDoesNotHoldUpLaterReports) {
  MouseDriver m;
  m.report(press(0, 40, 12));
  m.report(release(0, 40, 12));
  // Repeated position queries let the unread click go. If it stayed at the head of the queue, the
  // click at (1, 1) would be hidden behind it and the position below would still be that of (40,
  // 12).
  for (int i = 0; i < 5; ++i) position(m);  // nothing there: no button query
  m.report(press(0, 1, 1));
  m.report(release(0, 1, 1));
  EXPECT_EQ(position(m), (std::pair{0, 0}));
  EXPECT_EQ(m.query(kBut).buttons, 1);
  EXPECT_EQ(m.query(kBut).buttons, 0);
}

TEST(MouseDriver, ClickMadeElsewhereIsNotAClickHere) {
  MouseDriver m;
  m.report(press(0, 40, 12));
  m.report(release(0, 40, 12));
  position(m);
  position(m);
  // Two position queries have already passed the old click, so this motion is applied at once. The
  // button query must then give 0, or the target under the pointer would receive a click made at
  // (40, 12).
  m.report(motion(10, 3));  // then the pointer rests on a target
  EXPECT_EQ(position(m), (std::pair{72, 16}));
  EXPECT_EQ(m.query(kBut).buttons, 0);
}

TEST(MouseDriver, HeldButtonStaysHeldUntilReleased) {
  MouseDriver m;
  // Report numbers are not bit numbers: button 0 sets mask 1, button 2 sets mask 2 and button 1
  // sets mask 4. Holding buttons 2 and 1 together therefore reads as 6.
  m.report(press(2, 5, 5));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(m.query(i % 2 == 0 ? kBut : kPos).buttons, 2);
  }
  m.report(motion(6, 5));  // a drag: moving on keeps the button held
  EXPECT_EQ(m.query(kPos), (MouseState{2, 40, 32}));
  EXPECT_EQ(m.query(kBut).buttons, 2);
  m.report(press(1, 6, 5));
  EXPECT_EQ(m.query(kBut).buttons, 6);
  m.report(release(2, 6, 5));
  m.report(release(1, 6, 5));
  // Both releases are queued, but a button query takes one change at a time: 6 becomes 4 when
  // button 2 goes, then 0.
  EXPECT_EQ(m.query(kBut).buttons, 4);
  EXPECT_EQ(m.query(kBut).buttons, 0);
}

TEST(MouseDriver, PositionQueryAppliesMotionsUpToTheNextButtonChange) {
  MouseDriver m;
  m.report(motion(2, 2));
  m.report(motion(3, 3));
  m.report(press(0, 4, 4));
  m.report(motion(9, 9));
  // The two motions are passed over in one query, which stops at the press in cell (4, 4), or (24,
  // 24). The motion to (9, 9) has to wait until a button query has reported the press.
  EXPECT_EQ(position(m), (std::pair{24, 24}));
  EXPECT_EQ(m.query(kBut), (MouseState{1, 24, 24}));
  EXPECT_EQ(m.query(kPos), (MouseState{1, 64, 64}));
}

TEST(MouseDriver, PositionsInDriverUnits) {
  struct Case {
    int column, row;
    std::uint16_t cx, dx;
  };
  // Units are (cell - 1) * 8, so column 77 gives 608. Cells outside the 80 x 25 grid are held at
  // its edge: (120, 40) reads the same as (80, 25).
  for (const Case c :
       {Case{77, 1, 608, 0}, Case{1, 1, 0, 0}, Case{80, 25, 632, 192}, Case{120, 40, 632, 192}}) {
    SCOPED_TRACE(::testing::Message() << c.column << "," << c.row);
    MouseDriver m;
    m.report(motion(c.column, c.row));
    const MouseState s = m.query(kPos);
    EXPECT_EQ(s.cx, c.cx);
    EXPECT_EQ(s.dx, c.dx);
  }
}

TEST(MouseDriver, LegacyReleaseFreesEveryButton) {
  MouseDriver m;
  m.report(press(0, 1, 1));
  m.report(press(2, 1, 1));
  m.report(release(3, 1, 1));
  // This query takes the first press, the next one adds the second for 1 + 2 = 3, and the last
  // takes the release, which clears both.
  m.query(kBut);
  EXPECT_EQ(m.query(kBut).buttons, 3);
  EXPECT_EQ(m.query(kBut).buttons, 0);
}

TEST(MouseDriver, ShowCounterAndPointer) {
  MouseDriver m;
  std::uint16_t buttons = 0;
  EXPECT_EQ(m.reset(false, &buttons), 0);
  EXPECT_EQ(buttons, 0);
  EXPECT_NE(m.reset(true, &buttons), 0);
  EXPECT_EQ(buttons & 0xFF, 255);
  EXPECT_EQ(m.show_counter(), -1);
  m.show();
  m.show();
  // The counter stops at 0, so the second show is not saved up. The two hides below bring it to
  // -2, and it takes two shows before the pointer is seen again.
  EXPECT_EQ(m.show_counter(), 0);
  EXPECT_FALSE(m.pointer_cell());  // no position known yet
  m.report(motion(7, 4));
  EXPECT_EQ(m.pointer_cell(), (std::pair{7, 4}));  // follows reports not yet queried
  m.query(kPos);
  EXPECT_EQ(m.pointer_cell(), (std::pair{7, 4}));
  m.hide();
  m.hide();
  m.show();
  EXPECT_FALSE(m.pointer_cell());
  m.show();
  EXPECT_EQ(m.pointer_cell(), (std::pair{7, 4}));
  // A null button pointer is accepted. The counter falls below 0 again, which hides the pointer,
  // while column 7 is kept and reads as 6 * 8 = 48.
  m.reset(true, nullptr);
  EXPECT_FALSE(m.pointer_cell());
  EXPECT_EQ(m.query(kPos).cx, 48);  // reset keeps the state
}

}  // namespace
}  // namespace zolt
