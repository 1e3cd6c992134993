// The entry of ZOLT: arguments to CP437, the terminal's devices, the run.
#include <optional>
#include <string>
#include <vector>

#include "platform/files/dos.h"
#include "platform/files/standard_streams.h"
#include "platform/model/cp437.h"
#include "platform/pc/console.h"
#include "platform/pc/devices.h"
#include "platform/pc/exit.h"
#include "platform/terminal/terminal_backend.h"
#include "shell/program.h"

namespace {

// The arguments in CP437; nullopt when one cannot be converted. The program's
// own name is never read, so it is passed on as it is: a path that CP437
// cannot hold must not refuse the start.
std::optional<std::vector<std::string>> arguments_in_cp437(int argc, char** argv) {
  std::vector<std::string> arguments;
  if (argc > 0) arguments.emplace_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    auto converted = zolt::utf8_to_cp437(argv[i]);
    if (!converted) return std::nullopt;
    arguments.push_back(std::move(*converted));
  }
  return arguments;
}

int run(int argc, char** argv) {
  const auto arguments = arguments_in_cp437(argc, argv);
  if (!arguments) return zolt::refuse_unreadable_argument();
  std::vector<const char*> pointers;
  for (const std::string& argument : *arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return zolt::run_program(argc, pointers.data());
}

}  // namespace

int main(int argc, char** argv) {
  zolt::claim_standard_descriptors();
  zolt::fail_writes_beyond_the_size_limit();
  zolt::install_devices(zolt::make_terminal_backend());
  zolt::unbuffer_stdout();
  int status = 0;
  try {
    status = run(argc, argv);
  } catch (const zolt::ProgramExit& exit) {
    status = exit.status;
  }
  zolt::stop_watching_folders();  // however the run ended: its file work is over
  status = zolt::settle_standard_output(status);
  zolt::uninstall_devices();
  return status;
}
