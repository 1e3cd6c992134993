#include "engine/set_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <utility>

#include "engine/control_file.h"
#include "engine/crew.h"
#include "engine/failures.h"
#include "engine/merge_check.h"
#include "engine/part_proof.h"
#include "engine/recovery_pass.h"
#include "engine/set_judgement.h"
#include "engine/set_layout.h"
#include "engine/set_lock.h"
#include "engine/sum_file.h"
#include "platform/files/folder_bounds.h"

namespace zolt {

namespace {

constexpr const char* kNoSumFile = " Not Exists: Nothing To Check The Parts Against...";
constexpr const char* kNoParts = " Not Exists: No Part To Check...";
constexpr const char* kNoControl = " Not Exists...";
constexpr const char* kByRecovery = "The Recovery Parts";

// One file to hash: its name, and the stream and size the look found.
struct Opened {
  std::string name;
  Stream stream;
  std::uint64_t size = 0;
  EntryKind kind = EntryKind::kMissing;
  int error = 0;  // why it could not be opened, when a system call told
  bool there() const { return kind == EntryKind::kFile && error == 0 && stream; }
  // What it is when it cannot be hashed.
  PartVerdict absent_verdict() const {
    return kind == EntryKind::kMissing ? PartVerdict::kMissing : PartVerdict::kUnreadable;
  }
};

Opened open_in_folder(const std::string& folder, const std::string& name) {
  Opened opened{name, Stream(), 0, EntryKind::kMissing, 0};
  const FolderEntry entry =
      inspect_for_reading_in_folder(folder.c_str(), name.c_str(), &opened.stream);
  opened.kind = entry.kind;
  opened.size = entry.size;
  opened.error = entry.read_error;
  if (!opened.there()) opened.stream = Stream();
  return opened;
}

// Which of the parts opened break the sizes a split gives its parts.
std::vector<bool> misfits(const std::vector<Opened>& parts) {
  std::vector<std::optional<std::uint64_t>> sizes;
  sizes.reserve(parts.size());
  for (const Opened& part : parts) {
    sizes.push_back(part.there() ? std::optional<std::uint64_t>(part.size) : std::nullopt);
  }
  return misfit_parts(sizes);
}

class Checker {
 public:
  Checker(const char* base, int threads, OperationReport* report)
      : base_(base),
        threads_(threads),
        report_(report),
        set_(base),
        folder_(set_.folder()),
        control_name_(set_.control_lookup()) {}

  CheckOutcome run() {
    const SetLock lock = take_set_lock(base_, false);
    if (lock.state == SetLockState::kBusy) return refused(Refusal{control_name_, kControlInUse});
    char field[kNameFieldSize] = {};
    std::uint8_t last = 0;
    Stream control;
    const ControlRead read = control_file_read(control_name_.c_str(), field, last, &control);
    if (read == ControlRead::kNoRoom) return stopped();
    if (read == ControlRead::kBusy) {
      return refused(Refusal{control_name_, control_refusal_text(read)});
    }
    const ControlWitness witness = read == ControlRead::kOk
                                       ? control_witness(control)
                                       : control_witness(control_name_.c_str());
    sums_ = read_sum_file(base_);
    check_.sum_file = sums_.name;
    if (unread_for_want_of_room(sums_)) return stopped();
    judged_ = judge_set(base_, witness, sums_, threads_);
    if (judged_.no_memory) return stopped();
    if (judged_.refusal) return refused(*judged_.refusal);
    if (!judged_.by_recovery && read != ControlRead::kOk && read != ControlRead::kUnreadable) {
      return refused(Refusal{control_name_, control_refusal_text(read)});
    }
    return judged_.by_recovery ? by_recovery(witness.present) : by_sums(witness.present);
  }

 private:
  static CheckOutcome refused(Refusal refusal) { return CheckOutcome::refused(std::move(refusal)); }
  static CheckOutcome stopped() { return CheckOutcome::failed(memory_failure()); }
  CheckOutcome done() {
    CheckOutcome outcome;
    static_cast<SetCheck&>(outcome) = std::move(check_);
    return outcome;
  }

  // Opens the data parts 0 to `count` - 1; false when descriptors or memory
  // ran out.
  bool open_parts(std::size_t count) {
    files_.reserve(count + static_cast<std::size_t>(kMostRecoveryParts));  // the tasks point into it
    for (std::size_t n = 0; n < count; ++n) {
      files_.push_back(open_in_folder(folder_, set_.part(static_cast<int>(n))));
      // A part not opened for want of descriptors is not missing.
      if (descriptors_or_memory_ran_out(files_.back().error)) return false;
    }
    return true;
  }

