#include "engine/set_judgement.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>

#include "engine/part_proof.h"
#include "engine/recovery_code.h"
#include "engine/recovery_format.h"
#include "engine/set_layout.h"

namespace zolt {

namespace {

constexpr const char* kDamagedWitness = " Is Damaged: The Recovery Parts Tell The Set...";
constexpr const char* kForeignWitness = " Is Not Of This Set: The Recovery Parts Tell The Set...";
// The sum file is one witness, as one header is.
constexpr int kSumFileWeight = 1;
constexpr const char* kStranger = " Belongs To Another Set: Not Used...";
constexpr const char* kTie = " Tell Two Sets That Nothing Decides Between: Refused...";
constexpr const char* kSplitParts = " Disagree On The Parts, Each Agreed By Some: Refused...";
constexpr const char* kUndecided =
    " Agrees With No Part, And Nothing Else Tells The Set: Refused...";
constexpr const char* kNoPartDecides = " Disagree, And No Part Agrees With Either: Refused...";
constexpr const char* kOtherCount = " Disagree On The Count Of Parts: Refused...";

// One group of headers: every field but the index the same.
struct Group {
  RecoveryHeader header;
  std::vector<std::size_t> members;  // into the entries, in index order
  int agree = 0;          // data parts whose SHA-256 is the group's
  int stands = 0;         // data parts of its count hashed
  bool contradicted = false;
  bool of_base = true;    // its identity is the one this base's part names give
  int weight = 0;         // the witnesses that tell it (see witnessed)
  bool control_agrees = false;
  int sum_lines = 0;      // sum file lines that give the group's sums
  // No data part agrees with it, though some stand, no sum file line gives
  // its sums and no block of those parts has its table's CRC: another set's
  // (`stranger`), or one nothing decides for or against (`undecided`).
  bool stranger = false;
  bool undecided = false;
  bool eligible() const { return of_base && !contradicted && !stranger; }
};

std::vector<std::uint8_t> group_key(const RecoveryHeader& header) {
  RecoveryHeader same = header;
  same.index = 1;
  return header_bytes(same);
}

bool same_control(const ControlWitness& control, const ControlBytes& bytes) {
  return control.whole() && std::equal(bytes.begin(), bytes.end(), control.bytes.begin());
}

class Judge {
 public:
  Judge(const char* base, const ControlWitness& control, const SumFileRead& sums, int workers)
      : base_(base), layout_(base), control_(control), sums_(sums), workers_(workers) {}

  SetJudgement run() {
    read_entries();
    if (judgement_.no_memory) return std::move(judgement_);
    if (needs_hashes() && !hash_parts()) return std::move(judgement_);
    for (Group& g : groups_) weigh(g);
    for (Group& g : groups_) score(g);
    const Group* best = nullptr;
    const Group* tied = nullptr;
    for (const Group& g : groups_) {
      if (!g.eligible()) continue;
      if (best == nullptr || ranks_above(g, *best)) {
        best = &g;
        tied = nullptr;
      } else if (!ranks_above(*best, g)) {
        tied = &g;
      }
    }
    // No group, or the sum file agreed by more parts than the best: the sum
    // file and the control file make the set.
    if (best == nullptr || sum_file_agreed_more(*best)) {
      take_sum_file();
    } else if (tied != nullptr) {
      refuse(first_name(*best) + " And " + first_name(*tied), kTie);
    } else if (best->undecided) {
      refuse(first_name(*best), kUndecided);
    } else if (sum_file_disputes(*best)) {
      refuse(sums_.name + " And " + first_name(*best), kNoPartDecides);
    } else {
      take_group(*best);
    }
    return std::move(judgement_);
  }

 private:
  void read_entries() {
    std::map<std::vector<std::uint8_t>, std::size_t> keys;
    for (int index = 1; index <= kMostRecoveryParts; ++index) {
      RecoveryEntryRead entry = read_recovery_entry(base_, index);
      judgement_.no_memory = judgement_.no_memory || entry.ran_out;
      if (entry.entry == RecoveryEntry::kDamaged) judgement_.recovery.damaged.push_back(entry.name);
      if (entry.entry != RecoveryEntry::kOurs) continue;
      if (entry.header.index != index) {
        judgement_.recovery.damaged.push_back(entry.name);
        continue;
      }
      const std::vector<std::uint8_t> key = group_key(entry.header);
      auto [at, added] = keys.emplace(key, groups_.size());
      if (added) groups_.push_back(Group{entry.header, {}});
      groups_[at->second].members.push_back(entries_.size());
      entries_.push_back(std::move(entry));
    }
  }

