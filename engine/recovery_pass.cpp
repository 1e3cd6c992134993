#include "engine/recovery_pass.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "engine/crew.h"
#include "engine/failures.h"
#include "engine/recovery_code.h"
#include "engine/stripe_ranges.h"

namespace zolt {

namespace {

// One thread's buffers, had before it starts: `rows` rows of one group's
// bytes, `spare` bytes besides (where the rebuild gives blocks back), and
// the rebuild's last plan (stripes of one group mostly lose the same rows).
struct GroupBuffers {
  std::unique_ptr<unsigned char[]> store;
  std::unique_ptr<unsigned char[]> spare;
  std::vector<unsigned char*> row;
  std::optional<StripeRebuild> plan;
  std::vector<int> plan_lost;

  static std::optional<GroupBuffers> make(std::size_t rows, std::size_t bytes, std::size_t spare) {
    try {
      GroupBuffers b;
      b.store.reset(new unsigned char[rows * bytes]);
      if (spare > 0) b.spare.reset(new unsigned char[spare]);
      for (std::size_t p = 0; p < rows; ++p) b.row.push_back(b.store.get() + p * bytes);
      return b;
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
};

// The stripes of one group: the first, how many, and where their bytes lie
// in each part's coded bytes. Where threads share a stripe, a group is one
// byte range (`slice`) of one stripe.
struct Group {
  std::uint32_t number = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t slice = 0;
  std::uint64_t offset = 0;
  std::uint64_t bytes = 0;  // of each row
};

// What the encode and the rebuild share: the set's layout and code, the
// share of its stripes, each group's bounds, and the run of every group on
// the crew, each thread with the buffers it was given before it started.
class StripePass {
 public:
  // `buffers` buffers a stripe are held at once (the share's measure), `rows`
  // of them as rows, `spare` bytes a thread besides.
  StripePass(const RecoveryHeader& header, int buffers, int asked, std::size_t spare,
             bool sliced = false)
      : layout_(layout_of(header)),
        code_(header.data_parts, header.recovery_parts),
        share_(share_stripes(layout_, buffers, asked, sliced)),
        k_(static_cast<std::size_t>(header.data_parts)),
        n_(static_cast<std::size_t>(header.recovery_parts)),
        rows_(k_ + n_),
        spare_(spare) {}

  Group group(std::uint32_t number) const {
    Group g;
    g.number = number;
    g.first = number * share_.stripes;
    g.count = std::min(share_.stripes, layout_.stripes - g.first);
    g.offset = std::uint64_t{g.first} * layout_.block_size;
    g.bytes = std::min<std::uint64_t>(g.count * layout_.block_size, layout_.part_size - g.offset);
    return g;
  }

  // Task `task`'s bytes: a whole group, or one byte range of one stripe (the
  // ranges of a short last stripe past its end are empty).
  Group task_group(std::uint32_t task) const {
    if (share_.slices <= 1) return group(task);
    Group g = group(task / share_.slices);
    g.slice = task % share_.slices;
    const std::uint64_t from = std::min(g.bytes, share_.slice_bytes * g.slice);
    g.offset += from;
    g.bytes = std::min(share_.slice_bytes, g.bytes - from);
    return g;
  }

  // Runs each(group, buffers) for every task; false when not even one
  // thread's buffers could be had, or memory ran out in a thread.
  template <class Each>
  bool run(Each each) {
    const auto group_bytes = static_cast<std::size_t>(
        share_.slices > 1
            ? share_.slice_bytes
            : std::min<std::uint64_t>(share_.stripes * layout_.block_size, layout_.part_size));
    std::vector<GroupBuffers> states = states_had<GroupBuffers>(
        share_.threads, [&] { return GroupBuffers::make(rows_, group_bytes, spare_); });
    if (states.empty()) return false;
    return share_tasks(states, share_.groups * share_.slices,
                       [&](std::uint32_t task, GroupBuffers& buffers) {
                         each(task_group(task), buffers);
                       });
  }

 protected:
  RecoveryLayout layout_;
  RecoveryCode code_;
  StripeShare share_;
  std::size_t k_;
  std::size_t n_;
  std::size_t rows_;
  std::size_t spare_;
};

// Part `part` (see RecoveryWritten) stopped the write for `cause`.
RecoveryWritten part_failure(FailureCause cause, int part, int error) {
  return RecoveryWritten::failed(Failure{cause, {}, {}, std::string::npos, error}, part);
}

class Encoder : public StripePass {
 public:
  explicit Encoder(const RecoveryWrite& job)
      : StripePass(job.header, job.header.data_parts + job.header.recovery_parts, job.workers, 0,
                   true),
        job_(job),
        table_crcs_(share_.groups),
        slice_crcs_(share_.slices > 1 ? share_.groups : 0),
        slices_left_(share_.slices > 1 ? share_.groups : 0, share_.slices) {}

  RecoveryWritten run_all() {
    const bool ran = run([this](const Group& g, GroupBuffers& b) { code_group(g, b); });
    if (!ran) note_memory();
    const std::lock_guard<std::mutex> hold(lock_);
    return written_;
  }

  // The CRC of the whole table, from those of its groups' rows in turn.
  std::uint32_t table_crc() const {
    std::uint32_t crc = 0;
    for (std::uint32_t g = 0; g < share_.groups; ++g) {
      crc = crc32c_combine(crc, table_crcs_[g], layout_.row_size * group(g).count);
    }
    return crc;
  }

 private:
  void code_group(const Group& g, GroupBuffers& buffers) {
    if (failed()) return;
    try {
      code_and_write(g, buffers);
    } catch (const std::bad_alloc&) {
      note_memory();
    }
    if (job_.progress != nullptr) {
      const std::lock_guard<std::mutex> hold(progress_lock_);
      job_.progress->group_checked(g.bytes);
    }
  }

  // The CRCs are taken while the coded bytes are in the core's cache, before
  // they are written.
  void code_and_write(const Group& g, GroupBuffers& buffers) {
    if (g.bytes > 0 && !read_and_code(g, buffers)) return;
    const bool ranges = share_.slices > 1;
    const std::vector<std::uint32_t> crcs = ranges ? range_crcs(g, buffers) : block_crcs(g, buffers);
    if (g.bytes > 0 && !write_coded(g, buffers)) return;
    if (ranges) {
      range_coded(g, crcs);
    } else {
      write_table(g, crcs);
    }
  }

  // Each block's CRC, for every row of each of the group's stripes.
  std::vector<std::uint32_t> block_crcs(const Group& g, const GroupBuffers& buffers) const {
    std::vector<std::uint32_t> crcs(g.count * rows_);
    for (std::uint32_t s = 0; s < g.count; ++s) {
      const std::uint64_t at = std::uint64_t{s} * layout_.block_size;
      const std::uint64_t n = layout_.block_length(g.first + s);
      for (std::size_t p = 0; p < rows_; ++p) {
        crcs[s * rows_ + p] = crc32c(buffers.row[p] + at, static_cast<std::size_t>(n));
      }
    }
    return crcs;
  }

  // The CRC of each row's bytes of one range of a stripe.
  std::vector<std::uint32_t> range_crcs(const Group& g, const GroupBuffers& buffers) const {
    std::vector<std::uint32_t> crcs(rows_, 0);
    for (std::size_t p = 0; p < rows_; ++p) {
      crcs[p] = crc32c(buffers.row[p], static_cast<std::size_t>(g.bytes));
    }
    return crcs;
  }

  // Reads the data parts' bytes of the group and codes them; false when a
  // part could not be read.
  bool read_and_code(const Group& g, GroupBuffers& buffers) {
    for (std::size_t j = 0; j < k_; ++j) {
      const std::uint64_t length = data_part_length(job_.header, static_cast<int>(j));
      if (!read_padded(*job_.data[j], length, g.offset, g.bytes, buffers.row[j])) {
        note(FailureCause::kBadPart, static_cast<int>(j), job_.data[j]->error());
        return false;
      }
    }
    const std::span<unsigned char* const> all(buffers.row);
    code_.encode(static_cast<std::size_t>(g.bytes), all.first(k_), all.subspan(k_));
    return true;
  }

  // Writes the group's coded bytes to each recovery part; false when one
  // could not be written.
  bool write_coded(const Group& g, const GroupBuffers& buffers) {
    for (std::size_t r = 0; r < n_; ++r) {
      Stream& out = *job_.recovery[r];
      if (out.write_at(buffers.row[k_ + r], static_cast<std::size_t>(g.bytes),
                       layout_.data_offset + g.offset) != g.bytes) {
        note(FailureCause::kCreate, static_cast<int>(r), out.error());
        return false;
      }
    }
    return true;
  }

  // Writes the group's rows of the table (`crcs`, a block's CRC for every
  // row of each of its stripes) to each recovery part.
  void write_table(const Group& g, const std::vector<std::uint32_t>& crcs) {
    const std::vector<std::uint8_t> table = table_bytes(crcs);
    table_crcs_[g.number] = crc32c(table.data(), table.size());
    for (std::size_t r = 0; r < n_; ++r) {
      Stream& out = *job_.recovery[r];
      if (out.write_at(table.data(), table.size(),
                       layout_.table_offset + layout_.row_size * g.first) != table.size()) {
        note(FailureCause::kCreate, static_cast<int>(r), out.error());
        return;
      }
    }
  }

  // Keeps the CRCs of one byte range of a stripe's rows; the thread that
  // codes its stripe's last range joins them, range by range in order, into
  // each block's CRC and writes the stripe's row of the table. Only the
  // stripes some thread still works on hold their ranges' CRCs.
  void range_coded(const Group& g, const std::vector<std::uint32_t>& mine) {
    std::vector<std::uint32_t> all;
    {
      const std::lock_guard<std::mutex> hold(slices_lock_);
      std::vector<std::uint32_t>& kept = slice_crcs_[g.number];
      if (kept.empty()) kept.assign(rows_ * share_.slices, 0);
      std::copy(mine.begin(), mine.end(), kept.begin() + static_cast<std::ptrdiff_t>(g.slice * rows_));
      if (--slices_left_[g.number] > 0) return;
      all.swap(kept);
    }
    const std::uint64_t length = layout_.block_length(g.first);
    std::vector<std::uint32_t> crcs(rows_, 0);
    for (std::uint32_t i = 0; i < share_.slices; ++i) {
      const std::uint64_t from = std::min(length, share_.slice_bytes * i);
      const std::uint64_t n = std::min(share_.slice_bytes, length - from);
      for (std::size_t p = 0; p < rows_; ++p) {
        crcs[p] = crc32c_combine(crcs[p], all[i * rows_ + p], n);
      }
    }
    write_table(g, crcs);
  }

  // The first failure any thread met.
  void note(FailureCause cause, int part, int error) {
    note_failure(part_failure(cause, part, error));
  }
  void note_memory() { note_failure(RecoveryWritten::failed(memory_failure())); }
  void note_failure(RecoveryWritten failed) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (written_.ok()) written_ = std::move(failed);
  }
  bool failed() {
    const std::lock_guard<std::mutex> hold(lock_);
    return !written_.ok();
  }

  const RecoveryWrite& job_;
  std::vector<std::uint32_t> table_crcs_;  // each group's rows', by its own thread
  // Where threads share stripes: each stripe's ranges' CRCs, a range's rows
  // side by side, held until its last range is coded, and how many are left.
  std::vector<std::vector<std::uint32_t>> slice_crcs_;
  std::vector<std::uint32_t> slices_left_;
  std::mutex slices_lock_;
  std::mutex lock_;
  std::mutex progress_lock_;  // one progress call at a time
  RecoveryWritten written_;
};

bool write_all_at(Stream& out, std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  return out.write_at(bytes.data(), bytes.size(), offset) == bytes.size();
}

RecoveryWritten write_parts(const RecoveryWrite& job) {
  const RecoveryLayout layout = layout_of(job.header);
  const int n = job.header.recovery_parts;
  RecoveryHeader header = job.header;
  for (int r = 0; r < n; ++r) {
    header.index = r + 1;
    Stream& out = *job.recovery[static_cast<std::size_t>(r)];
    if (!write_all_at(out, header_bytes(header), 0)) {
      return part_failure(FailureCause::kCreate, r, out.error());
    }
  }
  Encoder encoder(job);
  RecoveryWritten written = encoder.run_all();
  if (!written.ok()) return written;
  const std::uint32_t crc_value = encoder.table_crc();
  const std::vector<std::uint8_t> crc_bytes = table_bytes(std::span(&crc_value, 1));
  for (int r = 0; r < n; ++r) {
    Stream& out = *job.recovery[static_cast<std::size_t>(r)];
    if (!write_all_at(out, crc_bytes, layout.table_crc_offset)) {
      return part_failure(FailureCause::kCreate, r, out.error());
    }
  }
  return {};
}

class Rebuilder : public StripePass {
 public:
  // Buffers for every part of a stripe, and room for the blocks given back.
  explicit Rebuilder(const RebuildJob& job)
      : StripePass(job.header, job.header.data_parts + job.header.recovery_parts + 1, job.workers,
                   static_cast<std::size_t>(job.header.recovery_parts) *
                       static_cast<std::size_t>(
                           std::min<std::uint64_t>(job.header.block_size, job.header.part_size))),
        job_(job) {
    result_.value.lost.assign(rows_, 0);
    next_to_give_.assign(rows_, 0);
  }

