// The real binary from the command line with standard input from /dev/null
// and both output streams as files: its status, what each stream holds and
// the files it leaves, for each way a command-line run ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using testing::control_bytes;
using CommandLineStreams = ZoltBinaryTest;

// Wanted in each case of the table but --help and --version, which must not print it.
constexpr const char* kLoading = "Loading ZOLT... (/? For Help)";
// In the table, wanted after finished work and after a refused split or merge, and unwanted in the
// cases that end with 255.
constexpr const char* kFarewell = "Bye Et Merci D'Avoir Essayé ZOLT";
// Cut at kPartSize this gives parts 0, 1 and 2, the last one of 500 000 bytes, hence "File Number
// 3" among the unwanted texts.
constexpr std::size_t kSourceSize = 2'500'000;
constexpr std::size_t kPartSize = 1'000'000;
const std::chrono::milliseconds kNoHang{60'000};
// Second line of both size errors. The table tries the nearest values outside the range, 2 and
// 4100000001.
const std::string kSizeRange = "A split size is 3 to 4 100 000 000, or disk\n";

// The split's sum of a source cut at `size`, as the CRC line shows it (a
// signed 32-bit value): the first byte of each part after the first is left out.
std::string crc_line(const std::string& bytes, std::size_t size) {
  // Unsigned, so that a large sum wraps modulo 2^32 with defined behaviour; the cast at the end
  // then shows a sum of 2^31 or more as a negative number.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // With a size of 3 and 7 bytes, indexes 3 and 6 are left out and index 0 is counted. The cast
    // to unsigned char keeps a byte of 0x80 or more from being added as a negative value where
    // char is signed.
    if (i == 0 || i % size != 0) sum += static_cast<unsigned char>(bytes[i]);
  }
  return "Work Done!... (CRC=" + std::to_string(static_cast<std::int32_t>(sum)) + ")";
}


// One command line and all that is expected of it. The texts for standard output are searched one
// by one, so their order in the output is not checked.
struct Case {
  const char* what;
  std::vector<std::string> args;
  // Fills the fresh directory before it is listed, so what it writes never counts as made by the
  // run.
  std::function<void(const fs::path&)> prepare;
  int status;
  std::vector<std::string> stdout_has;
  std::vector<std::string> stdout_lacks;
  std::string stderr_is;  // exactly; a leading '~' means "contains"
  // The complete list of new names: the count is compared as well, so one file too many fails the
  // case just as a missing one does.
  std::vector<std::string> files_made;
};

