/*
 * Codes the recovery parts from the data parts, one stripe group at a time on several threads.
 * write_recovery_parts writes the headers, then has run_tasks call Encoder::code_group, which
 * reads a group of every data part, codes it and writes the coded bytes and the group's rows of
 * the CRC table. The threads share the first failure, kept under a lock, and a list of group CRCs
 * with one slot a group. When all groups are done, those CRCs are joined into the table's CRC,
 * which is written last.
 */
#include "engine/recovery_encode.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "engine/failures.h"
#include "engine/recovery_code.h"
#include "engine/recovery_crc.h"
#include "engine/recovery_stripes.h"
#include "engine/set_layout.h"

namespace zolt {

namespace {

// The first failure any thread met, kept under a lock.
class FirstFailure {
 public:
  void note(Failure failure) {
    const std::lock_guard<std::mutex> hold(lock_);
    // Later failures are dropped, so when several threads fail, the one reported is whichever took
    // the lock first.
    if (!failure_) failure_ = std::move(failure);
  }
  bool failed() {
    const std::lock_guard<std::mutex> hold(lock_);
    return failure_.has_value();
  }
  // Call only once failed() has given true: the optional is read unchecked.
  RecoveryWritten result() {
    const std::lock_guard<std::mutex> hold(lock_);
    return RecoveryWritten::failed(*failure_);
  }

 private:
  std::mutex lock_;
  std::optional<Failure> failure_;
};

// Recovery part row `r` (from 0) of the job's set could not be written.
Failure write_failure(const RecoveryWrite& job, int r, int error) {
  return creation_failure(SetLayout(job.base).recovery(r + 1), error);
}

// One thread's buffers: `stripes` blocks of every data and recovery part.
struct GroupBuffers {
  // The rows point into store, so store must keep its size, and a copied object's rows would still
  // point into the original. With 1500 bytes a part, row 2 starts at byte 3000.
  GroupBuffers(std::size_t parts, std::size_t bytes) : store(parts * bytes) {
    for (std::size_t p = 0; p < parts; ++p) rows.push_back(store.data() + p * bytes);
  }
  std::vector<unsigned char> store;
  std::vector<unsigned char*> rows;
};

class Encoder {
 public:
  Encoder(const RecoveryWrite& job, const StripeShare& share)
      : job_(job),
        layout_(layout_of(job.header)),
        code_(job.header.data_parts, job.header.recovery_parts),
        share_(share),
        k_(static_cast<std::size_t>(job.header.data_parts)),
        rows_(k_ + static_cast<std::size_t>(job.header.recovery_parts)),
        table_crcs_(share.groups) {}

  // Codes stripe group `group` with the buffers of the thread that runs it.
  void code_group(std::uint32_t group, GroupBuffers& buffers) {
    if (failed_.failed()) return;
    const std::uint32_t first = group * share_.stripes;
    // The last group can be short in stripes and in bytes. With 10 stripes of 1000 bytes, 4 a
    // group, and a part size of 9500, group 2 starts at stripe 8 and offset 8000, has 2 stripes
    // and codes min(2000, 1500) = 1500 bytes.
    const std::uint32_t count = std::min(share_.stripes, layout_.stripes - first);
    const std::uint64_t offset = std::uint64_t{first} * layout_.block_size;
    const std::uint64_t bytes = std::min<std::uint64_t>(count * layout_.block_size,
                                                        layout_.part_size - offset);
    for (std::size_t j = 0; j < k_; ++j) {
      const std::uint64_t length = data_part_length(job_.header, static_cast<int>(j));
      if (!read_padded(*job_.data[j], length, offset, bytes, buffers.rows[j])) {
        failed_.note(bad_part_failure(part_name(job_.base.c_str(), static_cast<int>(j)),
                                      job_.data[j]->error()));
        return;
      }
    }
    const std::span<unsigned char* const> all(buffers.rows);
    code_.encode(static_cast<std::size_t>(bytes), all.first(k_), all.subspan(k_));
    // One row a stripe, one column a part, data parts first: with 5 parts in all, stripe 1 of part
    // 4 is at 1 * 5 + 4 = 9. A group's rows thus lie together and go out in one write.
    std::vector<std::uint32_t> crcs(count * rows_);
    for (std::uint32_t s = 0; s < count; ++s) {
      const std::uint64_t at = std::uint64_t{s} * layout_.block_size;
      const std::uint64_t n = layout_.block_length(first + s);
      for (std::size_t p = 0; p < rows_; ++p) {
        crcs[s * rows_ + p] = crc32c(buffers.rows[p] + at, static_cast<std::size_t>(n));
      }
    }
    const std::vector<std::uint8_t> table = table_bytes(crcs);
    table_crcs_[group] = crc32c(table.data(), table.size());
    // Each recovery part gets the same table rows but its own coded bytes. Groups write to
    // separate ranges, so the order in which threads finish does not matter.
    for (std::size_t r = 0; r < rows_ - k_; ++r) {
      Stream& out = *job_.recovery[r];
      if (out.write_at(buffers.rows[k_ + r], static_cast<std::size_t>(bytes),
                       layout_.data_offset + offset) != bytes ||
          out.write_at(table.data(), table.size(),
                       layout_.table_offset + layout_.row_size * first) != table.size()) {
        failed_.note(write_failure(job_, static_cast<int>(r), out.error()));
        return;
      }
    }
  }

