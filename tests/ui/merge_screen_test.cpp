// The merge on the desk: its prompts, the lines it shows as it goes, where a
// refusal shows, and the fatal screen that ends a failed merge.
#include "ui/merge_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/merge_files.h"
#include "support/other_open.h"
#include "ui/command_line.h"
#include "ui/screen_fixture.h"

namespace zolt::testing {
namespace {

constexpr std::uint8_t kPromptAttr = 0x2E;  // yellow on green
constexpr std::uint8_t kResultAttr = 0x94;  // red on blue, bit 7

using MergeScreenTest = ScreenTest;

TEST_F(MergeScreenTest, JoinsThePartsAndShowsEveryStep) {
  write_big(dir);
  EXPECT_EQ(run_merge("BIG"), std::nullopt);
  EXPECT_EQ(dir.read("BIG.ZIP"), kBigJoined);
  EXPECT_TRUE(waited_for_key());
  EXPECT_TRUE(row_has(wait_row(19), 3, "Name Of The File (Whithout Extension): "));
  EXPECT_TRUE(row_has(wait_row(20), 3, "Name Of The Splitted File: BIG.ZIP , In 3 Part(s)"));
  EXPECT_TRUE(row_has(wait_row(21), 3, "File Number 3 Of 3 "));
  EXPECT_TRUE(row_has(wait_row(22), 3, "Work Done!..."));
  EXPECT_EQ(wait_attr(3, 19), kPromptAttr);
  EXPECT_EQ(wait_attr(3, 22), kResultAttr);
}

// --output sends the join into a folder under the stored name, or under a
// name of its own; the lines are the merge's own, and the set is untouched.
TEST_F(MergeScreenTest, OutputSendsTheJoinIntoAFolderOrUnderAName) {
  for (const char* output : {"out", "out/", "out/MINE.ZIP"}) {
    SCOPED_TRACE(output);
    TempDir here;
    write_big(here);
    std::filesystem::create_directory("out");
    const auto set = listing();
    restart();
    EXPECT_EQ(run_merge("BIG", output), std::nullopt);
    const std::string made = std::string(output).ends_with(".ZIP") ? output : "out/BIG.ZIP";
    EXPECT_EQ(here.read(made), kBigJoined);
    EXPECT_TRUE(row_has(wait_row(20), 3, "Name Of The Splitted File: BIG.ZIP , In 3 Part(s)"));
    EXPECT_TRUE(row_has(wait_row(22), 3, "Work Done!..."));
    EXPECT_EQ(listing(), set);
  }
}

// A refused merge shows its line on the joining row and waits for a key,
// with nothing created.
TEST_F(MergeScreenTest, ARefusalShowsOnTheJoiningRow) {
  struct Case {
    const char* control;  // the control file's bytes' name, nullptr: none
    const char* shown;
  };
  const Case cases[] = {
      {nullptr, "P.CFG Not Exists..."},
      {"sub/..", "P.CFG Names A File Out Of This Directory: Refused..."},
      {"P.001", "P.001 Is A Part Or The CFG: Refused..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir here;
    if (c.control != nullptr) here.write("P.cfg", control_bytes(c.control, 1));
    here.write("P.000", "aaaaa");
    here.write("P.001", "bbbbb");
    const auto before = listing();
    restart();
    EXPECT_EQ(run_merge("P"), std::nullopt);
    EXPECT_TRUE(row_has(wait_row(20), 3, c.shown));
    EXPECT_EQ(wait_attr(3, 20), kPromptAttr);
    EXPECT_TRUE(waited_for_key());
    EXPECT_EQ(listing(), before);
  }
}

// A control file locked by a split: the line stands where "P.CFG Not
// Exists..." would, the key wait follows, and nothing is written.
TEST_F(MergeScreenTest, ALockHeldByASplitIsARefusalOnTheJoiningRow) {
  write_big(dir);
  OtherOpen split("BIG.cfg");
  ASSERT_TRUE(split.lock(true));
  const auto before = listing();
  EXPECT_EQ(run_merge("BIG"), std::nullopt);
  EXPECT_TRUE(row_has(wait_row(20), 3, "BIG.CFG Is In Use By Another Split Or Merge..."));
  EXPECT_EQ(wait_attr(3, 20), kPromptAttr);
  EXPECT_TRUE(waited_for_key());
  EXPECT_EQ(listing(), before);
}

// A merge that fails ends the run with its failure's screen and status 255.
TEST_F(MergeScreenTest, AFailureEndsTheRunOnItsScreen) {
  dir.write("P.cfg", control_bytes("OUT.BIN", 2));
  dir.write("P.000", "aaaaa");
  dir.write("P.001", "bbbbb");
  EXPECT_EQ(run_merge("P"), 255);
  EXPECT_TRUE(row_has(row_text(1), 1, "Hooooooouuuuuuuuuuuuuullllallllllaaaaaaaa!!!!"));
  EXPECT_TRUE(row_has(row_text(2), 1, "Je Ne Peux PAS Trouver Le Fichier P.002 Ici..."));
}

// Auto-stop mode: the base typed at the first prompt, the output over it.
TEST_F(MergeScreenTest, AutoStopAsksForTheOutputName) {
  for (int n = 0; n <= 2; ++n) dir.write(part_name("P", n), std::string(5, 'a'));
  CommandLine line;
  line.nocfg = true;
  type("P\rOUT.BIN\r");
  closing_key();
  EXPECT_EQ(exit_status_of([&] { merge(line); }), std::nullopt);
  EXPECT_TRUE(
      row_has(wait_row(20), 3, "Name Of The Splitted File: OUT.BIN , In Auto Stop Mode..."));
  EXPECT_TRUE(row_has(wait_row(21), 3, "File Number 2 Of 250 At Maximum..."));
  EXPECT_TRUE(row_has(wait_row(22), 3, "Work Done!..."));
  EXPECT_EQ(dir.read("OUT.BIN"), std::string(15, 'a'));
}

TEST_F(MergeScreenTest, EscAtThePromptsCreatesNothing) {
  for (const char* keys : {"\x1b", "P\r\x1b"}) {
    SCOPED_TRACE(keys);
    TempDir here;
    here.write("P.000", "aaaaa");
    here.write("P.001", "bbbbb");
    const auto before = listing();
    restart();
    CommandLine line;
    line.nocfg = true;
    type(keys);
    closing_key();
    EXPECT_EQ(exit_status_of([&] { merge(line); }), std::nullopt);
    EXPECT_FALSE(waited_for_key());
    EXPECT_EQ(listing(), before);
  }
}

}  // namespace
}  // namespace zolt::testing
