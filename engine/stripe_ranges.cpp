#include "engine/stripe_ranges.h"

#include <algorithm>
#include <barrier>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "engine/crew.h"
#include "engine/failures.h"
#include "engine/recovery_code.h"

namespace zolt {

namespace {

class RangeRebuild {
 public:
  RangeRebuild(const RebuildJob& job, const StripeShare& share)
      : job_(job),
        share_(share),
        layout_(layout_of(job.header)),
        code_(job.header.data_parts, job.header.recovery_parts),
        k_(static_cast<std::size_t>(job.header.data_parts)),
        n_(static_cast<std::size_t>(job.header.recovery_parts)),
        rows_(k_ + n_),
        block_(static_cast<std::size_t>(std::min(layout_.block_size, layout_.part_size))) {}

  RebuildResult run() {
    try {
      stripe_.reset(new unsigned char[rows_ * block_]);
      spare_.reset(new unsigned char[n_ * block_]);
      crcs_.assign(std::size_t{share_.slices} * rows_, 0);
      rebuilt_crcs_.assign(std::size_t{share_.slices} * n_, 0);
      lost_.reserve(rows_);
      count_.lost.assign(rows_, 0);
      pointers_.resize(static_cast<std::size_t>(share_.threads));
      for (Pointers& p : pointers_) {
        p.in.resize(k_);
        p.out.resize(n_);
      }
    } catch (const std::bad_alloc&) {
      return RebuildResult::failed(memory_failure());
    }
    run_threads();
    RebuildResult result;
    if (ran_out_) result.failure = memory_failure();
    result.value = std::move(count_);
    return result;
  }

 private:
  struct Pointers {
    std::vector<unsigned char*> in;
    std::vector<unsigned char*> out;
  };

  // One thread's turn at a barrier: the stripe judged after the ranges are
  // read, finished and given after they are rebuilt.
  struct Turn {
    RangeRebuild* pass;
    void operator()() noexcept { pass->between_phases(); }
  };

  // The threads, each waiting at the gate until the count of those started
  // is known (the barrier counts them); with none, the calling thread alone.
  void run_threads() {
    std::mutex gate_lock;
    std::condition_variable gate;
    int started = -1;
    auto work = [&](int t) {
      {
        std::unique_lock<std::mutex> hold(gate_lock);
        gate.wait(hold, [&] { return started >= 0; });
      }
      if (t < started) stripes(t, started);
    };
    Crew crew;
    const int got = crew.start(share_.threads, work);
    barrier_.emplace(std::max(1, got), Turn{this});
    {
      const std::lock_guard<std::mutex> hold(gate_lock);
      started = got;
    }
    gate.notify_all();
    if (got == 0) stripes(0, 1);
    crew.join();
  }

  std::uint64_t range_from(std::uint32_t stripe, std::uint32_t slice) const {
    return std::min(layout_.block_length(stripe), share_.slice_bytes * slice);
  }
  std::size_t range_length(std::uint32_t stripe, std::uint32_t slice) const {
    return static_cast<std::size_t>(std::min(
        share_.slice_bytes, layout_.block_length(stripe) - range_from(stripe, slice)));
  }

  // Thread `t` of `threads`: ranges t, t + threads, ... of every stripe.
  void stripes(int t, int threads) {
    const auto first = static_cast<std::uint32_t>(t);
    const auto step = static_cast<std::uint32_t>(threads);
    for (std::uint32_t s = 0; s < layout_.stripes; ++s) {
      for (std::uint32_t i = first; i < share_.slices; i += step) read_range(s, i);
      barrier_->arrive_and_wait();
      if (rebuild_) {
        for (std::uint32_t i = first; i < share_.slices; i += step) {
          rebuild_range(s, i, pointers_[static_cast<std::size_t>(t)]);
        }
      }
      barrier_->arrive_and_wait();
    }
  }

  unsigned char* row(std::size_t p) { return stripe_.get() + p * block_; }

  // Reads range `i` of stripe `s` of every part at hand, and its CRCs. A
  // range that cannot be read is filled so that its block never matches.
  void read_range(std::uint32_t s, std::uint32_t i) {
    const std::uint64_t from = range_from(s, i);
    const std::size_t n = range_length(s, i);
    for (std::size_t p = 0; p < rows_; ++p) {
      const Stream* part = job_.parts[p];
      crcs_[i * rows_ + p] = 0;  // an empty range's, and one not at hand
      if (part == nullptr || n == 0) continue;
      const bool data = p < k_;
      const std::uint64_t length =
          data ? data_part_length(job_.header, static_cast<int>(p)) : layout_.file_size;
      const std::uint64_t base = data ? 0 : layout_.data_offset;
      unsigned char* at = row(p) + from;
      if (!read_padded(*part, length, base + std::uint64_t{s} * layout_.block_size + from, n, at)) {
        std::fill_n(at, n, 0xFF);
        at[0] = 0;
      }
      crcs_[i * rows_ + p] = crc32c(at, n);
    }
  }

  void rebuild_range(std::uint32_t s, std::uint32_t i, Pointers& pointers) {
    const std::uint64_t from = range_from(s, i);
    const std::size_t n = range_length(s, i);
    std::fill_n(rebuilt_crcs_.begin() + static_cast<std::ptrdiff_t>(i * n_), n_, 0);
    if (n == 0) return;
    const std::vector<int>& sources = plan_->sources();
    for (std::size_t m = 0; m < sources.size(); ++m) {
      pointers.in[m] = row(static_cast<std::size_t>(sources[m])) + from;
    }
    for (std::size_t l = 0; l < lost_.size(); ++l) pointers.out[l] = spare_.get() + l * block_ + from;
    plan_->rebuild(n, std::span(pointers.in).first(sources.size()),
                   std::span(pointers.out).first(lost_.size()));
    for (std::size_t l = 0; l < lost_.size(); ++l) {
      rebuilt_crcs_[i * n_ + l] = crc32c(pointers.out[l], n);
    }
  }

