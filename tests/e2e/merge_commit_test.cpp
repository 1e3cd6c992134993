// The real binary merging beside the original: ended by a signal in the
// middle of a join of a few hundred MB, or by a file system that fills up,
// it leaves the original byte for byte and no temporary file behind. Short
// of descriptors, it joins (or checks) or gives the memory stop, blaming no
// file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

using testing::control_bytes;
using testing::listing;
using MergeCommit = ZoltBinaryTest;
using Clock = std::chrono::steady_clock;

constexpr const char* kTemporaryPrefix = ".BIG.ZIP.partial-";
constexpr std::size_t kOriginalSize = 1'000'000;
const std::chrono::seconds kDeadline{60};

// BIG.ZIP beside its parts BIG.000 .. BIG.<last>, each of `part_size` bytes
// but the last, which holds half of that.
void write_big(const fs::path& d, int last, std::size_t part_size) {
  write_file(d / "BIG.cfg", control_bytes("BIG.ZIP", last));
  for (int n = 0; n <= last; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "BIG.%03d", n);
    const std::size_t size = n == last ? part_size / 2 : part_size;
    write_file(d / name, pattern_bytes(size, static_cast<std::uint32_t>(n + 10)));
  }
  write_file(d / "BIG.ZIP", pattern_bytes(kOriginalSize, 1));
}

bool has_temporary(const fs::path& d) {
  for (const auto& e : fs::directory_iterator(d)) {
    if (e.path().filename().string().rfind(kTemporaryPrefix, 0) == 0) return true;
  }
  return false;
}

// `zolt /m BIG` in `d`, standard input at its end, standard output into a
// pipe whose reading end is handed back; the signals as a shell starts it.
struct Child {
  pid_t pid = -1;
  int output = -1;
};

