#include "engine/set_check.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

#include "engine/control_file.h"
#include "engine/failures.h"
#include "engine/merge_check.h"
#include "engine/part_files.h"
#include "engine/part_proof.h"
#include "engine/recovery_code.h"
#include "engine/sum_file.h"
#include "platform/files/folder_bounds.h"
#include "platform/files/names.h"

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

// The size most of the parts before the last share (part 000's on a tie).
std::uint64_t common_size(const std::vector<Opened>& parts) {
  std::map<std::uint64_t, std::size_t> counts;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].there) ++counts[parts[i].size];
  }
  std::uint64_t common = parts.front().size;
  std::size_t most = counts.count(common) ? counts[common] : 0;
  for (const auto& [size, count] : counts) {
    if (count > most) {
      common = size;
      most = count;
    }
  }
  return common;
}

// A part that a split of the set could not have made: before the last, not
// of the size most share; the last, empty or larger (a set of one part may
// hold anything).
bool misfit(const std::vector<Opened>& parts, std::size_t n, std::uint64_t common) {
  if (parts.size() < 2) return false;
  if (n + 1 < parts.size()) return parts[n].size != common;
  return parts[n].size == 0 || parts[n].size > common;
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

}  // namespace

CheckOutcome check_set(const char* base, int threads, OperationReport* report) {
  CheckOutcome check;
  char control_name[kPartNameRoom];
  std::snprintf(control_name, sizeof control_name, "%.8s.CFG", base);
  char field[kNameFieldSize];
  std::uint8_t last = 0;
  Stream control;
  const ControlRead read = control_file_read(control_name, field, last, &control);
  const bool with_control = read == ControlRead::kOk;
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
  const std::string folder(split_path(base).folder);
  std::vector<Opened> files;
  files.reserve(sums.set.parts.size() + sums.set.recovery.size());  // the tasks point into it
  bool any_part = false;
  for (std::size_t n = 0; n < sums.set.parts.size(); ++n) {
    char name[kPartNameRoom];
    make_part_name(base, static_cast<int>(n), name);
    files.push_back(open_in_folder(folder, name));
    // A part not opened for want of descriptors is not missing.
    if (descriptors_or_memory_ran_out(files.back().error)) return CheckOutcome::failed(memory_failure());
    any_part = any_part || files.back().there;
  }
  if (!any_part) {
    char first[kPartNameRoom];
    make_part_name(base, 0, first);
    return CheckOutcome::refused(Refusal{first, kNoParts});
  }
  check.parts = static_cast<int>(files.size());
  const std::uint64_t common = common_size(files);
  std::vector<PartVerdict> verdicts(files.size(), PartVerdict::kWhole);
  std::vector<ProofTask> tasks(files.size());
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (!files[n].there) {
      verdicts[n] = PartVerdict::kMissing;
    } else if (with_control && misfit(files, n, common)) {
      verdicts[n] = PartVerdict::kWrongSize;
    } else {
      tasks[n] = ProofTask{&files[n].stream, files[n].size, sums.set.parts[n]};
    }
  }
  std::vector<bool> recovery(files.size(), false);
  for (const SumSet::Recovery& listed : sums.set.recovery) {
    Opened opened = open_in_folder(folder, folder + listed.name);
    if (descriptors_or_memory_ran_out(opened.error)) return CheckOutcome::failed(memory_failure());
    if (!opened.there) continue;
    files.push_back(std::move(opened));
    recovery.push_back(true);
    verdicts.push_back(PartVerdict::kWhole);
    tasks.push_back(ProofTask{&files.back().stream, files.back().size, listed.digest});
  }
  std::vector<PartProof> proofs;
  {
    if (report != nullptr) {
      report->part_begun(0, check.parts - 1, std::string());
      report->bytes_done(0, bytes_to_prove(tasks));
    }
    ProofCrew crew(tasks, threads, nullptr, false);
    if (report != nullptr) follow(crew, tasks, check.parts - 1, *report);
    proofs = crew.finish();
  }
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (tasks[n].stream != nullptr && proofs[n].state != ProofState::kProven) {
      verdicts[n] = PartVerdict::kChanged;
    }
    if (verdicts[n] != PartVerdict::kWhole) ++check.faults;
    check.files.push_back(CheckedFile{files[n].name, verdicts[n], recovery[n]});
  }
  if (check.faults > 0) {
    std::vector<bool> whole_parts(static_cast<std::size_t>(check.parts));
    for (std::size_t n = 0; n < whole_parts.size(); ++n) whole_parts[n] = verdicts[n] == PartVerdict::kWhole;
    std::vector<bool> whole_recovery(kMostRecoveryParts + 1, false);
    std::size_t at = whole_parts.size();
    for (const SumSet::Recovery& listed : sums.set.recovery) {
      if (at < files.size() && files[at].name == folder + listed.name) {
        const auto number = static_cast<std::size_t>(listed.number);
        if (number < whole_recovery.size()) whole_recovery[number] = verdicts[at] == PartVerdict::kWhole;
        ++at;
      }
    }
    check.outlook = rebuild_outlook(base, threads, whole_parts, whole_recovery);
  }
  return check;
}

}  // namespace zolt