  // The CRC of a whole block from its ranges' (`crcs`, `width` a range).
  std::uint32_t block_crc(std::uint32_t s, const std::vector<std::uint32_t>& crcs,
                          std::size_t width, std::size_t at) const {
    std::uint32_t crc = 0;
    for (std::uint32_t i = 0; i < share_.slices; ++i) {
      crc = crc32c_combine(crc, crcs[i * width + at], range_length(s, i));
    }
    return crc;
  }

  void between_phases() {
    try {
      if (!judged_) {
        judge(stripe_number_);
      } else {
        finish(stripe_number_);
        ++stripe_number_;
      }
    } catch (...) {
      ran_out_ = true;
      rebuild_ = false;
    }
    judged_ = !judged_;
  }

  // Which blocks of stripe `s` are lost, and whether they are to be rebuilt.
  void judge(std::uint32_t s) {
    rebuild_ = false;
    whole_ = false;
    lost_.clear();
    if (ran_out_) return;
    std::optional<std::vector<std::uint32_t>> table = read_table_rows(*job_.table, layout_, s, 1);
    if (!table) {
      count_.table_read = false;
      return;
    }
    table_row_ = std::move(*table);
    for (std::size_t p = 0; p < rows_; ++p) {
      if (job_.parts[p] == nullptr || block_crc(s, crcs_, rows_, p) != table_row_[p]) {
        lost_.push_back(static_cast<int>(p));
        ++count_.lost[p];
      }
    }
    if (lost_.empty()) {
      whole_ = true;
      return;
    }
    if (lost_.size() > n_) return note_beyond();
    if (!plan_ || plan_lost_ != lost_) {
      plan_ = StripeRebuild::plan(code_, lost_);
      plan_lost_ = lost_;
    }
    if (!plan_) return note_beyond();
    // Nothing is given: the count decides.
    whole_ = job_.sink == nullptr;
    rebuild_ = job_.sink != nullptr;
  }

  // Checks the rebuilt blocks of stripe `s`, puts them in place, and gives
  // the wanted rows while every stripe so far can be rebuilt.
  void finish(std::uint32_t s) {
    if (rebuild_) {
      whole_ = true;
      for (std::size_t l = 0; l < lost_.size() && whole_; ++l) {
        if (block_crc(s, rebuilt_crcs_, n_, l) != table_row_[static_cast<std::size_t>(lost_[l])]) {
          note_beyond();
          whole_ = false;
        }
      }
      for (std::size_t l = 0; l < lost_.size() && whole_; ++l) {
        std::copy_n(spare_.get() + l * block_, layout_.block_length(s),
                    row(static_cast<std::size_t>(lost_[l])));
      }
    }
    rebuild_ = false;
    const auto length = static_cast<std::size_t>(layout_.block_length(s));
    if (job_.sink != nullptr) {
      for (std::size_t p = 0; p < rows_ && p < job_.wanted.size(); ++p) {
        const bool give = whole_ && count_.rebuildable && !count_.stopped && count_.table_read &&
                          !ran_out_;
        if (!job_.wanted[p] || !give) continue;
        if (!job_.sink->blocks(static_cast<int>(p), std::uint64_t{s} * layout_.block_size, row(p),
                               length)) {
          count_.stopped = true;
        }
      }
    }
    if (job_.progress != nullptr) job_.progress->group_checked(length);
  }

  void note_beyond() {
    count_.rebuildable = false;
    const int k = static_cast<int>(k_);
    const int first_data = lost_.front() < k ? lost_.front() : -1;
    if (first_data >= 0 && (count_.first_beyond < 0 || first_data < count_.first_beyond)) {
      count_.first_beyond = first_data;
    }
    const int more = std::max(1, static_cast<int>(lost_.size()) - static_cast<int>(n_));
    count_.more_needed = std::max(count_.more_needed, more);
  }

  const RebuildJob& job_;
  StripeShare share_;
  RecoveryLayout layout_;
  RecoveryCode code_;
  std::size_t k_;
  std::size_t n_;
  std::size_t rows_;
  std::size_t block_;
  // The stripe's blocks, a row each, and the lost ones as rebuilt.
  std::unique_ptr<unsigned char[]> stripe_;
  std::unique_ptr<unsigned char[]> spare_;
  std::vector<std::uint32_t> crcs_;          // a range's rows side by side, range by range
  std::vector<std::uint32_t> rebuilt_crcs_;  // the same for the lost rows as rebuilt
  std::vector<Pointers> pointers_;           // a thread's, had before it starts
  // Set between the barriers by the one thread that passes each, read by all
  // after it.
  std::optional<std::barrier<Turn>> barrier_;
  std::uint32_t stripe_number_ = 0;
  bool judged_ = false;
  bool rebuild_ = false;
  bool whole_ = false;
  bool ran_out_ = false;
  std::vector<int> lost_;
  std::vector<std::uint32_t> table_row_;
  std::optional<StripeRebuild> plan_;
  std::vector<int> plan_lost_;
  RebuildCount count_;
};

}  // namespace

RebuildResult rebuild_by_ranges(const RebuildJob& job, const StripeShare& share) {
  try {
    return RangeRebuild(job, share).run();
  } catch (const std::bad_alloc&) {
    return RebuildResult::failed(memory_failure());
  }
}

}  // namespace zolt
