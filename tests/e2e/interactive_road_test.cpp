// The real binary in a tmux pane of 80x25: the interactive split and merge
// with Tab completion, a journey with the mouse, an auto-stop merge, and the
// processor time of the desk waiting for input.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "e2e/e2e_support.h"
#include "e2e/farewell_pane.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBigSize = 3'500'000;
constexpr std::size_t kDisk = 1'440'000;
constexpr int kSplitField = 39;   // after "Name Of The File (Whith Extension): " at column 3
constexpr int kMergeField = 42;   // after "Name Of The File (Whithout Extension): "
constexpr int kOutputField = 50;  // after "Nocfg: Give The Output File (Whith Extension): "
const std::string kFillRun = "░░░░░░░░░░";  // columns 1-10 of an untouched desk row
const auto kStatusDeadline = std::chrono::milliseconds(15'000);

class InteractiveRoad : public ZoltBinaryTest {
 protected:
  void SetUp() override {
    ZoltBinaryTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  }

  // Starts the program with `args` and waits for the presentation screen.
  // `before` is a shell command run first, in the same pane.
  void start(const std::string& args = "", const std::string& before = "") {
    // The pane stays after the program and its shell end, so its last
    // screen can be read once tmux has read all of it.
    const std::string command = before + "'" + zolt_binary() + "' " + args +
                                "; echo STATUS=$? > '" + (dir_.path() / "status").string() + "'";
    ASSERT_TRUE(pane_.start(dir_.path(), command, true));
    ASSERT_TRUE(pane_.wait_for_text(20, "<<--░░░░/*OK*\\░░░░-->>")) << pane_.last().dump();
    const PaneShot& s = pane_.last();
    EXPECT_TRUE(s.row_contains(1, "<ZOLT>")) << s.dump();
    EXPECT_TRUE(s.row_contains(1, "Split And Merge Utility...")) << s.dump();
    EXPECT_EQ(s.text(25, 70, 79), " Ver:1.711");
    EXPECT_TRUE(near(s.cell(35, 1).fg, kBlack) && near(s.cell(35, 1).bg, kCyan));
  }

  // From the presentation screen to the desk with a key.
  void to_desk() {
    pane_.keys({"Space"});
    expect_desk();
  }

  // The desk drawn afresh: the bars and "Click Mode", and nothing written over
  // the rows where the operations prompt and report.
  void expect_desk() {
    ASSERT_TRUE(pane_.wait_for([](const PaneShot& s) {
      if (!s.row_contains(3, "<--Split A File-->") || !s.row_contains(3, "Click Mode") ||
          !s.row_contains(16, "-->Merge A File<--")) {
        return false;
      }
      for (int row : {6, 7, 8, 10, 11, 19, 20, 21, 22}) {
        if (s.text(row, 1, 10) != kFillRun) return false;
      }
      return true;
    })) << pane_.last().dump();
    const PaneShot& s = pane_.last();
    EXPECT_TRUE(near(s.cell(20, 3).fg, kYellow) && near(s.cell(20, 3).bg, kBrown)) << "split bar";
    EXPECT_TRUE(near(s.cell(40, 2).fg, kLightGreen) && near(s.cell(40, 2).bg, kGreen)) << "row 2";
  }

  // From the desk, by keys, to the split's file prompt.
  void open_split_prompt() {
    pane_.keys({"Up"});
    ASSERT_TRUE(pane_.wait_for_text(3, "Split Mode")) << pane_.last().dump();
    pane_.keys({"Enter"});
    ASSERT_TRUE(pane_.wait_for_text(6, "Name Of The File (Whith Extension): "))
        << pane_.last().dump();
  }

  // Types `text` one key at a time into an edit field, waiting for each to
  // show: the field empties the keyboard buffer before every key it reads.
  void type_into_field(const std::string& text, int row, int column) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      pane_.literal(text.substr(i, 1));
      const std::string shown = text.substr(0, i + 1);
      ASSERT_TRUE(pane_.wait_for([&](const PaneShot& s) {
        return s.text(row, column, column + static_cast<int>(shown.size()) - 1) == shown;
      })) << pane_.last().dump();
    }
  }

  // After Esc on the desk: status 0, and the whole farewell notice once the
  // pane has ended.
  void expect_farewell() {
    const auto status = wait_for_file(dir_.path() / "status", kStatusDeadline);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, "STATUS=0\n");
    const auto shot = pane_.final_shot();
    ASSERT_TRUE(shot.has_value()) << "the pane did not end: " << pane_.last().dump();
    EXPECT_EQ(farewell_faults(*shot), "") << shot->dump();
  }

  testing::TempDir dir_;
  TmuxPane pane_;
};

