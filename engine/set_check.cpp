#include "engine/set_check.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "engine/control_file.h"
#include "engine/crew.h"
#include "engine/fatal.h"
#include "engine/merge_check.h"
#include "engine/part_proof.h"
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

// Every task proven: by the crew, and on this thread what it left (all of
// them when no thread started). nullopt: memory ran out, for a hand or in
// a hash, so no verdict can be given.
std::optional<std::vector<PartProof>> prove_all(const std::vector<ProofTask>& tasks, int threads) {
  ProofCrew crew(tasks, thread_count(threads, static_cast<int>(tasks.size())), nullptr, false);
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

SetCheck check_set(const char* base, int threads) {
  SetCheck check;
  const SetLayout set(base);
  const std::string control_name = set.control_lookup();
  char field[kNameFieldSize];
  std::uint8_t last = 0;
  Stream control;
  const ControlRead read = control_file_read(control_name.c_str(), field, last, &control);
  const bool with_control = read == ControlRead::kOk;
  if (read == ControlRead::kNoRoom) {
    check.stop = memory_failure();
    return check;
  }
  if (!with_control && read != ControlRead::kUnreadable) {
    check.refusal = Refusal{control_name, control_refusal_text(read)};
    return check;
  }
  const SumFileRead sums = read_sum_file(base);
  check.sum_file = sums.name;
  if (sums.state == SumState::kNone) {
    check.refusal = Refusal{sums.name, kNoSumFile};
    return check;
  }
  const bool other_count = sums.state == SumState::kRead && with_control &&
                           sums.set.parts.size() != static_cast<std::size_t>(last) + 1;
  if (unread_for_want_of_room(sums)) {
    check.stop = memory_failure();
    return check;
  }
  if (sums.state == SumState::kDamaged || other_count) {
    check.refusal = damaged_sum_file_refusal(sums.name);
    return check;
  }
  const std::string& folder = set.folder();
  std::vector<Opened> files;
  files.reserve(sums.set.parts.size() + sums.set.recovery.size());  // the tasks point into it
  bool any_part = false;
  for (std::size_t n = 0; n < sums.set.parts.size(); ++n) {
    files.push_back(open_in_folder(folder, set.part(static_cast<int>(n))));
    // A part not opened for want of descriptors is not missing.
    if (descriptors_or_memory_ran_out(files.back().error)) {
      check.stop = memory_failure();
      return check;
    }
    any_part = any_part || files.back().there;
  }
  if (!any_part) {
    check.refusal = Refusal{set.part(0), kNoParts};
    return check;
  }
  check.parts = static_cast<int>(files.size());
  std::vector<std::optional<std::uint64_t>> sizes;
  sizes.reserve(files.size());
  for (const Opened& part : files) {
    sizes.push_back(part.there ? std::optional<std::uint64_t>(part.size) : std::nullopt);
  }
  const std::vector<bool> misfit = misfit_parts(sizes);
  std::vector<PartVerdict> verdicts(files.size(), PartVerdict::kWhole);
  std::vector<ProofTask> tasks(files.size());
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (!files[n].there) {
      verdicts[n] = PartVerdict::kMissing;
    } else if (with_control && misfit[n]) {
      verdicts[n] = PartVerdict::kWrongSize;
    } else {
      tasks[n] = ProofTask{&files[n].stream, files[n].size, sums.set.parts[n]};
    }
  }
  std::vector<bool> recovery(files.size(), false);
  for (const SumSet::Recovery& listed : sums.set.recovery) {
    Opened opened = open_in_folder(folder, folder + listed.name);
    if (descriptors_or_memory_ran_out(opened.error)) {
      check.stop = memory_failure();
      return check;
    }
    if (!opened.there) continue;
    files.push_back(std::move(opened));
    recovery.push_back(true);
    verdicts.push_back(PartVerdict::kWhole);
    tasks.push_back(ProofTask{&files.back().stream, files.back().size, listed.digest});
  }
  const std::optional<std::vector<PartProof>> proofs = prove_all(tasks, threads);
  if (!proofs) {
    check.stop = memory_failure();
    return check;
  }
  for (std::size_t n = 0; n < files.size(); ++n) {
    if (tasks[n].stream != nullptr && (*proofs)[n].state != ProofState::kProven) {
      verdicts[n] = PartVerdict::kChanged;
    }
    if (verdicts[n] != PartVerdict::kWhole) ++check.faults;
    check.files.push_back(CheckedFile{files[n].name, verdicts[n], recovery[n]});
  }
  return check;
}

}  // namespace zolt
