// The real binary's merge: each file it reads opened once a run, from the
// command line and from the desk, counted by strace; a set proven by its sum
// file (a changed byte stops the merge, a damaged sum file is refused), and
// `--check`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/desk_merge.h"
#include "e2e/e2e_support.h"
#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using testing::part_name;
using MergeOpens = ZoltBinaryTest;


std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// BIG.ZIP split at 1000 bytes into `parts` parts by the program itself, the
// source removed; the source's bytes.
std::string split_big(const fs::path& d, int parts) {
  std::string big = pattern_bytes(static_cast<std::size_t>(parts) * 1000 - 250, 3);
  write_file(d / "BIG.ZIP", big);
  ProcessOptions o;
  o.cwd = d;
  EXPECT_EQ(run_process({zolt_binary(), "/s", "BIG.ZIP", "1000"}, o).status, 0);
  fs::remove(d / "BIG.ZIP");
  return big;
}

// The strace command line that writes the opens of the command after it to `trace`.
std::string traced(const fs::path& trace) {
  return "strace -f -qq -o '" + trace.string() + "' -e trace=open,openat,openat2,creat ";
}

// How often each of `names` (any case: the leaf between quotes) was opened.
std::map<std::string, int> opens_of(const fs::path& trace, const std::vector<std::string>& names) {
  std::map<std::string, int> counts;
  for (const std::string& name : names) counts[name] = 0;
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('"');
    const std::size_t close = line.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string path = line.substr(open + 1, close - open - 1);
    const std::string leaf = lower(fs::path(path).filename().string());
    for (const std::string& name : names) {
      if (leaf == lower(name)) ++counts[name];
    }
  }
  return counts;
}

std::vector<std::string> set_names(int parts) {
  std::vector<std::string> names = {"BIG.cfg"};
  for (int n = 0; n < parts; ++n) names.push_back(part_name("BIG", n));
  return names;
}

TEST_F(MergeOpens, EachFileOnceFromTheCommandLine) {
  testing::TempDir dir;
  const std::string big = split_big(dir.path(), 4);
  const fs::path trace = dir.path() / "trace";
  ProcessOptions o;
  o.cwd = dir.path();
  const ProcessResult r =
      run_process({"sh", "-c", traced(trace) + "\"$0\" /m BIG", zolt_binary()}, o);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(read_file(dir.path() / "BIG.ZIP") == big);
  for (const auto& [name, count] : opens_of(trace, set_names(4))) EXPECT_EQ(count, 1) << name;
}

TEST_F(MergeOpens, EachFileOnceFromTheDesk) {
  ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  for (const bool nocfg : {false, true}) {
    SCOPED_TRACE(nocfg ? "auto-stop mode" : "control-file mode");
    testing::TempDir dir;
    const std::string big = split_big(dir.path(), 3);
    const fs::path trace = dir.path() / "trace";
    DeskMerge desk;
    ASSERT_TRUE(desk.start(dir.path(), traced(trace), nocfg)) << desk.pane().last().dump();
    ASSERT_TRUE(desk.enter("BIG", kMergeField));
    if (nocfg) {
      ASSERT_TRUE(desk.pane().wait_for_text(19, "Nocfg: Give The Output File", kDeadline))
          << desk.pane().last().dump();
      ASSERT_TRUE(desk.enter("BIG.ZIP", kOutputField));
    }
    ASSERT_TRUE(desk.pane().wait_for_text(22, "Work Done!...", kDeadline))
        << desk.pane().last().dump();
    desk.pane().keys({"Space"});
    ASSERT_TRUE(desk.pane().wait_for_text(16, "Merge A File", kDeadline));
    desk.pane().keys({"Escape"});
    ASSERT_TRUE(wait_for_file(dir.path() / "status", kDeadline).has_value());
    EXPECT_TRUE(read_file(dir.path() / "BIG.ZIP") == big);
    std::vector<std::string> names = set_names(3);
    if (nocfg) names.erase(names.begin());
    for (const auto& [name, count] : opens_of(trace, names)) EXPECT_EQ(count, 1) << name;
  }
}

// The set's sum file as sha256sum itself writes it.
void write_sums(const fs::path& d) {
  ProcessOptions o;
  o.cwd = d;
  ASSERT_EQ(run_process({"sh", "-c", "sha256sum BIG.[0-9][0-9][0-9] > BIG.sum"}, o).status, 0);
}

void flip_byte(const fs::path& file, std::size_t at) {
  std::string bytes = read_file(file);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  write_file(file, bytes);
}

// Every entry of `d` with its bytes, but the trace and the stderr file.
std::map<std::string, std::string> contents(const fs::path& d) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(d)) {
    const std::string name = e.path().filename().string();
    if (name != "err" && name != "status") all[name] = read_file(e.path());
  }
  return all;
}

struct ZoltRun {
  ProcessResult result;
  std::string err;
};

