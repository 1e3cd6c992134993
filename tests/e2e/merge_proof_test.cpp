// The real binary's merge: each file it reads opened once a run, from the
// command line and from the desk, counted by strace.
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

#include "e2e/e2e_support.h"
#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using testing::part_name;
using MergeOpens = ZoltBinaryTest;

constexpr int kMergeField = 42;   // after "Name Of The File (Whithout Extension): "
constexpr int kOutputField = 50;  // after "Nocfg: Give The Output File (Whith Extension): "
const std::chrono::milliseconds kDeadline{60'000};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// BIG.ZIP split at 1000 bytes into `parts` parts by the program itself, the
// source removed; the source's bytes.
std::string split_big(const fs::path& d, int parts) {
  const std::string big = pattern_bytes(static_cast<std::size_t>(parts) * 1000 - 250, 3);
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

// A pane that runs the program and reaches the merge's base prompt.
class DeskMerge {
 public:
  bool start(const fs::path& d, const std::string& command, bool nocfg) {
    if (!pane_.start(d, command + " '" + zolt_binary() + "'" + (nocfg ? " /nocfg" : "") +
                            "; echo STATUS=$? > status; exec sleep 3600")) {
      return false;
    }
    if (!pane_.wait_for_text(20, "<<--░░░░/*OK*\\░░░░-->>", kDeadline)) return false;
    pane_.keys({"Space"});
    if (!pane_.wait_for_text(16, "Merge A File", kDeadline)) return false;
    pane_.keys({"Down"});
    if (!pane_.wait_for_text(3, "Merge Mode", kDeadline)) return false;
    pane_.keys({"Enter"});
    return pane_.wait_for_text(19, "Name Of The File (Whithout Extension): ", kDeadline);
  }
  // Types `text` into the field at (column, 19), one key shown at a time, then Enter.
  bool enter(const std::string& text, int column) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      pane_.literal(text.substr(i, 1));
      const std::string shown = text.substr(0, i + 1);
      const int end = column + static_cast<int>(shown.size()) - 1;
      if (!pane_.wait_for([&](const PaneShot& s) { return s.text(19, column, end) == shown; })) {
        return false;
      }
    }
    pane_.keys({"Enter"});
    return true;
  }
  TmuxPane& pane() { return pane_; }

 private:
  TmuxPane pane_;
};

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

}  // namespace
}  // namespace zolt::e2e
