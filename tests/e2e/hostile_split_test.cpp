// The real binary's split in a hostile folder: links, folders, FIFOs,
// devices and hard links under the names it writes, two runs on one base at
// once, and closed standard descriptors.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/file_sets.h"
#include "support/other_open.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using testing::control_bytes;
using testing::FolderContents;
using testing::tree_contents;
using HostileSplit = ZoltBinaryTest;

const std::chrono::milliseconds kNoHang{60'000};
constexpr const char* kInUse = " Is In Use By Another Split Or Merge...";

// The entries below `root` are `expected`; a difference is told by name
// and size, not by the bytes.
void expect_files(const fs::path& root, const FolderContents& expected) {
  const FolderContents actual = tree_contents(root);
  for (const auto& [name, bytes] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      ADD_FAILURE() << root.filename() << "/" << name << " is missing";
    } else if (found->second != bytes) {
      ADD_FAILURE() << root.filename() << "/" << name << " differs: " << found->second.size()
                    << " bytes, wanted " << bytes.size();
    }
  }
  for (const auto& [name, bytes] : actual) {
    if (expected.count(name) == 0) {
      ADD_FAILURE() << root.filename() << "/" << name << " is left (" << bytes.size() << " bytes)";
    }
  }
}

// The binary in `cwd`, standard input from /dev/null, both outputs together.
ProcessResult run_zolt(const fs::path& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), zolt_binary());
  ProcessOptions o;
  o.cwd = cwd;
  o.timeout = kNoHang;
  return run_process(args, o);
}

