#include "engine/recovery_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/fatal.h"
#include "engine/part_proof.h"
#include "engine/recovery_code.h"
#include "engine/recovery_encode.h"
#include "engine/recovery_stripes.h"
#include "engine/set_layout.h"
#include "platform/files/dos.h"
#include "platform/files/names.h"
#include "platform/files/removal.h"
#include "platform/files/stream_create.h"

namespace zolt {

namespace {

// The piece of a recovery part read at once when it is hashed.
constexpr std::size_t kHashPiece = std::size_t{1} << 20;

}  // namespace

std::optional<Digest> file_digest(const Stream& file) {
  std::optional<Sha256> hash = Sha256::make();
  if (!hash) return std::nullopt;
  std::vector<unsigned char> piece(kHashPiece);
  for (std::uint64_t at = 0;;) {
    const std::optional<std::size_t> got = file.read_at(piece.data(), piece.size(), at);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    if (!hash->update(piece.data(), *got)) return std::nullopt;
    at += *got;
  }
  return hash->finish();
}

namespace {

// Opens recovery part `index` of `base` and reads its header.
struct Opened {
  RecoveryEntry entry = RecoveryEntry::kAbsent;
  Stream stream;
  RecoveryHeader header;
};
Opened open_recovery(const char* name) {
  Opened opened;
  const int refusal = create_refusal(name);
  if (refusal == EISDIR || refusal == EEXIST) {
    opened.entry = RecoveryEntry::kNotAFile;
    return opened;
  }
  opened.stream = Stream::open(name, "rb");
  if (!opened.stream) {
    opened.entry = file_identity(name) ? RecoveryEntry::kDamaged : RecoveryEntry::kAbsent;
    return opened;
  }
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
  std::vector<bool> listed(kMostRecoveryParts + 1, false);
  const std::string first = set.recovery(1);
  const std::string stem = first.substr(0, first.size() - 2);  // "BASE.R"
  visit_listed(stem.c_str(), [&](const std::string& entry, ListedKind) {
    const std::optional<int> index = set.recovery_index(entry.substr(set.folder().size()));
    if (index) listed[static_cast<std::size_t>(*index)] = true;
  });
  return listed;
}

}  // namespace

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

RecoveryEntry inspect_recovery_entry(const char* name) { return open_recovery(name).entry; }

std::optional<Failure> check_recovery_places(const char* base, int count) {
  const SetLayout set(base);
  for (int index = 1; index <= count; ++index) {
    const std::string name = set.recovery(index);
    const RecoveryEntry entry = inspect_recovery_entry(name.c_str());
    if (entry == RecoveryEntry::kAbsent || entry == RecoveryEntry::kOurs) continue;
    const int refusal = create_refusal(name.c_str());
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
    if (opened.entry != RecoveryEntry::kOurs) continue;
    const std::optional<FileIdentity> identity = opened.stream.identity();
    opened.stream.close();
    if (identity) remove_own_file(name.c_str(), identity);
  }
}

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
    if (opened.entry == RecoveryEntry::kDamaged) found.damaged.emplace_back(name);
    if (opened.entry != RecoveryEntry::kOurs) continue;
    if (opened.header.index != index) {
      found.damaged.emplace_back(name);
      continue;
    }
    candidates.push_back({index, name, std::move(opened.stream), std::move(opened.header)});
  }
  // Without a sum file the set is the first part's whose table is intact.
  if (!set) {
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
      same.index = first.index;
      if (header_bytes(same) != header_bytes(first)) {
        found.damaged.push_back(part.name);
        continue;
      }
    }
    found.parts.push_back(std::move(part));
  }
  for (std::size_t i = 0; i < found.parts.size() && found.table < 0; ++i) {
    if (table_intact(found.parts[i].stream, layout_of(found.parts[i].header))) {
      found.table = static_cast<int>(i);
    }
  }
  return found;
}

