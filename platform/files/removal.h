// Removing a file this run made, by its CP437 name.
#pragma once

#include <optional>

#include "platform/files/stream.h"

namespace zolt {

// Removes the file `name` (CP437, matched as Stream::open matches it) that
// this run created. With its `identity` known, only while the name still
// holds that file: a file put there by anyone else since is left alone.
// Without it (a file made exclusively and never looked at, to spare a look
// per part), the name itself is removed: removing a name never touches the
// bytes of another file. The folder-name index is told. False when nothing
// was removed.
bool remove_own_file(const char* name, const std::optional<FileIdentity>& identity);

}  // namespace zolt
