// Creating part files, and the tests of what stands under a set's names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/outcome.h"
#include "platform/files/stream.h"

namespace zolt {

// A part of the split: its name and its stream, open for writing.
struct PartFile {
  std::string name;
  // The name as the folder spells it once created: an entry that stood under
  // the name in other letters keeps its spelling.
  std::string spelled;
  Stream stream;  // closed when the part could not be created (stream.error() tells why)
};

// Creates part `number` of `base` afresh for writing (Stream::create_fresh):
// what stood under its name is removed, never written through. Every part of
// a split is created here, named by the number's low byte.
PartFile create_part(const char* base, int number);

// Before a split writes anything: the creation failure of the first of the
// control file `control` and parts 0 to `last` of `base` under whose name
// stands what a split does not remove (a folder, a FIFO, a device), with the
// system's reason; nullopt when every one can be created. At most one look
// at each name (none at a name the folder does not hold), nothing changed.
std::optional<Failure> check_part_places(const char* base, const char* control, int last);

// The same for one more name the split takes (the sum file).
std::optional<Failure> check_place(const char* name);

// 1 when `name` can be opened for reading, else 0.
int exist(const char* name);

// True when `name` is the control file of `base` or one of its parts 0 to
// `last_part`: the same name ignoring ASCII case, or the same file through a
// link. Creating such a file would empty it, so a split refuses it as its
// source and a merge as its output.
bool is_own_file(const char* name, const char* base, int last_part);

// True when one of the names of the control file and of parts 0 to
// `last_part` of `base` that stand in the current folder is the file
// `identity` (the same device and inode). With `only_links`, the file is
// known to have no other name than one that is none of those: only the
// entries that may be a link to it (links, and entries of unknown kind) are
// looked at. One walk over the folder's names that begin with the base.
bool own_file_is(const FileIdentity& identity, bool only_links, const char* base, int last_part);

}  // namespace zolt
