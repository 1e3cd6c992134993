// The split: cuts one file into numbered part files and writes the control file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/outcome.h"
#include "engine/set_layout.h"
#include "engine/split_copy.h"
#include "platform/files/stream.h"

namespace zolt {

// The split size of the text "disk".
inline constexpr std::uint32_t kDiskSize = 1'440'000;

// A source the split has checked, and what it checked: open on a regular
// file, the name it was given, the base name of its own name, and its size
// when it was opened. The split copies from this very stream.
struct SplitSource {
  Stream stream;
  std::string name;                 // CP437, as given (a path or not)
  char base[kBaseNameLength + 1] = {};  // from the name's last component
  std::uint64_t size = 0;
};

// The check's answer: the source, or why the split refuses it.
struct SourceCheck {
  std::optional<SplitSource> source;
  std::optional<Refusal> refusal;
  std::optional<Failure> stop;  // descriptors or memory ran out before it could be opened
};

// Opens `source` once and checks it. The split refuses a source that cannot
// be opened or is not a regular file (a folder, a pipe, a device), whose own
// name (its last path component) gives an empty base name, or that is its
// own control file or one of its own parts (the split would truncate it) or
// bears such a name in another folder (the merge could not recreate it
// beside its parts).
SourceCheck check_split_source(const char* source);

// Splits `source` (checked as above) into parts of the size `size_text`
// stands for, telling `report` of each part, of the bytes done and of the
// work-done line. The size is read by read_split_size: a text not read whole
// is invalid too. The parts and the control file go in the current folder,
// named after the source's own name, which the control file holds. Failed:
// an invalid size (nothing written), a control file or part that cannot be
// created, written or closed (the control file then keeps only its 20-byte
// name field), a read error, more than 251 parts needed, or sums that
// differ. Done: the sum and last part. The source is split at the size it
// had when it was opened. `tuning` shares the copy among threads (see
// copy_parts); by default as the machine allows.
Outcome split_file(SplitSource source, const char* size_text, OperationReport& report,
                   const SplitTuning& tuning = {});
// The same for a name: checked (refused as above), then split.
Outcome split_file(const char* source, const char* size_text, OperationReport& report,
                   const SplitTuning& tuning = {});

// The reason line after "Out Of Handles" for the source `name` of `total`
// bytes: the smallest split size that fits it in 251 parts, or, above 251
// parts of the largest size, that no size does.
std::string too_many_parts_reason(const std::string& name, std::uint64_t total);

// The number a size text stands for, as read into 64 bits: "disk" exactly is
// 1 440 000; otherwise leading white space, an optional sign and decimal
// digits up to the first other character, held at the signed 64-bit limits
// when beyond them; no digits give 0. The range is not checked here.
std::int64_t parse_split_size(const char* text);

// A size text read whole: the number of its digits (as parse_split_size
// reads them) times the unit of the one suffix that may follow them, held at
// the signed 64-bit limits; `whole` is false when anything else follows the
// digits ("100abc", "1e6", "5000,5"). The suffixes: k, K, KiB (1 024); KB
// (1 000); m, M, MiB (1 048 576); MB (1 000 000); g, G, GiB (1 073 741 824);
// GB (1 000 000 000). "disk" exactly is 1 440 000.
struct SizeReading {
  std::int64_t value = 0;
  bool whole = true;
};
SizeReading read_split_size(const char* text);

// The split size in bytes a number read stands for: itself from 3 to
// 4 100 000 000; a negative number of at least -2 147 483 648 stands for its
// unsigned 32-bit pattern (-194 967 296 is 4 100 000 000) when that is in the
// same range. nullopt: the split refuses the size.
std::optional<std::uint32_t> split_size_bytes(std::int64_t value);

// The file's own name: what follows the last '/' of `name` (all of it when it
// has none).
const char* own_file_name(const char* name);

// The base name of a file name: the characters of its own name before the
// first '.', at most 8. Empty for a name such as ".hid" or "sub/.x".
void derive_base_name(const char* name, char* base);

}  // namespace zolt