// What the pane showed before the program started.
const std::string kUserMarker = "USER-SCREEN-MARKER";

// A signal at the desk: the pane shows again what was there before the start,
// and nothing of the desk.
TEST_F(InteractiveRoad, ASignalAtTheDeskGivesTheUserScreenBack) {
  const struct {
    const char* name;
    bool ctrl_c;
    int status;
  } cases[] = {{"Ctrl+C", true, 130}, {"SIGTERM", false, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    TmuxPane pane;
    // The shell keeps its Ctrl+C to itself (a handler, not ignored: the
    // program gets the signal as usual) and stays to write the status.
    const std::string command = "trap : INT; echo " + kUserMarker + "; '" + zolt_binary() +
                                "'; echo STATUS=$? > '" + (dir.path() / "status").string() +
                                "'; exec sleep 3600";
    ASSERT_TRUE(pane.start(dir.path(), command));
    ASSERT_TRUE(pane.wait_for_text(20, "<<--░░░░/*OK*\\░░░░-->>")) << pane.last().dump();
    pane.keys({"Space"});
    ASSERT_TRUE(pane.wait_for_text(3, "<--Split A File-->")) << pane.last().dump();
    ASSERT_TRUE(pane.interrupt_program(c.ctrl_c));
    const auto status = wait_for_file(dir.path() / "status", kStatusDeadline);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, "STATUS=" + std::to_string(c.status) + "\n");
    ASSERT_TRUE(pane.wait_for([](const PaneShot& s) { return s.row_contains(1, kUserMarker); }))
        << pane.last().dump();
    const PaneShot& s = pane.last();
    for (int row = 1; row <= 25; ++row) {
      EXPECT_FALSE(s.row_contains(row, "Split A File") || s.row_contains(row, "Zolt Softworks"))
          << s.dump();
    }
  }
}

// A fatal stop with the pointer on the screen: its lines stay, and the
// pointer's cell shows no trace of it.
TEST_F(InteractiveRoad, AFatalStopLeavesNoPointerCell) {
  // Parts of which the second is missing: the merge stops on it.
  write_file(dir_.path() / "DATA", pattern_bytes(300, 3));
  ProcessOptions here;
  here.cwd = dir_.path();
  ASSERT_EQ(run_process({zolt_binary(), "/s", "DATA", "100"}, here).status, 0);
  fs::remove(dir_.path() / "DATA.001");
  start();
  to_desk();
  const std::optional<Rgb> plain = pane_.last().cell(78, 25).bg;
  pane_.literal("\x1b[<35;78;25M");  // the pointer to column 78, row 25
  ASSERT_TRUE(plain.has_value());
  ASSERT_TRUE(pane_.wait_for([&](const PaneShot& s) {
    return !near(s.cell(78, 25).bg, *plain, 0);
  })) << pane_.last().dump();
  pane_.keys({"Down"});
  ASSERT_TRUE(pane_.wait_for_text(3, "Merge Mode")) << pane_.last().dump();
  pane_.keys({"Enter"});
  ASSERT_TRUE(pane_.wait_for_text(19, "Name Of The File (Whithout Extension): "))
      << pane_.last().dump();
  type_into_field("DATA", 19, kMergeField);
  pane_.keys({"Enter"});
  const auto status = wait_for_file(dir_.path() / "status", kStatusDeadline);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, "STATUS=255\n");
  const auto shot = pane_.final_shot();
  ASSERT_TRUE(shot.has_value()) << "the pane did not end: " << pane_.last().dump();
  const PaneShot& s = *shot;
  EXPECT_TRUE(s.row_contains(1, "Hooooooouuuuuuuuuuuuuullllallllllaaaaaaaa!!!!")) << s.dump();
  EXPECT_TRUE(s.row_contains(2, "DATA.001")) << s.dump();
  EXPECT_FALSE(near(s.cell(78, 25).bg, kLightGrey)) << "the pointer's cell stayed inverted";
  EXPECT_FALSE(s.row_contains(3, "Split A File")) << s.dump();
}