  FirstFailure& failure() { return failed_; }

  // The CRC of the whole table, from those of its groups' rows in turn.
  std::uint32_t table_crc() const {
    // 0 is the CRC of no bytes, so the first join gives group 0's CRC unchanged. The joins must
    // follow group order, each with its group's true table length, and only after every group is
    // coded.
    std::uint32_t crc = 0;
    for (std::uint32_t g = 0; g < share_.groups; ++g) {
      const std::uint32_t first = g * share_.stripes;
      const std::uint32_t count = std::min(share_.stripes, layout_.stripes - first);
      crc = crc32c_combine(crc, table_crcs_[g], layout_.row_size * count);
    }
    return crc;
  }

 private:
  const RecoveryWrite& job_;
  RecoveryLayout layout_;
  RecoveryCode code_;
  StripeShare share_;
  // Declared before rows_, whose initializer reads it: members are initialized in declaration
  // order.
  std::size_t k_;
  std::size_t rows_;
  std::vector<std::uint32_t> table_crcs_;  // each group's rows', by its own thread
  FirstFailure failed_;
};

bool write_all_at(Stream& out, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  return out.write_at(bytes.data(), bytes.size(), offset) == bytes.size();
}

}  // namespace

RecoveryWritten write_recovery_parts(const RecoveryWrite& job) {
  const RecoveryLayout layout = layout_of(job.header);
  const int n = job.header.recovery_parts;
  RecoveryHeader header = job.header;
  for (int r = 0; r < n; ++r) {
    header.index = r + 1;
    Stream& out = *job.recovery[static_cast<std::size_t>(r)];
    if (!write_all_at(out, header_bytes(header), 0)) {
      return RecoveryWritten::failed(write_failure(job, r, out.error()));
    }
  }
  const StripeShare share = share_stripes(layout, job.header.data_parts + n, job.workers);
  Encoder encoder(job, share);
  // Capped at the part size, so a part shorter than a full group takes no more buffer than it can
  // fill.
  const auto group_bytes = static_cast<std::size_t>(
      std::min<std::uint64_t>(share.stripes * layout.block_size, layout.part_size));
  const auto buffers = static_cast<std::size_t>(job.header.data_parts) + static_cast<std::size_t>(n);
  // Each thread makes its buffers at its first group and keeps them.
  std::vector<std::unique_ptr<GroupBuffers>> owned(static_cast<std::size_t>(share.threads));
  run_tasks(share.threads, share.groups, [&](std::uint32_t group, int thread) {
    std::unique_ptr<GroupBuffers>& mine = owned[static_cast<std::size_t>(thread)];
    if (!mine) mine = std::make_unique<GroupBuffers>(buffers, group_bytes);
    encoder.code_group(group, *mine);
  });
  if (encoder.failure().failed()) return encoder.failure().result();
  const std::uint32_t crc_value = encoder.table_crc();
  // Reached only when every group succeeded, so a part whose coding stopped early lacks this CRC.
  const std::vector<std::uint8_t> crc_bytes = table_bytes(std::span(&crc_value, 1));
  for (int r = 0; r < n; ++r) {
    Stream& out = *job.recovery[static_cast<std::size_t>(r)];
    if (!write_all_at(out, crc_bytes, layout.table_crc_offset)) {
      return RecoveryWritten::failed(write_failure(job, r, out.error()));
    }
  }
  return RecoveryWritten{n, std::nullopt};
}

}  // namespace zolt