// The program run in `d` with `args` (a sh word list); with `locked`, under
// flock holding that file's lock exclusively, with the arguments "--check BIG".
ZoltRun zolt_in(const fs::path& d, const std::string& args, const std::string& locked = "") {
  ProcessOptions o;
  o.cwd = d;
  o.stderr_path = (d / "err").string();
  std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" " + args, zolt_binary()};
  if (!locked.empty()) {
    argv = {"flock", "-x", locked, "sh", "-c", "exec \"$0\" --check BIG", zolt_binary()};
  }
  ZoltRun run{run_process(argv, o), ""};
  run.err = read_file(d / "err");
  fs::remove(d / "err");
  return run;
}

class MergeProof : public ZoltBinaryTest {
 protected:
  void SetUp() override {
    ZoltBinaryTest::SetUp();
    if (IsSkipped()) return;
    big_ = split_big(dir_.path(), 5);
    write_sums(dir_.path());
    write_file(dir_.path() / "BIG.ZIP", "the original, untouched");
  }
  testing::TempDir dir_;
  std::string big_;
};

TEST_F(MergeProof, AChangedByteIsNamedAndNothingIsCommitted) {
  struct Where {
    int part;
    std::size_t at;
  };
  // The first, a middle and the last part (750 bytes), at their first and last byte.
  const Where places[] = {{0, 0}, {0, 999}, {2, 0}, {2, 999}, {4, 0}, {4, 749}};
  for (const Where& w : places) {
    const std::string part = part_name("BIG", w.part);
    SCOPED_TRACE(part + " at " + std::to_string(w.at));
    const std::string kept = read_file(dir_.path() / part);
    flip_byte(dir_.path() / part, w.at);
    const auto before = contents(dir_.path());
    const ZoltRun merge = zolt_in(dir_.path(), "/m BIG");
    EXPECT_EQ(merge.result.status, 255);
    EXPECT_NE(merge.err.find("Je Ne Peux PAS Recoller Le Fichier " + part + "..."),
              std::string::npos)
        << merge.err;
    EXPECT_NE(merge.err.find(part + ": its SHA-256 differs from its line in BIG.SUM"),
              std::string::npos)
        << merge.err;
    EXPECT_EQ(merge.result.output.find("Work Done!"), std::string::npos);
    EXPECT_EQ(contents(dir_.path()), before);  // the output as it was, no temporary
    const ZoltRun check = zolt_in(dir_.path(), "--check BIG");
    EXPECT_EQ(check.result.status, 255);
    EXPECT_NE(check.result.output.find(part + " Has Changed Since The Split"), std::string::npos)
        << check.result.output;
    EXPECT_EQ(check.result.output.find("Loading ZOLT"), std::string::npos);
    write_file(dir_.path() / part, kept);
  }
  const ZoltRun check = zolt_in(dir_.path(), "--check BIG");
  EXPECT_EQ(check.result.status, 0) << check.err;
  EXPECT_NE(check.result.output.find("BIG.004 Is Whole...\nEvery File Is Whole: 5 Part(s)"),
            std::string::npos)
      << check.result.output;
  EXPECT_EQ(zolt_in(dir_.path(), "/m BIG").result.status, 0);
  EXPECT_TRUE(read_file(dir_.path() / "BIG.ZIP") == big_);
}

TEST_F(MergeProof, AStaleOrDamagedSumFileIsRefusedAndNothingWritten) {
  const std::string sums = read_file(dir_.path() / "BIG.sum");
  const std::string one_line = sums.substr(0, sums.find('\n') + 1);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", sums.substr(0, sums.size() - 20)},
      {"an extra line", sums + one_line},
      {"garbage", "PK\x03\x04 not a sum file at all\n"},
      {"of an earlier split of another size", one_line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_.path() / "BIG.sum", c.bytes);
    const auto before = contents(dir_.path());
    const ZoltRun merge = zolt_in(dir_.path(), "/m BIG");
    EXPECT_EQ(merge.result.status, 4);
    if (c.bytes == one_line) {
      // It parses, but counts other parts than the control file: both named,
      // neither to be removed.
      EXPECT_EQ(merge.err, "BIG.SUM And BIG.cfg Disagree On The Count Of Parts: Refused...\n");
    } else {
      EXPECT_EQ(merge.err,
                "BIG.SUM Is Damaged Or Not Of These Parts: Refused...\n"
                "BIG.SUM: not a sum file of these parts; remove it to join the parts without "
                "proof\n");
    }
    EXPECT_EQ(contents(dir_.path()), before);
    const ZoltRun check = zolt_in(dir_.path(), "--check BIG");
    EXPECT_EQ(check.result.status, 4);
    EXPECT_EQ(check.err, merge.err);
  }
  // Removed, the set merges without proof, as any older set does.
  fs::remove(dir_.path() / "BIG.sum");
  EXPECT_EQ(zolt_in(dir_.path(), "/m BIG").result.status, 0);
  EXPECT_TRUE(read_file(dir_.path() / "BIG.ZIP") == big_);
}

