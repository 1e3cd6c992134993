// The split on the desk: its prompts, the lines it shows as it goes, where a
// refusal shows, and the fatal screen that ends a failed split.
#include "ui/split_screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "support/other_open.h"
#include "ui/command_line.h"
#include "ui/screen_fixture.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kPromptAttr = 0x2E;  // yellow on green
constexpr std::uint8_t kCopyAttr = 0x3E;    // yellow on cyan
constexpr std::uint8_t kResultAttr = 0x94;  // red on blue, bit 7

using SplitScreenTest = ScreenTest;

TEST_F(SplitScreenTest, CutsTheExampleAndShowsEveryStep) {
  dir.write("A.BIN", "\1\2\3\4\5");
  EXPECT_EQ(run_split("A.BIN", "3"), std::nullopt);
  EXPECT_EQ(dir.read("A.000"), "\1\2\3");
  EXPECT_EQ(dir.read("A.001"), "\4\5");

  EXPECT_TRUE(waited_for_key());
  EXPECT_TRUE(row_has(wait_row(6), 3, "Name Of The File (Whith Extension): "));
  EXPECT_TRUE(row_has(wait_row(7), 3, "File Selected: A.BIN "));
  EXPECT_TRUE(
      row_has(wait_row(8), 3, "Taille De Chaque Fichier (En Octets, Si Disquette 1.44: disk ) : "));
  EXPECT_TRUE(row_has(wait_row(10), 3, "File Number 1 In Progress... (Whith CRC)"));
  EXPECT_TRUE(row_has(wait_row(11), 3, "Work Done!... (CRC=11)"));
  EXPECT_EQ(wait_attr(3, 6), kPromptAttr);
  EXPECT_EQ(wait_attr(3, 10), kCopyAttr);
  EXPECT_EQ(wait_attr(3, 11), kResultAttr);
}

// A refused source: the reason follows the selected name as given, and the
// split waits for a key with nothing created.
TEST_F(SplitScreenTest, ARefusalFollowsTheSelectedName) {
  const char* const cases[][2] = {
      {"NONE.BIN", " Not Exists..."},
      {"sub/.x", " Has No Base Name: Refused..."},
      {"BIG.000", " Is A Part Or The CFG Of This Split: Refused..."},
  };
  for (const auto& [source, reason] : cases) {
    SCOPED_TRACE(source);
    TempDir here;
    fs::create_directory("sub");
    here.write("sub/.x", "sub dot x");
    here.write("BIG.000", "precious");
    const auto before = listing();
    restart();
    EXPECT_EQ(run_split(source, "3"), std::nullopt);
    EXPECT_TRUE(row_has(wait_row(7), 3, std::string("File Selected: ") + source + reason));
    EXPECT_EQ(wait_attr(3, 7), kPromptAttr);
    EXPECT_TRUE(waited_for_key());
    EXPECT_EQ(listing(), before);
  }
}

// What stands under a source's name, or the other file whose set the base
// holds, shows on the desk where the split's refusals show, the reason on
// the first free row below it; nothing is written.
TEST_F(SplitScreenTest, ARefusalsReasonShowsBelowIt) {
  const struct {
    const char* source;
    const char* line;  // row 7, after "File Selected: "
    int reason_row;
    const char* reason;  // below it
  } cases[] = {
      {"DIR.BIN", "DIR.BIN Not Exists...", 8, "DIR.BIN: a folder, not a file"},
      {"/dev/null", "/dev/null Not Exists...", 8, "/dev/null: a device, not a file"},
      {"NEW.BIN", "NEW.BIN: Set Of OLD.BIN Here (--replace)...", 9,
       "NEW.cfg holds the set of OLD.BIN; --replace splits over it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TempDir here;
    fs::create_directory("DIR.BIN");
    here.write("NEW.BIN", "new bytes");
    here.write("NEW.cfg", std::string("OLD.BIN") + std::string(13, '\0') + '\0');
    const auto before = listing();
    restart();
    EXPECT_EQ(run_split(c.source, "3"), std::nullopt);
    EXPECT_TRUE(row_has(wait_row(7), 3, std::string("File Selected: ") + c.line));
    EXPECT_TRUE(row_has(wait_row(c.reason_row), 3, c.reason));
    EXPECT_TRUE(waited_for_key());
    EXPECT_EQ(listing(), before);
  }
}

// A control file locked by another run: the line stands where " Not
// Exists..." would, the key wait follows, and nothing is written but the
// base's lock file, made where missing, which stays.
TEST_F(SplitScreenTest, ALockHeldElsewhereIsARefusalAfterTheSelectedName) {
  dir.write("A.BIN", "\1\2\3\4\5");
  dir.write("A.cfg", "another run's");
  OtherOpen other("A.cfg");
  ASSERT_TRUE(other.lock(true));
  auto before = listing();
  EXPECT_EQ(run_split("A.BIN", "3"), std::nullopt);
  EXPECT_TRUE(row_has(wait_row(7), 3,
                      "File Selected: A.BIN: A.cfg Is In Use By Another Split Or Merge..."));
  EXPECT_EQ(wait_attr(3, 7), kPromptAttr);
  EXPECT_TRUE(waited_for_key());
  before.emplace_back("A.lck");
  std::sort(before.begin(), before.end());
  EXPECT_EQ(listing(), before);
  EXPECT_EQ(dir.read("A.cfg"), "another run's");
}

// A split that fails ends the run with its failure's screen and status 255.
TEST_F(SplitScreenTest, AFailureEndsTheRunOnItsScreen) {
  struct Case {
    const char* size;
    const char* row1;
    const char* row2;  // nullptr: the failure is one line
  };
  const Case cases[] = {
      {"2", "2: File Split Size Is Invalid (Over/UnderFlow..).", nullptr},
      {"3", "Hooooooouuuuuuuuuuuuuulllla!!!!", "Le Fichier A.001 Ne Peut PAS Etre Créé..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row1);
    TempDir here;
    here.write("A.BIN", "\1\2\3\4\5");
    restart();
    fs::create_directory("A.001");  // a part that cannot be created
    EXPECT_EQ(run_split("A.BIN", c.size), 255);
    EXPECT_EQ(row_text(1), padded(c.row1));
    if (c.row2 != nullptr) {
      EXPECT_TRUE(row_has(row_text(2), 1, c.row2));
    }
  }
}

TEST_F(SplitScreenTest, InteractivePromptsReadTheNameAndTheSize) {
  dir.write("A.BIN", "\1\2\3\4\5");
  type("A.BIN\r3\r");
  closing_key();
  EXPECT_EQ(exit_status_of([] { split(CommandLine{}); }), std::nullopt);
  EXPECT_EQ(dir.read("A.001"), "\4\5");
  EXPECT_TRUE(row_has(wait_row(11), 3, "Work Done!... (CRC=11)"));
}

TEST_F(SplitScreenTest, EscAtTheNamePromptReturnsAtOnce) {
  type("\x1b");
  closing_key();
  EXPECT_EQ(exit_status_of([] { split(CommandLine{}); }), std::nullopt);
  EXPECT_FALSE(waited_for_key());
  EXPECT_TRUE(listing().empty());
}

}  // namespace
}  // namespace zolt::testing