bool has(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// A folder "work" where BIG.ZIP is split in parts of 300, beside a folder
// "outside" that no split of it may change.
constexpr std::size_t kSource = 900;
constexpr const char* kPartSize = "300";

struct Layout {
  fs::path work;
  fs::path outside;
  std::string source;
};

// What a complete split of BIG.ZIP leaves in the work folder, a part's name
// spelled as `spelling` says where it differs: the parts, the control file
// and the sum file.
FolderContents split_set(const Layout& l, const std::map<std::string, std::string>& spelling = {}) {
  const auto name = [&spelling](const std::string& n) {
    const auto s = spelling.find(n);
    return s == spelling.end() ? n : s->second;
  };
  const std::vector<std::pair<std::string, std::string>> parts{
      {name("BIG.000"), l.source.substr(0, 300)},
      {name("BIG.001"), l.source.substr(300, 300)},
      {name("BIG.002"), l.source.substr(600)},
  };
  FolderContents set(parts.begin(), parts.end());
  set["BIG.ZIP"] = l.source;
  set[name("BIG.cfg")] = control_bytes("BIG.ZIP", 2);
  set["BIG.lck"] = "";
  set["BIG.sum"] = sha256sum_lines(parts);  // the parts' names as the folder spells them
  return set;
}

TEST_F(HostileSplit, WhatStandsUnderTheNamesItWrites) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void(const Layout&)> prepare;
    int status;
    const char* failed;                           // the name the creation error names (255)
    std::map<std::string, std::string> spelling;  // a part's name as the folder spells it
  };
  const Case cases[] = {
      {"a part and the control file linked to a file outside",
       [](const Layout& l) {
         fs::create_symlink("../outside/target", l.work / "BIG.001");
         fs::create_symlink("../outside/target", l.work / "BIG.cfg");
       },
       0,
       nullptr,
       {}},
      {"dangling links into the outside folder",
       [](const Layout& l) {
         fs::create_symlink("../outside/made", l.work / "BIG.002");
         fs::create_symlink("../outside/made.cfg", l.work / "BIG.cfg");
       },
       0,
       nullptr,
       {}},
      {"links to a part inside",
       [](const Layout& l) {
         write_file(l.work / "BIG.000", "old part 000");
         write_file(l.work / "BIG.002", "old part 002");
         fs::create_symlink("BIG.000", l.work / "BIG.001");
         fs::create_symlink("BIG.002", l.work / "BIG.cfg");
       },
       0,
       nullptr,
       {}},
      {"an old part hard-linked outside",
       [](const Layout& l) {
         write_file(l.work / "BIG.001", "old part 001");
         fs::create_hard_link(l.work / "BIG.001", l.outside / "kept");
       },
       0,
       nullptr,
       {}},
      {"a link under a part's name in other letters",
       [](const Layout& l) { fs::create_symlink("../outside/target", l.work / "big.001"); },
       0,
       nullptr,
       {{"BIG.001", "big.001"}}},
      {"a folder under the last part's name, an old set of the file beside it",
       [](const Layout& l) {
         write_file(l.work / "BIG.000", "old part 000");
         write_file(l.work / "BIG.cfg", control_bytes("big.zip", 0));
         fs::create_directory(l.work / "BIG.002");
         write_file(l.work / "BIG.002" / "inside", "in the folder");
       },
       255,
       "BIG.002",
       {}},
      {"a FIFO under a part's name",
       [](const Layout& l) { ASSERT_EQ(::mkfifo((l.work / "BIG.001").c_str(), 0644), 0); },
       255,
       "BIG.001",
       {}},
      {"a folder under the control file's name",
       [](const Layout& l) { fs::create_directory(l.work / "BIG.cfg"); },
       255,
       "BIG.cfg",
       {}},
      {"a folder under the sum file's name in other letters",
       [](const Layout& l) { fs::create_directory(l.work / "big.SUM"); },
       255,
       "BIG.sum",
       {}},
      {"a FIFO under the sum file's name",
       [](const Layout& l) { ASSERT_EQ(::mkfifo((l.work / "BIG.sum").c_str(), 0644), 0); },
       255,
       "BIG.sum",
       {}},
      {"a device under a part's name",
       [](const Layout& l) {
         ASSERT_EQ(::mknod((l.work / "BIG.000").c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
       },
       255,
       "BIG.000",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what).find("device") != std::string::npos && !root) {
      continue;  // only root makes a device
    }
    testing::TempDir dir;
    const Layout l{dir.path() / "work", dir.path() / "outside", pattern_bytes(kSource, 3)};
    fs::create_directory(l.work);
    fs::create_directory(l.outside);
    write_file(l.outside / "target", "outside bytes");
    write_file(l.work / "BIG.ZIP", l.source);
    c.prepare(l);
    const FolderContents outside = tree_contents(l.outside);
    const FolderContents work = tree_contents(l.work);

    const ProcessResult r = run_zolt(l.work, {"/s", "BIG.ZIP", kPartSize});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.output;
    expect_files(l.outside, outside);
    if (c.failed == nullptr) {
      EXPECT_TRUE(has(r.output, "Work Done!...")) << r.output;
      expect_files(l.work, split_set(l, c.spelling));
    } else {
      // Stopped before anything was written.
      EXPECT_TRUE(has(r.output, std::string("Le Fichier ") + c.failed + " Ne Peut PAS Etre Cr"))
          << r.output;
      EXPECT_FALSE(has(r.output, "File Number")) << r.output;
      expect_files(l.work, work);
    }
  }
}

// The binary started with both outputs on a pipe that holds at most a page
// and is not read until finish(): a split or merge of many parts writes a
// line for each, so it stalls part-way, holding its control file's lock,
// until then, and cannot end before the test has stopped it. It runs in a
// process group of its own: the kernel hangs up a stopped process whose
// group loses its last parent outside it (the shell that started the test
// runner ending), and this group's parent is the test itself.
class StalledRun {
 public:
  StalledRun(const fs::path& cwd, const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    ::fcntl(fds[0], F_SETPIPE_SZ, kPipeRoom);
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<std::string> all{zolt_binary()};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      argv.reserve(all.size() + 1);
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      const int null = ::open("/dev/null", O_RDONLY);
      if (::setpgid(0, 0) != 0 || ::chdir(cwd.c_str()) != 0 || null < 0) ::_exit(127);
      ::dup2(null, 0);
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~StalledRun() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  StalledRun(const StalledRun&) = delete;
  StalledRun& operator=(const StalledRun&) = delete;

  void signal(int number) const { ::kill(pid_, number); }
  // Stops it (as Ctrl+Z does) and waits until every thread of it has
  // stopped: a call it was in when the signal came has ended by then, so
  // nothing more changes in its folder until it is continued.
  void stop() const {
    ::kill(pid_, SIGSTOP);
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
  }
  // Reads the output to its end and waits; the exit status.
  int finish() {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(out_, buffer, sizeof buffer)) > 0)
      output_.append(buffer, static_cast<std::size_t>(got));
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Still running (or stopped), not ended.
  bool alive() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }
  const std::string& output() const { return output_; }
  int pid() const { return pid_; }

 private:
  static constexpr int kPipeRoom = 4096;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string output_;
};

