// What stands under a name, told to a user, and the folder a run works in.
#pragma once

#include <optional>
#include <string>

#include "platform/files/stream.h"

namespace zolt {

// The kind of what a CP437 name (resolved ignoring case, links followed)
// stands for.
enum class EntryKind { kNothing, kFile, kFolder, kDevice, kFifo, kSocket };

struct EntryLook {
  EntryKind kind = EntryKind::kNothing;
  bool readable = false;  // this process may open it for reading
  int error = 0;          // the look's own error when it failed (ENOENT: nothing there)
};
EntryLook look_at_entry(const char* name);

// Makes the CP437 folder `folder` the current one: 0, or the system's error.
int enter_folder(const char* folder);

// The current folder as an absolute CP437 path ending in '/'; nullopt when
// it cannot be read or CP437 cannot hold it.
std::optional<std::string> current_folder();

// Whether standard input, or standard output, is a terminal.
bool standard_input_is_terminal();
bool standard_output_is_terminal();

// Takes standard input for the work of the run: the stream reads what it
// gave, and descriptor 0 is /dev/null from now on, so that nothing else (the
// terminal's key reading) takes a byte of it. A closed stream when it fails.
Stream take_standard_input();

// The same for standard output: the stream writes where it went, and
// descriptor 1 is standard error's file from now on, so that every line the
// run prints goes there.
Stream take_standard_output();

}  // namespace zolt
