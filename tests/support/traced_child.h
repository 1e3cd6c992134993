// Test support: a piece of a test run in a child process that the test
// traces, so that what the child asks of the kernel is counted from outside,
// and the child may meet a kernel that refuses it what the machine would
// give, as another machine would.
#pragma once

#include <cstdint>
#include <functional>

namespace zolt::testing {

struct ChildRun {
  // How the child ended: 0 when `body` returned with no test failure in it
  // (its failures are printed by the child as they happen), else not 0.
  int status = -1;
  // The looks at inodes its thread made: stat, lstat, fstat, fstatat, statx,
  // access and faccessat, however the code reached them.
  std::uint64_t looks = 0;
};

struct ChildKernel {
  // Every folder watch (inotify_add_watch) is refused as when the user's
  // watches are used up (ENOSPC): folders are then checked by timestamp.
  bool watches_refused = false;
};

// Runs `body` in a child process forked from this one, traced by it; the
// child's changes to files are seen by the test, its memory is its own.
ChildRun run_traced(const std::function<void()>& body, ChildKernel kernel = {});

}  // namespace zolt::testing