FoundRecovery find_set_recovery(const char* base, const SumFileRead& sums) {
  std::optional<Digest> identity;
  if (sums.state == SumState::kRead) identity = set_identity(base, sums.set.parts);
  return find_recovery_parts(base, identity);
}

void place_recovery_rows(FoundRecovery& found, const RecoveryHeader& header,
                         std::vector<const Stream*>& rows) {
  for (FoundRecovery::Part& part : found.parts) {
    if (part.index > header.recovery_parts) continue;
    rows[static_cast<std::size_t>(header.data_parts + part.index - 1)] = &part.stream;
  }
}

std::string rebuilt_line(const std::string& name) {
  return name + " Rebuilt From The Recovery Parts...";
}

std::string rebuilt_summary_line(const std::string& first, int more) {
  if (more == 0) return rebuilt_line(first);
  return first + " And " + std::to_string(more) + " More Rebuilt From The Recovery Parts...";
}

std::string more_needed_text(int more) {
  return std::to_string(more) + " More Recovery Part" + (more == 1 ? "" : "s") +
         " Would Be Needed...";
}

RecoveryParts write_recovery_set(const RecoveryPlan& plan) {
  RecoveryParts out;
  RecoveryHeader header;
  header.part_size = plan.part_size;
  header.source_size = plan.source_size;
  header.data_parts = static_cast<int>(plan.part_sums.size());
  header.recovery_parts = plan.count;
  header.index = 1;
  header.block_size = recovery_block_size(header.data_parts, plan.count);
  header.part_sums = plan.part_sums;
  header.control = plan.control;
  const std::optional<Digest> identity = set_identity(plan.base, plan.part_sums);
  if (!identity) {
    out.failure = message_failure(FailureCause::kCreate, "", "Out Of Memory");
    return out;
  }
  header.identity = *identity;

  const SetLayout set(plan.base);
  std::vector<Stream> data(plan.part_sums.size());
  std::vector<const Stream*> data_at;
  for (std::size_t p = 0; p < data.size(); ++p) {
    const std::string name = set.part(static_cast<int>(p));
    data[p] = Stream::open(name.c_str(), "rb");
    if (!data[p]) {
      out.failure = not_found_failure(name);
      return out;
    }
    data_at.push_back(&data[p]);
  }
  std::vector<std::string> names;
  std::vector<Stream> recovery;
  std::vector<Stream*> recovery_at;
  for (int r = 1; r <= plan.count; ++r) {
    names.push_back(set.recovery(r));
    recovery.push_back(Stream::create_fresh(names.back().c_str()));
    if (!recovery.back()) {
      out.failure = creation_failure(names.back(), recovery.back().error());
      return out;
    }
    recovery.back().set_faults(plan.faults, static_cast<int>(plan.part_sums.size()) + r - 1);
  }
  recovery_at.reserve(recovery.size());
  for (Stream& s : recovery) recovery_at.push_back(&s);
  const RecoveryWritten written = write_recovery_parts({header, data_at, recovery_at, plan.workers});
  if (written.end == RecoveryWriteEnd::kReadFailed) {
    out.failure = bad_part_failure(set.part(written.part), written.error);
    return out;
  }
  if (written.end == RecoveryWriteEnd::kWriteFailed) {
    out.failure = creation_failure(names[static_cast<std::size_t>(written.part)], written.error);
    return out;
  }
  for (std::size_t r = 0; r < recovery.size(); ++r) {
    if (!recovery[r].close()) {
      out.failure = creation_failure(names[r], recovery[r].error());
      return out;
    }
  }
  // Each part hashed on a thread of its own, read back from the cache.
  const std::vector<std::optional<Digest>> sums =
      digests_of(names, std::min(plan.workers, plan.count));
  for (std::size_t r = 0; r < names.size(); ++r) {
    if (!sums[r]) {
      out.failure = creation_failure(names[r], 0);
      return out;
    }
    out.lines.push_back(SumLine{names[r], *sums[r]});
  }
  return out;
}

}  // namespace zolt
