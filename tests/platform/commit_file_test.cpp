#include "platform/files/commit_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/file_sets.h"
#include "support/test_devices.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

TEST(CommitFile, PlaceTellsWhereANameCanGo) {
  TempDir outside;
  // Built second, so this is the current folder, where the relative names below land.
  TempDir here;
  fs::create_directory("DIR");
  fs::create_symlink(outside.path(), "out");
  fs::create_symlink("DIR", "in");
  struct Case {
    const char* name;
    const char* bound;
    CommitPlace place;
  };
  const Case cases[] = {
      {"OUT.BIN", "", CommitPlace::kReady},
      {"in/OUT.BIN", "", CommitPlace::kReady},
      {"out/OUT.BIN", "", CommitPlace::kOutside},
      {"out/OUT.BIN", nullptr, CommitPlace::kReady},  // a name the user typed
      {"none/OUT.BIN", "", CommitPlace::kCannotCreate},
      {"dir", "", CommitPlace::kCannotCreate},
      {"DIR/", "", CommitPlace::kCannotCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommitFile file;
    EXPECT_EQ(file.place(c.name, c.bound), c.place);
  }
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_TRUE(fs::is_empty("DIR"));
}

// The target keeps its bytes until the commit; a file never committed leaves nothing.
TEST(CommitFile, TheTargetChangesOnlyAtTheCommit) {
  TempDir here;
  here.write("OUT.BIN", "before");
  const std::vector<std::string> before = listing();
  // The abandoned round goes first, as it must leave "before" in place for the committed one.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "abandoned");
    {
      CommitFile file;
      ASSERT_EQ(file.place("out.bin", ""), CommitPlace::kReady);
      ASSERT_TRUE(file.create());
      const std::vector<std::string> names = listing();
      ASSERT_EQ(names.size(), 2U);
      EXPECT_EQ(names[0].rfind(".OUT.BIN.partial-", 0), 0U) << names[0];
      EXPECT_EQ(names[0].size(), std::string(".OUT.BIN.partial-XXXXXX").size());
      EXPECT_EQ(file.stream().write("after", 5), 5U);
      EXPECT_EQ(here.read("OUT.BIN"), "before");
      if (commit) {
        EXPECT_TRUE(file.commit());
      }
    }
    // The inner block has ended, so the destructor has run before this listing.
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(here.read("OUT.BIN"), commit ? "after" : "before");
  }
}

TEST(CommitFile, ACommitThatCannotRenameRemovesTheTemporary) {
  TempDir here;
  CommitFile file;
  ASSERT_EQ(file.place("OUT.BIN", ""), CommitPlace::kReady);
  ASSERT_TRUE(file.create());
  // Made only after place(), which refuses a name held by a folder.
  fs::create_directory("OUT.BIN");
  here.write("OUT.BIN/x", "in the way");
  EXPECT_FALSE(file.commit());
  // Listed while `file` is still alive, so commit() itself removed the temporary, not the
  // destructor.
  EXPECT_EQ(listing(), std::vector<std::string>{"OUT.BIN"});
}

