/*
 * Forks a child that runs a test body under ptrace and counts the calls it makes to look up file
 * status or access. The child stops itself before the body, so the parent can set its trace
 * options first. The parent then resumes it from one system-call stop to the next until it ends,
 * and returns the count with the exit status.
 */
#include "support/traced_child.h"

#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace zolt::testing {

namespace {

// The first group is conditional because some architectures, AArch64 among them, lack these older
// calls.
constexpr long kLookCalls[] = {
#ifdef SYS_stat
    SYS_stat,       SYS_lstat, SYS_fstat,     SYS_access,
#endif
    SYS_newfstatat, SYS_statx, SYS_faccessat,
#ifdef SYS_faccessat2
    SYS_faccessat2,
#endif
};

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the child's kernel filter knows x86-64 and AArch64"
#endif

bool is_look(std::uint64_t nr) {
  return std::find(std::begin(kLookCalls), std::end(kLookCalls), static_cast<long>(nr)) !=
         std::end(kLookCalls);
}

// From now on this process's inotify_add_watch fails with ENOSPC.
bool refuse_watches() {
  // Jump offsets count instructions skipped: a matching architecture skips the first ALLOW, and
  // any call but inotify_add_watch skips the ERRNO return. The architecture is tested first
  // because call numbers differ between them.
  std::array<sock_filter, 7> program = {{
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_inotify_add_watch, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSPC & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  }};
  sock_fprog fprog{static_cast<unsigned short>(program.size()), program.data()};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

[[noreturn]] void be_the_child(const std::function<void()>& body, ChildKernel kernel) {
  if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(2);
  ::raise(SIGSTOP);  // the parent sets its options meanwhile
  if (kernel.watches_refused && !refuse_watches()) ::_exit(3);
  body();
  // _exit does not flush stdio, so the body's buffered output would be lost without this.
  std::fflush(nullptr);
  ::_exit(::testing::Test::HasFailure() ? 1 : 0);
}

}  // namespace

ChildRun run_traced(const std::function<void()>& body, ChildKernel kernel) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = ::fork();
  if (child < 0) return {};
  if (child == 0) be_the_child(body, kernel);
  ChildRun run;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return run;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  int deliver = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, deliver);
    // Cleared so that a signal passed on once is not delivered again at the next resume.
    deliver = 0;
    if (::waitpid(child, &status, 0) != child) return run;
    if (WIFEXITED(status)) {
      run.status = WEXITSTATUS(status);
      return run;
    }
    if (WIFSIGNALED(status)) return run;
    // TRACESYSGOOD marks system-call stops with 0x80: 5 | 0x80 gives 0x85, while a real SIGTRAP
    // stays 5.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status);  // a signal of its own: passed on
      continue;
    }
    __ptrace_syscall_info info{};
    // A call stops on entry and again on exit; counting entries alone makes one stat one look.
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) > 0 &&
        info.op == PTRACE_SYSCALL_INFO_ENTRY && is_look(info.entry.nr)) {
      ++run.looks;
    }
  }
}

}  // namespace zolt::testing