// The value the split shows as CRC: the sum of the bytes, less the first byte
// of every part after the first, as a signed 32-bit number.
std::int32_t shown_crc(const std::string& bytes, std::size_t part_size) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 0 || i % part_size != 0) sum += static_cast<unsigned char>(bytes[i]);
  }
  return static_cast<std::int32_t>(sum);
}

TEST_F(InteractiveRoad, SplitWithCompletionThenMergeThenFarewell) {
  const std::string big = pattern_bytes(kBigSize, 11);
  write_file(dir_.path() / "BIG.ZIP", big);
  start();
  to_desk();

  ASSERT_NO_FATAL_FAILURE(open_split_prompt());
  type_into_field("B", 6, kSplitField);
  pane_.keys({"Tab"});
  ASSERT_TRUE(pane_.wait_for([](const PaneShot& s) {
    return s.text(6, kSplitField, kSplitField + 12) == "BIG.ZIP      ";
  })) << pane_.last().dump();
  pane_.keys({"Enter"});
  ASSERT_TRUE(
      pane_.wait_for_text(8, "Taille De Chaque Fichier (En Octets, Si Disquette 1.44: disk ) : "))
      << pane_.last().dump();
  EXPECT_TRUE(pane_.last().row_contains(7, "File Selected: BIG.ZIP"));
  pane_.literal("disk");
  ASSERT_TRUE(pane_.wait_for_text(8, ": disk")) << pane_.last().dump();
  pane_.keys({"Enter"});

  const std::string done = "Work Done!... (CRC=" + std::to_string(shown_crc(big, kDisk)) + ")";
  ASSERT_TRUE(pane_.wait_for_text(11, done, std::chrono::milliseconds(60'000)))
      << pane_.last().dump();
  const PaneShot& split = pane_.last();
  EXPECT_TRUE(split.row_contains(10, "File Number 2 In Progress... (Whith CRC)")) << split.dump();
  EXPECT_TRUE(near(split.cell(3, 11).fg, kRed) && near(split.cell(3, 11).bg, kLightBlue))
      << "Work Done colours";
  for (int part = 0; part < 3; ++part) {
    SCOPED_TRACE(part);
    const std::string name = "BIG.00" + std::to_string(part);
    EXPECT_TRUE(read_file(dir_.path() / name) ==
                big.substr(static_cast<std::size_t>(part) * kDisk, kDisk));
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "BIG.003"));
  pane_.keys({"Space"});
  expect_desk();

  fs::remove(dir_.path() / "BIG.ZIP");
  pane_.keys({"Down"});
  ASSERT_TRUE(pane_.wait_for_text(3, "Merge Mode")) << pane_.last().dump();
  pane_.keys({"Enter"});
  ASSERT_TRUE(pane_.wait_for_text(19, "Name Of The File (Whithout Extension): "))
      << pane_.last().dump();
  type_into_field("BIG", 19, kMergeField);
  pane_.keys({"Enter"});
  ASSERT_TRUE(pane_.wait_for_text(22, "Work Done!...", std::chrono::milliseconds(60'000)))
      << pane_.last().dump();
  const PaneShot& merge = pane_.last();
  EXPECT_TRUE(merge.row_contains(20, "Name Of The Splitted File: BIG.ZIP , In 2 Part(s)"))
      << merge.dump();
  EXPECT_TRUE(merge.row_contains(21, "File Number 2 Of 2")) << merge.dump();
  EXPECT_TRUE(read_file(dir_.path() / "BIG.ZIP") == big) << "the merged file differs";
  pane_.keys({"Space"});
  expect_desk();

  pane_.keys({"Escape"});
  expect_farewell();
}

// Leaving help with a click mid-screen, where no hit test of the menu asks
// for the buttons, must not stop the mouse: the close box is seen after it.
// A paste by tmux (paste-buffer -p) enters the field that is open as typed:
// the file name whole, the size without its line break. Two keys typed in
// one burst still give the first.
TEST_F(InteractiveRoad, APasteEntersTheOpenField) {
  const std::string docs = pattern_bytes(2500, 5);
  write_file(dir_.path() / "DOCS.TAR", docs);
  start();
  to_desk();
  ASSERT_NO_FATAL_FAILURE(open_split_prompt());
  const auto field_is = [](const std::string& text) {
    return [text](const PaneShot& s) {
      return s.text(6, kSplitField, kSplitField + 12) == text + std::string(13 - text.size(), ' ');
    };
  };
  pane_.literal("QZ");
  ASSERT_TRUE(pane_.wait_for(field_is("Q"))) << pane_.last().dump();
  pane_.keys({"BSpace"});
  ASSERT_TRUE(pane_.wait_for(field_is(""))) << pane_.last().dump();
  pane_.paste("DOCS.TAR");
  ASSERT_TRUE(pane_.wait_for(field_is("DOCS.TAR"))) << pane_.last().dump();
  pane_.keys({"Enter"});
  ASSERT_TRUE(
      pane_.wait_for_text(8, "Taille De Chaque Fichier (En Octets, Si Disquette 1.44: disk ) : "))
      << pane_.last().dump();
  EXPECT_TRUE(pane_.last().row_contains(7, "File Selected: DOCS.TAR"));
  pane_.paste("1000\n");
  ASSERT_TRUE(pane_.wait_for_text(8, ": 1000")) << pane_.last().dump();
  EXPECT_FALSE(fs::exists(dir_.path() / "DOCS.000")) << "the paste's line break pressed Enter";
  pane_.keys({"Enter"});
  ASSERT_TRUE(pane_.wait_for_text(11, "Work Done!...")) << pane_.last().dump();
  EXPECT_EQ(read_file(dir_.path() / "DOCS.002"), docs.substr(2000));
}

TEST_F(InteractiveRoad, MouseJourney) {
  start();
  to_desk();

  pane_.press(10, 3);  // held past the next tick: selects and starts the split
  ASSERT_TRUE(pane_.wait_for_text(6, "Name Of The File (Whith Extension): "))
      << pane_.last().dump();
  EXPECT_TRUE(pane_.last().row_contains(3, "Split Mode"));
  pane_.release(10, 3);
  pane_.keys({"Escape"});
  expect_desk();

  pane_.click(78, 1);
  ASSERT_TRUE(pane_.wait_for_text(24, "(Pressez Une Touche...)")) << pane_.last().dump();
  EXPECT_EQ(pane_.last().text(1, 38, 41), "HELP");
  pane_.click(40, 12);
  expect_desk();

  pane_.click(1, 1);
  expect_farewell();
}

TEST_F(InteractiveRoad, AutoStopMergeOfCoreutilsParts) {
  const std::string data = pattern_bytes(3500, 5);
  write_file(dir_.path() / "DATA", data);
  ProcessOptions here;
  here.cwd = dir_.path();
  ASSERT_EQ(run_process({"split", "-b", "1000", "-d", "-a", "3", "DATA", "X."}, here).status, 0);

  start("/nocfg");
  EXPECT_EQ(pane_.last().text(25, 1, 18), "Nocfg Option Used.");
  pane_.keys({"Space"});
  ASSERT_TRUE(pane_.wait_for_text(16, "Nocfg Option Used")) << pane_.last().dump();
  pane_.keys({"Down"});
  ASSERT_TRUE(pane_.wait_for_text(3, "Merge Mode")) << pane_.last().dump();
  pane_.keys({"Enter"});
  ASSERT_TRUE(pane_.wait_for_text(19, "Name Of The File (Whithout Extension): "))
      << pane_.last().dump();
  type_into_field("X", 19, kMergeField);
  pane_.keys({"Enter"});
  ASSERT_TRUE(pane_.wait_for_text(19, "Nocfg: Give The Output File (Whith Extension): "))
      << pane_.last().dump();
  type_into_field("OUT.DAT", 19, kOutputField);
  pane_.keys({"Enter"});
  ASSERT_TRUE(pane_.wait_for_text(22, "Work Done!...")) << pane_.last().dump();
  const PaneShot& s = pane_.last();
  EXPECT_TRUE(s.row_contains(20, "Name Of The Splitted File: OUT.DAT , In Auto Stop Mode..."))
      << s.dump();
  EXPECT_TRUE(s.row_contains(21, "File Number 3 Of 250 At Maximum...")) << s.dump();
  EXPECT_TRUE(read_file(dir_.path() / "OUT.DAT") == data) << "the joined file differs";
  EXPECT_FALSE(fs::exists(dir_.path() / "X.cfg"));

  pane_.keys({"Space"});
  expect_desk();
  pane_.keys({"Escape"});
  expect_farewell();
}

}  // namespace
}  // namespace zolt::e2e
