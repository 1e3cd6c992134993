// Mode set, colour registers and the fade.
#include "platform/pc/video.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/pc/console.h"
#include "support/test_devices.h"

namespace zolt {
namespace {

// Records the colour table as it stands at every pause of the program.
class PauseRecorder : public ScriptBackend {
 public:
  PauseRecorder() = default;
  explicit PauseRecorder(Options options) : ScriptBackend(std::move(options)) {}
  // The table is stored before the call goes on to the scripted sleep, so tables[n] holds the
  // colours on show during pause n, and the number of tables is the number of pauses.
  void sleep_us(std::uint64_t us) override {
    tables.push_back(devices().palette().entries());
    ScriptBackend::sleep_us(us);
  }
  std::vector<std::array<RGB_color_typ, 256>> tables;
};

class VideoTest : public testing::DevicesFixture {
 protected:
  PauseRecorder& install_recorder() {
    auto backend = std::make_unique<PauseRecorder>();
    // The plain pointer is taken before the move, which empties the unique_ptr. The devices own
    // the recorder from then on, so the returned reference must not outlive their installation.
    PauseRecorder* raw = backend.get();
    install_devices(std::move(backend));
    return *raw;
  }
  static void set_entry(int index, RGB_color_typ c) { Set_Palette_Register(index, &c); }
  static RGB_color_typ entry(int index) {
    RGB_color_typ c;
    Get_Palette_Register(index, &c);
    return c;
  }
};

// The tests that grab a real terminal's screen may slow the pauses down; the
// passes stay the same.
TEST_F(VideoTest, TheTestFadePauseSettingOnlyLengthensThePauses) {
  // The values 50 and 1000 are taken as milliseconds, while 0, 1001 and 50ms leave the pause at 20
  // ms. With 50 the clock must end at 21 * 50'000 = 1'050'000 us.
  const struct {
    const char* value;
    std::uint64_t pause_us;
  } cases[] = {{"50", 50'000},   {"1000", 1'000'000}, {"0", 20'000},
               {"1001", 20'000}, {"50ms", 20'000},    {"", 20'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ScriptBackend::Options options;
    options.env["ZOLT_TEST_FADE_PAUSE_MS"] = c.value;
    auto backend = std::make_unique<PauseRecorder>(options);
    PauseRecorder& recorder = *backend;
    install_devices(std::move(backend));
    // The top level, 63, needs all 21 passes to reach zero in steps of 3, so one pass fewer would
    // leave this entry at 3.
    set_entry(7, {63, 63, 63});
    Fade(kNoWindows);
    EXPECT_EQ(recorder.tables.size(), 21U);
    EXPECT_EQ(recorder.now(), 21 * c.pause_us);
    EXPECT_EQ(entry(7), RGB_color_typ{});
  }
}

TEST_F(VideoTest, FadeStepsEveryLevelDownByThreeAndSmallOnesToZero) {
  PauseRecorder& recorder = install_recorder();
  set_entry(1, {4, 5, 6});
  set_entry(2, {63, 21, 0});
  Fade(kNoWindows);
  // The take's questions to the terminal, then one frame a pass.
  EXPECT_EQ(recorder.display_writes(), 1 + 21) << "each pass is shown as one frame";
  ASSERT_EQ(recorder.tables.size(), 21U);  // one 20 ms pause after each pass, the last too
  for (std::size_t pass = 0; pass < recorder.tables.size(); ++pass) {
    SCOPED_TRACE(pass);
    const auto& table = recorder.tables[pass];
    // The first table is recorded after the first step, so pass 0 expects 63 - 3 = 60 and pass 20
    // expects 0.
    const auto expected_63 = static_cast<std::uint8_t>(60 - 3 * pass);
    EXPECT_EQ(table[2].red, expected_63);
    // Blue is compared with itself here, so this line tests only red and green; blue starts lower
    // and is checked after the loop.
    EXPECT_EQ(table[62], (RGB_color_typ{expected_63, expected_63, table[62].blue}));
    // From {4, 5, 6}, plain subtraction would give {1, 2, 3}, but a remainder below 3 goes
    // straight to zero, leaving {0, 0, 3} and then black.
    EXPECT_EQ(table[1], (RGB_color_typ{0, 0, pass == 0 ? std::uint8_t{3} : std::uint8_t{0}}));
  }
  EXPECT_EQ(recorder.tables[5][62].blue, 3);  // 21, 18, 15, 12, 9, 6, 3
  EXPECT_EQ(recorder.tables[6][62].blue, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(entry(i), RGB_color_typ{}) << "entry " << i;
  EXPECT_EQ(recorder.now(), 21U * 20'000);
}

TEST_F(VideoTest, BlackTableStaysBlackAndTheFadeTakesItsFullTime) {
  // With nothing left to darken, the fade must still run its 21 pauses of 20 ms, 420'000 us in
  // all.
  for (int i = 0; i < 256; ++i) set_entry(i, {});
  Fade(kNoWindows);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(entry(i), RGB_color_typ{}) << "entry " << i;
  EXPECT_EQ(backend().now(), 420'000U);
}

TEST_F(VideoTest, WithoutADisplayTheFadeBlackensTheTableWithoutPausing) {
  ScriptBackend::Options headless;
  headless.view = false;
  install(headless);
  Fade(kNoWindows);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(entry(i), RGB_color_typ{}) << "entry " << i;
  EXPECT_EQ(backend().now(), 0U);
}

TEST_F(VideoTest, UnderWindowsEachPauseWaitsForATimerTick) {
  for (const int version : {4, 256}) {
    SCOPED_TRACE(version);
    // A new backend for each version brings the clock back to 0, which the expected time relies
    // on.
    install(ScriptBackend::Options{});
    // Adding the divisor less one rounds up to a whole microsecond: 21 ticks take about
    // 1'153'433.4 us, so the clock must read 1'153'434.
    Fade(version);
    // The clock starts at the first pause, at 0: 21 waits end at the 21st tick.
    EXPECT_EQ(backend().now(), (21ULL * 65'536'000'000ULL + 1'193'181) / 1'193'182);
    EXPECT_EQ(entry(63), RGB_color_typ{});
  }
}

TEST_F(VideoTest, SetmodeAfterAFadeShowsAnEmptyScreenInTheDefaultColours) {
  // Colours, intensity, cursor shape, position and cell contents are all moved off their defaults
  // first, so the checks below pass only if setmode resets each.
  textcolor(14);
  textbackground(1);
  intensevideo();
  _setcursortype(0);
  gotoxy(30, 12);
  cprintf("left behind");
  Fade(kNoWindows);
  setmode(kTextMode);
  EXPECT_EQ(devices().palette().entries(), Palette{}.entries());
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      ASSERT_EQ(screen().at(column, row), (Cell{' ', 0x07})) << column << "," << row;
    }
  }
  EXPECT_EQ(wherex(), 1);
  EXPECT_EQ(wherey(), 1);
  EXPECT_EQ(screen().attribute(), 0x07);
  EXPECT_FALSE(screen().intense());
  EXPECT_EQ(screen().cursor_type(), kCursorNormal);
}

}  // namespace
}  // namespace zolt