  // The data parts are hashed unless the sum file stands and every group
  // gives its sums: then nothing they could tell would choose otherwise,
  // and the operation proves each part against those sums itself.
  bool needs_hashes() const {
    if (groups_.empty()) return false;
    if (sums_.state != SumState::kRead) return true;
    return std::any_of(groups_.begin(), groups_.end(),
                       [this](const Group& g) { return g.header.part_sums != sums_.set.parts; });
  }

  // The data parts that any witness names hashed, each that stands; false
  // (the memory stop) when descriptors, a buffer or a hash ran out.
  bool hash_parts() {
    std::vector<std::string> names;
    const int parts = most_parts();
    names.reserve(static_cast<std::size_t>(parts));
    for (int p = 0; p < parts; ++p) names.push_back(layout_.part(p));
    const std::vector<BlockRow> rows = block_rows(parts);
    FileDigests digests = digests_of(names, workers_, nullptr, 0, rows.empty() ? nullptr : &rows);
    judgement_.no_memory = judgement_.no_memory || digests.no_memory;
    judgement_.hashes = std::move(digests.digests);
    if (!rows.empty()) judgement_.block_crcs = std::move(digests.block_crcs);
    return !judgement_.no_memory;
  }

  // The rows of the first `parts` data parts as the first group of this
  // base's names lays out its table (none without such a group).
  std::vector<BlockRow> block_rows(int parts) {
    const auto of_base = std::find_if(groups_.begin(), groups_.end(), [this](const Group& g) {
      return set_identity(base_, g.header.part_sums) == g.header.identity;
    });
    if (of_base == groups_.end()) return {};
    const RecoveryHeader& header = of_base->header;
    const RecoveryLayout layout = layout_of(header);
    judgement_.crcs_for = header;
    std::vector<BlockRow> rows(static_cast<std::size_t>(parts));
    for (int p = 0; p < std::min(parts, header.data_parts); ++p) {
      rows[static_cast<std::size_t>(p)] =
          BlockRow{0, layout.part_size, data_part_length(header, p), layout.block_size};
    }
    return rows;
  }

  int most_parts() const {
    std::size_t most = sums_.state == SumState::kRead ? sums_.set.parts.size() : 0;
    for (const Group& g : groups_) most = std::max(most, g.header.part_sums.size());
    return static_cast<int>(most);
  }

  const std::optional<Digest>& hash(std::size_t p) const {
    static const std::optional<Digest> none;
    return p < judgement_.hashes.size() ? judgement_.hashes[p] : none;
  }

  // Part `p` is whole by some witness: its SHA-256 is the one a group or
  // the sum file gives it.
  // By witnesses of at least `weight`: a group of headers counts its
  // headers, and the sum file when every line of it gives the group's sums;
  // the sum file alone counts one.
  bool witnessed(std::size_t p, const Digest& digest, int weight) const {
    for (const Group& g : groups_) {
      if (g.weight >= weight && p < g.header.part_sums.size() && g.header.part_sums[p] == digest) {
        return true;
      }
    }
    const std::vector<Digest>& listed = sums_.set.parts;
    return kSumFileWeight >= weight && sums_.state == SumState::kRead && p < listed.size() &&
           listed[p] == digest;
  }

  // Agreed by the parts whose sums it gives, contradicted by a part whole
  // by another witness of at least its own weight (a part of another set
  // under one of its names, put there with one header of that set, is a
  // lost part of a set two headers tell).
  void tally(const std::vector<Digest>& sums, int weight, int& agree, int& stands,
             bool& contradicted) const {
    for (std::size_t p = 0; p < sums.size(); ++p) {
      const std::optional<Digest>& h = hash(p);
      if (!h) continue;
      ++stands;
      if (*h == sums[p]) {
        ++agree;
      } else if (witnessed(p, *h, weight)) {
        contradicted = true;
      }
    }
  }

  // What a group is given before any is scored against the others.
  void weigh(Group& g) const {
    // A header of another base's names (a recovery part renamed) is foreign.
    g.of_base = set_identity(base_, g.header.part_sums) == g.header.identity;
    g.control_agrees = same_control(control_, g.header.control);
    if (sums_.state == SumState::kRead) {
      const std::vector<Digest>& listed = sums_.set.parts;
      for (std::size_t p = 0; p < std::min(listed.size(), g.header.part_sums.size()); ++p) {
        if (listed[p] == g.header.part_sums[p]) ++g.sum_lines;
      }
    }
    const bool sums_agree = sums_.state == SumState::kRead && sums_.set.parts == g.header.part_sums;
    g.weight = static_cast<int>(g.members.size()) + (sums_agree ? kSumFileWeight : 0);
  }

