#include "shell/args.h"

#include "shell/long_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/test_devices.h"

namespace zolt {
namespace {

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

// --no-sums is read only where the scan ignores an argument: after
// `/s FILE SIZE`, or in a run that starts the desk; elsewhere it is what the
// scan makes of it, and with /m it is ignored.
TEST_F(ArgsTest, NoSumsIsReadOnlyWhereTheScanIgnoresAnArgument) {
  struct Case {
    std::vector<std::string> arguments;
    bool sums;
    int operation;
    std::string file;
    std::string size;
  };
  const Case cases[] = {
      {{"/s", "F", "disk", "--no-sums"}, false, 1, "F", "disk"},
      {{"/s", "F", "disk", "x", "--no-sums"}, false, 1, "F", "disk"},
      {{"--no-sums"}, false, 0, "", ""},
      {{"--no-sums", "/nocfg"}, false, 0, "", ""},
      {{"/nocfg", "--no-sums"}, false, 0, "", ""},
      {{"/s", "F", "disk"}, true, 1, "F", "disk"},
      // In an operand's place it is the operand; before /s, /s is the file.
      {{"/s", "--no-sums", "disk"}, true, 1, "--no-sums", "disk"},
      {{"--no-sums", "/s", "F", "disk"}, true, 1, "/s", "F"},
      {{"/m", "B", "--no-sums"}, true, -1, "", ""},
      {{"--no-sum"}, true, 0, "", ""},
      {{"--NO-SUMS"}, true, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("arguments: " + joined(c.arguments));
    const CommandLineScan result = scan_afresh(c.arguments);
    EXPECT_EQ(result.end_status, std::nullopt);
    EXPECT_EQ(result.line.sums, c.sums);
    EXPECT_EQ(static_cast<int>(result.line.operation), c.operation);
    EXPECT_EQ(result.line.file, c.file);
    EXPECT_EQ(result.line.size, c.size);
  }
}

// --recovery=N where --no-sums is read: N from 1 to 64, as `=N` or the next
// argument; anything else, or with --no-sums, ends the run with status 3.
TEST_F(ArgsTest, RecoveryCountIsReadWhereNoSumsIsAndRefusedOutOfRange) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<int> status;
    int recovery;
  };
  const Case cases[] = {
      {{"/s", "F", "disk", "--recovery=2"}, std::nullopt, 2},
      {{"/s", "F", "disk", "--recovery", "64"}, std::nullopt, 64},
      {{"--recovery=1"}, std::nullopt, 1},
      {{"/m", "B", "--recovery=2"}, std::nullopt, 0},
      {{"/s", "F", "--recovery=2"}, std::nullopt, 0},  // the size's place
      {{"/s", "F", "disk", "--recovery=0"}, 3, -1},
      {{"/s", "F", "disk", "--recovery=65"}, 3, -1},
      {{"/s", "F", "disk", "--recovery=2x"}, 3, -1},
      {{"/s", "F", "disk", "--recovery="}, 3, -1},
      {{"/s", "F", "disk", "--recovery=+2"}, 3, -1},
      {{"/s", "F", "disk", "--recovery=2", "--no-sums"}, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("arguments: " + joined(c.arguments));
    const CommandLineScan result = scan_afresh(c.arguments);
    EXPECT_EQ(result.end_status, c.status);
    EXPECT_EQ(result.line.recovery, c.recovery);
  }
}

// What the scan passes over (switches and their operands are read), and of
// that what no long option reads: a mistyped switch, a word out of place.
TEST_F(ArgsTest, ArgumentsPassedOverAndThoseNoLongOptionReads) {
  constexpr LongOption kOptions[] = {{"--flag", false}, {"--check", true}};
  const struct {
    std::vector<std::string> arguments;
    std::vector<int> ignored;
    std::vector<int> unread;
  } cases[] = {
      {{"/s", "A", "disk"}, {}, {}},
      {{"/m", "B", "/nocfg"}, {}, {}},
      {{"/nocfg", "x"}, {2}, {2}},
      {{"/S", "A", "disk"}, {1, 2, 3}, {1, 2, 3}},
      {{"-s", "A", "disk"}, {1, 2, 3}, {1, 2, 3}},
      {{"/m", "B", "--flag"}, {3}, {}},
      {{"/m", "B", "--flagx"}, {3}, {3}},
      {{"/m", "B", "--flag=1"}, {3}, {3}},  // it takes no value
      {{"--check", "B"}, {1, 2}, {}},
      {{"--check=B", "C"}, {1, 2}, {2}},
      {{"--check"}, {1}, {}},
      {{"--help", "x"}, {1, 2}, {1, 2}},  // not one of these options
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("arguments: " + joined(c.arguments));
    const CommandLineScan result = scan(c.arguments);
    EXPECT_EQ(result.ignored, c.ignored);
    std::vector<const char*> argv{"zolt"};
    for (const std::string& a : c.arguments) argv.push_back(a.c_str());
    EXPECT_EQ(unread_arguments(argv.data(), result.ignored, kOptions), c.unread);
  }
}

TEST_F(ArgsTest, UsageIsSixPrintsWithoutAFinalLineBreak) {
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