  RebuildResult run_all() {
    if (!run([this](const Group& g, GroupBuffers& b) { run_group(g, b); })) ran_out();
    const std::lock_guard<std::mutex> hold(lock_);
    return result_;
  }

 private:
  void run_group(const Group& g, GroupBuffers& buffers) {
    bool whole = false;
    try {
      whole = check_group(g, buffers);
    } catch (const std::bad_alloc&) {
      ran_out();
    }
    if (job_.sink == nullptr) {
      tell_progress(g);
      return;
    }
    // Each wanted row is given group by group in order: a thread gives its
    // group of a row once the group below has given it, and goes on to its
    // next row while the group above takes this one. The sink so works on
    // several rows at once, each row's calls in order. A group that could
    // not be given still takes its turns, so that none waits for it.
    for (std::size_t p = 0; p < rows_; ++p) {
      if (p >= job_.wanted.size() || !job_.wanted[p]) continue;
      {
        std::unique_lock<std::mutex> turn(turn_lock_);
        turn_.wait(turn, [&] { return next_to_give_[p] == g.number; });
      }
      bool give = whole;
      {
        const std::lock_guard<std::mutex> hold(lock_);
        give = give && count_.rebuildable && !count_.stopped && count_.table_read && result_.ok();
      }
      if (give && !job_.sink->blocks(static_cast<int>(p), g.offset, buffers.row[p],
                                     static_cast<std::size_t>(g.bytes))) {
        const std::lock_guard<std::mutex> hold(lock_);
        count_.stopped = true;
      }
      {
        const std::lock_guard<std::mutex> turn(turn_lock_);
        ++next_to_give_[p];
      }
      turn_.notify_all();
    }
    tell_progress(g);
  }