// Runs each row of the table in its own directory and compares status, both streams and the new
// files. A new way to end needs only a new row.
TEST_F(CommandLineStreams, StatusStreamsAndFilesOfEachEnd) {
  const std::string binary = zolt_binary();
  const std::string source = pattern_bytes(kSourceSize, 3);
  const auto big = [&](const fs::path& d) { write_file(d / "BIG.ZIP", source); };
  // Builds a preparation step for the merges: two parts, P.000 and P.001, under a control file of
  // the caller's choice. The inner lambda holds cfg by value because it runs long after this call
  // has returned.
  const auto parts = [](const std::string& cfg) {
    return [cfg](const fs::path& d) {
      write_file(d / "P.cfg", cfg);
      write_file(d / "P.000", "first ");
      write_file(d / "P.001", "second");
    };
  };
  // Rows that rest on a number: the second argument of control_bytes is the last part's number, so
  // 1 matches the two parts written and 2 makes P.002 the missing one. A control file cut to 20
  // bytes loses its last byte, the part number. The source of 251 * 3 + 1 = 754 bytes needs 252
  // parts at size 3, one too many, and 189 at size 4, which is why the message proposes 4.
  const Case cases[] = {
      {"split done",
       {"/s", "BIG.ZIP", std::to_string(kPartSize)},
       big,
       0,
       {kLoading, "\nFile Selected: BIG.ZIP\n", "\nFile Number 0 In Progress... (Whith CRC)\n",
        "\nFile Number 2 In Progress... (Whith CRC)\n", "\n" + crc_line(source, kPartSize) + "\n",
        kFarewell},
       {"File Number 3"},
       "",
       {"BIG.000", "BIG.001", "BIG.002", "BIG.cfg", "BIG.lck", "BIG.sum"}},
      {"split done without sums",
       {"/s", "BIG.ZIP", std::to_string(kPartSize), "--no-sums"},
       big,
       0,
       {kLoading, "\n" + crc_line(source, kPartSize) + "\n", kFarewell},
       {},
       "",
       {"BIG.000", "BIG.001", "BIG.002", "BIG.cfg", "BIG.lck"}},
      {"split of a missing file",
       {"/s", "NOPE.ZIP", "disk"},
       [](const fs::path&) {},
       4,
       {kLoading, "\nFile Selected: NOPE.ZIP\n", kFarewell},
       {"Work Done", "Not Exists"},
       "NOPE.ZIP Not Exists...\n",
       {}},
      {"split of its own part",
       {"/s", "BIG.001", "disk"},
       [](const fs::path& d) { write_file(d / "BIG.001", "part"); },
       4,
       {kLoading, "\nFile Selected: BIG.001\n", kFarewell},
       {"Work Done"},
       "BIG.001 Is A Part Or The CFG Of This Split: Refused...\n",
       {}},
      {"split of a folder",
       {"/s", "DIR.ZIP", "disk"},
       [](const fs::path& d) { fs::create_directory(d / "DIR.ZIP"); },
       4,
       {kLoading, "\nFile Selected: DIR.ZIP\n", kFarewell},
       {"Work Done"},
       "DIR.ZIP Not Exists...\nDIR.ZIP: a folder, not a file\n",
       {}},
      {"split of a name without a base",
       {"/s", ".hid", "disk"},
       [](const fs::path& d) { write_file(d / ".hid", "hidden"); },
       4,
       {kLoading, "\nFile Selected: .hid\n", kFarewell},
       {"Work Done"},
       ".hid Has No Base Name: Refused...\n",
       {}},
      {"split of a device",
       {"/s", "/dev/zero", "100"},
       [](const fs::path&) {},
       4,
       {kLoading, "\nFile Selected: /dev/zero\n", kFarewell},
       {"Work Done"},
       "/dev/zero Not Exists...\n/dev/zero: a device, not a file\n",
       {}},
      {"split at a size above the range",
       {"/s", "BIG.ZIP", "4100000001"},
       big,
       255,
       {kLoading},
       {"Work Done", kFarewell},
       "4100000001: File Split Size Is Invalid (Over/UnderFlow..).\n" + kSizeRange,
       {}},
      {"split at size 2",
       {"/s", "BIG.ZIP", "2"},
       big,
       255,
       {kLoading},
       {"Work Done", kFarewell, "Invalid"},
       "2: File Split Size Is Invalid (Over/UnderFlow..).\n" + kSizeRange,
       {}},
      {"split of a file that says 0 bytes and gives some",
       {"/s", "/proc/self/status", "100"},
       [](const fs::path&) {},
       4,
       {kLoading, "\nFile Selected: /proc/self/status\n", kFarewell},
       {"Work Done"},
       "/proc/self/status Not Exists...\n/proc/self/status: its size is 0, yet it gives bytes "
       "when read: not a plain file\n",
       {}},
      {"split with a FIFO under a part's name",
       {"/s", "BIG.ZIP", std::to_string(kPartSize)},
       [&](const fs::path& d) {
         // The source is valid and the size is in range, so the FIFO alone stops this split. It
         // stands under the second part's name, and the empty list of made files means that not
         // even BIG.000 may stay behind.
         big(d);
         // ASSERT_EQ returns from this lambda only; the loop below goes on with the case after
         // such a failure.
         ASSERT_EQ(::mkfifo((d / "BIG.001").c_str(), 0600), 0);
       },
       255,
       {kLoading},
       {"Work Done", kFarewell},
       "~Le Fichier BIG.001 Ne Peut PAS Etre Créé...\nSoit Votre Disque Est Plein,\n"
       "Soit Votre Disque Est Protegé (Plus Rare...),\n"
       "Soit Votre Disque Est Mort... (Toutes Mes Condoléences...)\n"
       "BIG.001: a FIFO stands under this name, which the split never removes\n",
       {}},
      {"split into more than 251 parts",
       {"/s", "S.BIN", "3"},
       [](const fs::path& d) { write_file(d / "S.BIN", std::string(251 * 3 + 1, 's')); },
       255,
       {kLoading},
       {"Work Done", kFarewell, "In Progress"},
       "Out Of Handles (251)\nS.BIN: the smallest size that fits it in 251 parts is 4\n",
       {}},
      {"merge done",
       {"/m", "P"},
       parts(control_bytes("OUT.BIN", 1)),
       0,
       {kLoading, "\nName Of The Splitted File: OUT.BIN , In 1 Part(s)\n", "\nFile Number 1 Of 1\n",
        "\nWork Done!...\n", kFarewell},
       {},
       "",
       {"OUT.BIN"}},
      {"merge from a missing control file",
       {"/m", "NOPE"},
       [](const fs::path&) {},
       4,
       {kLoading, kFarewell},
       {"Work Done"},
       "NOPE.CFG Not Exists...\n",
       {}},
      {"merge from a 20-byte control file",
       {"/m", "P"},
       parts(control_bytes("OUT.BIN", 1).substr(0, 20)),
       4,
       {kLoading, kFarewell},
       {"Work Done"},
       "P.CFG Is Not Complete (Split Not Finished?)...\n",
       {}},
      {"merge from a control file naming ../..",
       {"/m", "P"},
       parts(control_bytes("../..", 1)),
       4,
       {kLoading, kFarewell},
       {"Work Done"},
       "P.CFG Names A File Out Of This Directory: Refused...\n",
       {}},
      {"merge with a missing part",
       {"/m", "P"},
       parts(control_bytes("OUT.BIN", 2)),
       255,
       {kLoading},
       {"Work Done", kFarewell, "Hoooo"},
       "~Je Ne Peux PAS Trouver Le Fichier P.002 Ici...",
       {}},  // checked before anything is written
      {"--help: the usage, the size's range, the long options and the manual",
       {"--help"},
       [](const fs::path&) {},
       0,
       {"Usage For Command Line Is:", "disk", "3 To 4 100 000 000", "--no-sums",
        "--recovery=N", "1 To 64", "--check base", "--repair base", "man zolt"},
       {kLoading},
       "",
       {}},
      {"--version", {"--version"}, [](const fs::path&) {}, 0, {"ZOLT 1.711\n"}, {kLoading}, "", {}},
      {"merge without a base name",
       {"/m"},
       [](const fs::path&) {},
       2,
       {std::string("\n") + kLoading + "\n"},
       {"You Must"},
       "You Must Give A File To Merge...\n",
       {}},
      {"split with a size too long",
       {"/s", "BIG.ZIP", std::string(20, '9')},
       big,
       3,
       {kLoading},
       {"Too Long"},
       "The Cutting Size Is Too Long (19 Characters At Most)...\n",
       {}},
      {"/nocfg with /m",
       {"/nocfg", "/m", "P"},
       [](const fs::path&) {},
       10,
       {kLoading},
       {"Sorry"},
       "Sorry, But You Can't Use -nocfg With /s Or /m : Only For IDE...\n",
       {}},
      {"a mistyped switch starts no desk",
       {"-s", "BIG.ZIP", "disk"},
       big,
       4,
       {kLoading},
       {"Work Done", kFarewell},
       "~/s, /m, /nocfg Or /?",
       {}},
      {"a switch in capitals starts no desk",
       {"/S", "BIG.ZIP", "disk"},
       big,
       4,
       {kLoading},
       {"Work Done", kFarewell},
       "~/s, /m, /nocfg Or /?",
       {}},
      {"--help after a switch is a base name",
       {"/m", "--help"},
       [](const fs::path&) {},
       4,
       {kLoading, kFarewell},
       {"Usage"},
       "--help.CFG Not Exists...\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    c.prepare(dir.path());
    // Has to be taken after prepare and before the run, as the files made are the difference
    // between this listing and a later one.
    std::vector<fs::path> before;
    for (const auto& e : fs::directory_iterator(dir.path())) before.push_back(e.path());
    // Placed beside the working directory, not in it, where it would be counted as a file the run
    // made. The name comes from the temporary directory's own.
    const fs::path err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessOptions o;
    o.cwd = dir.path();
    o.timeout = kNoHang;
    o.stderr_path = err.string();
    const ProcessResult r = run_process(argv, o);
    // Read before the removal, which comes ahead of the first assertion so that a failing case
    // leaves no file behind in the parent folder.
    const std::string error = read_file(err);
    fs::remove(err);
    // A run that hangs ends the whole test here, and the rows after it are not tried.
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.output << "\nstderr: " << error;
    for (const std::string& text : c.stdout_has) {
      EXPECT_NE(r.output.find(text), std::string::npos) << "wanted " << text << " in\n" << r.output;
    }
    for (const std::string& text : c.stdout_lacks) {
      EXPECT_EQ(r.output.find(text), std::string::npos) << "unwanted " << text << " in\n"
                                                        << r.output;
    }
    // The test for empty comes first because an empty expectation has no first character to look
    // at. It falls to the exact comparison, where it demands that standard error stayed empty.
    if (!c.stderr_is.empty() && c.stderr_is[0] == '~') {
      EXPECT_NE(error.find(c.stderr_is.substr(1)), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, c.stderr_is);
    }
    // Counts new names only. A file that was there before and is rewritten or removed by the run
    // does not show here.
    std::size_t made = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (std::find(before.begin(), before.end(), e.path()) == before.end()) ++made;
    }
    // Equal counts and each expected name present together mean that the two sets are the same,
    // without sorting either.
    EXPECT_EQ(made, c.files_made.size());
    for (const std::string& name : c.files_made) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
  }
}

