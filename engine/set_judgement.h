// The judgement of a set: which of the files beside the parts tell the
// truth of it. The witnesses are each recovery part's header (its own CRC
// passed), the sum file's lines, the control file's 21 bytes, and the data
// parts themselves by their SHA-256; no file is the reference by its name,
// its order or its kind. The merge, the check and the repair all judge a set
// here, and act on the one result.
//
// Headers are grouped by every field but their index. The group the whole
// data parts agree with is the set's; where groups tie on the data parts,
// the control file and then the sum file decide. A group no standing data
// part agrees with, or that a part whole by another witness contradicts, is
// foreign: its parts are named, never used. With no group left, the sum file
// and the control file are the set, and must agree on the count of parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "engine/recovery_files.h"
#include "engine/recovery_format.h"
#include "engine/sha256.h"
#include "engine/sum_file.h"
#include "platform/files/stream.h"

namespace zolt {

// What a witness file is to the set the judgement found.
enum class WitnessState {
  kAbsent,   // nothing under its name
  kWhole,    // it agrees with the set
  kDamaged,  // of the set, but a line or a byte of it disagrees, or it cannot be read
  kForeign,  // nothing in it agrees with the set or with the parts
};

// The control file's bytes as it stands: absent, or up to 22 bytes read.
// Its first 21 bytes are what it tells, as every reader takes them (a 22nd
// tells a file longer than a control file, its bytes beyond ignored).
struct ControlWitness {
  bool present = false;
  std::vector<std::uint8_t> bytes;
  bool whole() const { return bytes.size() >= kControlFileSize; }
};
// Reads the control file through `stream` (closed: absent).
ControlWitness control_witness(const Stream& stream);
// Opens the control file `name` and reads it.
ControlWitness control_witness(const char* name);

struct SetJudgement {
  // The witnesses do not settle the set: the merge and the repair refuse
  // with this line, which names those that disagree.
  std::optional<Refusal> refusal;
  // The set is a group of recovery headers (else the sum file and the
  // control file alone make it, or nothing does).
  bool by_recovery = false;
  RecoveryHeader header;  // by_recovery: the group's (index of its first part)
  // by_recovery: the group's parts under their own names, the first whose
  // table passes (`recovery.table`), and the names of the recovery parts of
  // another group or of another program (`strangers`) and of those whose
  // header fails (`damaged`).
  FoundRecovery recovery;
  // One a part of `recovery.parts`: its header passed but its table does not.
  std::vector<bool> table_failed;
  // Settled: the data parts' sums the set has (the group's, or the sum
  // file's), and the control file's bytes (the group's; without, the
  // control file's own).
  std::vector<Digest> part_sums;
  std::optional<ControlBytes> control;
  WitnessState sum_file = WitnessState::kAbsent;
  WitnessState control_file = WitnessState::kAbsent;
  // Data parts whose line in the sum file disagrees with the set's headers
  // and with the part: damaged lines, not changed parts.
  std::vector<int> damaged_lines;
  // The data parts hashed to decide (empty when the witnesses agreed
  // without them): one a part, nullopt where none stands or it was unread.
  std::vector<std::optional<Digest>> hashes;
  // From the read that gave `hashes`, each data part's row of block
  // CRC-32Cs as the recovery table of `crcs_for` lays it out (the first
  // group of this base's names): a check judges the blocks from them
  // rather than read the parts again. Empty where not hashed.
  std::optional<RecoveryHeader> crcs_for;
  std::vector<std::vector<std::uint32_t>> block_crcs;
  // Descriptors or memory ran out while the witnesses were read: nothing
  // above may be trusted, and the run ends with the memory stop.
  bool no_memory = false;

  bool settled() const { return !refusal.has_value(); }
};

// Judges the set of `base` from its control file and sum file as read, its
// recovery parts (read here) and, where the witnesses disagree or no sum
// file proves the group, its data parts (hashed here on `workers` threads).
SetJudgement judge_set(const char* base, const ControlWitness& control, const SumFileRead& sums,
                       int workers);

// The line that tells a witness file is not taken, by what it is.
std::string witness_line(const std::string& name, WitnessState state);
// The line that names a recovery part of another set, never used.
std::string stranger_line(const std::string& name);

}  // namespace zolt
