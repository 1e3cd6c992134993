// Removing a file this run made, by its CP437 name.
#pragma once

#include "platform/files/stream.h"

namespace zolt {

// Removes the file `name` (CP437, matched as Stream::open matches it) when it
// is still the file `identity`, one this run created: a file put there by
// anyone else since is left alone. The folder-name index is told. False when
// nothing was removed.
bool remove_if_same(const char* name, const FileIdentity& identity);

}  // namespace zolt
