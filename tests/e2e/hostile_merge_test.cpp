// The real binary in a hostile world: closed standard descriptors, names
// that would drive a terminal, stored names with folders, parts it may not
// read or that are hard links of one file, reasons for system failures, and
// the flush before a file is replaced.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using testing::control_bytes;
using testing::tree_names;
using HostileMerge = ZoltBinaryTest;

constexpr const char* kOutOfDirectory = " Names A File Out Of This Directory: Refused...";
const std::chrono::milliseconds kNoHang{60'000};

// Runs a sh script in `cwd`, the binary as $0; standard error with standard
// output unless `err` names a file.
ProcessResult run_script(const fs::path& cwd, const std::string& script,
                         const std::string& err = "") {
  ProcessOptions o;
  o.cwd = cwd;
  o.timeout = kNoHang;
  o.stderr_path = err;
  return run_process({"sh", "-c", script, zolt_binary()}, o);
}

ProcessResult run_zolt(const fs::path& cwd, std::vector<std::string> args,
                       const std::string& err = "") {
  args.insert(args.begin(), zolt_binary());
  ProcessOptions o;
  o.cwd = cwd;
  o.timeout = kNoHang;
  o.stderr_path = err;
  return run_process(args, o);
}

// The first byte below 32 other than a line break, or 127; npos when none.
std::size_t first_control_byte(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b < 32 && b != '\n') || b == 127) return i;
  }
  return std::string::npos;
}

// Parts `base`.000 .. of the given contents in `d`.
void write_parts(const fs::path& d, const std::string& base,
                 const std::vector<std::string>& parts) {
  for (std::size_t n = 0; n < parts.size(); ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "%s.%03zu", base.c_str(), n);
    write_file(d / name, parts[n]);
  }
}

TEST_F(HostileMerge, ClosedStandardDescriptorsTakeNoFile) {
  testing::TempDir dir;
  const std::string source = pattern_bytes(5'000'000, 7);
  write_file(dir.path() / "SRC", source);
  write_file(dir.path() / "BIG.ZIP", source);
  const ProcessResult r = run_script(dir.path(),
                                     "\"$0\" /s BIG.ZIP disk <&- >&- 2>&-; echo split=$?\n"
                                     "rm BIG.ZIP\n"
                                     "\"$0\" /m BIG <&- >&-; echo merge=$?\n");
  EXPECT_EQ(r.output, "split=0\nmerge=0\n");
  EXPECT_EQ(fs::file_size(dir.path() / "BIG.cfg"), 21U);
  EXPECT_EQ(fs::file_size(dir.path() / "BIG.000"), 1'440'000U);
  EXPECT_EQ(fs::file_size(dir.path() / "BIG.ZIP"), source.size());
  EXPECT_TRUE(read_file(dir.path() / "BIG.ZIP") == source) << "the joined file differs";
}