// The lock a run holds on its control file through its work: a split's is
// exclusive (WRITE in /proc/locks), a merge's shared (READ). A split also
// takes a shared one for a moment before, to read an earlier set's control
// file, and lets it go before it takes its own.
enum class Held { kExclusive, kShared };

// True when `pid` holds a lock (flock) of the kind `held` on the file
// `name`, as /proc/locks tells: seen without taking one, which the run
// would find held.
bool holds_lock(int pid, const fs::path& name, Held held) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino);
  std::istringstream locks(read_file("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, holder, file;
    fields >> number >> kind >> advisory >> mode >> holder >> file;
    const char* wanted = held == Held::kExclusive ? "WRITE" : "READ";
    if (kind == "FLOCK" && mode == wanted && holder == std::to_string(pid) &&
        file.size() > inode.size() &&
        file.compare(file.size() - inode.size(), inode.size(), inode) == 0) {
      return true;
    }
  }
  return false;
}

// Waits until `run` holds its lock of the kind `held` on `name`. False when
// it ended first or the deadline passed.
bool wait_for_lock(const fs::path& name, const StalledRun& run, Held held) {
  const auto deadline = std::chrono::steady_clock::now() + kNoHang;
  while (std::chrono::steady_clock::now() < deadline && run.alive()) {
    if (holds_lock(run.pid(), name, held)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// 251 parts of about 100 bytes: enough lines to fill the stalled run's pipe.
constexpr std::size_t kManyPartsSource = 25'100;

// Two splits of one file at once, round after round with other sizes, the
// first stopped part-way (as by Ctrl+Z): the second and a merge beside it
// are refused with status 4 and nothing written; the first's set then
// merges back byte for byte, and the control file stays 21 bytes.
TEST_F(HostileSplit, TwoSplitsAtOnceTheSecondIsRefused) {
  testing::TempDir dir;
  const std::string source = pattern_bytes(kManyPartsSource, 9);
  write_file(dir.path() / "BIG.ZIP", source);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::size_t size = 100 + static_cast<std::size_t>(round);
    StalledRun first(dir.path(), {"/s", "BIG.ZIP", std::to_string(size)});
    ASSERT_TRUE(wait_for_lock(dir.path() / "BIG.cfg", first, Held::kExclusive))
        << "the first split ended: " << first.finish() << " " << first.output();
    // Stopped, as by Ctrl+Z: it keeps its lock all the same.
    first.stop();
    const FolderContents during = tree_contents(dir.path());

    const ProcessResult second = run_zolt(dir.path(), {"/s", "BIG.ZIP", "333"});
    EXPECT_EQ(second.status, 4) << second.output;
    EXPECT_TRUE(has(second.output, std::string("BIG.ZIP: BIG.cfg") + kInUse)) << second.output;
    const ProcessResult merge = run_zolt(dir.path(), {"/m", "BIG"});
    EXPECT_EQ(merge.status, 4) << merge.output;
    EXPECT_TRUE(has(merge.output, std::string("BIG.CFG") + kInUse)) << merge.output;
    expect_files(dir.path(), during);

    first.signal(SIGCONT);
    EXPECT_EQ(first.finish(), 0) << first.output();

    const std::size_t parts = (kManyPartsSource + size - 1) / size;
    EXPECT_EQ(read_file(dir.path() / "BIG.cfg"),
              control_bytes("BIG.ZIP", static_cast<int>(parts - 1)));
    fs::remove(dir.path() / "BIG.ZIP");
    const ProcessResult joined = run_zolt(dir.path(), {"/m", "BIG"});
    EXPECT_EQ(joined.status, 0) << joined.output;
    EXPECT_TRUE(read_file(dir.path() / "BIG.ZIP") == source) << "the joined file differs";
  }
}

// Two splits of other files with one base, started together: they never
// both end done, and the set left is whole and of the one that did. The
// later one either finds the base in use or finds the other file's set,
// looked at again once it holds the base's lock.
TEST_F(HostileSplit, TwoSplitsOfOtherFilesWithOneBaseNeverBothWrite) {
  testing::TempDir dir;
  const std::string first_source = pattern_bytes(60'000, 21);
  const std::string second_source = pattern_bytes(50'000, 22);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    write_file(dir.path() / "photos.2026.tar", first_source);
    write_file(dir.path() / "photos.2025.tar", second_source);
    ProcessResult first;
    std::thread racer([&] { first = run_zolt(dir.path(), {"/s", "photos.2026.tar", "1000"}); });
    const ProcessResult second = run_zolt(dir.path(), {"/s", "photos.2025.tar", "1000"});
    racer.join();
    EXPECT_FALSE(first.status == 0 && second.status == 0) << first.output << second.output;
    EXPECT_TRUE(first.status == 0 || first.status == 4) << first.output;
    EXPECT_TRUE(second.status == 0 || second.status == 4) << second.output;
    if (first.status != 0 && second.status != 0) continue;
    const bool first_won = first.status == 0;
    const std::string won_name = first_won ? "photos.2026.tar" : "photos.2025.tar";
    fs::rename(dir.path() / won_name, dir.path() / "source.kept");
    const ProcessResult joined = run_zolt(dir.path(), {"/m", "photos"});
    ASSERT_EQ(joined.status, 0) << joined.output;
    EXPECT_TRUE(read_file(dir.path() / won_name) == (first_won ? first_source : second_source))
        << "the joined file is not the source of the split that ended done";
  }
}

// A merge joining the parts and a split of the same base at once: the split
// is refused with status 4 and nothing written, and the merge ends whole.
TEST_F(HostileSplit, ASplitBesideAMergeOfTheBaseIsRefused) {
  testing::TempDir dir;
  const std::string source = pattern_bytes(kManyPartsSource, 13);
  write_file(dir.path() / "BIG.ZIP", source);
  ASSERT_EQ(run_zolt(dir.path(), {"/s", "BIG.ZIP", "100"}).status, 0);
  fs::remove(dir.path() / "BIG.ZIP");
  const FolderContents parts = tree_contents(dir.path());

  StalledRun merge(dir.path(), {"/m", "BIG"});
  ASSERT_TRUE(wait_for_lock(dir.path() / "BIG.cfg", merge, Held::kShared))
      << "the merge ended: " << merge.finish() << " " << merge.output();
  merge.stop();
  write_file(dir.path() / "BIG.ZIP", source);
  const FolderContents during = tree_contents(dir.path());
  const ProcessResult split = run_zolt(dir.path(), {"/s", "BIG.ZIP", "200"});
  EXPECT_EQ(split.status, 4) << split.output;
  EXPECT_TRUE(has(split.output, std::string("BIG.ZIP: BIG.cfg") + kInUse)) << split.output;
  expect_files(dir.path(), during);
  merge.signal(SIGCONT);
  FolderContents left = parts;
  left["BIG.ZIP"] = source;
  EXPECT_EQ(merge.finish(), 0) << merge.output();
  expect_files(dir.path(), left);
}

// With its standard descriptors closed, a split writes nothing of its own
// into its parts or its control file: the parts merge back byte for byte.
TEST_F(HostileSplit, ClosedStandardDescriptorsKeepThePartsClean) {
  testing::TempDir dir;
  const std::string source = pattern_bytes(5'000'000, 21);
  write_file(dir.path() / "BIG.ZIP", source);
  ProcessOptions o;
  o.cwd = dir.path();
  o.timeout = kNoHang;
  const ProcessResult r = run_process(
      {"sh", "-c", "\"$0\" /s BIG.ZIP disk <&- >&- 2>&-; echo split=$?", zolt_binary()}, o);
  EXPECT_EQ(r.output, "split=0\n");
  EXPECT_EQ(read_file(dir.path() / "BIG.cfg"), control_bytes("BIG.ZIP", 3));
  EXPECT_EQ(fs::file_size(dir.path() / "BIG.000"), 1'440'000U);
  fs::remove(dir.path() / "BIG.ZIP");
  EXPECT_EQ(run_zolt(dir.path(), {"/m", "BIG"}).status, 0);
  EXPECT_TRUE(read_file(dir.path() / "BIG.ZIP") == source) << "the joined file differs";
}

}  // namespace
}  // namespace zolt::e2e