  void add(std::size_t n, PartVerdict verdict, bool recovery, bool aside = false) {
    if (verdict != PartVerdict::kWhole && !aside) ++check_.faults;
    check_.files.push_back(CheckedFile{files_[n].name, verdict, recovery, aside});
  }
  void add_named(const std::string& name, PartVerdict verdict, bool aside = false) {
    if (verdict != PartVerdict::kWhole && !aside) ++check_.faults;
    check_.files.push_back(CheckedFile{name, verdict, true, aside});
  }

  // The set as the sum file and the control file make it: the parts and
  // the recovery parts the sum file lists, each proven by its line.
  CheckOutcome by_sums(bool control_present) {
    if (sums_.state == SumState::kNone) return refused(Refusal{sums_.name, kNoSumFile});
    if (sums_.state == SumState::kDamaged) return refused(damaged_sum_file_refusal(sums_.name));
    const std::vector<Digest>& listed = sums_.set.parts;
    if (!open_parts(listed.size())) return stopped();
    if (std::none_of(files_.begin(), files_.end(), [](const Opened& o) { return o.there(); })) {
      return refused(Refusal{set_.part(0), kNoParts});
    }
    check_.parts = static_cast<int>(listed.size());
    check_.proven_by = sums_.name;
    const std::vector<bool> misfit = misfits(files_);
    std::vector<PartVerdict> verdicts(files_.size(), PartVerdict::kWhole);
    std::vector<ProofTask> tasks(files_.size());
    for (std::size_t n = 0; n < files_.size(); ++n) {
      if (!files_[n].there()) {
        verdicts[n] = files_[n].absent_verdict();
      } else if (control_present && misfit[n]) {
        verdicts[n] = PartVerdict::kWrongSize;
      } else {
        tasks[n] = ProofTask{&files_[n].stream, files_[n].size, listed[n]};
      }
    }
    for (const SumSet::Recovery& line : sums_.set.recovery) {
      Opened opened = open_in_folder(folder_, folder_ + line.name);
      if (descriptors_or_memory_ran_out(opened.error)) return stopped();
      if (!opened.there()) continue;
      files_.push_back(std::move(opened));
      verdicts.push_back(PartVerdict::kWhole);
      tasks.push_back(ProofTask{&files_.back().stream, files_.back().size, line.digest});
    }
    const std::optional<std::vector<PartProof>> proven = prove_all(tasks, threads_, report_, check_.parts - 1);
    if (!proven) return stopped();
    const std::vector<PartProof>& proofs = *proven;
    bool data_whole = true;
    for (std::size_t n = 0; n < files_.size(); ++n) {
      if (tasks[n].stream != nullptr && proofs[n].state != ProofState::kProven) {
        verdicts[n] = PartVerdict::kChanged;
      }
      const bool recovery = n >= listed.size();
      data_whole = data_whole && (recovery || verdicts[n] == PartVerdict::kWhole);
      add(n, verdicts[n], recovery);
    }
    for (const std::string& name : judged_.recovery.strangers) {
      const bool in_sums = std::any_of(sums_.set.recovery.begin(), sums_.set.recovery.end(),
                                      [&](const SumSet::Recovery& line) {
                                        return folder_ + line.name == name;
                                      });
      if (!in_sums) add_named(name, PartVerdict::kForeign, true);
    }
    if (!control_present) check_.notes.push_back(std::string(control_name_) + kNoControl);
    // Recovery parts alone not whole: a repair codes them again from the parts.
    check_.outlook.rebuildable = data_whole && control_present;
    check_.parts_whole = data_whole;
    return done();
  }