  void tell_progress(const Group& g) {
    if (job_.progress == nullptr) return;
    const std::lock_guard<std::mutex> hold(progress_lock_);
    job_.progress->group_checked(g.bytes);
  }

  // Reads and checks the group's blocks, rebuilding its lost ones in the row
  // buffers; false when it cannot be given (the table unreadable, a stripe
  // beyond rebuilding).
  bool check_group(const Group& g, GroupBuffers& buffers) {
    const std::optional<std::vector<std::uint32_t>> table =
        read_table_rows(*job_.table, layout_, g.first, g.count);
    if (!table) {
      const std::lock_guard<std::mutex> hold(lock_);
      count_.table_read = false;
      return false;
    }
    std::vector<bool> readable(rows_);
    for (std::size_t p = 0; p < rows_; ++p) readable[p] = read_row(p, g, buffers);
    std::vector<std::uint32_t> lost_here(rows_, 0);
    bool group_whole = true;
    for (std::uint32_t s = 0; s < g.count; ++s) {
      std::vector<int> lost;
      const std::uint64_t at = std::uint64_t{s} * layout_.block_size;
      const auto n = static_cast<std::size_t>(layout_.block_length(g.first + s));
      for (std::size_t p = 0; p < rows_; ++p) {
        if (!readable[p] || crc32c(buffers.row[p] + at, n) != (*table)[s * rows_ + p]) {
          lost.push_back(static_cast<int>(p));
          ++lost_here[p];
        }
      }
      if (!rebuild_stripe(lost, at, n, (*table).data() + s * rows_, buffers)) group_whole = false;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    for (std::size_t p = 0; p < rows_; ++p) count_.lost[p] += lost_here[p];
    return group_whole;
  }

  // Reads row p's bytes of the group; false when the part is not at hand or
  // any of its bytes cannot be read (the blocks read whole are then kept,
  // the others left for their CRC to refuse).
  bool read_row(std::size_t p, const Group& g, GroupBuffers& buffers) {
    const Stream* part = job_.parts[p];
    if (part == nullptr) return false;
    const bool data = p < k_;
    const std::uint64_t length =
        data ? data_part_length(job_.header, static_cast<int>(p)) : layout_.file_size;
    const std::uint64_t base = data ? 0 : layout_.data_offset;
    if (read_padded(*part, length, base + g.offset, g.bytes, buffers.row[p])) return true;
    // Block by block, so one unreadable block loses only itself.
    for (std::uint64_t at = 0; at < g.bytes; at += layout_.block_size) {
      const std::uint64_t n = std::min<std::uint64_t>(layout_.block_size, g.bytes - at);
      if (!read_padded(*part, length, base + g.offset + at, n, buffers.row[p] + at)) {
        // Never equal to its CRC by chance: a block of ones and one zero.
        std::fill_n(buffers.row[p] + at, n, 0xFF);
        buffers.row[p][at] = 0;
      }
    }
    return true;
  }

  // Rebuilds the lost blocks of one stripe in place in the row buffers;
  // false when it lost more than n, or a rebuilt block fails its CRC.
  bool rebuild_stripe(const std::vector<int>& lost, std::uint64_t at, std::size_t n,
                      const std::uint32_t* crcs, GroupBuffers& buffers) {
    if (lost.empty()) return true;
    if (lost.size() > n_) {
      note_beyond(lost);
      return false;
    }
    if (!buffers.plan || buffers.plan_lost != lost) {
      buffers.plan = StripeRebuild::plan(code_, lost);
      buffers.plan_lost = lost;
    }
    if (!buffers.plan) {
      note_beyond(lost);
      return false;
    }
    // Nothing is given: the count decides.
    if (job_.sink == nullptr) return true;
    std::vector<unsigned char*> in;
    for (const int row : buffers.plan->sources()) {
      in.push_back(buffers.row[static_cast<std::size_t>(row)] + at);
    }
    std::vector<unsigned char*> out;
    for (std::size_t i = 0; i < lost.size(); ++i) out.push_back(buffers.spare.get() + i * n);
    buffers.plan->rebuild(n, in, out);
    for (std::size_t i = 0; i < lost.size(); ++i) {
      const auto row = static_cast<std::size_t>(lost[i]);
      if (crc32c(out[i], n) != crcs[row]) {
        note_beyond(lost);
        return false;
      }
      std::copy_n(out[i], n, buffers.row[row] + at);
    }
    return true;
  }

  void note_beyond(const std::vector<int>& lost) {
    const std::lock_guard<std::mutex> hold(lock_);
    count_.rebuildable = false;
    const int k = static_cast<int>(k_);
    const int first_data = lost.front() < k ? lost.front() : -1;
    if (first_data >= 0 && (count_.first_beyond < 0 || first_data < count_.first_beyond)) {
      count_.first_beyond = first_data;
    }
    const int more = std::max(1, static_cast<int>(lost.size()) - static_cast<int>(n_));
    count_.more_needed = std::max(count_.more_needed, more);
  }

  // Memory ran out, for the buffers or in a thread.
  void ran_out() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (result_.ok()) result_.failure = memory_failure();
  }