  void score(Group& g) const {
    tally(g.header.part_sums, g.weight, g.agree, g.stands, g.contradicted);
    // Agreed by nothing: another set's where more parts stand against it
    // than headers tell it; a set whose every part changed where two
    // headers or more can give every part back; else nothing decides.
    if (g.agree == 0 && g.stands > 0 && g.sum_lines == 0 && !any_block_agrees(g)) {
      g.stranger = g.stands > g.weight;
      g.undecided = !g.stranger && !gives_back_every_part(g);
    }
  }

  // Two headers or more that agree, whose recovery parts can give back
  // every data part: a set whose every part changed, not another set's.
  bool gives_back_every_part(const Group& g) const {
    return g.members.size() >= 2 && usable_members(g) >= g.header.data_parts;
  }

  int usable_members(const Group& g) const {
    const RecoveryLayout layout = layout_of(g.header);
    int usable = 0;
    for (const std::size_t m : g.members) usable += table_intact(entries_[m].stream, layout) ? 1 : 0;
    return usable;
  }

  // Some data part that stands has, in its first block, the CRC the group's
  // table gives that block: a set of these parts whose every part changed,
  // not another set's parts.
  bool any_block_agrees(const Group& g) const {
    const RecoveryLayout layout = layout_of(g.header);
    for (const std::size_t m : g.members) {
      const Stream& table = entries_[m].stream;
      if (!table_intact(table, layout)) continue;
      const std::optional<std::vector<std::uint32_t>> row = read_table_rows(table, layout, 0, 1);
      if (!row) continue;
      std::vector<unsigned char> block(static_cast<std::size_t>(layout.block_length(0)));
      for (int p = 0; p < g.header.data_parts; ++p) {
        const Stream part = Stream::open(layout_.part(p).c_str(), "rb");
        if (!part || !part.is_regular()) continue;
        if (read_padded(part, data_part_length(g.header, p), 0, block.size(), block.data()) &&
            crc32c(block.data(), block.size()) == (*row)[static_cast<std::size_t>(p)]) {
          return true;
        }
      }
      return false;
    }
    return false;
  }

  // The sum file is agreed by more of the data parts than the group: the
  // parts choose it, and the group is another set's.
  bool sum_file_agreed_more(const Group& g) const {
    if (sums_.state != SumState::kRead || judgement_.hashes.empty()) return false;
    int agree = 0;
    int stands = 0;
    bool contradicted = false;
    tally(sums_.set.parts, kSumFileWeight, agree, stands, contradicted);
    const int sum_support = agree + kSumFileWeight;
    return sum_support > support(g) || (sum_support == support(g) && agree > g.agree);
  }

  // A sum file of the base that gives none of the group's sums, where no
  // data part that stands agrees with the group and the group is one
  // header alone: one witness against one, and nothing tells which is the
  // set's. Two headers that agree outweigh the sum file.
  bool sum_file_disputes(const Group& g) const {
    return sums_.state == SumState::kRead && g.sum_lines == 0 && g.agree == 0 && g.stands > 0 &&
           g.members.size() < 2;
  }

  // By the witnesses that tell it (its headers, a sum file that gives all
  // its sums) with the data parts that agree with it, then by those parts
  // alone, then the control file, then the sum file's lines: one part of
  // another set put in with one header of it never outweighs the headers
  // and sum file of the set.
  static int support(const Group& g) { return g.agree + g.weight; }
  static bool ranks_above(const Group& a, const Group& b) {
    if (support(a) != support(b)) return support(a) > support(b);
    if (a.agree != b.agree) return a.agree > b.agree;
    if (a.control_agrees != b.control_agrees) return a.control_agrees;
    return a.sum_lines > b.sum_lines;
  }

  std::string first_name(const Group& g) const { return entries_[g.members.front()].name; }

  void refuse(std::string subject, const char* reason) {
    judgement_.refusal = Refusal{std::move(subject), reason};
  }

  std::string control_name() const { return layout_.control(); }

  void take_group(const Group& chosen) {
    judgement_.by_recovery = true;
    judgement_.header = chosen.header;
    judgement_.part_sums = chosen.header.part_sums;
    judgement_.control = chosen.header.control;
    FoundRecovery& found = judgement_.recovery;
    for (const Group& g : groups_) {
      for (const std::size_t m : g.members) {
        RecoveryEntryRead& entry = entries_[m];
        if (&g != &chosen) {
          found.strangers.push_back(entry.name);
          continue;
        }
        found.parts.push_back(
            {entry.index, entry.name, std::move(entry.stream), std::move(entry.header)});
        const FoundRecovery::Part& part = found.parts.back();
        const bool intact = table_intact(part.stream, layout_of(part.header));
        judgement_.table_failed.push_back(!intact);
        if (intact && found.table < 0) found.table = static_cast<int>(found.parts.size()) - 1;
      }
    }
    judge_sum_file();
    if (!control_.present) {
      judgement_.control_file = WitnessState::kAbsent;
    } else {
      judgement_.control_file = same_control(control_, chosen.header.control)
                                    ? WitnessState::kWhole
                                    : WitnessState::kDamaged;
    }
  }

