// Names kept inside one folder: the folder that holds a control file and its
// parts. A name may pass through links, but only to places inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files/stream.h"

namespace zolt {

enum class EntryKind {
  kMissing,   // no entry of that name (ignoring case)
  kFile,      // a regular file inside the folder, links followed
  kNotAFile,  // anything else: a folder, a device, a dangling link, a link out of the folder
};

struct FolderEntry {
  EntryKind kind = EntryKind::kMissing;
  std::uint64_t size = 0;  // kFile: its size
  FileIdentity identity;   // kFile: the file it is
  // kFile, when looked at for reading: 0 when it opens for reading, else the
  // system's error number of the trial (EACCES for a file the process may not read).
  // kNotAFile with EMFILE, ENFILE or ENOMEM: descriptors or memory ran out
  // before the folder could be read, so nothing is known of the entry.
  int read_error = 0;
};

// What `name` (CP437, resolved ignoring case as Stream::open resolves it) is,
// where `folder` (CP437: empty for the current folder, else ending in '/') is
// the folder it must stay in. Precondition: `name` is `folder` followed by a
// name without '/'.
FolderEntry inspect_in_folder(const char* folder, const char* name);
// The same, and for a file, whether it opens for reading (read_error). With
// `keep`, the file is opened into it and stays open: the very file looked at,
// whose open finds the identity and size the look found (else the entry is
// no file, kNotAFile, and *keep closed). Without, the open is a bare trial,
// closed at once. One look-up of the name either way.
FolderEntry inspect_for_reading_in_folder(const char* folder, const char* name, Stream* keep);

// The real path (links resolved, absolute) of the OS folder `os_folder`
// (empty: the current one); nullopt when it cannot be resolved.
std::optional<std::string> real_folder(const std::string& os_folder);

// The real path `inner` is `root` or lies below it.
bool lies_within(const std::string& inner, const std::string& root);

}  // namespace zolt