  const RebuildJob& job_;
  std::mutex lock_;       // the result
  std::mutex turn_lock_;  // the turns to give
  std::mutex progress_lock_;  // one progress call at a time
  std::condition_variable turn_;
  std::vector<std::uint32_t> next_to_give_;  // the group whose turn it is, a row
  RebuildResult result_;
  RebuildCount& count_ = result_.value;
};

}  // namespace

namespace {

// A share in which `asked` threads (or the crew's) take byte ranges of one
// stripe each, every range of `buffers` buffers within the budget together;
// nullopt when the stripe is not worth cutting (one thread, or ranges that
// would be the whole block).
std::optional<StripeShare> share_by_ranges(const RecoveryLayout& layout, int buffers, int asked) {
  const auto rows = static_cast<std::uint64_t>(std::max(1, buffers));
  const std::uint64_t block = std::min(layout.block_size, layout.part_size);
  const std::uint64_t most = kStripeBufferBytes / (rows * kLeastSliceBytes);
  StripeShare share;
  share.threads = thread_count(
      asked, static_cast<int>(std::min<std::uint64_t>(most, std::numeric_limits<int>::max())));
  if (share.threads < 2) return std::nullopt;
  const std::uint64_t room = kStripeBufferBytes / (rows * static_cast<std::uint64_t>(share.threads));
  share.slice_bytes = std::max(kLeastSliceBytes, room / kSliceAlign * kSliceAlign);
  if (share.slice_bytes >= block) return std::nullopt;
  share.slices = static_cast<std::uint32_t>((block + share.slice_bytes - 1) / share.slice_bytes);
  share.stripes = 1;
  share.groups = layout.stripes;
  const std::uint64_t tasks = std::uint64_t{share.groups} * share.slices;
  share.threads = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(share.threads), std::max<std::uint64_t>(1, tasks)));
  return share;
}

}  // namespace