// On a pipe: each name and argument comes out as the desk's glyphs, and no
// byte below 32 but the line breaks, and no 127, on either stream.
TEST_F(HostileMerge, NamesAndArgumentsComeOutAsGlyphsOnAPipe) {
  const std::string title = "\x1b]2;T\x07";  // sets a terminal's title
  const std::string shown_title = "←]2;T•";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string cfg_name;  // the control file E.cfg's name; empty: none
    bool folder_under_name;
    int status;
    std::vector<std::string> output_has;
  };
  const Case cases[] = {
      {"joined under that name",
       {"/m", "E"},
       title + "\x7f.Z",
       false,
       0,
       {"\nName Of The Splitted File: " + shown_title + "⌂.Z , In 1 Part(s)\n", "Work Done!..."}},
      {"that name cannot be created",
       {"/m", "E"},
       title,
       true,
       255,
       {"Le Fichier " + shown_title + " Ne Peut PAS Etre Créé...",
        "\n" + shown_title + ": Is a directory\n"}},
      {"a base name argument", {"/m", title}, "", false, 4, {shown_title + ".CFG Not Exists...\n"}},
      {"a file argument",
       {"/s", "A\x1b[2J\x7f", "100"},
       "",
       false,
       4,
       {"\nFile Selected: A←[2J⌂\n", "A←[2J⌂ Not Exists...\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    if (!c.cfg_name.empty()) {
      write_file(dir.path() / "E.cfg", control_bytes(c.cfg_name, 1));
      write_parts(dir.path(), "E", {"first ", "second"});
    }
    if (c.folder_under_name) fs::create_directory(dir.path() / c.cfg_name);
    const ProcessResult r = run_zolt(dir.path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(first_control_byte(r.output), std::string::npos) << r.output;
    for (const std::string& text : c.output_has) {
      EXPECT_NE(r.output.find(text), std::string::npos) << "wanted " << text << " in\n" << r.output;
    }
    if (c.status == 0) {
      EXPECT_EQ(read_file(dir.path() / c.cfg_name), "first second");
    }
  }
}

// On a pty, with no keyboard (the lines come once more after the farewell):
// the terminal gets ZOLT's own sequences only, the name's bytes as glyphs.
TEST_F(HostileMerge, ANameOnAPtyDrivesNothing) {
  testing::TempDir dir;
  write_file(dir.path() / "E.cfg", control_bytes("\x1b]2;T\x07\x7f.Z", 1));
  write_parts(dir.path(), "E", {"first ", "second"});
  const std::string binary = zolt_binary();
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 25;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::setenv("TERM", "xterm", 1);
    ::execl(binary.c_str(), binary.c_str(), "/m", "E", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child has gone
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(master);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
  EXPECT_EQ(out.find("\x1b]2;"), std::string::npos);
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_EQ(out.find('\x7f'), std::string::npos);
  EXPECT_NE(out.find("←]2;T•⌂.Z"), std::string::npos);
}

// A stored name is made a name of the control file's folder: its last
// component, '\' and ':' ordinary characters; one that names no file there
// is refused.
TEST_F(HostileMerge, StoredNamesAreNamesOfTheControlFilesFolder) {
  struct Case {
    std::string stored;
    std::string made;  // in sub/; empty: refused
  };
  const bool outside_before = fs::exists("/tmp/BIG.ZIP");
  const Case cases[] = {
      {"sub/BIG.ZIP", "BIG.ZIP"},
      {"/tmp/BIG.ZIP", "BIG.ZIP"},
      {"../BIG.ZIP", "BIG.ZIP"},
      {"C:\\TMP\\BIG.ZIP", "C:\\TMP\\BIG.ZIP"},
      {"a\\b.dat", "a\\b.dat"},
      {"x:y.dat", "x:y.dat"},
      {"sub/", ""},
      {"..", ""},
      {"d/.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    testing::TempDir dir;
    fs::create_directory(dir.path() / "sub");
    write_file(dir.path() / "sub/BIG.cfg", control_bytes(c.stored, 1));
    write_parts(dir.path() / "sub", "BIG", {"first ", "second"});
    std::vector<std::string> expected = tree_names(dir.path());
    const fs::path err = dir.path().parent_path() / (dir.path().filename().string() + ".err");
    const ProcessResult r = run_zolt(dir.path(), {"/m", "sub/BIG"}, err.string());
    const std::string error = read_file(err);
    fs::remove(err);
    if (c.made.empty()) {
      EXPECT_EQ(r.status, 4) << r.output << error;
      // The merge of sub/BIG works in sub/: the set's names are told as there.
      EXPECT_EQ(error, std::string("BIG.CFG") + kOutOfDirectory + "\n");
    } else {
      EXPECT_EQ(r.status, 0) << r.output << error;
      EXPECT_EQ(read_file(dir.path() / "sub" / c.made), "first second");
      expected.push_back("sub/" + c.made);
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(tree_names(dir.path()), expected);
  }
  EXPECT_EQ(fs::exists("/tmp/BIG.ZIP"), outside_before);
}

// ZOLT's own round trip of names with a backslash and a colon.
TEST_F(HostileMerge, NamesWithBackslashesAndColonsGoRoundTrip) {
  for (const std::string name : {"a\\b.dat", "x:y.dat"}) {
    SCOPED_TRACE(name);
    testing::TempDir dir;
    const std::string source = pattern_bytes(1000, 3);
    write_file(dir.path() / name, source);
    ASSERT_EQ(run_zolt(dir.path(), {"/s", name, "300"}).status, 0);
    fs::remove(dir.path() / name);
    const std::string base = name.substr(0, name.find('.'));
    ASSERT_EQ(run_zolt(dir.path(), {"/m", base}).status, 0);
    EXPECT_TRUE(read_file(dir.path() / name) == source);
  }
}

TEST_F(HostileMerge, HardLinkedPartsAreJoinedAsTheyAre) {
  testing::TempDir dir;
  write_file(dir.path() / "P.cfg", control_bytes("OUT.BIN", 2));
  write_file(dir.path() / "P.000", "same");
  fs::create_hard_link(dir.path() / "P.000", dir.path() / "P.001");
  write_file(dir.path() / "P.002", "end");
  const ProcessResult r = run_zolt(dir.path(), {"/m", "P"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(dir.path() / "OUT.BIN"), "samesameend");
}

// As another user: as root through setpriv (the folder opened to that user),
// else as this user, the modes doing the refusing.
class OtherUser : public ZoltBinaryTest {
 protected:
  void SetUp() override {
    ZoltBinaryTest::SetUp();
    if (IsSkipped()) return;
    fs::permissions(dir_.path(), fs::perms::all);
    write_file(dir_.path() / "P.cfg", control_bytes("OUT.BIN", 2));
    write_parts(dir_.path(), "P", {"aaaa", "bbbb", "cc"});
    for (const char* part : {"P.cfg", "P.000", "P.001", "P.002"}) {
      fs::permissions(dir_.path() / part, fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::others_read);
    }
  }
  bool as_root() const { return ::geteuid() == 0; }
  // `zolt /m P` as the other user; standard error kept in err_.
  ProcessResult merge() {
    const fs::path err = dir_.path().parent_path() / (dir_.path().filename().string() + ".err");
    std::string command = "\"$0\" /m P </dev/null 2>'" + err.string() + "'";
    if (as_root()) command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + command;
    ProcessResult r = run_script(dir_.path(), command);
    err_ = read_file(err);
    fs::remove(err);
    return r;
  }
  testing::TempDir dir_;
  std::string err_;
};

TEST_F(OtherUser, APartItMayNotReadStopsBeforeAnythingIsWritten) {
  fs::permissions(dir_.path() / "P.001", as_root() ? fs::perms::owner_read : fs::perms::none);
  const std::vector<std::string> before = tree_names(dir_.path());
  const ProcessResult r = merge();
  EXPECT_EQ(r.status, 255) << r.output << err_;
  EXPECT_NE(err_.find("Je Ne Peux PAS Lire Le Fichier P.001..."), std::string::npos) << err_;
  EXPECT_NE(err_.find("\nP.001: Permission denied\n"), std::string::npos) << err_;
  EXPECT_EQ(tree_names(dir_.path()), before);
}

TEST_F(OtherUser, AFolderItMayNotWriteGivesThePermissionReason) {
  const std::vector<std::string> before = tree_names(dir_.path());
  fs::permissions(dir_.path(), as_root() ? fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec
                                         : fs::perms::owner_read | fs::perms::owner_exec);
  const ProcessResult r = merge();
  fs::permissions(dir_.path(), fs::perms::all);
  EXPECT_EQ(r.status, 255) << r.output << err_;
  EXPECT_NE(err_.find("Le Fichier OUT.BIN Ne Peut PAS Etre Créé..."), std::string::npos) << err_;
  EXPECT_TRUE(err_.size() > 27 && err_.substr(err_.size() - 27) == "OUT.BIN: Permission denied\n")
      << err_;
  EXPECT_EQ(tree_names(dir_.path()), before);
}

// Types `text` into the edit field at (column, row) one key at a time,
// waiting for each to show.
void type_into_field(TmuxPane& pane, const std::string& text, int row, int column) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    pane.literal(text.substr(i, 1));
    const std::string shown = text.substr(0, i + 1);
    ASSERT_TRUE(pane.wait_for([&](const PaneShot& s) {
      return s.text(row, column, column + static_cast<int>(shown.size()) - 1) == shown;
    })) << pane.last().dump();
  }
}

// On the desk, the auto-stop join that ended at a gap names the part above
// it below "Work Done!...", while the closing key is awaited; the parts
// joined are of any size, a 0-byte one among them.
TEST_F(HostileMerge, TheDeskNamesThePartAboveAnAutoStopGap) {
  ASSERT_TRUE(tmux_available()) << "tmux is not installed (make deps installs it)";
  constexpr int kMergeField = 42;
  constexpr int kOutputField = 50;
  testing::TempDir dir;
  write_parts(dir.path(), "G", {"aaaaa", "bbb", ""});
  write_file(dir.path() / "G.004", "eeeee");
  write_file(dir.path() / "OUT.DAT", "an older, complete file");
  TmuxPane pane;
  ASSERT_TRUE(pane.start(dir.path(), "'" + zolt_binary() + "' /nocfg; exec sleep 3600"));
  ASSERT_TRUE(pane.wait_for_text(25, "Nocfg Option Used.")) << pane.last().dump();
  pane.keys({"Space"});
  ASSERT_TRUE(pane.wait_for_text(16, "Nocfg Option Used")) << pane.last().dump();
  pane.keys({"Down"});
  ASSERT_TRUE(pane.wait_for_text(3, "Merge Mode")) << pane.last().dump();
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.wait_for_text(19, "Name Of The File (Whithout Extension): "));
  type_into_field(pane, "G", 19, kMergeField);
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.wait_for_text(19, "Nocfg: Give The Output File (Whith Extension): "));
  type_into_field(pane, "OUT.DAT", 19, kOutputField);
  pane.keys({"Enter"});
  ASSERT_TRUE(pane.wait_for_text(23, "G.004 Is Beyond A Missing Part: Not Joined..."))
      << pane.last().dump();
  const PaneShot& s = pane.last();
  EXPECT_EQ(s.text(22, 3, 15), "Work Done!...") << s.dump();
  EXPECT_EQ(s.text(23, 3, 47), "G.004 Is Beyond A Missing Part: Not Joined...") << s.dump();
  EXPECT_EQ(read_file(dir.path() / "OUT.DAT"), "aaaaabbb");
  pane.keys({"Space"});
  ASSERT_TRUE(pane.wait_for([](const PaneShot& shot) {
    return shot.row_contains(16, "Merge A File") && !shot.row_contains(23, "Not Joined");
  })) << pane.last().dump();
}

// The calls that make a join durable, from strace: "fsync" and "rename" in
// the order made.
std::vector<std::string> durability_calls(const fs::path& d, bool& traced) {
  const fs::path trace = d.parent_path() / (d.filename().string() + ".trace");
  const ProcessResult r = run_script(
      d, "strace -f -qq -o '" + trace.string() +
             "' -e trace=fsync,fdatasync,rename,renameat,renameat2 \"$0\" /m BIG </dev/null "
             ">/dev/null");
  traced = r.status == 0 && fs::exists(trace);
  std::vector<std::string> calls;
  std::istringstream lines(read_file(trace));
  fs::remove(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) {
      calls.emplace_back("fsync");
    } else if (line.find("rename") != std::string::npos) {
      calls.emplace_back("rename");
    }
  }
  return calls;
}

TEST_F(HostileMerge, AFileReplacedIsFlushedFirstANewNameIsNot) {
  for (bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing BIG.ZIP" : "a new BIG.ZIP");
    testing::TempDir dir;
    write_file(dir.path() / "BIG.cfg", control_bytes("BIG.ZIP", 1));
    write_parts(dir.path(), "BIG", {"first ", "second"});
    if (replacing) write_file(dir.path() / "BIG.ZIP", "the original");
    bool traced = false;
    const std::vector<std::string> calls = durability_calls(dir.path(), traced);
    ASSERT_TRUE(traced) << "strace could not run the merge (make deps installs it)";
    const std::vector<std::string> expected =
        replacing ? std::vector<std::string>{"fsync", "rename", "fsync"}
                  : std::vector<std::string>{"rename"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(read_file(dir.path() / "BIG.ZIP"), "first second");
  }
}

}  // namespace
}  // namespace zolt::e2e