// With neither stream a terminal and no argument passed over (a long option
// is taken out before the scan), the desk runs headless on the keys of its
// input, and the run ends as the desk's does.
TEST_F(CommandLineStreams, TheDeskRunsHeadlessOnItsInputWhenNoArgumentWasPassedOver) {
  const std::string binary = zolt_binary();
  // The first run has no arguments at all, the second has two that must not count as passed over.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/nocfg", "--no-sums"}}) {
    SCOPED_TRACE(args.empty() ? "no argument" : "/nocfg --no-sums");
    testing::TempDir dir;
    // The whole keyboard input: a space, then the Esc byte. After these two the input is at its
    // end, so the desk has to finish on them.
    write_file(dir.path() / "keys", " \x1b");
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions o;
    o.cwd = dir.path();
    o.timeout = kNoHang;
    o.stdin_path = (dir.path() / "keys").string();
    // This file may lie in the working directory, as no listing of the directory is compared in
    // this test.
    o.stderr_path = (dir.path() / "err").string();
    const ProcessResult r = run_process(argv, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find(kFarewell), std::string::npos) << r.output;
    // An empty standard error shows that the start was not refused and that no argument drew a
    // message.
    EXPECT_EQ(read_file(dir.path() / "err"), "");
  }
}

// A line lost on standard output (/dev/full) is told on standard error and
// ends the run with 5; the work is done all the same.
TEST_F(CommandLineStreams, AFailedWriteToStandardOutputEndsWithFiveAndTheWorkIsDone) {
  // Covers a run that only prints and one that also writes files, to show that the lost output
  // changes the status but not the files.
  const std::string binary = zolt_binary();
  const std::string source = pattern_bytes(kSourceSize, 4);
  // The shell is there for the redirection alone. In `sh -c` the argument after the script becomes
  // $0, which passes the binary's path without quoting it into the script, and exec replaces the
  // shell, so the status is the program's own. The lists name the complete directory afterwards,
  // source included.
  const struct {
    const char* what;
    const char* run;
    std::vector<std::string> files_made;
  } runs[] = {{"version", "exec \"$0\" --version > /dev/full", {"BIG.ZIP"}},
              {"split",
               "exec \"$0\" /s BIG.ZIP 1000000 > /dev/full",
               {"BIG.000", "BIG.001", "BIG.002", "BIG.ZIP", "BIG.cfg", "BIG.lck", "BIG.sum"}}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.what);
    testing::TempDir dir;
    write_file(dir.path() / "BIG.ZIP", source);
    ProcessOptions o;
    o.cwd = dir.path();
    o.timeout = kNoHang;
    // Kept out of the working directory, whose complete listing is compared below.
    o.stderr_path = (dir.path().parent_path() / (dir.path().filename().string() + ".err")).string();
    const ProcessResult result = run_process({"sh", "-c", r.run, binary}, o);
    EXPECT_EQ(result.status, 5);
    // Compared exactly: the message appears once, however many writes failed, and nothing else is
    // written beside it.
    EXPECT_EQ(read_file(o.stderr_path), "zolt: write error: No space left on device\n");
    fs::remove(o.stderr_path);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      files.push_back(e.path().filename().string());
    }
    // A directory is read in no fixed order. The sort is by byte value, capitals before small
    // letters, so the expected lists must put BIG.ZIP ahead of BIG.cfg.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, r.files_made);
    // True for the split only, as the version run leaves nothing but the source.
    if (r.files_made.size() > 1) {
      // The 20-byte name field and one byte for the last part's number: the control file is
      // complete although the output was lost.
      EXPECT_EQ(fs::file_size(dir.path() / "BIG.cfg"), 21U);
    }
  }
}

