// The join of a merge: the checked parts appended to the output's temporary
// file, each proven against its line of the sum file where one stands, and
// the output committed only when whole and proven.
#pragma once

#include <string>
#include <vector>

#include "engine/merge_parts.h"
#include "engine/outcome.h"
#include "engine/sum_file.h"
#include "platform/files/commit_file.h"

namespace zolt {

// How the parts are proven: on threads that hash them ahead of the join,
// which copies in the kernel (kChosenProofThreads: as many as help), or with
// 0, by the join itself in one pass that reads, hashes and writes.
inline constexpr int kChosenProofThreads = -1;

struct JoinPlan {
  MergeMode mode = MergeMode::kControlFile;
  int last = 0;                      // the last part number the lines show
  const char* output = nullptr;      // the name the failures give
  const SumFileRead* sums = nullptr;  // kRead: the parts' sums; else no proof
  int proof_threads = kChosenProofThreads;
};

// Appends `parts` to the temporary file of `out` (created here), telling
// `report` of each part and the bytes done, then commits it onto the output.
// A part whose sum differs from its line is the changed-part stop, found
// before the commit: the temporary is removed and the output is as it was.
// Any other shortfall is a failure that leaves the output as it was too.
// The line that tells part `number` of a merge is begun.
std::string merge_part_line(int number, int last, MergeMode mode);

Outcome join_parts(std::vector<CheckedPart>& parts, const JoinPlan& plan, CommitFile& out,
                   OperationReport& report);

}  // namespace zolt
