// The merge of a set whose lost or changed data parts are rebuilt from its
// recovery parts while it joins: every block checked against the CRC table,
// every part's bytes (as read where whole, as rebuilt where lost) written at
// its place in the output's temporary, and every part proven by its SHA-256
// before the commit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/merge_check.h"
#include "engine/merge_join.h"
#include "engine/outcome.h"
#include "engine/recovery_files.h"
#include "platform/files/commit_file.h"

namespace zolt {

// The recovery parts of the set a merge joins, where the judgement found the
// set by them and a usable one stands beside the parts: its table intact,
// and in control-file mode of as many data parts as the control file gives.
// Taken from the check once.
struct MergeRecovery {
  FoundRecovery found;
  RecoveryHeader header;
};
std::optional<MergeRecovery> merge_recovery(MergeCheck& check);

// True when the checked parts leave the set short: a part failed its check,
// or in auto-stop mode fewer parts stand than the set has.
bool parts_lost(const MergeCheck& check, const MergeRecovery& recovery);

// Joins the set's data parts into the temporary of `out` (created here),
// rebuilding the lost ones, then commits it. Tells `report` of each part,
// the bytes done, and of each part rebuilt (ReportLine::kRebuilt, its name).
// Where a stripe lost more blocks than there are recovery parts, the
// bad-part stop names the first part that cannot be rebuilt and says how
// many more recovery parts it would have needed; nothing is committed. On
// `workers` threads above 0, else as many as the crew gives.
Outcome join_rebuilding(MergeCheck& check, MergeRecovery& recovery, const JoinPlan& plan,
                        CommitFile& out, OperationReport& report, int workers);

}  // namespace zolt
