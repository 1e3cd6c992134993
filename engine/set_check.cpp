#include "engine/set_check.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

#include "engine/control_file.h"
#include "engine/crew.h"
#include "engine/failures.h"
#include "engine/merge_check.h"
#include "engine/part_proof.h"
#include "engine/recovery_files.h"
#include "engine/recovery_format.h"
#include "engine/recovery_pass.h"
#include "engine/set_layout.h"
#include "engine/sum_file.h"
#include "platform/files/folder_bounds.h"

namespace zolt {

namespace {

constexpr const char* kNoSumFile = " Not Exists: Nothing To Check The Parts Against...";
constexpr const char* kNoParts = " Not Exists: No Part To Check...";

// One file to hash: its name, and the stream and size the look found.
struct Opened {
  std::string name;
  Stream stream;
  std::uint64_t size = 0;
  bool there = false;
  int error = 0;  // why it could not be opened, when a system call told
};

Opened open_in_folder(const std::string& folder, const std::string& name) {
  Opened opened{name, Stream(), 0, false, 0};
  const FolderEntry entry = inspect_for_reading_in_folder(folder.c_str(), name.c_str(), &opened.stream);
  opened.there = entry.kind == EntryKind::kFile && entry.read_error == 0 && opened.stream;
  opened.size = entry.size;
  opened.error = entry.read_error;
  if (!opened.there) opened.stream = Stream();
  return opened;
}

std::uint64_t bytes_to_prove(const std::vector<ProofTask>& tasks) {
  std::uint64_t total = 0;
  for (const ProofTask& task : tasks) total += task.stream != nullptr ? task.size : 0;
  return total;
}

// Tells the parts begun, in part order, up to the first that has not
// ended, and the bytes hashed, until every part has ended. The first part
// is told begun before the crew starts.
void follow(ProofCrew& crew, const std::vector<ProofTask>& tasks, int last,
            OperationReport& report) {
  constexpr std::chrono::milliseconds kWait{100};
  const std::uint64_t total = bytes_to_prove(tasks);
  const auto ended = [&](std::size_t n) { return tasks[n].stream == nullptr || crew.ended(n); };
  std::size_t begun = 1;
  for (;;) {
    while (begun < tasks.size() && ended(begun - 1)) {
      // The recovery parts after the data parts are no part of the count.
      const auto number = static_cast<int>(begun++);
      if (number <= last) report.part_begun(number, last, std::string());
    }
    const std::uint64_t done = crew.bytes_done();
    report.bytes_done(done, std::max(done, total));
    if (crew.threads() == 0 || (begun == tasks.size() && ended(tasks.size() - 1))) return;
    crew.wait_a_while(kWait);
  }
}

// Every task proven: by the crew, and on this thread what it left (all of
// them when no thread started), its progress told to `report` where given.
// nullopt: memory ran out, for a hand or in a hash, so no verdict can be
// given.
std::optional<std::vector<PartProof>> prove_all(const std::vector<ProofTask>& tasks, int threads,
                                                OperationReport* report, int last) {
  if (report != nullptr) {
    report->part_begun(0, last, std::string());
    report->bytes_done(0, bytes_to_prove(tasks));
  }
  ProofCrew crew(tasks, thread_count(threads, static_cast<int>(tasks.size())), nullptr, false);
  if (report != nullptr) follow(crew, tasks, last, *report);
  std::vector<PartProof> proofs = crew.finish();
  std::optional<ProofHand> hand;
  for (std::size_t n = 0; n < tasks.size(); ++n) {
    if (tasks[n].stream == nullptr || proofs[n].state != ProofState::kLeft) continue;
    if (!hand) hand = ProofHand::make();
    if (!hand) return std::nullopt;
    proofs[n] = crew.prove_here(*hand, tasks[n], n);
  }
  for (const PartProof& proof : proofs) {
    if (proof.state == ProofState::kUnread && proof.error == ENOMEM) return std::nullopt;
  }
  return proofs;
}

}  // namespace

CheckOutcome check_set(const char* base, int threads, OperationReport* report) {
  CheckOutcome check;
  const SetLayout set(base);
  const std::string control_name = set.control_lookup();
  char field[kNameFieldSize];
  std::uint8_t last = 0;
  Stream control;
  const ControlRead read = control_file_read(control_name.c_str(), field, last, &control);
  const bool with_control = read == ControlRead::kOk;
  if (read == ControlRead::kNoRoom) return CheckOutcome::failed(memory_failure());
  if (!with_control && read != ControlRead::kUnreadable) {
    return CheckOutcome::refused(Refusal{control_name, control_refusal_text(read)});
  }
  const SumFileRead sums = read_sum_file(base);
  check.sum_file = sums.name;
  if (sums.state == SumState::kNone) {
    return CheckOutcome::refused(Refusal{sums.name, kNoSumFile});
  }
  const bool other_count = sums.state == SumState::kRead && with_control &&
                           sums.set.parts.size() != static_cast<std::size_t>(last) + 1;
  if (unread_for_want_of_room(sums)) return CheckOutcome::failed(memory_failure());
  if (sums.state == SumState::kDamaged || other_count) {
    return CheckOutcome::refused(damaged_sum_file_refusal(sums.name));
  }
  const std::string& folder = set.folder();
  std::vector<Opened> files;
  files.reserve(sums.set.parts.size() + sums.set.recovery.size());  // the tasks point into it
  bool any_part = false;
  for (std::size_t n = 0; n < sums.set.parts.size(); ++n) {
    files.push_back(open_in_folder(folder, set.part(static_cast<int>(n))));
    // A part not opened for want of descriptors is not missing.
    if (descriptors_or_memory_ran_out(files.back().error)) return CheckOutcome::failed(memory_failure());
    any_part = any_part || files.back().there;
  }
  if (!any_part) {
    return CheckOutcome::refused(Refusal{set.part(0), kNoParts});
  }
  check.parts = static_cast<int>(files.size());
  std::vector<std::optional<std::uint64_t>> sizes;
  sizes.reserve(files.size());
  for (const Opened& part : files) {
    sizes.push_back(part.there ? std::optional<std::uint64_t>(part.size) : std::nullopt);
  }
  const std::vector<bool> misfit = misfit_parts(sizes);
  // The set's recovery parts, whose table judges the blocks of the files
  // read here, from the same read.
  const FoundRecovery found = find_set_recovery(base, sums);
  if (found.no_memory) return CheckOutcome::failed(memory_failure());
  const bool judged = found.table >= 0 &&
                      found.parts[static_cast<std::size_t>(found.table)].header.data_parts == check.parts;
  const RecoveryHeader header = judged ? found.parts[static_cast<std::size_t>(found.table)].header
                                       : RecoveryHeader{};
  const RecoveryLayout layout = judged ? layout_of(header) : RecoveryLayout{};
  std::vector<std::vector<std::uint32_t>> rows(
      judged ? static_cast<std::size_t>(header.data_parts + header.recovery_parts) : 0);
  const auto judge = [&](ProofTask& task, std::size_t row, std::uint64_t from, std::uint64_t own) {
    if (!judged) return;
    task.block_crcs = &rows[row];
    task.row_from = from;
    task.row_length = layout.part_size;
    task.row_own = own;
    task.block = layout.block_size;
  };
  std::vector<PartVerdict> verdicts(files.size(), PartVerdict::kWhole);
  std::vector<ProofTask> tasks(files.size());
  std::vector<bool> blocks_only(files.size(), false);  // read for its blocks alone
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (!files[n].there) {
      verdicts[n] = PartVerdict::kMissing;
      continue;
    }
    tasks[n] = ProofTask{&files[n].stream, files[n].size, sums.set.parts[n]};
    if (with_control && misfit[n]) {
      verdicts[n] = PartVerdict::kWrongSize;
      blocks_only[n] = true;
      if (!judged) tasks[n] = ProofTask{};
    }
    if (judged) judge(tasks[n], n, 0, data_part_length(header, static_cast<int>(n)));
  }
  std::vector<bool> recovery(files.size(), false);
  for (const SumSet::Recovery& listed : sums.set.recovery) {
    Opened opened = open_in_folder(folder, folder + listed.name);
    if (descriptors_or_memory_ran_out(opened.error)) return CheckOutcome::failed(memory_failure());
    if (!opened.there) continue;
    files.push_back(std::move(opened));
    recovery.push_back(true);
    verdicts.push_back(PartVerdict::kWhole);
    blocks_only.push_back(false);
    tasks.push_back(ProofTask{&files.back().stream, files.back().size, listed.digest});
    if (judged && listed.number <= header.recovery_parts) {
      judge(tasks.back(), static_cast<std::size_t>(header.data_parts + listed.number - 1),
            layout.data_offset, layout.part_size);
    }
  }
  const std::optional<std::vector<PartProof>> proofs =
      prove_all(tasks, threads, report, check.parts - 1);
  if (!proofs) return CheckOutcome::failed(memory_failure());
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (tasks[n].stream != nullptr && !blocks_only[n] && (*proofs)[n].state != ProofState::kProven) {
      verdicts[n] = PartVerdict::kChanged;
    }
    if (verdicts[n] != PartVerdict::kWhole) ++check.faults;
    check.files.push_back(CheckedFile{files[n].name, verdicts[n], recovery[n]});
  }
  if (check.faults > 0 && judged) {
    const RebuildResult judgement =
        judge_blocks(header, found.parts[static_cast<std::size_t>(found.table)].stream, rows);
    check.outlook.recovery_parts = static_cast<int>(found.parts.size());
    check.outlook.rebuildable = judgement.table_read && judgement.rebuildable;
    check.outlook.more_needed = check.outlook.rebuildable ? 0 : std::max(1, judgement.more_needed);
  }
  return check;
}

}  // namespace zolt
