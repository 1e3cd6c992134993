// A whole set under random damage: a small source split with 0 to 4
// recovery parts on 1, 2 or 8 workers, then some of its files flipped, cut,
// extended, deleted, swapped or replaced by another split's file of the
// same base, then merged, checked and repaired.
//
// The input: byte 0 the recovery parts (its value mod 5), byte 1 the
// workers, bytes 2 and 3 the source's and the part's sizes; then records of
// four bytes, each one damage: what (mod 6), to which file of the set
// (mod its count), and two bytes of argument.
//
// With SET_FUZZ_TELL set, each input's damages, its counts and the
// repair's lines go to standard error (to read a finding).
//
// Properties:
//  - a merge that ends done, where a witness proves the set, gave exactly
//    the source, or, with more files
//    differing than the recovery parts cover, exactly the other split's
//    (whose files, put in place together, tell a set of their own): never
//    bytes of neither;
//  - with at most N files differing from the split's (N recovery parts),
//    the sum file or a recovery header intact, and fewer of the other
//    split's files put in (a recovery part of it by its header) than the
//    set's own files intact, the merge (its control file standing) and the
//    repair give the source back;
//  - a repair never changes a file the check calls whole, whatever its
//    status, and within the recovery parts' reach never one that is still
//    as the split wrote it;
//  - a repair that ends 0 leaves a set whose check ends 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/merge.h"
#include "engine/recovery_files.h"
#include "engine/repair.h"
#include "engine/set_check.h"
#include "engine/set_layout.h"
#include "engine/split.h"
#include "platform/files/name_index.h"
#include "platform/model/cp437.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

class Silent : public zolt::OperationReport {
  void part_begun(int, int, const std::string&) override {}
  void bytes_done(std::uint64_t, std::uint64_t) override {}
  void line(zolt::ReportLine, const std::string&) override {}
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using Files = std::map<std::string, std::string>;

// The regular files of the current folder but the lock file, by name.
Files files_here() {
  Files all;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && name != "SRC.lck") all[name] = read_all(e.path());
  }
  return all;
}

// The folders of one input: the set's and another split's of the same base,
// made under a folder of the run and removed with it.
class Folders {
 public:
  Folders() {
    if (mkdtemp(root_.data()) == nullptr) fail("no folder for the set");
    set_ = fs::path(root_) / "set";
    other_ = fs::path(root_) / "other";
    start_ = fs::current_path();
  }
  ~Folders() {
    std::error_code ignored;
    fs::current_path(start_, ignored);
    fs::remove_all(root_, ignored);
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;
  const fs::path& set() const { return set_; }
  const fs::path& other() const { return other_; }

 private:
  std::string root_ = "/tmp/zolt-set-fuzz-XXXXXX";
  fs::path set_;
  fs::path other_;
  fs::path start_;
};

// Splits `source` as SRC.DAT in `folder` (made here, entered and left).
void split_in(const fs::path& folder, const std::string& source, std::uint32_t part, int recovery,
              int workers) {
  fs::create_directories(folder);
  fs::current_path(folder);
  write_all("SRC.DAT", source);
  zolt::index_forget_all();
  Silent silent;
  zolt::SplitTuning tuning;
  tuning.recovery = recovery;
  tuning.workers = workers;
  const zolt::Outcome split =
      zolt::split_file("SRC.DAT", std::to_string(part).c_str(), silent, tuning);
  check(split.kind == zolt::OutcomeKind::kDone, "the split failed");
  fs::remove("SRC.DAT");
}

// One damage to the file `name` of the set (in the current folder).
void damage(std::uint8_t what, const std::string& name, const std::string& second,
            std::uint16_t arg, const fs::path& other) {
  std::string bytes = read_all(name);
  const bool there = fs::exists(name);
  switch (what % 6) {
    case 0:  // a flipped bit
      if (!bytes.empty()) {
        bytes[arg % bytes.size()] = static_cast<char>(bytes[arg % bytes.size()] ^ (1 << (arg % 8)));
      }
      break;
    case 1:  // cut
      bytes.resize(bytes.empty() ? 0 : arg % bytes.size());
      break;
    case 2:  // bytes appended
      bytes.append(1 + arg % 64, static_cast<char>(arg >> 8));
      break;
    case 3:  // deleted
      fs::remove(name);
      return;
    case 4: {  // swapped with another file of the set
      if (!there || !fs::exists(second) || name == second) return;
      const std::string other_bytes = read_all(second);
      write_all(second, bytes);
      write_all(name, other_bytes);
      return;
    }
    default:  // another split's file of the same name
      if (fs::exists(other / name)) {
        bytes = read_all(other / name);
      } else {
        return;
      }
  }
  if (!there && what % 6 != 5) return;
  write_all(name, bytes);
}

// Whether a file of the set, as damaged, still tells the other split's set:
// it is that split's file, or a recovery part of it whose header (the fixed
// part, its own CRC passed) stands as that split wrote it, whatever became
// of its table and coded bytes. Such a part witnesses the other set as well
// as a whole one does.
bool tells_other_set(const std::string& others, const std::string& now) {
  if (now == others) return true;
  constexpr std::size_t kMagicLength = 8;
  constexpr std::size_t kFixedLengthAt = 12;
  if (others.size() < kFixedLengthAt + 4 || others.compare(0, kMagicLength, "ZOLTREC\x1a") != 0) {
    return false;
  }
  std::size_t fixed = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    fixed |= static_cast<std::size_t>(static_cast<unsigned char>(others[kFixedLengthAt + i]))
             << (8 * i);
  }
  return fixed <= others.size() && now.size() >= fixed &&
         now.compare(0, fixed, others, 0, fixed) == 0;
}

