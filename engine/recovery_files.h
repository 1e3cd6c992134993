// The recovery parts of a base as files beside the data parts: their names,
// which of the files under those names are ours, the set identity they
// carry, finding them, writing them for a set whose data parts are written,
// and coding them again from whole data parts when none can be used.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/outcome.h"
#include "engine/recovery_format.h"
#include "engine/sum_file.h"
#include "platform/files/file_faults.h"
#include "platform/files/stream.h"

namespace zolt {

// The set identity: the SHA-256 of the data parts' lines of the sum file,
// as the split writes them (the parts' bare names, in part order: the same
// set has the same identity whatever folder it is named from).
std::optional<Digest> set_identity(const char* base, const std::vector<Digest>& part_sums);

// What stands under a recovery part's name.
enum class RecoveryEntry {
  kAbsent,    // nothing
  kOurs,      // a regular file that begins with the magic and whose fixed header passes
  kForeign,   // a regular file that does not begin with the magic: never touched
  kDamaged,   // the magic, but the header fails its CRC or its checks: never removed
  kNotAFile,  // a folder, FIFO, device or socket: never touched
};
RecoveryEntry inspect_recovery_entry(const char* name);

// Recovery part `index` of `base` as it stands: what it is, and for one of
// ours its stream (open for reading) and header.
struct RecoveryEntryRead {
  int index = 0;
  std::string name;
  RecoveryEntry entry = RecoveryEntry::kAbsent;
  Stream stream;
  RecoveryHeader header;
  bool ran_out = false;  // descriptors or memory ran out: nothing is known of it
};
RecoveryEntryRead read_recovery_entry(const char* base, int index);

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
  // Descriptors or memory ran out while they were looked at: nothing above
  // may be trusted.
  bool no_memory = false;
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
using RecoveryParts = Result<std::vector<SumLine>>;
RecoveryParts write_recovery_set(const RecoveryPlan& plan);

struct Recoded {
  // False: no whole control file or no part size fits the set; nothing
  // written.
  bool coded = false;
  RecoveryHeader header;                        // the set's, as coded
  std::vector<std::pair<int, Digest>> written;  // each part's row (k + index - 1) and SHA-256
  std::vector<std::string> lines;               // one a part written (CP437)
};
// The failure: the memory stop when descriptors or memory ran out (nothing
// more written), else kCreate naming the part that could not be written
// (those before it were).
using RecodeOutcome = Result<Recoded>;

// Codes recovery parts 1 to the highest number `sums` lists for the set of
// `base`, whose data parts `sums` lists and proves. `control` is the control
// file, open for reading (its 21 bytes go into every header); the part size
// is part 0's (a set of one part is coded at its own size). Each part is
// told to `report` begun (as part k + index - 1 of the k + n) as its pass
// reads the data parts, the bytes counted on from `told` done before it.
// Tests: every file it writes meets `faults`.
RecodeOutcome recode_recovery_parts(const char* base, const SumSet& sums, const Stream& control,
                                    int workers, FileFaults* faults,
                                    OperationReport* report = nullptr, std::uint64_t told = 0);

}  // namespace zolt