// A temporary is held while it is written; the target's temporaries that no
// run holds are removed by the next commit onto it, and nothing else is.
TEST(CommitFile, LeftoverTemporariesOfTheTargetAreRemovedAndHeldOnesKept) {
  TempDir here;
  const auto regular = [&](const char* name) { here.write(name, "left"); };
  const struct {
    const char* name;
    std::function<void(const char*)> make;
    bool removed;
  } cases[] = {
      {".OUT.BIN.partial-Ab3dE9", regular, true},
      {".OUT.BIN.partial-held00", regular, false},  // held below, as a running merge holds it
      {".OUT.BIN.partial-Ab3dE", regular, false},
      {".OUT.BIN.partial-Ab3dE90", regular, false},
      {".OUT.BIN.partial-Ab3d-9", regular, false},
      {".OTHER.BIN.partial-Ab3dE9", regular, false},
      {".OUT.BIN.partial-link00", [](const char* n) { fs::create_symlink("OUT.BIN", n); }, false},
      {".OUT.BIN.partial-dir000", [](const char* n) { fs::create_directory(n); }, false},
      {".OUT.BIN.partial-fifo00", [](const char* n) { ::mkfifo(n, 0600); }, false},
      {".OUT.BIN.partial-other0",
       [&](const char* n) {
         regular(n);
         if (::chown(n, 65534, 65534) != 0) {  // not root: it stays the user's own
           fs::remove(n);
         }
       },
       false},
  };
  for (const auto& c : cases) c.make(c.name);
  const int held = ::open(".OUT.BIN.partial-held00", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  {
    CommitFile file;
    ASSERT_EQ(file.place("OUT.BIN", ""), CommitPlace::kReady);
    ASSERT_TRUE(file.create());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(fs::symlink_status(c.name).type() == fs::file_type::not_found, c.removed);
    }
    std::string own;
    for (const std::string& name : listing()) {
      const bool made = std::any_of(std::begin(cases), std::end(cases),
                                    [&](const auto& c) { return name == c.name; });
      if (!made && name.starts_with(".OUT.BIN.partial-")) own = name;
    }
    ASSERT_FALSE(own.empty());
    const int other = ::open(own.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the temporary is not held";
    ::close(other);
    EXPECT_TRUE(file.commit());
  }
  ::close(held);
  EXPECT_EQ(here.read("OUT.BIN"), "");
}

std::atomic<int> g_taken{0};

void take_signal(int) {
  g_taken.fetch_add(1);
}

void take_signal_with_info(int, siginfo_t*, void*) {
  g_taken.fetch_add(1);
}

// The handler of `sig` while it lives (the plain or the SA_SIGINFO form);
// the one before is put back however the test ends.
class SignalTaken {
 public:
  SignalTaken(int sig, bool with_info) : sig_(sig) {
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    if (with_info) {
      action.sa_sigaction = take_signal_with_info;
      action.sa_flags = SA_SIGINFO;
    } else {
      action.sa_handler = take_signal;
    }
    ::sigaction(sig_, &action, &before_);
  }
  ~SignalTaken() { ::sigaction(sig_, &before_, nullptr); }
  SignalTaken(const SignalTaken&) = delete;
  SignalTaken& operator=(const SignalTaken&) = delete;

 private:
  int sig_;
  struct sigaction before_ {};
};

// A signal that would end the run, taken by a handler that returns (a
// timer's tick, as a host process keeps one): the run goes on, and so does
// the file being written, whose commit puts it in place.
TEST(CommitFile, ASignalTakenByAHandlerThatReturnsLeavesTheTemporaryToCommit) {
  const struct {
    int sig;
    bool with_info;
  } cases[] = {{SIGALRM, false}, {SIGUSR1, true}, {SIGTERM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    TempDir here;
    const SignalTaken taken(c.sig, c.with_info);
    CommitFile file;
    ASSERT_EQ(file.place("OUT.BIN", ""), CommitPlace::kReady);
    ASSERT_TRUE(file.create());
    const int before = g_taken.load();
    ASSERT_EQ(::raise(c.sig), 0);
    EXPECT_EQ(g_taken.load(), before + 1);
    EXPECT_EQ(listing().size(), 1U) << "the temporary is gone";
    EXPECT_EQ(file.stream().write("after", 5), 5U);
    EXPECT_TRUE(file.commit());
    EXPECT_EQ(listing(), std::vector<std::string>{"OUT.BIN"});
    EXPECT_EQ(here.read("OUT.BIN"), "after");
  }
}

// A handler that ends the run (the default put back and the signal raised
// again, as the terminal's restore does) still takes the temporary with it.
void end_by_raising(int sig) {
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

TEST(CommitFile, ASignalWhoseHandlerEndsTheRunRemovesTheTemporary) {
  TempDir here;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGTERM, end_by_raising);
    CommitFile file;
    if (file.place("OUT.BIN", "") == CommitPlace::kReady && file.create()) ::raise(SIGTERM);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(listing(), std::vector<std::string>{});
}

}  // namespace
}  // namespace zolt::testing
