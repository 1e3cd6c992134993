/*
 * Builds rc text and the command line for an interactive bash, then reads back the prompt count
 * and pids those lines leave.
 */
#include "e2e/emulator_shell.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "e2e/e2e_support.h"

namespace zolt::e2e {

std::string counted_prompt_rc() {
  return "PS1='$ '\n"
         "PROMPT_COMMAND='echo >> \"$D/prompts\"'\n";
}

std::string run_with_pid_rc() {
  // The inner sh gets the pid file as $0 and the program as $1; exec keeps the pid that $$ gave.
  return "z() { sh -c 'echo $$ > \"$0.part\" && mv \"$0.part\" \"$0\" && exec \"$1\"' "
         "\"$D/pid.$1\" \"$ZOLT\"; }\n";
}

std::string recorded_run_with_pid_rc() {
  // Escaped, $$ and the inner $0 and $1 get past r's own double quotes unexpanded.
  return "r() { script -qfec \"sh -c 'echo \\$\\$ > \\\"\\$0.part\\\" && "
         "mv \\\"\\$0.part\\\" \\\"\\$0\\\" && exec \\\"\\$1\\\"' "
         "\\\"$D/pid.$1\\\" \\\"$ZOLT\\\"\" \"$D/out.$1\"; }\n";
}

std::vector<std::string> running_bash(std::vector<std::string> emulator,
                                      const std::filesystem::path& rc) {
  // Bash wants its long options before -i.
  for (const char* a : {"bash", "--noprofile", "--rcfile"}) emulator.emplace_back(a);
  emulator.push_back(rc.string());
  emulator.emplace_back("-i");
  return emulator;
}

int prompts_shown(const std::filesystem::path& dir) {
  std::ifstream in(dir / "prompts");
  // A file not there yet counts as 0.
  return static_cast<int>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

pid_t run_pid(const std::filesystem::path& dir, const std::string& name,
              std::chrono::milliseconds deadline) {
  // Any content ends this wait, so only the rename prevents reading a partial pid.
  const auto text = wait_for_file(dir / ("pid." + name), deadline);
  return text ? static_cast<pid_t>(std::stol(*text)) : -1;
}

}  // namespace zolt::e2e
