/*
 * Checks the opening screen that present() draws and the input that ends its wait. The expected
 * picture is put together in an ExpectedScreen, later puts covering earlier ones, and compared
 * with the real screen. The wait is judged by the scripted backend's clock: input is set for given
 * microseconds, and the time at which present() returns tells which of it was taken.
 */
#include "ui/presentation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/model/cp437.h"
#include "platform/pc/helpers.h"
#include "platform/pc/video.h"
#include "support/test_devices.h"
#include "ui/expected_screen.h"
#include "ui/texts.h"

namespace zolt {
namespace {

using testing::ExpectedScreen;

constexpr auto kHalf = "▒"_cp;
constexpr auto kLight = "░"_cp;
constexpr auto kSide = "│"_cp;

ExpectedScreen presentation_layout(bool with_nocfg) {
  ExpectedScreen e;
  e.put(1, 1, 0x30, kHalf.view(), 4);
  e.put(5, 1, 0x30, texts::kTitleCredit.view());
  e.put(24, 1, 0x30, kHalf.view(), 11);
  e.put(35, 1, 0x30, "<ZOLT>");
  e.put(41, 1, 0x30, kHalf.view(), 8);
  e.put(49, 1, 0x30, "Split And Merge Utility...");
  e.put(75, 1, 0x30, kHalf.view(), 6);
  // The fill runs on across row ends: 23 whole rows, 2 to 24, then columns 1 to 69 of row 25. It
  // must come before the box and the Nocfg line, which are put over it.
  e.put(1, 2, 0x70, kLight.view(), 23 * 80 + 69);
  e.put(29, 10, 0x1E, "┌────────────────────┐"_cp.view());
  for (const auto& [row, line] :
       {std::pair{11, texts::kBoxCredit.view()}, std::pair{12, texts::kBoxTagline.view()}}) {
    e.put(29, row, 0x1E, kSide.view());
    // Drops the text's own first character and keeps 20, which fill columns 30 to 49 between the
    // two sides.
    e.put(30, row, 0x1E, line.substr(1, 20));
    e.put(50, row, 0x1E, kSide.view());
  }
  e.put(29, 13, 0x1E, "└────────────────────┘"_cp.view());
  e.put(29, 14, 0x08, kLight.view(), 22);
  e.put(29, 20, 0x3F, "<<--░░░░/*OK*\\░░░░-->>"_cp.view());
  e.put(29, 21, 0x08, kLight.view(), 22);
  if (with_nocfg) e.put(1, 25, 0x70, "Nocfg Option Used.");
  testing::put_version(e);
  return e;
}

class PresentationTest : public testing::DevicesFixture {};

TEST_F(PresentationTest, DrawsItsLayoutWithAndWithoutNocfg) {
  for (const bool with_nocfg : {false, true}) {
    SCOPED_TRACE(with_nocfg ? "nocfg" : "no nocfg");
    CommandLine line;
    line.nocfg = with_nocfg;
    present(line, kNoWindows);  // the input has ended: the wait reads Esc
    presentation_layout(with_nocfg).expect_on_screen();
  }
  // The layout takes this row from texts::kBoxTagline, so a change there would change the
  // expectation too; the literal pins the word itself.
  EXPECT_NE(testing::row_text(12).find("Cardware"), std::string::npos);
}

// Keys and clicks arrive after the screen is up (the first fade is over);
// a later 'z' ends the wait when nothing before it did.
struct WaitCase {
  const char* name;
  std::string input;
  bool ends_the_wait;
};

constexpr std::uint64_t kFirstInputUs = 2'000'000;
constexpr std::uint64_t kLateKeyUs = 20'000'000;

TEST_F(PresentationTest, AnyKeyOrAClickOnTheOkRowEndsTheWait) {
  // Mouse reports read button;column;row: 35 is a move with no button held, 0 left, 2 right, a
  // final M a press and m a release.
  const WaitCase cases[] = {
      {"a letter", "x", true},
      {"F1", "\x1bOP", true},
      {"Up", "\x1b[A", true},
      {"left click row 20, column 1", "\x1b[<35;1;20M\x1b[<0;1;20M\x1b[<0;1;20m", true},
      {"left click row 20, column 80", "\x1b[<35;80;20M\x1b[<0;80;20M\x1b[<0;80;20m", true},
      {"right click row 20, column 40", "\x1b[<35;40;20M\x1b[<2;40;20M\x1b[<2;40;20m", true},
      {"click row 19", "\x1b[<35;40;19M\x1b[<0;40;19M\x1b[<0;40;19m", false},
      {"click row 21", "\x1b[<35;40;21M\x1b[<0;40;21M\x1b[<0;40;21m", false},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    install(ScriptBackend::Options{});
    backend().input_at(kFirstInputUs, c.input);
    backend().input_at(kLateKeyUs, "z");
    present(CommandLine{}, kNoWindows);
    if (c.ends_the_wait) {
      EXPECT_LT(backend().now(), kLateKeyUs);
      EXPECT_EQ(inputt(), 0) << "the key that ended the wait is consumed whole";
    } else {
      EXPECT_GE(backend().now(), kLateKeyUs);
    }
  }
}

// Had the x been taken, the clock would stop short of 20 s.
TEST_F(PresentationTest, KeysTypedBeforeTheScreenIsUpAreDiscarded) {
  backend().input_at(0, "x");
  backend().input_at(kLateKeyUs, "z");
  present(CommandLine{}, kNoWindows);
  EXPECT_GE(backend().now(), kLateKeyUs);
}

}  // namespace
}  // namespace zolt
