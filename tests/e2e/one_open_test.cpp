// The real binary under strace: a split opens its source once, the check
// and the copy sharing that open, from the command line and from the desk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/e2e_support.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using OneOpen = ZoltBinaryTest;

// Big enough that a "disk" split runs to at least three parts: both tests look for BIG.002, the
// third, since numbering starts at BIG.000.
constexpr std::size_t kSourceBytes = 3'000'000;
constexpr int kSplitField = 39;  // after "Name Of The File (Whith Extension): " at column 3
const auto kDeadline = std::chrono::milliseconds(30'000);

// The strace command that writes the opens of every thread to `trace`.
std::string traced(const fs::path& trace) {
  // -f follows threads and children, so an open made by a worker counts too. The single quotes
  // keep a path with spaces whole, but the path must hold no single quote itself.
  return "strace -f -qq -e trace=openat,open -o '" + trace.string() + "' ";
}

// The opens in `trace` of a name whose last component is `leaf`.
int opens_of(const fs::path& trace, const std::string& leaf) {
  std::ifstream in(trace);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    // With -f each line starts with a process id, hence the space before "open(". A call that
    // strace splits in two counts once: its "resumed" line has no "openat(" in it. Failed opens
    // count as well.
    const bool open_call = line.find("openat(") != std::string::npos ||
                           line.find(" open(") != std::string::npos;
    if (!open_call) continue;
    // The quote or slash before the name and the quote after it make the match exact: "BIG.ZIP"
    // and "/tmp/x/BIG.ZIP" count, "OLDBIG.ZIP" and "BIG.ZIP.tmp" do not.
    if (line.find("\"" + leaf + "\"") != std::string::npos ||
        line.find("/" + leaf + "\"") != std::string::npos) {
      ++n;
    }
  }
  return n;
}

// Tracing `true` for real also catches a strace that is installed but not permitted to trace.
bool strace_runs() {
  ProcessOptions o;
  o.timeout = std::chrono::milliseconds(10'000);
  return run_process({"strace", "-qq", "-o", "/dev/null", "true"}, o).status == 0;
}

TEST_F(OneOpen, ACommandLineSplitOpensItsSourceOnce) {
  ASSERT_TRUE(strace_runs()) << "strace cannot run here (make deps installs it)";
  for (const char* workers : {"1", "4"}) {
    SCOPED_TRACE(std::string(workers) + " workers");
    testing::TempDir dir;
    write_file(dir.path() / "BIG.ZIP", pattern_bytes(kSourceBytes, 5));
    // Kept beside the temporary folder, not in it, so the split's folder holds only its own files;
    // this is why the loop removes it by hand.
    const fs::path trace = dir.path().parent_path() / (dir.path().filename().string() + ".trace");
    ProcessOptions o;
    o.cwd = dir.path();
    o.timeout = kDeadline;
    const ProcessResult r = run_process(
        {"sh", "-c",
         "ZOLT_SPLIT_WORKERS=" + std::string(workers) + " " + traced(trace) +
             "\"$0\" /s BIG.ZIP disk >/dev/null",
         zolt_binary()},
        o);
    EXPECT_EQ(r.status, 0) << r.output;
    // Shows that the split got as far as writing parts, so a count of 1 cannot come from a run
    // that stopped after the check.
    EXPECT_TRUE(fs::exists(dir.path() / "BIG.002"));
    EXPECT_EQ(opens_of(trace, "BIG.ZIP"), 1);
    fs::remove(trace);
  }
}

TEST_F(OneOpen, ADeskSplitOpensItsSourceOnce) {
  ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  ASSERT_TRUE(strace_runs()) << "strace cannot run here (make deps installs it)";
  testing::TempDir dir;
  write_file(dir.path() / "BIG.ZIP", pattern_bytes(kSourceBytes, 5));
  const fs::path trace = dir.path() / "trace";
  TmuxPane pane;
  // The shell writes `status` only once strace has exited, whatever the result, so that file also
  // marks the trace as complete.
  ASSERT_TRUE(pane.start(dir.path(),
                         traced(trace) + "'" + zolt_binary() + "'; echo STATUS=$? > '" +
                             (dir.path() / "status").string() + "'",
                         true));
  ASSERT_TRUE(pane.wait_for_text(20, "<<--░░░░/*OK*\\░░░░-->>", kDeadline)) << pane.last().dump();
  pane.keys({"Space"});
  ASSERT_TRUE(pane.wait_for_text(3, "<--Split A File-->")) << pane.last().dump();
  pane.keys({"Up"});
  ASSERT_TRUE(pane.wait_for_text(3, "Split Mode")) << pane.last().dump();
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.wait_for_text(6, "Name Of The File (Whith Extension): ")) << pane.last().dump();
  // One key at a time: the field empties the keyboard buffer before each.
  const std::string name = "BIG.ZIP";
  // Waits for the whole prefix to show before the next key: after "BIG", columns 39 to 41 must
  // read "BIG".
  for (std::size_t i = 0; i < name.size(); ++i) {
    pane.literal(name.substr(i, 1));
    const std::string shown = name.substr(0, i + 1);
    ASSERT_TRUE(pane.wait_for([&](const PaneShot& s) {
      return s.text(6, kSplitField, kSplitField + static_cast<int>(shown.size()) - 1) == shown;
    })) << pane.last().dump();
  }
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.wait_for_text(8, "Taille De Chaque Fichier")) << pane.last().dump();
  pane.literal("disk");
  ASSERT_TRUE(pane.wait_for_text(8, ": disk")) << pane.last().dump();
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.wait_for_text(11, "Work Done!...", kDeadline)) << pane.last().dump();
  pane.keys({"Space"});
  ASSERT_TRUE(pane.wait_for_text(3, "<--Split A File-->")) << pane.last().dump();
  pane.keys({"Escape"});
  // The trace may be read only after this wait; before it, strace could still be writing.
  ASSERT_TRUE(wait_for_file(dir.path() / "status", kDeadline).has_value())
      << "the program did not end";
  EXPECT_TRUE(fs::exists(dir.path() / "BIG.002"));
  EXPECT_EQ(opens_of(trace, "BIG.ZIP"), 1);
}

}  // namespace
}  // namespace zolt::e2e
