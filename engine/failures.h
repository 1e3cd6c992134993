// The failures that stop an operation: their causes' texts, in CP437.
#pragma once

#include <string>

#include "engine/outcome.h"

namespace zolt {

// Each names the file; `error` is the system's error number when a system
// call failed (0: none, or none known).
Failure creation_failure(const std::string& name, int error = 0);  // cannot be created or written
Failure not_found_failure(const std::string& name);                // the part could not be opened
Failure bad_part_failure(const std::string& name, int error = 0);  // cannot be joined as it is
Failure unreadable_failure(const std::string& name, int error);    // may not be read
// The part's bytes differ from what its line in `sum_file` proves: the
// bad-part block, with a reason line naming both.
Failure changed_part_failure(const std::string& name, const std::string& sum_file);
// Takes the bad-part stop's third cause (a changed sum) out of `failure`'s
// lines, for a set that stands without a sum file.
void drop_sum_cause(Failure& failure);
// Memory or file descriptors ran out: no file is named, the reason is the
// system's for ENOMEM.
Failure memory_failure();
// The system's `error` says that descriptors or memory ran out (EMFILE,
// ENFILE, ENOMEM): no file is to blame.
bool descriptors_or_memory_ran_out(int error);
// The creation failure of `name`, or the memory stop when descriptors or
// memory ran out.
Failure creation_or_memory_failure(const std::string& name, int error);
// One formatted line (printf rules) about `file` (may be empty).
Failure message_failure(FailureCause cause, const std::string& file, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace zolt
