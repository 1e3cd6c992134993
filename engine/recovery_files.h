// The recovery parts of a base as files beside the data parts: their names,
// which of the files under those names are ours, the set identity they
// carry, and writing them for a set whose data parts are written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "engine/recovery_header.h"
#include "engine/sum_file.h"
#include "platform/files/stream.h"

namespace zolt {

// The set identity: the SHA-256 of the data parts' lines of the sum file,
// as the split writes them (the parts' bare names, in part order: the same
// set has the same identity whatever folder it is named from).
std::optional<Digest> set_identity(const char* base, const std::vector<Digest>& part_sums);

// The SHA-256 of a whole file, read in large pieces; nullopt when it cannot
// be read (or no hash can be had).
std::optional<Digest> file_digest(const Stream& file);

// What stands under a recovery part's name.
enum class RecoveryEntry {
  kAbsent,    // nothing
  kOurs,      // a regular file that begins with the magic and whose fixed header passes
  kForeign,   // a regular file that does not begin with the magic: never touched
  kDamaged,   // the magic, but the header fails its CRC or its checks: never removed
  kNotAFile,  // a folder, FIFO, device or socket: never touched
};
RecoveryEntry inspect_recovery_entry(const char* name);

// Before a split writes anything: for the `count` recovery parts it will
// write, the creation failure that stops it when something other than a
// recovery part of ours stands under one of their names (a file without the
// magic, as another program's volumes, or with a damaged header: EEXIST; a
// folder, FIFO or device: the system's reason); nullopt when each can be
// written. Nothing changed.
std::optional<Failure> check_recovery_places(const char* base, int count);

// Once the split holds its lock: removes the recovery parts an earlier split
// of `base` left (ours, under BASE.R01 to BASE.R64), no other file.
void remove_old_recovery_parts(const char* base);

// A set's recovery parts as found beside its data parts.
struct FoundRecovery {
  struct Part {
    int index = 0;  // 1 to 64: the number in its name
    std::string name;
    Stream stream;  // open for reading
    RecoveryHeader header;
  };
  // The parts of the set (the identity given, else that of the first whose
  // table is intact), each under the name its own index gives; `table` is
  // the one whose table passes its CRC that the rebuild reads (-1: none).
  std::vector<Part> parts;
  int table = -1;
  // Recovery parts of another set (another identity), named, never used.
  std::vector<std::string> strangers;
  // Names under which the magic stands but the header fails its CRC or its checks.
  std::vector<std::string> damaged;
};
FoundRecovery find_recovery_parts(const char* base, const std::optional<Digest>& identity);

// The recovery parts of the set `sums` gives (its identity, when the sum
// file was read), else of the set the first intact table tells.
FoundRecovery find_set_recovery(const char* base, const SumFileRead& sums);

// Puts each found part of the set at its row (k + index - 1) of `rows`,
// which holds k + n rows; a part whose index is above n is left out.
void place_recovery_rows(FoundRecovery& found, const RecoveryHeader& header,
                         std::vector<const Stream*>& rows);

// The line that tells a part was rebuilt from the recovery parts.
std::string rebuilt_line(const std::string& name);
// One line for every part rebuilt: the first one's name and how many more.
std::string rebuilt_summary_line(const std::string& first, int more);
// How many more recovery parts a set beyond rebuilding would have needed.
std::string more_needed_text(int more);

// What the split gives the recovery parts it writes.
struct RecoveryPlan {
  const char* base = "";
  std::uint64_t source_size = 0;
  std::uint32_t part_size = 0;
  std::vector<Digest> part_sums;  // one a data part, in order
  ControlBytes control{};         // the control file's 21 bytes, the last part number last
  int count = 0;                  // recovery parts, 1 to 64
  int workers = 1;
  // Tests: the faults the recovery parts' writes meet, each told by the
  // number its data part would have (above the last part).
  FileFaults* faults = nullptr;
};

// Writes recovery parts 1 to plan.count of a set whose data parts (0 to k-1
// of plan.base) are written and closed, each created afresh, and gives back
// their sum file lines in order; the failure stops it (a recovery part that
// cannot be created or written, a data part that cannot be read). The data
// parts are read once each, stripe by stripe, on plan.workers threads.
struct RecoveryParts {
  std::vector<SumLine> lines;
  std::optional<Failure> failure;
};
RecoveryParts write_recovery_set(const RecoveryPlan& plan);

}  // namespace zolt