StripeShare share_stripes(const RecoveryLayout& layout, int buffers, int asked, bool sliced) {
  StripeShare share;
  const std::uint64_t stripe_bytes = layout.block_size * static_cast<std::uint64_t>(buffers);
  const std::uint64_t fit = std::max<std::uint64_t>(1, kStripeBufferBytes / stripe_bytes);
  if (sliced && fit == 1) {
    if (const std::optional<StripeShare> ranges = share_by_ranges(layout, buffers, asked)) {
      return *ranges;
    }
  }
  share.threads = thread_count(
      asked, static_cast<int>(std::min<std::uint64_t>(fit, std::numeric_limits<int>::max())));
  share.stripes = static_cast<std::uint32_t>(
      std::max<std::uint64_t>(1, fit / static_cast<std::uint64_t>(share.threads)));
  share.groups = (layout.stripes + share.stripes - 1) / share.stripes;
  share.threads = static_cast<int>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(share.threads), std::max<std::uint32_t>(1, share.groups)));
  return share;
}

RecoveryWritten write_recovery_parts(const RecoveryWrite& job) {
  try {
    return write_parts(job);
  } catch (const std::bad_alloc&) {
    return RecoveryWritten::failed(memory_failure());
  }
}

RebuildResult rebuild_set(const RebuildJob& job) {
  try {
    const int rows = job.header.data_parts + job.header.recovery_parts;
    const StripeShare ranges = share_stripes(layout_of(job.header), rows + 1, job.workers, true);
    if (ranges.slices > 1) return rebuild_by_ranges(job, ranges);
    return Rebuilder(job).run_all();
  } catch (const std::bad_alloc&) {
    return RebuildResult::failed(memory_failure());
  }
}