  // The recovery part of the set under index `r`, when it stands as one.
  const FoundRecovery::Part* set_part(int r, bool& table_failed) const {
    const std::vector<FoundRecovery::Part>& parts = judged_.recovery.parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i].index != r) continue;
      table_failed = judged_.table_failed[i];
      return &parts[i];
    }
    return nullptr;
  }

  static bool named_in(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }

  // What stands under recovery part `r`'s name when it is no part of the set.
  PartVerdict absent_recovery(const std::string& name) const {
    if (named_in(judged_.recovery.damaged, name)) return PartVerdict::kDamaged;
    if (named_in(judged_.recovery.strangers, name)) return PartVerdict::kForeign;
    return file_identity(name.c_str()) ? PartVerdict::kForeign : PartVerdict::kMissing;
  }

  // The set as a group of recovery headers makes it.
  CheckOutcome by_recovery(bool control_present) {
    const RecoveryHeader& header = judged_.header;
    const int k = header.data_parts;
    const int n = header.recovery_parts;
    if (!open_parts(static_cast<std::size_t>(k))) return stopped();
    check_.parts = k;
    const bool sums_whole = judged_.sum_file == WitnessState::kWhole;
    check_.proven_by = sums_whole ? sums_.name : kByRecovery;
    std::vector<PartVerdict> verdicts(static_cast<std::size_t>(k + n), PartVerdict::kWhole);
    std::vector<ProofTask> tasks(verdicts.size());
    // Each row's block CRC-32Cs, from the one read that hashes it: empty
    // for a file not at hand, its every block lost.
    crcs_.assign(verdicts.size(), {});
    const RecoveryLayout layout = layout_of(header);
    const bool crcs_judged = judged_.crcs_for && same_group(*judged_.crcs_for, header);
    for (int p = 0; p < k; ++p) {
      const auto at = static_cast<std::size_t>(p);
      if (!files_[at].there()) {
        verdicts[at] = files_[at].absent_verdict();
      } else if (files_[at].size != data_part_length(header, p)) {
        verdicts[at] = PartVerdict::kWrongSize;
      } else {
        const std::optional<Digest>& hashed =
            at < judged_.hashes.size() ? judged_.hashes[at] : std::nullopt;
        if (!judged_.hashes.empty() && hashed && crcs_judged && at < judged_.block_crcs.size()) {
          if (*hashed != header.part_sums[at]) verdicts[at] = PartVerdict::kChanged;
          crcs_[at] = judged_.block_crcs[at];
        } else {
          tasks[at] = ProofTask{&files_[at].stream, files_[at].size, header.part_sums[at]};
          take_crcs(tasks[at], at, BlockRow{0, layout.part_size, data_part_length(header, p),
                                            layout.block_size});
        }
      }
    }
    // Recovery parts: proven by their lines where the sum file is whole,
    // else by the scan against the table below.
    std::vector<bool> scanned(verdicts.size(), false);
    for (int r = 1; r <= n; ++r) {
      const auto at = static_cast<std::size_t>(k + r - 1);
      const std::string name = set_.recovery(r);
      files_.push_back(Opened{name, Stream(), 0, EntryKind::kFile, 0});
      bool table_failed = false;
      const FoundRecovery::Part* part = set_part(r, table_failed);
      if (part == nullptr) {
        verdicts[at] = absent_recovery(name);
        continue;
      }
      if (table_failed) {
        verdicts[at] = PartVerdict::kDamaged;
        continue;
      }
      // Cut or grown: not the part the split wrote, whatever its blocks.
      if (part->stream.size() != layout_of(header).file_size) {
        verdicts[at] = PartVerdict::kWrongSize;
        continue;
      }
      // Read whole either way: proven by its line, or judged by its blocks.
      const SumSet::Recovery* line = listed_line(r);
      const bool by_line = sums_whole && line != nullptr;
      tasks[at] = ProofTask{&part->stream, part->stream.size().value_or(0),
                            by_line ? line->digest : Digest{}};
      take_crcs(tasks[at], at, BlockRow{layout.data_offset, layout.part_size, layout.part_size,
                                        layout.block_size});
      scanned[at] = !by_line;
    }
    const std::optional<std::vector<PartProof>> proven = prove_all(tasks, threads_, report_, check_.parts - 1);
    if (!proven) return stopped();
    const std::vector<PartProof>& proofs = *proven;
    bool sum_line_damaged = false;
    for (std::size_t at = 0; at < verdicts.size(); ++at) {
      if (tasks[at].stream == nullptr || proofs[at].state == ProofState::kProven) continue;
      if (at < static_cast<std::size_t>(k)) {
        verdicts[at] = PartVerdict::kChanged;
      } else {
        scanned[at] = true;  // the part or its line: the table tells
      }
    }
    const bool any_fault =
        std::any_of(verdicts.begin(), verdicts.end(), [](PartVerdict v) { return v != PartVerdict::kWhole; }) ||
        std::find(scanned.begin(), scanned.end(), true) != scanned.end() || !sums_whole ||
        judged_.control_file != WitnessState::kWhole;
    if (any_fault) {
      const std::optional<RebuildCount> judged_rows = judge_rows();
      if (!judged_rows) return stopped();
      const RebuildCount& result = *judged_rows;
      for (auto at = static_cast<std::size_t>(k); at < verdicts.size(); ++at) {
        if (!scanned[at]) continue;
        if (!result.table_read || result.lost[at] > 0) {
          verdicts[at] = PartVerdict::kChanged;
        } else if (sums_whole) {
          sum_line_damaged = true;  // whole by its table: its line is the damaged one
        }
      }
      const bool data_whole = std::all_of(verdicts.begin(), verdicts.begin() + k,
                                          [](PartVerdict v) { return v == PartVerdict::kWhole; });
      check_.outlook.rebuildable = (judged_.recovery.table >= 0 && result.table_read && result.rebuildable) ||
                          (data_whole && judged_.recovery.table < 0 && sums_whole && control_present);
      check_.parts_whole = data_whole;
      check_.outlook.more_needed = check_.outlook.rebuildable ? 0 : std::max(1, result.more_needed);
    }
    check_.outlook.recovery_parts = 0;
    for (const bool failed : judged_.table_failed) check_.outlook.recovery_parts += failed ? 0 : 1;
    for (std::size_t at = 0; at < verdicts.size(); ++at) add(at, verdicts[at], at >= static_cast<std::size_t>(k));
    for (const std::string& name : judged_.recovery.strangers) {
      if (!names_set_row(name, n)) add_named(name, PartVerdict::kForeign, true);
    }
    add_witnesses(sum_line_damaged || !lists_recovery_parts(n));
    return done();
  }

  const SumSet::Recovery* listed_line(int r) const {
    for (const SumSet::Recovery& line : sums_.set.recovery) {
      if (line.number == r) return &line;
    }
    return nullptr;
  }

  // The sum file lists recovery parts 1 to n, each once.
  bool lists_recovery_parts(int n) const {
    if (judged_.sum_file != WitnessState::kWhole) return true;
    if (static_cast<int>(sums_.set.recovery.size()) != n) return false;
    for (int r = 1; r <= n; ++r) {
      if (listed_line(r) == nullptr) return false;
    }
    return true;
  }

  bool names_set_row(const std::string& name, int n) const {
    for (int r = 1; r <= n; ++r) {
      if (name == set_.recovery(r)) return true;
    }
    return false;
  }

  // The sum file and the control file, where either is not whole.
  void add_witnesses(bool sum_lines_damaged) {
    const auto verdict_of = [](WitnessState state) {
      switch (state) {
        case WitnessState::kAbsent:
          return PartVerdict::kMissing;
        case WitnessState::kForeign:
          return PartVerdict::kForeign;
        case WitnessState::kDamaged:
          return PartVerdict::kDamaged;
        case WitnessState::kWhole:
          break;
      }
      return PartVerdict::kWhole;
    };
    PartVerdict sums = verdict_of(judged_.sum_file);
    if (sums == PartVerdict::kWhole && sum_lines_damaged) sums = PartVerdict::kDamaged;
    if (sums != PartVerdict::kWhole) add_named(sums_.name, sums);
    const PartVerdict control = verdict_of(judged_.control_file);
    if (control != PartVerdict::kWhole) add_named(control_name_, control);
  }

  // Whether every stripe can be rebuilt, judged from the rows' block
  // CRC-32Cs against the table; nothing is read but the table. nullopt:
  // memory ran out.
  std::optional<RebuildCount> judge_rows() const {
    if (judged_.recovery.table < 0) {
      RebuildCount none;
      none.table_read = false;
      none.rebuildable = false;
      none.lost.assign(crcs_.size(), 0);
      return none;
    }
    const Stream& table = judged_.recovery.parts[static_cast<std::size_t>(judged_.recovery.table)].stream;
    try {
      return judge_blocks(judged_.header, table, crcs_);
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }

  // `task` takes the CRC-32C of each block of `row` into row `at`.
  void take_crcs(ProofTask& task, std::size_t at, const BlockRow& row) {
    task.block_crcs = &crcs_[at];
    task.row_from = row.from;
    task.row_length = row.length;
    task.row_own = row.own;
    task.block = row.block;
  }

  // Two headers of one group: every field but the index the same.
  static bool same_group(RecoveryHeader a, RecoveryHeader b) {
    a.index = 1;
    b.index = 1;
    return header_bytes(a) == header_bytes(b);
  }

  const char* base_;
  int threads_;
  OperationReport* report_;
  SetLayout set_;
  std::string folder_;
  std::string control_name_;
  SumFileRead sums_;
  SetJudgement judged_;
  std::vector<Opened> files_;
  std::vector<std::vector<std::uint32_t>> crcs_;  // a row each, data parts then recovery parts
  SetCheck check_;
};

}  // namespace

CheckOutcome check_set(const char* base, int threads, OperationReport* report) {
  return Checker(base, threads, report).run();
}

}  // namespace zolt
