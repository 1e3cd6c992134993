// The real binary's merge of a set split with recovery parts, parts of it
// lost: rebuilt while it joins, one stderr line a part on the command line,
// one line under the work line on the desk.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/desk_merge.h"
#include "e2e/e2e_support.h"
#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using MergeRebuild = ZoltBinaryTest;

// BIG.ZIP split at 1000 bytes into 11 parts with 2 recovery parts, the
// source removed; the source's bytes.
std::string split_with_recovery(const fs::path& d) {
  std::string big = pattern_bytes(10'500, 5);
  write_file(d / "BIG.ZIP", big);
  ProcessOptions o;
  o.cwd = d;
  EXPECT_EQ(run_process({zolt_binary(), "/s", "BIG.ZIP", "1000", "--recovery=2"}, o).status, 0);
  fs::remove(d / "BIG.ZIP");
  return big;
}

TEST_F(MergeRebuild, TheCommandLineTellsEachPartRebuiltAndStopsBeyondTheRecoveryParts) {
  testing::TempDir dir;
  const std::string big = split_with_recovery(dir.path());
  fs::remove(dir.path() / "BIG.005");
  fs::remove(dir.path() / "BIG.010");
  ProcessOptions o;
  o.cwd = dir.path();
  o.stderr_path = (dir.path().parent_path() / "rebuild-stderr").string();
  const ProcessResult merged = run_process({zolt_binary(), "/m", "BIG"}, o);
  EXPECT_EQ(merged.status, 0) << read_file(o.stderr_path);
  EXPECT_EQ(read_file(o.stderr_path),
            "BIG.005 Rebuilt From The Recovery Parts...\n"
            "BIG.010 Rebuilt From The Recovery Parts...\n");
  EXPECT_NE(merged.output.find("Work Done!..."), std::string::npos) << merged.output;
  EXPECT_TRUE(read_file(dir.path() / "BIG.ZIP") == big);

  fs::remove(dir.path() / "BIG.ZIP");
  fs::remove(dir.path() / "BIG.R01");
  const ProcessResult beyond = run_process({zolt_binary(), "/m", "BIG"}, o);
  EXPECT_EQ(beyond.status, 255);
  const std::string err = read_file(o.stderr_path);
  // The first part beyond rebuilding is missing: the not-found screen.
  EXPECT_NE(err.find("Je Ne Peux PAS Trouver Le Fichier BIG.005 Ici..."), std::string::npos) << err;
  EXPECT_NE(err.find("BIG.005 Cannot Be Rebuilt: 1 More Recovery Part Would Be Needed..."),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(dir.path() / "BIG.ZIP"));
}

// The desk tells the parts rebuilt at (3, 23), whether they were lost or
// changed, in control-file mode as in auto-stop mode.
TEST_F(MergeRebuild, TheDeskTellsTheFirstPartRebuiltAndHowManyMore) {
  ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  const struct {
    const char* what;
    bool nocfg;
    bool change;  // a byte changed in each part, else the parts removed
    std::string line;
  } cases[] = {
      {"two parts lost", false, false, "BIG.003 And 1 More Rebuilt From The Recovery Parts..."},
      {"two parts changed", false, true, "BIG.003 And 1 More Rebuilt From The Recovery Parts..."},
      {"two parts changed, auto-stop mode", true, true,
       "BIG.003 And 1 More Rebuilt From The Recovery Parts..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    const std::string big = split_with_recovery(dir.path());
    for (const char* part : {"BIG.003", "BIG.007"}) {
      if (c.change) {
        std::string bytes = read_file(dir.path() / part);
        bytes[10] = static_cast<char>(bytes[10] ^ 0x20);
        write_file(dir.path() / part, bytes);
      } else {
        fs::remove(dir.path() / part);
      }
    }
    DeskMerge desk;
    ASSERT_TRUE(desk.start(dir.path(), "", c.nocfg)) << desk.pane().last().dump();
    ASSERT_TRUE(desk.enter("BIG", kMergeField));
    if (c.nocfg) {
      ASSERT_TRUE(desk.pane().wait_for_text(19, "Nocfg: Give The Output File", kDeadline));
      ASSERT_TRUE(desk.enter("BIG.ZIP", kOutputField));
    }
    ASSERT_TRUE(desk.pane().wait_for_text(22, "Work Done!...", kDeadline))
        << desk.pane().last().dump();
    ASSERT_TRUE(desk.pane().wait_for_text(23, c.line, kDeadline)) << desk.pane().last().dump();
    const PaneShot& s = desk.pane().last();
    EXPECT_EQ(s.text(23, 3, 2 + static_cast<int>(c.line.size())), c.line) << s.dump();
    // In the prompt colours of the joining line above it.
    for (const int row : {20, 23}) {
      EXPECT_TRUE(near(s.cell(3, row).fg, kYellow) && near(s.cell(3, row).bg, kGreen)) << s.dump();
    }
    EXPECT_TRUE(read_file(dir.path() / "BIG.ZIP") == big);
  }
}

// A recovery part is no output of the desk's auto-stop merge: refused on
// the joining row, the part as it was.
TEST_F(MergeRebuild, TheDeskRefusesARecoveryPartAsItsOutput) {
  ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  testing::TempDir dir;
  split_with_recovery(dir.path());
  const std::string r01 = read_file(dir.path() / "BIG.R01");
  DeskMerge desk;
  ASSERT_TRUE(desk.start(dir.path(), "", true)) << desk.pane().last().dump();
  ASSERT_TRUE(desk.enter("BIG", kMergeField));
  ASSERT_TRUE(desk.pane().wait_for_text(19, "Nocfg: Give The Output File", kDeadline));
  ASSERT_TRUE(desk.enter("BIG.R01", kOutputField));
  ASSERT_TRUE(desk.pane().wait_for_text(20, "BIG.R01 Is A Recovery Part Of The Parts: Refused...", kDeadline))
      << desk.pane().last().dump();
  EXPECT_TRUE(read_file(dir.path() / "BIG.R01") == r01);
}

}  // namespace
}  // namespace zolt::e2e
