// Writing the recovery parts of a set whose data parts are written: a
// stripe-wise pass over the data parts, on several threads, each reading a
// few stripes of every part at once.
#pragma once

#include <span>
#include <string>

#include "engine/outcome.h"
#include "engine/recovery_header.h"
#include "platform/files/stream.h"

namespace zolt {

struct RecoveryWrite {
  // The set; `index` is ignored (each part gets its own).
  RecoveryHeader header;
  std::span<const Stream* const> data;  // the k data parts, readable
  std::span<Stream* const> recovery;    // the n recovery parts, created empty, writable
  int workers = 1;
  std::string base;  // the set's, for the file a failure names
};

// The recovery parts written whole (all n), or the failure that stopped
// the writing: a data part that could not be read whole (the bad-part
// block), a recovery part that could not be written (the creation block).
using RecoveryWritten = Result<int>;

// Writes every recovery part whole: its header's fixed part first, then the
// coded bytes and the CRC table stripe group by stripe group, then the
// table's CRC. The bytes are the same whatever the count of workers.
RecoveryWritten write_recovery_parts(const RecoveryWrite& job);

}  // namespace zolt
