/*
 * Manages recovery parts as files: it classifies what stands under their names, finds those of a
 * set, and writes or recodes them. Checks go through open_recovery, which reads a header and sorts
 * the file into a RecoveryEntry; removal and searching act on what it tells. Parts belong together
 * by the identity that set_identity hashes from the data parts' sums. For a new set the places are
 * checked first, old parts removed next, and write_recovery_set then creates, codes, closes and
 * hashes the files. recode_recovery_parts instead rebuilds the header from the sums, the control
 * file and the part sizes, and commits one part a pass.
 */
#include "engine/recovery_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/control_file.h"
#include "engine/failures.h"
#include "engine/part_proof.h"
#include "engine/recovery_code.h"
#include "engine/recovery_pass.h"
#include "engine/set_layout.h"
#include "platform/files/commit_file.h"
#include "platform/files/commit_signals.h"
#include "platform/files/dos.h"
#include "platform/files/names.h"
#include "platform/files/removal.h"
#include "platform/files/stream_create.h"

namespace zolt {

namespace {

// Where the bytes of a recovery part not wanted in a pass go.
constexpr const char* kNowhere = "/dev/null";

}  // namespace

namespace {

// Opens recovery part `index` of `base` and reads its header.
struct Opened {
  RecoveryEntry entry = RecoveryEntry::kAbsent;
  Stream stream;
  RecoveryHeader header;
  bool ran_out = false;  // descriptors or memory ran out: nothing is known of it
};
// Sorts a name by ever closer looks: the name itself, the open, the open file's type, then its
// header. The header is filled in only for kOurs. When ran_out is set, entry still has its
// starting value kAbsent, so a caller that must tell a free name from an unknown one has to test
// ran_out first.
Opened open_recovery(const char* name) {
  Opened opened;
  const int refusal = create_refusal(name);
  // Answered before the open, so these names are never opened; other refusals go on, since a file
  // that cannot be written may still be readable.
  if (refusal == EISDIR || refusal == EEXIST) {
    opened.entry = RecoveryEntry::kNotAFile;
    return opened;
  }
  opened.stream = Stream::open(name, "rb");
  if (!opened.stream && descriptors_or_memory_ran_out(opened.stream.error())) {
    opened.ran_out = true;
    return opened;
  }
  if (!opened.stream) {
    // The open failed for a reason other than running out. If something still stands under the
    // name it counts as damaged, so the name is not taken for free.
    opened.entry = file_identity(name) ? RecoveryEntry::kDamaged : RecoveryEntry::kAbsent;
    return opened;
  }
  // Asked of the open stream, so it holds for the very file whose header is read next, even if the
  // name changed hands after the first look.
  if (!opened.stream.is_regular()) {
    opened.entry = RecoveryEntry::kNotAFile;
    return opened;
  }
  ParsedHeader parsed = read_recovery_header(opened.stream);
  switch (parsed.read) {
    case HeaderRead::kOk:
      opened.entry = RecoveryEntry::kOurs;
      opened.header = std::move(parsed.header);
      break;
    case HeaderRead::kForeign:
      opened.entry = RecoveryEntry::kForeign;
      break;
    case HeaderRead::kDamaged:
      opened.entry = RecoveryEntry::kDamaged;
      break;
  }
  return opened;
}

// The recovery parts of `set` some entry of its folder is named as
// (ignoring case), by index: one look at the folder's names instead of one
// look-up for each of the kMostRecoveryParts names, which a set mostly does
// not have.
std::vector<bool> recovery_names_listed(const SetLayout& set) {
  // One slot more than there are parts, so that an index from 1 is used as it is; slot 0 stays
  // false.
  std::vector<bool> listed(kMostRecoveryParts + 1, false);
  const std::string first = set.recovery(1);
  const std::string stem = first.substr(0, first.size() - 2);  // "BASE.R"
  visit_listed(stem.c_str(), [&](const std::string& entry, ListedKind) {
    // The entry comes with the folder in front, which is cut off before the number is read: with
    // the folder "out/", "out/BASE.R07" becomes "BASE.R07" and gives 7.
    const std::optional<int> index = set.recovery_index(entry.substr(set.folder().size()));
    if (index) listed[static_cast<std::size_t>(*index)] = true;
  });
  return listed;
}

}  // namespace

// The order of part_sums counts: the same sums in another order give another text and so another
// identity. Gives nullopt when the hash cannot be made or fed.
std::optional<Digest> set_identity(const char* base, const std::vector<Digest>& part_sums) {
  const SetLayout set(base);
  std::vector<SumLine> lines;
  lines.reserve(part_sums.size());
  for (std::size_t p = 0; p < part_sums.size(); ++p) {
    lines.push_back(SumLine{set.bare_part(static_cast<int>(p)), part_sums[p]});
  }
  const std::string text = sum_file_text(lines);
  std::optional<Sha256> hash = Sha256::make();
  if (!hash || !hash->update(text.data(), text.size())) return std::nullopt;
  return hash->finish();
}

RecoveryEntry inspect_recovery_entry(const char* name) {
  return open_recovery(name).entry;
}

RecoveryEntryRead read_recovery_entry(const char* base, int index) {
  const std::string name = SetLayout(base).recovery(index);
  Opened opened = open_recovery(name.c_str());
  return RecoveryEntryRead{index, name, opened.entry, std::move(opened.stream),
                           std::move(opened.header), opened.ran_out};
}

std::optional<Failure> check_recovery_places(const char* base, int count) {
  const SetLayout set(base);
  for (int index = 1; index <= count; ++index) {
    const std::string name = set.recovery(index);
    const Opened opened = open_recovery(name.c_str());
    // Tested before the entry, which would otherwise read as kAbsent and let the split go on over
    // a name nobody has looked at.
    if (opened.ran_out) return memory_failure();
    const RecoveryEntry entry = opened.entry;
    if (entry == RecoveryEntry::kAbsent || entry == RecoveryEntry::kOurs) continue;
    const int refusal = create_refusal(name.c_str());
    // A foreign or damaged regular file may give no refusal of its own (0), so EEXIST stands in as
    // the reason.
    return creation_failure(name, refusal != 0 ? refusal : EEXIST);
  }
  return std::nullopt;
}

void remove_old_recovery_parts(const char* base) {
  const SetLayout set(base);
  const std::vector<bool> listed = recovery_names_listed(set);
  for (int index = 1; index <= kMostRecoveryParts; ++index) {
    if (!listed[static_cast<std::size_t>(index)]) continue;
    const std::string name = set.recovery(index);
    Opened opened = open_recovery(name.c_str());
    // Goes by the header alone: a part of ours is removed whatever set identity or index it
    // carries. A file that could not be looked at is not kOurs here and stays.
    if (opened.entry != RecoveryEntry::kOurs) continue;
    // Taken from the open stream before it closes, so the removal is tied to the file whose header
    // was read and not just to its name. Without an identity nothing is removed.
    const std::optional<FileIdentity> identity = opened.stream.identity();
    opened.stream.close();
    if (identity) remove_own_file(name.c_str(), identity);
  }
}

// Works in four steps: gather the parts with a good header, settle the set's identity, keep the
// parts that match it and agree with each other, then pick a table. Candidates are gathered by
// rising index, so found.parts is in that order too.
FoundRecovery find_recovery_parts(const char* base, const std::optional<Digest>& identity) {
  FoundRecovery found;
  std::optional<Digest> set = identity;
  std::vector<FoundRecovery::Part> candidates;
  const SetLayout layout(base);
  const std::vector<bool> listed = recovery_names_listed(layout);
  for (int index = 1; index <= kMostRecoveryParts; ++index) {
    if (!listed[static_cast<std::size_t>(index)]) continue;
    const std::string name = layout.recovery(index);
    Opened opened = open_recovery(name.c_str());
    found.no_memory = found.no_memory || opened.ran_out;
    if (opened.entry == RecoveryEntry::kDamaged) found.damaged.emplace_back(name);
    if (opened.entry != RecoveryEntry::kOurs) continue;
    // A renamed part: were a header of index 2 under the name of part 3 accepted, its bytes would
    // be used as row 3's and spoil a rebuild.
    if (opened.header.index != index) {
      found.damaged.emplace_back(name);
      continue;
    }
    candidates.push_back({index, name, std::move(opened.stream), std::move(opened.header)});
  }
  // Without a sum file the set is the first part's whose table is intact.
  if (!set) {
    // The lowest index with an intact table decides. If no table is intact, set stays empty and
    // the loop below counts every candidate as a stranger.
    for (const FoundRecovery::Part& part : candidates) {
      if (table_intact(part.stream, layout_of(part.header))) {
        set = part.header.identity;
        break;
      }
    }
  }
  for (FoundRecovery::Part& part : candidates) {
    if (!set || part.header.identity != *set) {
      found.strangers.push_back(part.name);
      continue;
    }
    // Every part of a set tells the same numbers.
    if (!found.parts.empty()) {
      const RecoveryHeader& first = found.parts.front().header;
      RecoveryHeader same = part.header;
      // The index is the one field that may differ, so it is made equal before the headers are
      // compared as bytes. The first part accepted is the measure for the rest.
      same.index = first.index;
      if (header_bytes(same) != header_bytes(first)) {
        found.damaged.push_back(part.name);
        continue;
      }
    }
    found.parts.push_back(std::move(part));
  }
  // Stops at the first intact table; when there is none, table stays -1 though parts may be
  // filled.
  for (std::size_t i = 0; i < found.parts.size() && found.table < 0; ++i) {
    if (table_intact(found.parts[i].stream, layout_of(found.parts[i].header))) {
      found.table = static_cast<int>(i);
    }
  }
  return found;
}

FoundRecovery find_set_recovery(const char* base, const SumFileRead& sums) {
  std::optional<Digest> identity;
  // Identity stays empty when the sum file was not read and also when no hash could be had; both
  // fall back on the first intact table.
  if (sums.state == SumState::kRead) identity = set_identity(base, sums.set.parts);
  return find_recovery_parts(base, identity);
}

// The rows point into found.parts, so found must outlive them and its list must not change
// meanwhile. With 5 data parts, recovery part 2 goes to row 5 + 2 - 1 = 6. Rows without a found
// part are left as they were.
void place_recovery_rows(FoundRecovery& found, const RecoveryHeader& header,
                         std::vector<const Stream*>& rows) {
  for (FoundRecovery::Part& part : found.parts) {
    // Without this a part numbered above the set's count would be stored past the end of rows.
    if (part.index > header.recovery_parts) continue;
    rows[static_cast<std::size_t>(header.data_parts + part.index - 1)] = &part.stream;
  }
}

std::string rebuilt_line(const std::string& name) {
  return name + " Rebuilt From The Recovery Parts...";
}

// Here `more` leaves out the first part: three rebuilt parts are told as the first's name and 2
// more.
std::string rebuilt_summary_line(const std::string& first, int more) {
  if (more == 0) return rebuilt_line(first);
  return first + " And " + std::to_string(more) + " More Rebuilt From The Recovery Parts...";
}

std::string more_needed_text(int more) {
  return std::to_string(more) + " More Recovery Part" + (more == 1 ? "" : "s") +
         " Would Be Needed...";
}

namespace {

// The header of recovery part 1 of a set; nullopt when no hash can be had
// for its identity.
std::optional<RecoveryHeader> set_header(const char* base, std::uint64_t part_size,
                                         std::uint64_t source_size,
                                         const std::vector<Digest>& part_sums, int count,
                                         const ControlBytes& control) {
  const std::optional<Digest> identity = set_identity(base, part_sums);
  if (!identity) return std::nullopt;
  RecoveryHeader header;
  header.part_size = part_size;
  header.source_size = source_size;
  header.data_parts = static_cast<int>(part_sums.size());
  header.recovery_parts = count;
  header.index = 1;
  // Follows from the two part counts alone, so recoding a set with the same counts arrives at the
  // same block size.
  header.block_size = recovery_block_size(header.data_parts, count);
  header.part_sums = part_sums;
  header.identity = *identity;
  header.control = control;
  return header;
}

}  // namespace

RecoveryParts write_recovery_set(const RecoveryPlan& plan) {
  RecoveryParts out;
  const auto fail = [&out](Failure failure) {
    out.failure = std::move(failure);
    return out;
  };
  const std::optional<RecoveryHeader> made = set_header(plan.base, plan.part_size, plan.source_size,
                                                        plan.part_sums, plan.count, plan.control);
  if (!made) return fail(memory_failure());
  const RecoveryHeader& header = *made;

  const SetLayout set(plan.base);
  // Sized in full before the loop, so the pointers kept in data_at stay valid.
  std::vector<Stream> data(plan.part_sums.size());
  std::vector<const Stream*> data_at;
  for (std::size_t p = 0; p < data.size(); ++p) {
    const std::string name = set.part(static_cast<int>(p));
    data[p] = Stream::open(name.c_str(), "rb");
    if (!data[p]) {
      return fail(descriptors_or_memory_ran_out(data[p].error()) ? memory_failure()
                                                                 : not_found_failure(name));
    }
    data_at.push_back(&data[p]);
  }
  std::vector<std::string> names;
  std::vector<Stream> recovery;
  std::vector<Stream*> recovery_at;
  for (int r = 1; r <= plan.count; ++r) {
    names.push_back(set.recovery(r));
    // Made and given its fixed header with the ending signals held, so that
    // a split stopped at any point leaves under a recovery part's name only
    // a file a later split knows for its own (its table then fails).
    RecoveryHeader own = header;
    own.index = r;
    const std::vector<std::uint8_t> head = header_bytes(own);
    {
      // The hold covers just the creation and the header write and ends with this block, so the
      // long coding pass can be interrupted.
      const RemovingSignalsHeld held;
      recovery.push_back(Stream::create_fresh(names.back().c_str()));
      if (recovery.back() && recovery.back().write_at(head.data(), head.size(), 0) != head.size()) {
        return fail(creation_or_memory_failure(names.back(), recovery.back().error()));
      }
    }
    if (!recovery.back()) {
      return fail(creation_or_memory_failure(names.back(), recovery.back().error()));
    }
    // Numbered on from the data parts: with 5 of them (0 to 4), recovery part 1 is 5.
    recovery.back().set_faults(plan.faults, static_cast<int>(plan.part_sums.size()) + r - 1);
  }
  recovery_at.reserve(recovery.size());
  // Pointers are taken only now, because each push_back above could move the streams to new
  // storage.
  for (Stream& s : recovery) recovery_at.push_back(&s);
  const RecoveryWritten written =
      write_recovery_parts({header, data_at, recovery_at, plan.workers});
  if (written.failure) {
    const Failure& stop = *written.failure;
    if (stop.cause == FailureCause::kBadPart) {
      return fail(bad_part_failure(set.part(written.value), stop.error));
    }
    if (stop.cause == FailureCause::kCreate) {
      return fail(creation_failure(names[static_cast<std::size_t>(written.value)], stop.error));
    }
    return fail(stop);
  }
  for (std::size_t r = 0; r < recovery.size(); ++r) {
    // A write error can first show at close, so close is checked too, and before the files are
    // read back by name for hashing.
    if (!recovery[r].close()) return fail(creation_failure(names[r], recovery[r].error()));
  }
  // Each part hashed on a thread of its own, read back from the cache.
  const FileDigests hashed = digests_of(names, plan.workers);
  if (hashed.no_memory) return fail(memory_failure());
  const std::vector<std::optional<Digest>>& sums = hashed.digests;
  for (std::size_t r = 0; r < names.size(); ++r) {
    if (!sums[r]) return fail(creation_failure(names[r], 0));
    out.value.push_back(SumLine{names[r], *sums[r]});
  }
  return out;
}

namespace {

// The header of the set as its split would have written it, from the sum
// file's sums, the control file's bytes and the data parts' sizes; nullopt
// when they do not make a set a split writes.
std::optional<RecoveryHeader> header_again(const char* base, const SumSet& sums,
                                           const Stream& control, bool& ran_out) {
  // One byte larger than the control file, so that a longer file reads as 22 bytes and is refused
  // just as a shorter one is.
  std::uint8_t bytes[kControlFileSize + 1] = {};
  if (!control || control.read_at(bytes, sizeof bytes, 0) != kControlFileSize) {
    return std::nullopt;
  }
  const auto k = static_cast<int>(sums.parts.size());
  // The byte after the name field is the last part's number: a set of 5 data parts must have 4
  // here.
  if (bytes[kNameFieldSize] != k - 1) return std::nullopt;
  int n = 0;
  // The highest number and not the count of lines: with only parts 1 and 3 listed, n is 3 and part
  // 2 is coded as well.
  for (const SumSet::Recovery& listed : sums.recovery) n = std::max(n, listed.number);
  const SetLayout set(base);
  std::uint64_t source_size = 0;
  std::uint64_t first = 0;
  for (int p = 0; p < k; ++p) {
    const Stream part = Stream::open(set.part(p).c_str(), "rb");
    // Handed back through the reference, so the caller can tell running out from a set that does
    // not fit, as both give nullopt.
    ran_out = ran_out || (!part && descriptors_or_memory_ran_out(part.error()));
    const std::optional<std::uint64_t> size = part.size();
    if (!size) return std::nullopt;
    if (p == 0) first = *size;
    source_size += *size;
  }
  const std::uint64_t part_size = std::max<std::uint64_t>(first, kMinSplitSize);
  // The 32-bit limit is tested before the cast to that width. The split is then planned again from
  // the total: parts of S, S and S / 2 bytes add up to 2.5 S, which must again give 3 parts.
  if (k + n > kMostSetParts || part_size > std::numeric_limits<std::uint32_t>::max() ||
      plan_split(source_size, static_cast<std::uint32_t>(part_size)).parts != k) {
    return std::nullopt;
  }
  ControlBytes control_bytes{};
  std::copy_n(bytes, kControlFileSize, control_bytes.begin());
  return set_header(base, part_size, source_size, sums.parts, n, control_bytes);
}

}  // namespace

RecodeOutcome recode_recovery_parts(const char* base, const SumSet& sums, const Stream& control,
                                    int workers, FileFaults* faults, OperationReport* report,
                                    std::uint64_t told) {
  RecodeOutcome outcome;
  Recoded& recoded = outcome.value;
  bool ran_out = false;
  const std::optional<RecoveryHeader> header = header_again(base, sums, control, ran_out);
  // Descriptors or memory that ran out end it as the stop, wherever they did.
  const auto stop_if_ran_out = [&outcome](bool ran) {
    if (ran) outcome.failure = memory_failure();
    return ran;
  };
  const auto lacks = [](const Stream& s) { return !s && descriptors_or_memory_ran_out(s.error()); };
  // A set that does not fit is no failure: coded stays false and failure empty, unless running out
  // was the cause.
  if (!header) {
    stop_if_ran_out(ran_out);
    return outcome;
  }
  recoded.header = *header;
  const int k = header->data_parts;
  const int n = header->recovery_parts;
  const SetLayout set(base);
  std::vector<Stream> data(static_cast<std::size_t>(k));
  std::vector<const Stream*> data_at;
  for (int p = 0; p < k; ++p) {
    data[static_cast<std::size_t>(p)] = Stream::open(set.part(p).c_str(), "rb");
    if (stop_if_ran_out(lacks(data[static_cast<std::size_t>(p)]))) return outcome;
    data_at.push_back(&data[static_cast<std::size_t>(p)]);
  }
  // One part is written a pass; the others' bytes go nowhere.
  for (int r = 1; r <= n; ++r) {
    const std::string name = set.recovery(r);
    recoded.coded = true;
    // Set ahead as the answer for every early return of this pass; running out replaces it with
    // the memory stop, and the end of the pass clears it.
    outcome.failure = creation_failure(name);
    CommitFile out(faults);
    if (out.place(name.c_str(), "") != CommitPlace::kReady || !out.create()) {
      stop_if_ran_out(descriptors_or_memory_ran_out(out.error()));
      return outcome;
    }
    // The coder wants a stream for each of the n parts. The slot of part r stays closed, as its
    // place in recovery_at goes to the file being made.
    std::vector<Stream> nowhere(static_cast<std::size_t>(n));
    std::vector<Stream*> recovery_at;
    for (int other = 1; other <= n; ++other) {
      Stream& into = nowhere[static_cast<std::size_t>(other - 1)];
      if (other != r) into = Stream::open(kNowhere, "wb");
      if (other != r && stop_if_ran_out(lacks(into))) return outcome;
      recovery_at.push_back(other == r ? &out.stream() : &into);
    }
    RecoveryWrite job{*header, data_at, recovery_at, workers};
    std::optional<PassProgress> progress;
    if (report != nullptr) {
      report->part_begun(k + r - 1, k + n - 1, std::string());
      std::vector<std::uint64_t> lengths;
      lengths.reserve(static_cast<std::size_t>(k));
      for (int p = 0; p < k; ++p) lengths.push_back(data_part_length(*header, p));
      const auto passes = static_cast<std::uint64_t>(n);
      // Every pass reads all the data parts again, so the total grows by the source size a pass.
      // With told 50, a source of 100 and n = 3, pass 2 starts at 150 and the end is 350.
      progress.emplace(*report, k, k + n - 1, header->part_size, std::move(lengths), nullptr,
                       told + static_cast<std::uint64_t>(r - 1) * header->source_size,
                       told + passes * header->source_size);
      progress->start();
      job.progress = &*progress;
    }
    const RecoveryWritten written = write_recovery_parts(job);
    stop_if_ran_out(written.failure && written.failure->cause == FailureCause::kMemory);
    // The commit is tried only after a whole write; if either fails, the file is abandoned and the
    // parts committed in earlier passes stay.
    if (!written.ok() || !out.commit()) {
      out.abandon();
      return outcome;
    }
    const FileDigests coded = digests_of({name}, 1);
    // With no digest the part is already committed but is not listed in written, and the failure
    // set ahead names it.
    if (stop_if_ran_out(coded.no_memory) || !coded.digests.front()) return outcome;
    recoded.written.emplace_back(k + r - 1, *coded.digests.front());
    recoded.lines.push_back(rebuilt_line(name));
    outcome.failure.reset();
  }
  recoded.coded = true;
  return outcome;
}

}  // namespace zolt