TEST_F(MergeProof, CheckStatusesAndRefusals) {
  struct Case {
    const char* what;
    std::string script;  // run first, in the folder
    std::string args;
    int status;
    std::string says;  // in its output or errors
  };
  const Case cases[] = {
      {"a missing part", "mv BIG.003 AWAY", "--check BIG", 255, "BIG.003 Is Missing!"},
      {"a part of another size", "head -c 999 BIG.001 > T && mv T BIG.001", "--check BIG", 255,
       "BIG.001 Has Not The Size Of A Part!"},
      // With no full part to measure it by, the short last part is judged by its sum.
      {"every full part missing, the last whole", "rm BIG.000 BIG.001 BIG.002 BIG.003",
       "--check BIG", 255, "BIG.003 Is Missing!\nBIG.004 Is Whole..."},
      {"no control file: the sum file's parts", "rm BIG.cfg", "--check BIG", 0,
       "Every File Is Whole: 5 Part(s)"},
      {"no sum file", "rm BIG.sum", "--check BIG", 4, "BIG.SUM Not Exists"},
      {"no parts", "rm BIG.0*", "--check BIG", 4, "BIG.000 Not Exists"},
      {"no base", "", "--check", 2, "You Must Give A File To Merge..."},
      {"a base too long", "", "--check BIGGERBAS", 2, "The Base Name Is Too Long"},
      {"a split holding the lock", "", "", 4,
       "BIG.CFG Is In Use By Another Split Or Merge..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    split_big(dir.path(), 5);
    write_sums(dir.path());
    ProcessOptions o;
    o.cwd = dir.path();
    if (!c.script.empty()) {
      ASSERT_EQ(run_process({"sh", "-c", c.script}, o).status, 0);
    }
    // With no arguments: flock holds the control file's lock exclusively
    // while the check runs, as a split does.
    const ZoltRun run = zolt_in(dir.path(), c.args, c.args.empty() ? "BIG.cfg" : "");
    EXPECT_EQ(run.result.status, c.status) << run.result.output << run.err;
    EXPECT_NE((run.result.output + run.err).find(c.says), std::string::npos)
        << run.result.output << run.err;
    // Errors on standard error alone; results on standard output alone.
    if (c.status == 2 || c.status == 4) {
      EXPECT_EQ(run.result.output, "");
    }
  }
  // --check with a merge asks two runs at once: refused, nothing joined.
  testing::TempDir dir;
  split_big(dir.path(), 2);
  const ZoltRun merge = zolt_in(dir.path(), "--check BIG /m BIG");
  EXPECT_EQ(merge.result.status, 3);
  EXPECT_EQ(merge.err, "/m Does Not Go With --check (See zolt --help)...\n");
  EXPECT_FALSE(fs::exists(dir.path() / "BIG.ZIP"));
}

// On the desk in auto-stop mode the changed part stops the merge with the
// bad-part block; a damaged sum file is refused where "BIG.CFG Not
// Exists..." stands, in the same colours.
TEST_F(MergeProof, TheDeskStopsAtAChangedPartAndRefusesADamagedSumFile) {
  ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  flip_byte(dir_.path() / "BIG.002", 500);
  const auto before = contents(dir_.path());
  {
    DeskMerge desk;
    ASSERT_TRUE(desk.start(dir_.path(), "", true)) << desk.pane().last().dump();
    ASSERT_TRUE(desk.enter("BIG", kMergeField));
    ASSERT_TRUE(desk.pane().wait_for_text(19, "Nocfg: Give The Output File", kDeadline));
    ASSERT_TRUE(desk.enter("BIG.ZIP", kOutputField));
    ASSERT_TRUE(desk.pane().wait_for_text(2, "Je Ne Peux PAS Recoller Le Fichier BIG.002...",
                                          kDeadline))
        << desk.pane().last().dump();
    EXPECT_TRUE(desk.pane().last().row_contains(5, "Soit Un Octet A Changé Depuis Le Découpage"))
        << desk.pane().last().dump();
    const auto status = wait_for_file(dir_.path() / "status", kDeadline);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, "STATUS=255\n");
    EXPECT_EQ(contents(dir_.path()), before);
  }
  fs::remove(dir_.path() / "status");
  write_file(dir_.path() / "BIG.sum", "garbage\n");
  DeskMerge desk;
  ASSERT_TRUE(desk.start(dir_.path(), "", false)) << desk.pane().last().dump();
  ASSERT_TRUE(desk.enter("BIG", kMergeField));
  const std::string line = "BIG.SUM Is Damaged Or Not Of These Parts: Refused...";
  ASSERT_TRUE(desk.pane().wait_for_text(20, line, kDeadline)) << desk.pane().last().dump();
  const PaneShot& s = desk.pane().last();
  EXPECT_EQ(s.text(20, 3, 2 + static_cast<int>(line.size())), line) << s.dump();
  EXPECT_TRUE(near(s.cell(3, 20).fg, kYellow) && near(s.cell(3, 20).bg, kGreen)) << s.dump();
}

}  // namespace
}  // namespace zolt::e2e