Child start_merge(const fs::path& d) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const std::string binary = zolt_binary();
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = ::open("/dev/null", O_RDWR);
    if (::chdir(d.c_str()) != 0 || in < 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(in, STDERR_FILENO);
    ::execl(binary.c_str(), binary.c_str(), "/m", "BIG", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// The status as a shell tells it: 128 + n for a signal.
int wait_status(pid_t pid) {
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Waits until the join is under way: its temporary file is there. False when
// the run ended first or the deadline passed.
bool wait_for_temporary(const fs::path& d, pid_t pid) {
  const auto end = Clock::now() + kDeadline;
  while (!has_temporary(d)) {
    siginfo_t ended{};
    ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT);
    if (Clock::now() > end || ended.si_pid != 0) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// SIGPIPE comes as `zolt /m BIG | head -1` has it: the reader goes away and
// the next line written ends the run.
TEST_F(MergeCommit, ASignalMidMergeLeavesTheOriginalAndNoTemporary) {
  constexpr int kLast = 6;
  constexpr std::size_t kPartSize = 50'000'000;  // 325 MB in all
  testing::TempDir dir;
  write_big(dir.path(), kLast, kPartSize);
  const std::string original = read_file(dir.path() / "BIG.ZIP");
  const std::vector<std::string> before = listing(dir.path());
  for (int sig : {SIGTERM, SIGINT, SIGPIPE}) {
    SCOPED_TRACE(strsignal(sig));
    const Child child = start_merge(dir.path());
    ASSERT_GT(child.pid, 0);
    const bool began = wait_for_temporary(dir.path(), child.pid);
    if (sig == SIGPIPE) {
      ::close(child.output);
    } else {
      ::kill(child.pid, sig);
    }
    const int status = wait_status(child.pid);
    if (sig != SIGPIPE) ::close(child.output);
    ASSERT_TRUE(began) << "the run ended before its temporary file was seen";
    EXPECT_EQ(status, 128 + sig);
    EXPECT_TRUE(read_file(dir.path() / "BIG.ZIP") == original) << "the original changed";
    EXPECT_EQ(listing(dir.path()), before);
  }
}

std::vector<std::string> temporaries(const fs::path& d) {
  std::vector<std::string> names;
  for (const std::string& name : listing(d)) {
    if (name.starts_with(kTemporaryPrefix)) names.push_back(name);
  }
  return names;
}

// A merge killed by SIGKILL leaves its temporary; the next merge of that
// output removes it. A temporary that a merge holds (stopped mid-join) stays
// through a whole other merge, and its own merge still commits it.
TEST_F(MergeCommit, ALeftoverTemporaryIsRemovedByTheNextMergeAndAHeldOneIsNot) {
  constexpr int kLast = 4;
  constexpr std::size_t kPartSize = 20'000'000;
  testing::TempDir dir;
  write_big(dir.path(), kLast, kPartSize);
  // Started, and stopped once a temporary other than `before` holds bytes:
  // it is held by then (a merge writes only once it holds its temporary).
  const auto merge_until_its_temporary = [&](const std::vector<std::string>& before) {
    const Child child = start_merge(dir.path());
    const auto deadline = Clock::now() + kDeadline;
    for (;;) {
      const std::vector<std::string> now = temporaries(dir.path());
      if (std::any_of(now.begin(), now.end(), [&](const std::string& name) {
            std::error_code ec;
            return std::find(before.begin(), before.end(), name) == before.end() &&
                   fs::file_size(dir.path() / name, ec) > 0 && !ec;
          })) {
        break;
      }
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "no temporary of its own seen";
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(child.pid, SIGSTOP);
    return child;
  };
  const auto end = [](const Child& child) {
    const int status = wait_status(child.pid);
    ::close(child.output);
    return status;
  };

  const Child killed = merge_until_its_temporary({});
  ::kill(killed.pid, SIGKILL);
  EXPECT_EQ(end(killed), 128 + SIGKILL);
  const std::vector<std::string> leftover = temporaries(dir.path());
  ASSERT_EQ(leftover.size(), 1U);

  const Child held = merge_until_its_temporary(leftover);
  const std::vector<std::string> holding = temporaries(dir.path());
  ASSERT_EQ(holding.size(), 1U);
  EXPECT_NE(holding, leftover) << "the leftover is still there";

  EXPECT_EQ(end(start_merge(dir.path())), 0);
  EXPECT_EQ(temporaries(dir.path()), holding) << "the held temporary was removed";
  ::kill(held.pid, SIGCONT);
  EXPECT_EQ(end(held), 0);
  EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
}

// A small tmpfs in a private mount namespace, with room for the parts and the
// original but not for the join.
TEST_F(MergeCommit, AFullFileSystemLeavesTheOriginalAndNoTemporary) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "mounting a tmpfs needs root: the full-disk merge is not run";
  testing::TempDir dir;
  fs::create_directory(dir.path() / "src");
  write_big(dir.path() / "src", 3, 500'000);
  const std::string script =
      "export LC_ALL=C\n"
      "mount -t tmpfs -o size=3600k tmpfs fs || exit 99\n"
      "cp src/* fs/ && cd fs || exit 98\n"
      "\"$0\" /m BIG </dev/null >/dev/null 2>../err\n"
      "echo \"status=$?\"\n"
      "cmp -s BIG.ZIP ../src/BIG.ZIP && echo original=same\n"
      "echo \"files=$(ls -A | tr '\\n' ' ')\"\n";
  fs::create_directory(dir.path() / "fs");
  ProcessOptions o;
  o.cwd = dir.path();
  o.timeout = kDeadline;
  const ProcessResult r = run_process(
      {"unshare", "--mount", "--propagation", "private", "sh", "-c", script, zolt_binary()}, o);
  if (r.output.find("status=") == std::string::npos) {
    GTEST_SKIP() << "no tmpfs in a private mount namespace here: " << r.output;
  }
  EXPECT_NE(r.output.find("status=255\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("original=same\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("files=BIG.000 BIG.001 BIG.002 BIG.003 BIG.ZIP BIG.cfg \n"),
            std::string::npos)
      << r.output;
  const std::string error = read_file(dir.path() / "err");
  EXPECT_NE(error.find("Le Fichier BIG.ZIP Ne Peut PAS Etre Créé..."), std::string::npos);
  EXPECT_NE(error.find("\nBIG.ZIP: No space left on device\n"), std::string::npos) << error;
}

// Under every limit on descriptors from too few to start to enough: the set
// (with its sum file) is joined byte for byte, or checked whole, or the run
// ends with the memory stop, which blames no file (not the sum file as
// damaged, not the output as uncreatable, not a part as missing), and a
// merge leaves neither output nor temporary.
TEST_F(MergeCommit, TooFewDescriptorsJoinOrGiveTheMemoryStop) {
  testing::TempDir dir;
  const std::string source = pattern_bytes(3'500'000, 31);
  write_file(dir.path() / "BIG.ZIP", source);
  ProcessOptions o;
  o.cwd = dir.path();
  o.timeout = kDeadline;
  ASSERT_EQ(run_process({zolt_binary(), "/s", "BIG.ZIP", "1000000"}, o).status, 0);
  fs::remove(dir.path() / "BIG.ZIP");
  o.stderr_path = (dir.path() / "err").string();
  for (const char* command : {"/m BIG", "--check BIG"}) {
    const bool merge = command[0] == '/';
    int done = 0;
    int stopped = 0;
    for (int limit = 5; limit <= 12; ++limit) {
      SCOPED_TRACE(std::string(command) + " under ulimit -n " + std::to_string(limit));
      // The descriptors the test's own runner leaves open are closed first,
      // so that the limit counts the program's own.
      const std::string script =
          "exec </dev/null; for f in /proc/$$/fd/*; do n=${f##*/}; "
          "if [ \"$n\" -gt 2 ]; then eval \"exec $n>&-\"; fi; done; "
          "ulimit -n " + std::to_string(limit) + "; exec \"$0\" " + command;
      const ProcessResult r = run_process({"bash", "-c", script, zolt_binary()}, o);
      const std::string error = read_file(dir.path() / "err");
      for (const std::string& name : listing(dir.path())) {
        EXPECT_EQ(name.find(kTemporaryPrefix), std::string::npos) << name;
      }
      EXPECT_EQ(r.output.find("Missing"), std::string::npos) << r.output;
      if (r.status == 0) {
        ++done;
        if (merge) {
          EXPECT_TRUE(read_file(dir.path() / "BIG.ZIP") == source);
          fs::remove(dir.path() / "BIG.ZIP");
        }
        continue;
      }
      ++stopped;
      EXPECT_EQ(r.status, 255) << r.output << error;
      EXPECT_NE(error.find("Je N'Ai PLUS Assez De Mémoire Ou De Fichiers Ouverts (Handles)..."),
                std::string::npos)
          << error;
      EXPECT_TRUE(error.ends_with("\nCannot allocate memory\n")) << error;
      EXPECT_FALSE(fs::exists(dir.path() / "BIG.ZIP"));
    }
    EXPECT_GT(stopped, 0) << "no limit was low enough to stop " << command;
    EXPECT_GT(done, 0) << "no limit was high enough for " << command;
  }
}

}  // namespace
}  // namespace zolt::e2e
