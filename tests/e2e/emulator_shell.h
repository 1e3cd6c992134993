// The interactive bash an end-to-end test runs in a terminal emulator's
// window: the rc lines the tests share, and what that shell leaves in the
// test's folder (given to it as $D).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zolt::e2e {

// The rc lines of a plain prompt "$ ", each prompt shown counted as a line
// of $D/prompts.
std::string counted_prompt_rc();
// The rc line of `z NAME`: runs $ZOLT, its pid first written to
// $D/pid.NAME (aside, then renamed, so that it is read whole).
std::string run_with_pid_rc();
// The rc line of `r NAME`: as `z NAME`, in a pty of its own (script(1))
// whose output, all the program wrote to the terminal, is kept in
// $D/out.NAME. Not for a run stopped by Ctrl+Z: the job stopped would be
// the recorder's child, not the shell's.
std::string recorded_run_with_pid_rc();
// `emulator` (its command, up to the option before the command it runs)
// running an interactive bash without profile, `rc` its rc file.
std::vector<std::string> running_bash(std::vector<std::string> emulator,
                                      const std::filesystem::path& rc);

// How many prompts the shell has shown, as counted in `dir`.
int prompts_shown(const std::filesystem::path& dir);
// The pid `z NAME` wrote in `dir`; -1 when none came before the deadline.
pid_t run_pid(const std::filesystem::path& dir, const std::string& name,
              std::chrono::milliseconds deadline);

}  // namespace zolt::e2e