std::optional<std::string> merged() {
  zolt::index_forget_all();
  Silent silent;
  const zolt::Outcome merge = zolt::merge_file("SRC", zolt::MergeMode::kControlFile, "", silent);
  if (merge.kind != zolt::OutcomeKind::kDone) return std::nullopt;
  // The output under the name the control file gave (a damaged one may give
  // any name of the folder).
  // The output's name is the program's own (CP437); on disk it is in UTF-8.
  const std::string on_disk = zolt::cp437_to_utf8(merge.output);
  std::string bytes = read_all(on_disk);
  if (std::getenv("SET_FUZZ_TELL") != nullptr) {
    std::fprintf(stderr, "merge done: %s, %zu bytes\n",
                 zolt::cp437_shown_as_utf8(merge.output).c_str(), bytes.size());
  }
  fs::remove(on_disk);
  return bytes;
}

bool check_whole(int threads) {
  zolt::index_forget_all();
  const zolt::CheckOutcome checked = zolt::check_set("SRC", threads);
  return checked.done() && checked.faults == 0;
}

}  // namespace

// libFuzzer's entry point, by its own name.
extern "C" int LLVMFuzzerTestOneInput(  // NOLINT(readability-identifier-naming)
    const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  constexpr int kWorkers[] = {1, 2, 8};
  const int recovery = data[0] % 5;
  const int workers = kWorkers[data[1] % 3];
  const std::size_t source_size = 1 + (static_cast<std::size_t>(data[2]) * 37) % 6000;
  const std::uint32_t part = 3 + (static_cast<std::uint32_t>(data[3]) * 29) % 1500;
  if (source_size / part > 40) return 0;  // a few parts are enough
  std::string source(source_size, '\0');
  for (std::size_t i = 0; i < source_size; ++i) {
    source[i] = static_cast<char>((i * 131 + source_size) % 251);
  }
  std::string other_source = source;
  for (char& c : other_source) c = static_cast<char>(c ^ 0x5A);

  const Folders folders;
  split_in(folders.other(), other_source, part, recovery, workers);
  const Files other_files = files_here();
  split_in(folders.set(), source, part, recovery, workers);
  const Files made = files_here();
  std::vector<std::string> names;
  for (const auto& [name, bytes] : made) names.push_back(name);

  for (std::size_t at = 4; at + 4 <= size && at < 4 + 4 * 6; at += 4) {
    const std::string& name = names[data[at + 1] % names.size()];
    const std::string& second = names[(data[at + 1] + 1 + data[at + 2]) % names.size()];
    const auto arg = static_cast<std::uint16_t>(data[at + 2] | (data[at + 3] << 8));
    if (std::getenv("SET_FUZZ_TELL") != nullptr) {
      std::fprintf(stderr, "damage %d to %s (second %s, arg %u)\n", data[at] % 6, name.c_str(),
                   second.c_str(), arg);
    }
    damage(data[at], name, second, arg, folders.other());
  }
  const Files damaged = files_here();
  int differing = 0;
  for (const auto& [name, bytes] : made) {
    const auto now = damaged.find(name);
    if (now == damaged.end() || now->second != bytes) ++differing;
  }
  const bool sums_intact =
      damaged.count("SRC.sum") != 0 && damaged.at("SRC.sum") == made.at("SRC.sum");
  bool header_intact = false;
  for (int r = 1; r <= recovery; ++r) {
    const std::string name = zolt::SetLayout("SRC").recovery(r);
    const auto now = damaged.find(name);
    header_intact = header_intact || (now != damaged.end() && now->second == made.at(name));
  }
  // The other split's files put in (a recovery part by its header), against
  // the set's own files still as the split wrote them: a set outvoted, or
  // tied, by another's files may be judged that set.
  int foreign = 0;
  int intact = 0;
  for (const auto& [name, bytes] : made) {
    const auto now = damaged.find(name);
    // A file the two splits wrote alike (the control file of a source of
    // the same name and size) tells neither.
    const bool alike = other_files.count(name) != 0 && other_files.at(name) == bytes;
    if (now == damaged.end() || alike) continue;
    if (now->second == bytes) {
      ++intact;
    } else if (other_files.count(name) != 0 && tells_other_set(other_files.at(name), now->second)) {
      ++foreign;
    }
  }
  const bool within = differing <= recovery && (sums_intact || header_intact) && foreign < intact;

  if (std::getenv("SET_FUZZ_TELL") != nullptr) {
    std::fprintf(stderr, "recovery %d, workers %d, source %zu, part %u, differing %d, within %d\n",
                 recovery, workers, source_size, part, differing, within ? 1 : 0);
  }
  const std::optional<std::string> first = merged();
  // Where no witness proves the set (no sum file of it, none of its
  // recovery parts: the check finds nothing to check against), it merges
  // as any set without proof.
  zolt::index_forget_all();
  const zolt::CheckOutcome before_repair = zolt::check_set("SRC", workers);
  const bool unproven = before_repair.refusal &&
                        before_repair.refusal->reason.find("Nothing To Check") != std::string::npos;
  if (first && std::getenv("SET_FUZZ_TELL") != nullptr) {
    std::fprintf(stderr, "merged: %s\n",
                 *first == source         ? "the source"
                 : *first == other_source ? "the other split's source"
                                          : "neither");
  }
  if (first && !unproven) {
    check(*first == source || (!within && *first == other_source),
          "a merge said done and gave other bytes");
  }
  if (within && damaged.count("SRC.cfg") != 0) {
    check(first.has_value(), "a set within its recovery parts did not merge");
  }

  // The files the check calls whole, before the repair.
  std::vector<std::string> judged_whole;
  for (const zolt::CheckedFile& file : before_repair.files) {
    if (before_repair.done() && file.verdict == zolt::PartVerdict::kWhole) {
      judged_whole.push_back(file.name);
    }
  }
  zolt::index_forget_all();
  const zolt::RepairOutcome repaired = zolt::repair_set("SRC", workers);
  if (std::getenv("SET_FUZZ_TELL") != nullptr) {
    std::fprintf(stderr, "repair %s\n", repaired.done() ? "done" : "not done");
    for (const std::string& l : repaired.lines) std::fprintf(stderr, "  %s\n", l.c_str());
    if (repaired.failure) std::fprintf(stderr, "  ! %s\n", repaired.failure->message.c_str());
    if (repaired.refusal) std::fprintf(stderr, "  ! %s\n", repaired.refusal->line().c_str());
  }
  const Files after = files_here();
  // Recovery parts coded again from the parts differ from the split's where
  // the split size is not known (a set of one part): the sum file's lines
  // of them follow.
  bool coded_anew = false;
  for (int r = 1; r <= recovery; ++r) {
    const std::string name = zolt::SetLayout("SRC").recovery(r);
    const auto now = after.find(name);
    coded_anew = coded_anew || (now != after.end() && now->second != made.at(name) &&
                                (damaged.count(name) == 0 || damaged.at(name) != now->second));
  }
  for (const std::string& name : judged_whole) {
    check(after.count(name) != 0 && damaged.count(name) != 0 && after.at(name) == damaged.at(name),
          "a repair changed a file the check called whole");
  }
  for (const auto& [name, bytes] : damaged) {
    if (!within || made.count(name) == 0 || made.at(name) != bytes) continue;
    if (coded_anew && name == "SRC.sum") continue;
    check(after.count(name) != 0 && after.at(name) == bytes, "a repair changed a whole file");
  }
  if (within && !repaired.done()) {
    // What stopped it, for the finding's log.
    std::fprintf(stderr, "the repair: %s\n",
                 repaired.failure   ? repaired.failure->message.c_str()
                 : repaired.refusal ? repaired.refusal->line().c_str()
                                    : "");
    fail("a set within its recovery parts did not repair");
  }
  if (repaired.done()) {
    check(check_whole(workers), "a repair ended 0 and the check finds the set not whole");
    // Without recovery parts a lost control file stays lost: such a set
    // merges in auto-stop mode only.
    if (fs::exists("SRC.cfg")) {
      const std::optional<std::string> again = merged();
      check(again.has_value() && (*again == source || (!within && *again == other_source)),
            "a repaired set did not merge to a source");
    }
  }
  return 0;
}