// The stripes whose table rows are read at once when blocks are judged by
// their CRCs alone.
constexpr std::uint32_t kJudgedStripes = 4096;

RebuildCount judge_blocks(const RecoveryHeader& header, const Stream& table,
                          std::span<const std::vector<std::uint32_t>> rows) {
  const RecoveryLayout layout = layout_of(header);
  const std::size_t count = rows.size();
  const int n = header.recovery_parts;
  RebuildCount result;
  result.lost.assign(count, 0);
  for (std::uint32_t first = 0; first < layout.stripes; first += kJudgedStripes) {
    const std::uint32_t stripes = std::min(kJudgedStripes, layout.stripes - first);
    const std::optional<std::vector<std::uint32_t>> crcs =
        read_table_rows(table, layout, first, stripes);
    if (!crcs) {
      result.table_read = false;
      return result;
    }
    for (std::uint32_t s = 0; s < stripes; ++s) {
      int lost = 0;
      int first_data = -1;
      for (std::size_t p = 0; p < count; ++p) {
        const std::vector<std::uint32_t>& row = rows[p];
        const std::size_t at = first + s;
        if (at < row.size() && row[at] == (*crcs)[s * count + p]) continue;
        ++lost;
        ++result.lost[p];
        if (first_data < 0 && static_cast<int>(p) < header.data_parts)
          first_data = static_cast<int>(p);
      }
      if (lost <= n) continue;
      result.rebuildable = false;
      if (first_data >= 0 && (result.first_beyond < 0 || first_data < result.first_beyond)) {
        result.first_beyond = first_data;
      }
      result.more_needed = std::max(result.more_needed, lost - n);
    }
  }
  return result;
}

}  // namespace zolt
