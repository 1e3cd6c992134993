#include "shell/args.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/test_devices.h"

namespace zolt {
namespace {

// One argument list and what the scan must leave behind. A status of nullopt means the scan ended
// without a status to stop on; the mode is given as the enumeration's integer value, since the
// loop compares it through a cast.
struct ScanCase {
  std::vector<std::string> arguments;  // after the program name
  std::optional<int> status;
  int operation;  // 0 none, 1 split, -1 merge
  bool nocfg;
  std::string file;
  std::string size;
  std::string base;
  std::string printed;  // a part of what standard output shows ("" nothing)
};

const std::string kMergeMissing = "\nYou Must Give A File To Merge...";
const std::string kSplitMissing = "\nYou Must Give The File And The Cutting Size...";
const std::string kNocfgRefused =
    "\nSorry, But You Can't Use -nocfg With /s Or /m : Only For IDE...";
const std::string kUsageHead = "Usage For Command Line Is:";
// These two sit on either side of the operand limit: 19 characters are accepted as a file name or
// a cutting size, 20 are refused.
const std::string k19(19, 'N');
const std::string k20(20, 'N');

class ArgsTest : public testing::DevicesFixture {
 protected:
  CommandLineScan scan(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"zolt"};
    for (const std::string& a : arguments) argv.push_back(a.c_str());
    argv.push_back(nullptr);  // argv[argc], never read
    return read_command_line(static_cast<int>(argv.size() - 1), argv.data());
  }
  // The scan on a fresh backend, whose standard output holds only what it prints.
  CommandLineScan scan_afresh(const std::vector<std::string>& arguments) {
    install(ScriptBackend::Options{});
    return scan(arguments);
  }
};

// The arguments as a trace shows them, each followed by a space.
std::string joined(const std::vector<std::string>& arguments) {
  std::string shown;
  for (const std::string& a : arguments) shown += a + " ";
  return shown;
}

TEST_F(ArgsTest, ScanGivesStatusModeAndFields) {
  const ScanCase cases[] = {
      {{}, std::nullopt, 0, false, "", "", "", ""},
      {{"/?"}, 1, 0, false, "", "", "", kUsageHead},
      {{"/?", "/m"}, 1, 0, false, "", "", "", kUsageHead},
      {{"/nocfg", "/?"}, 1, 0, true, "", "", "", kUsageHead},
      {{"/m", "/?"}, std::nullopt, -1, false, "", "", "/?", ""},
      {{"/m"}, 2, 0, false, "", "", "", kMergeMissing},
      {{"/s"}, 3, 0, false, "", "", "", kSplitMissing},
      {{"/s", "BIG.ZIP"}, 3, 0, false, "", "", "", kSplitMissing},
      {{"/s", "BIG.ZIP", "disk"}, std::nullopt, 1, false, "BIG.ZIP", "disk", "", ""},
      {{"/m", "BIG"}, std::nullopt, -1, false, "", "", "BIG", ""},
      {{"/nocfg"}, std::nullopt, 0, true, "", "", "", ""},
      {{"/m", "B", "/nocfg"}, 10, -1, true, "", "", "B", kNocfgRefused},
      {{"/m", "/nocfg"}, 10, -1, true, "", "", "/nocfg", kNocfgRefused},
      {{"/nocfg", "/s", "A", "B"}, 10, 1, true, "/s", "A", "", kNocfgRefused},
      {{"/nocfg", "/m", "B"}, 10, -1, true, "", "", "/m", kNocfgRefused},
      {{"/S", "A", "B"}, std::nullopt, 0, false, "", "", "", ""},
      {{"/M", "B"}, std::nullopt, 0, false, "", "", "", ""},
      {{"-s", "A", "B"}, std::nullopt, 0, false, "", "", "", ""},
      {{"/nocfgx"}, std::nullopt, 0, false, "", "", "", ""},
      {{"hello", "world"}, std::nullopt, 0, false, "", "", "", ""},
      // Operands come from the fixed indices 2 and 3, wherever the switch stands.
      {{"X", "/m"}, std::nullopt, -1, false, "", "", "/m", ""},
      {{"A", "/s", "B"}, std::nullopt, 1, false, "/s", "B", "", ""},
      // The last switch processed sets the mode.
      {{"/s", "A", "3", "/m"}, std::nullopt, -1, false, "A", "3", "A", ""},
      // Nothing beyond the list: "/s" after "/m" with two arguments lacks its size.
      {{"/m", "/s"}, 3, -1, false, "", "", "/s", kSplitMissing},
      // Operands longer than their fields.
      {{"/m", "ABCDEFGH"}, std::nullopt, -1, false, "", "", "ABCDEFGH", ""},
      {{"/m", "ABCDEFGHI"}, 2, 0, false, "", "", "", "Base Name Is Too Long"},
      {{"/s", k19, k19}, std::nullopt, 1, false, k19, k19, "", ""},
      {{"/s", k20, "3"}, 3, 0, false, "", "", "", "File Name Is Too Long"},
      {{"/s", "A", k20}, 3, 0, false, "", "", "", "Cutting Size Is Too Long"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE("arguments: " + joined(c.arguments));
    const CommandLineScan result = scan_afresh(c.arguments);
    EXPECT_EQ(result.end_status, c.status);
    EXPECT_EQ(static_cast<int>(result.line.operation), c.operation);
    EXPECT_EQ(result.line.nocfg, c.nocfg);
    EXPECT_EQ(result.line.file, c.file);
    EXPECT_EQ(result.line.size, c.size);
    EXPECT_EQ(result.line.base, c.base);
    const std::string& out = backend().stdout_output();
    if (c.printed.empty()) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    }
    if (c.status && *c.status != 1) {
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << "a refusal is one line";
    }
  }
}

// A long option stands anywhere but among the operands of /s (two words) and
// /m (one), and is taken out before the switches are scanned; an option that
// takes a value takes it after '=' or as the next word.
TEST_F(ArgsTest, LongOptionsStandAnywhereButAmongTheOperands) {
  struct Case {
    std::vector<std::string> arguments;
    int operation;
    std::string file;
    std::string size;
    std::string base;
    bool sums;
    int recovery;
    bool replace;
    std::string output;
  };
  const Case cases[] = {
      {{"/s", "F", "disk", "--no-sums"}, 1, "F", "disk", "", false, 0, false, ""},
      {{"--no-sums", "/s", "F", "disk"}, 1, "F", "disk", "", false, 0, false, ""},
      {{"--recovery=2", "/s", "F", "disk"}, 1, "F", "disk", "", true, 2, false, ""},
      {{"--recovery", "2", "/s", "F", "disk"}, 1, "F", "disk", "", true, 2, false, ""},
      {{"/s", "F", "disk", "--recovery", "64"}, 1, "F", "disk", "", true, 64, false, ""},
      {{"/s", "F", "--replace", "disk"}, 1, "F", "--replace", "", true, 0, false, ""},
      {{"--replace", "/s", "F", "disk"}, 1, "F", "disk", "", true, 0, true, ""},
      // The operands of /s and /m are never options.
      {{"/s", "--x", "10"}, 1, "--x", "10", "", true, 0, false, ""},
      {{"/s", "--no-sums", "disk"}, 1, "--no-sums", "disk", "", true, 0, false, ""},
      {{"/m", "--B"}, -1, "", "", "--B", true, 0, false, ""},
      {{"/m", "B", "--output=OUT.BIN"}, -1, "", "", "B", true, 0, false, "OUT.BIN"},
      {{"--output", "d/", "/m", "B"}, -1, "", "", "B", true, 0, false, "d/"},
      {{"--no-sums"}, 0, "", "", "", false, 0, false, ""},
      {{"/nocfg", "--recovery=3", "--output=x"}, 0, "", "", "", true, 3, false, "x"},
      {{"--replace"}, 0, "", "", "", true, 0, true, ""},
      // A path before the stored name, or the base, counts for nothing.
      {{"/s", "some/longer-folder/" + k19, "3"}, 1, "some/longer-folder/" + k19, "3", "", true,
       0, false, ""},
      {{"/m", "/media/usb/BIG"}, -1, "", "", "/media/usb/BIG", true, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("arguments: " + joined(c.arguments));
    const CommandLineScan result = scan_afresh(c.arguments);
    EXPECT_EQ(result.end_status, std::nullopt) << backend().stderr_output();
    EXPECT_EQ(static_cast<int>(result.line.operation), c.operation);
    EXPECT_EQ(result.line.file, c.file);
    EXPECT_EQ(result.line.size, c.size);
    EXPECT_EQ(result.line.base, c.base);
    EXPECT_EQ(result.line.sums, c.sums);
    EXPECT_EQ(result.line.recovery, c.recovery);
    EXPECT_EQ(result.line.replace, c.replace);
    EXPECT_EQ(result.line.output, c.output);
  }
}

// No long option is ignored: an unknown one, one without its value or with
// a value it does not take, or one that does not go with the run ends the
// run with status 3 and one line on standard error, before the scan acts.
TEST_F(ArgsTest, EveryLongOptionThatDoesNotFitIsRefusedInOneLine) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string line;
  } cases[] = {
      {{"--bogus"}, 3, "--bogus: Unknown Option (See zolt --help)...\n"},
      {{"/s", "F", "disk", "--recover=2"}, 3, "--recover=2: Unknown Option (See zolt --help)...\n"},
      {{"--NO-SUMS"}, 3, "--NO-SUMS: Unknown Option (See zolt --help)...\n"},
      {{"--"}, 3, "--: Unknown Option (See zolt --help)...\n"},
      {{"/?", "--bogus"}, 3, "--bogus: Unknown Option (See zolt --help)...\n"},
      {{"/s", "F", "disk", "--recovery"}, 3, "--recovery Needs A Value (See zolt --help)...\n"},
      {{"--no-sums=1"}, 3, "--no-sums Takes No Value (See zolt --help)...\n"},
      {{"/s", "F", "disk", "--output=x"}, 3, "--output Does Not Go With /s (See zolt --help)...\n"},
      {{"/m", "B", "--no-sums"}, 3, "--no-sums Does Not Go With /m (See zolt --help)...\n"},
      {{"/m", "B", "--recovery=2"}, 3, "--recovery Does Not Go With /m (See zolt --help)...\n"},
      {{"/m", "B", "--replace"}, 3, "--replace Does Not Go With /m (See zolt --help)...\n"},
      {{"--name=X", "/s", "F", "disk"}, 3, "--name Does Not Go With /s (See zolt --help)...\n"},
      {{"--name=X"}, 3, "--name Does Not Go With The Desk (See zolt --help)...\n"},
      {{"/s", "F", "disk", "--recovery=0"}, 3, "The Recovery Parts Are 1 To 64 (--recovery=N)...\n"},
      {{"/s", "F", "disk", "--recovery=65"}, 3,
       "The Recovery Parts Are 1 To 64 (--recovery=N)...\n"},
      {{"/s", "F", "disk", "--recovery=+2"}, 3,
       "The Recovery Parts Are 1 To 64 (--recovery=N)...\n"},
      {{"--recovery=2", "--no-sums"}, 3,
       "Recovery Parts Need The Sum File: --recovery Goes Without --no-sums...\n"},
      // The switches keep their own refusals.
      {{"/nocfg", "--no-sums", "/m", "B"}, 10,
       "Sorry, But You Can't Use -nocfg With /s Or /m : Only For IDE...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("arguments: " + joined(c.arguments));
    ScriptBackend::Options headless;
    headless.view = false;
    install(headless);
    const CommandLineScan result = scan(c.arguments);
    EXPECT_EQ(result.end_status, c.status);
    EXPECT_EQ(backend().stderr_output(), c.line);
    EXPECT_EQ(backend().stdout_output(), "") << "no usage, no desk";
  }
}

// What the scan passes over, among the words that are no long option: a
// mistyped switch, a word out of place.
TEST_F(ArgsTest, WordsThatAreNoOptionThatTheScanPassesOver) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<int> ignored;
  } cases[] = {
      {{"/s", "A", "disk"}, {}},
      {{"/m", "B", "/nocfg"}, {}},
      {{"/nocfg", "x"}, {2}},
      {{"/S", "A", "disk"}, {1, 2, 3}},
      {{"-s", "A", "disk"}, {1, 2, 3}},
      {{"--no-sums", "x"}, {1}},
      {{"--replace", "--no-sums"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("arguments: " + joined(c.arguments));
    EXPECT_EQ(scan(c.arguments).ignored, c.ignored);
  }
}

TEST_F(ArgsTest, UsageIsSixPrintsWithoutAFinalLineBreak) {
  // A line break followed by 78 box-drawing characters. Each takes three bytes in UTF-8, so the
  // separator is 1 + 234 = 235 bytes long. As the break leads, the text that ends with a separator
  // has none after it.
  const std::string separator = "\n" + [] {
    std::string s;
    for (int i = 0; i < 78; ++i) s += "─";
    return s;
  }();
  EXPECT_EQ(scan({"/?"}).end_status, 1);
  EXPECT_EQ(backend().stdout_output(),
            separator + "\nUsage For Command Line Is:\nZOLT [ /s | /m ] [ /nocfg ] file [size]" +
                separator +
                "\n/s : Split\n/m : Merge\nSize : File Size When Spliting\n/nocfg : If No CFG "
                "File Exists (For Compatibility Whith Others Spliters...)"
                "\nTry Use This Option As Less As You Can : Runs Only From IDE..." +
                separator);
  EXPECT_FALSE(backend().taken()) << "the terminal is left as it was";
}

}  // namespace
}  // namespace zolt