  // The sum file against the group chosen: its data parts' lines.
  void judge_sum_file() {
    if (sums_.state == SumState::kNone) return;
    if (sums_.state == SumState::kDamaged) {
      judgement_.sum_file = WitnessState::kDamaged;
      return;
    }
    const std::vector<Digest>& listed = sums_.set.parts;
    const std::vector<Digest>& set = judgement_.part_sums;
    if (listed == set) {
      judgement_.sum_file = WitnessState::kWhole;
      return;
    }
    bool any = false;
    for (std::size_t p = 0; p < listed.size(); ++p) {
      const bool of_set = p < set.size() && listed[p] == set[p];
      const std::optional<Digest>& h = hash(p);
      any = any || of_set || (h && *h == listed[p]);
      if (!of_set && p < set.size()) judgement_.damaged_lines.push_back(static_cast<int>(p));
    }
    judgement_.sum_file = any ? WitnessState::kDamaged : WitnessState::kForeign;
    if (!any) judgement_.damaged_lines.clear();
  }

  // No group is the set: every header is another set's, and the sum file
  // with the control file make the set, where one stands.
  void take_sum_file() {
    FoundRecovery& found = judgement_.recovery;
    for (const RecoveryEntryRead& entry : entries_) found.strangers.push_back(entry.name);
    // Without a group, a control file is whole when it holds its 21 bytes;
    // its count is held to the sum file's below.
    judgement_.control_file = !control_.present ? WitnessState::kAbsent
                              : control_.whole() ? WitnessState::kWhole
                                                 : WitnessState::kDamaged;
    if (sums_.state == SumState::kDamaged) judgement_.sum_file = WitnessState::kDamaged;
    if (sums_.state != SumState::kRead) {
      if (control_.whole()) {
        judgement_.control = ControlBytes{};
        std::copy_n(control_.bytes.begin(), kControlFileSize, judgement_.control->begin());
      }
      return;
    }
    int agree = 0;
    int stands = 0;
    bool contradicted = false;
    tally(sums_.set.parts, kSumFileWeight, agree, stands, contradicted);
    if (contradicted && !groups_.empty()) {
      refuse(sums_.name + " And " + first_name(groups_.front()), kSplitParts);
      return;
    }
    const std::size_t count = sums_.set.parts.size();
    if (control_.whole() && control_.bytes[kControlFileSize - 1] + std::size_t{1} != count) {
      refuse(sums_.name + " And " + control_name(), kOtherCount);
      return;
    }
    judgement_.sum_file = WitnessState::kWhole;
    judgement_.part_sums = sums_.set.parts;
    if (control_.whole()) {
      judgement_.control = ControlBytes{};
      std::copy_n(control_.bytes.begin(), kControlFileSize, judgement_.control->begin());
    }
  }

  const char* base_;
  SetLayout layout_;
  const ControlWitness& control_;
  const SumFileRead& sums_;
  int workers_;
  std::vector<RecoveryEntryRead> entries_;
  std::vector<Group> groups_;
  SetJudgement judgement_;
};

}  // namespace

ControlWitness control_witness(const Stream& stream) {
  ControlWitness control;
  if (!stream) return control;
  control.present = true;
  std::uint8_t bytes[kControlFileSize + 1] = {};
  const std::size_t got = stream.read_at(bytes, sizeof bytes, 0);
  control.bytes.assign(bytes, bytes + got);
  return control;
}

ControlWitness control_witness(const char* name) {
  const Stream stream = Stream::open(name, "rb");
  ControlWitness control = control_witness(stream);
  if (!stream && file_identity(name)) control.present = true;  // there, but unread
  return control;
}

SetJudgement judge_set(const char* base, const ControlWitness& control, const SumFileRead& sums,
                       int workers) {
  return Judge(base, control, sums, workers).run();
}

std::string witness_line(const std::string& name, WitnessState state) {
  if (state == WitnessState::kForeign) return name + kForeignWitness;
  return name + kDamagedWitness;
}

}  // namespace zolt

namespace zolt {

std::string stranger_line(const std::string& name) { return name + kStranger; }

}  // namespace zolt