// Only a run that would end with 0 ends with 5 when standard output is lost:
// every other status tells more, and stands; the loss is still told.
TEST_F(CommandLineStreams, ALostStandardOutputLeavesEveryOtherStatusAsItIs) {
  const std::string binary = zolt_binary();
  // One command line for each nonzero status tried, with the same shell form as in the test above.
  // Size 1 is below the smallest split size of 3, which gives the 255.
  const struct {
    const char* run;
    int status;
  } runs[] = {
      {"exec \"$0\" /? > /dev/full", 1},
      {"exec \"$0\" /m > /dev/full", 2},
      {"exec \"$0\" /s X > /dev/full", 3},
      {"exec \"$0\" /m NONE > /dev/full", 4},
      {"exec \"$0\" /m A /nocfg > /dev/full", 10},
      {"exec \"$0\" /s BIG.ZIP 1 > /dev/full", 255},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.run);
    testing::TempDir dir;
    // Only the last command line names this file; it is written for each so that all start from
    // the same directory.
    write_file(dir.path() / "BIG.ZIP", pattern_bytes(kSourceSize, 4));
    ProcessOptions o;
    o.cwd = dir.path();
    o.timeout = kNoHang;
    o.stderr_path = (dir.path().parent_path() / (dir.path().filename().string() + ".err")).string();
    const ProcessResult result = run_process({"sh", "-c", r.run, binary}, o);
    EXPECT_EQ(result.status, r.status);
    // Taken before the expectation on its text, so the file can be removed whatever the outcome.
    const std::string error = read_file(o.stderr_path);
    fs::remove(o.stderr_path);
    // Only the end is compared, since a refusal puts its own message on standard error first; the
    // lost output must be the last thing told.
    EXPECT_TRUE(error.ends_with("zolt: write error: No space left on device\n")) << error;
  }
}

}  // namespace
}  // namespace zolt::e2e
