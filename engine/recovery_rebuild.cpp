#include "engine/recovery_rebuild.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "engine/recovery_code.h"
#include "engine/recovery_crc.h"
#include "engine/recovery_files.h"
#include "engine/recovery_stripes.h"

namespace zolt {

namespace {

// The failure of a set a stripe of which cannot be rebuilt.
Failure beyond_rebuilding(const std::string& base, const RebuildScan& scan) {
  const std::string name = part_name(base.c_str(), std::max(0, scan.first_beyond));
  return Failure{FailureCause::kNotRebuilt, name,
                 name + " Cannot Be Rebuilt: " + more_needed_text(std::max(1, scan.more_needed)), 0};
}

// The stripes whose table rows are read at once when blocks are judged by
// their CRCs alone.
constexpr std::uint32_t kJudgedStripes = 4096;

// One thread's buffers and its last plan (stripes of one group mostly lose
// the same rows).
struct GroupState {
  GroupState(std::size_t rows, std::size_t group_bytes, std::size_t block, int n)
      : store(rows * group_bytes), lost_store(static_cast<std::size_t>(n) * block) {
    for (std::size_t p = 0; p < rows; ++p) row.push_back(store.data() + p * group_bytes);
  }
  std::vector<unsigned char> store;
  std::vector<unsigned char*> row;
  std::vector<unsigned char> lost_store;
  std::optional<StripeRebuild> plan;
  std::vector<int> plan_lost;
  std::uint64_t bytes = 0;  // of each row in the group at hand
};

class Rebuilder {
 public:
  Rebuilder(const RebuildJob& job, const StripeShare& share)
      : job_(job),
        layout_(layout_of(job.header)),
        code_(job.header.data_parts, job.header.recovery_parts),
        share_(share),
        k_(job.header.data_parts),
        rows_(static_cast<std::size_t>(k_ + job.header.recovery_parts)) {
    scan_.lost.assign(rows_, 0);
    next_to_give_.assign(rows_, 0);
  }

  void run_group(std::uint32_t group, GroupState& state) {
    const bool whole = check_group(group, state);
    if (job_.sink == nullptr) {
      tell_progress(state);
      return;
    }
    const std::uint64_t offset = std::uint64_t{group} * share_.stripes * layout_.block_size;
    // Each wanted row is given group by group in order: a thread gives its
    // group of a row once the group below has given it, and goes on to its
    // next row while the group above takes this one. The sink so works on
    // several rows at once, each row's calls in order.
    for (std::size_t p = 0; p < rows_; ++p) {
      if (p >= job_.wanted.size() || !job_.wanted[p]) continue;
      {
        std::unique_lock<std::mutex> turn(turn_lock_);
        turn_.wait(turn, [&] { return next_to_give_[p] == group; });
      }
      bool give = whole;
      {
        const std::lock_guard<std::mutex> hold(lock_);
        give = give && rebuildable_ && !scan_.stopped && table_read_;
      }
      if (give && !job_.sink->blocks(static_cast<int>(p), offset, state.row[p],
                                     static_cast<std::size_t>(state.bytes))) {
        const std::lock_guard<std::mutex> hold(lock_);
        scan_.stopped = true;
      }
      {
        const std::lock_guard<std::mutex> turn(turn_lock_);
        ++next_to_give_[p];
      }
      turn_.notify_all();
    }
    tell_progress(state);
  }

  void tell_progress(const GroupState& state) {
    if (job_.progress == nullptr) return;
    const std::lock_guard<std::mutex> hold(progress_lock_);
    job_.progress->group_checked(state.bytes);
  }

  RebuildResult result() {
    const std::lock_guard<std::mutex> hold(lock_);
    RebuildResult result{scan_, std::nullopt};
    if (!table_read_ || !rebuildable_) result.failure = beyond_rebuilding(job_.base, scan_);
    return result;
  }

  // Reads and checks the group's blocks, rebuilding its lost ones in the row
  // buffers; false when it cannot be given (the table unreadable, a stripe
  // beyond rebuilding).
  bool check_group(std::uint32_t group, GroupState& state) {
    const std::uint32_t first = group * share_.stripes;
    const std::uint32_t count = std::min(share_.stripes, layout_.stripes - first);
    const std::uint64_t offset = std::uint64_t{first} * layout_.block_size;
    state.bytes = std::min<std::uint64_t>(count * layout_.block_size, layout_.part_size - offset);
    const std::optional<std::vector<std::uint32_t>> table =
        read_table_rows(*job_.table, layout_, first, count);
    if (!table) {
      const std::lock_guard<std::mutex> hold(lock_);
      table_read_ = false;
      return false;
    }
    std::vector<bool> readable(rows_);
    for (std::size_t p = 0; p < rows_; ++p) readable[p] = read_row(p, offset, state.bytes, state);
    std::vector<std::uint32_t> lost_here(rows_, 0);
    bool group_whole = true;
    for (std::uint32_t s = 0; s < count; ++s) {
      std::vector<int> lost;
      const std::uint64_t at = std::uint64_t{s} * layout_.block_size;
      const auto n = static_cast<std::size_t>(layout_.block_length(first + s));
      for (std::size_t p = 0; p < rows_; ++p) {
        if (!readable[p] || crc32c(state.row[p] + at, n) != (*table)[s * rows_ + p]) {
          lost.push_back(static_cast<int>(p));
          ++lost_here[p];
        }
      }
      if (!rebuild_stripe(lost, at, n, (*table).data() + s * rows_, state)) group_whole = false;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    for (std::size_t p = 0; p < rows_; ++p) scan_.lost[p] += lost_here[p];
    return group_whole;
  }

  // Reads row p's bytes of the group; false when the part is not at hand or
  // any of its bytes cannot be read (the blocks read whole are then kept,
  // the others left for their CRC to refuse).
  bool read_row(std::size_t p, std::uint64_t offset, std::uint64_t bytes, GroupState& state) {
    const Stream* part = job_.parts[p];
    if (part == nullptr) return false;
    const bool data = static_cast<int>(p) < k_;
    const std::uint64_t length =
        data ? data_part_length(job_.header, static_cast<int>(p)) : layout_.file_size;
    const std::uint64_t base = data ? 0 : layout_.data_offset;
    if (read_padded(*part, length, base + offset, bytes, state.row[p])) return true;
    // Block by block, so one unreadable block loses only itself.
    for (std::uint64_t at = 0; at < bytes; at += layout_.block_size) {
      const std::uint64_t n = std::min<std::uint64_t>(layout_.block_size, bytes - at);
      if (!read_padded(*part, length, base + offset + at, n, state.row[p] + at)) {
        // Never equal to its CRC by chance: a block of ones and one zero.
        std::fill_n(state.row[p] + at, n, 0xFF);
        state.row[p][at] = 0;
      }
    }
    return true;
  }

  // Rebuilds the lost blocks of one stripe in place in the row buffers;
  // false when it lost more than n, or a rebuilt block fails its CRC.
  bool rebuild_stripe(const std::vector<int>& lost, std::uint64_t at, std::size_t n,
                      const std::uint32_t* crcs, GroupState& state) {
    if (lost.empty()) return true;
    if (static_cast<int>(lost.size()) > job_.header.recovery_parts) {
      note_beyond(lost);
      return false;
    }
    if (!state.plan || state.plan_lost != lost) {
      state.plan = StripeRebuild::plan(code_, lost);
      state.plan_lost = lost;
    }
    if (!state.plan) {
      note_beyond(lost);
      return false;
    }
    // Nothing is given: the count decides.
    if (job_.sink == nullptr) return true;
    std::vector<unsigned char*> in;
    for (const int row : state.plan->sources()) {
      in.push_back(state.row[static_cast<std::size_t>(row)] + at);
    }
    std::vector<unsigned char*> out;
    for (std::size_t i = 0; i < lost.size(); ++i) {
      out.push_back(state.lost_store.data() + i * n);
    }
    state.plan->rebuild(n, in, out);
    for (std::size_t i = 0; i < lost.size(); ++i) {
      const auto row = static_cast<std::size_t>(lost[i]);
      if (crc32c(out[i], n) != crcs[row]) {
        note_beyond(lost);
        return false;
      }
      std::copy_n(out[i], n, state.row[row] + at);
    }
    return true;
  }

  void note_beyond(const std::vector<int>& lost) {
    const std::lock_guard<std::mutex> hold(lock_);
    rebuildable_ = false;
    const int first_data = lost.front() < k_ ? lost.front() : -1;
    if (first_data >= 0 && (scan_.first_beyond < 0 || first_data < scan_.first_beyond)) {
      scan_.first_beyond = first_data;
    }
    const int more = std::max(1, static_cast<int>(lost.size()) - job_.header.recovery_parts);
    scan_.more_needed = std::max(scan_.more_needed, more);
  }

  const RebuildJob& job_;
  RecoveryLayout layout_;
  RecoveryCode code_;
  StripeShare share_;
  int k_;
  std::size_t rows_;
  std::mutex lock_;       // the result
  std::mutex turn_lock_;  // the turns to give
  std::mutex progress_lock_;  // one progress call at a time
  std::condition_variable turn_;
  std::vector<std::uint32_t> next_to_give_;  // the group whose turn it is, a row
  RebuildScan scan_;
  bool table_read_ = true;   // false: the table could not be read
  bool rebuildable_ = true;  // every stripe so far lost at most n blocks
};

}  // namespace

RebuildResult rebuild_set(const RebuildJob& job) {
  const RecoveryLayout layout = layout_of(job.header);
  const int rows = job.header.data_parts + job.header.recovery_parts;
  // Buffers for every part of a stripe, and room for the blocks given back.
  const StripeShare share = share_stripes(layout, rows + 1, job.workers);
  Rebuilder rebuilder(job, share);
  const auto group_bytes = static_cast<std::size_t>(
      std::min<std::uint64_t>(share.stripes * layout.block_size, layout.part_size));
  std::vector<std::unique_ptr<GroupState>> owned(static_cast<std::size_t>(share.threads));
  run_tasks(share.threads, share.groups, [&](std::uint32_t group, int thread) {
    std::unique_ptr<GroupState>& mine = owned[static_cast<std::size_t>(thread)];
    if (!mine) {
      mine = std::make_unique<GroupState>(static_cast<std::size_t>(rows), group_bytes,
                                          static_cast<std::size_t>(std::min(layout.block_size, layout.part_size)),
                                          job.header.recovery_parts);
    }
    rebuilder.run_group(group, *mine);
  });
  return rebuilder.result();
}

RebuildResult judge_blocks(const RecoveryHeader& header, const Stream& table,
                           std::span<const std::vector<std::uint32_t>> rows, const std::string& base) {
  const RecoveryLayout layout = layout_of(header);
  const std::size_t count = rows.size();
  const int n = header.recovery_parts;
  RebuildScan scan;
  scan.lost.assign(count, 0);
  bool whole = true;
  for (std::uint32_t first = 0; first < layout.stripes; first += kJudgedStripes) {
    const std::uint32_t stripes = std::min(kJudgedStripes, layout.stripes - first);
    const std::optional<std::vector<std::uint32_t>> crcs = read_table_rows(table, layout, first, stripes);
    if (!crcs) return RebuildResult{scan, beyond_rebuilding(base, scan)};
    for (std::uint32_t s = 0; s < stripes; ++s) {
      int lost = 0;
      int first_data = -1;
      for (std::size_t p = 0; p < count; ++p) {
        const std::vector<std::uint32_t>& row = rows[p];
        const std::size_t at = first + s;
        if (at < row.size() && row[at] == (*crcs)[s * count + p]) continue;
        ++lost;
        ++scan.lost[p];
        if (first_data < 0 && static_cast<int>(p) < header.data_parts) first_data = static_cast<int>(p);
      }
      if (lost <= n) continue;
      whole = false;
      if (first_data >= 0 && (scan.first_beyond < 0 || first_data < scan.first_beyond)) {
        scan.first_beyond = first_data;
      }
      scan.more_needed = std::max(scan.more_needed, lost - n);
    }
  }
  RebuildResult result{scan, std::nullopt};
  if (!whole) result.failure = beyond_rebuilding(base, scan);
  return result;
}

}  // namespace zolt
