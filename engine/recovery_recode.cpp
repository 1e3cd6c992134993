/*
 * Makes a set's header anew from its sums, its control bytes and the sizes of its data parts, then
 * codes the recovery parts from those data parts. recode_recovery_parts takes its counts and sizes
 * from header_again and writes nothing when that gives no header. It does not check the data parts
 * against their sums, so first_part_unproven has to find them whole beforehand; otherwise damaged
 * bytes would be coded into the new recovery parts.
 */
#include "engine/recovery_recode.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/control_file.h"
#include "engine/part_proof.h"
#include "engine/recovery_code.h"
#include "engine/recovery_encode.h"
#include "engine/recovery_files.h"
#include "engine/set_layout.h"
#include "platform/files/commit_file.h"

namespace zolt {

namespace {

// Where the bytes of a recovery part not wanted in a pass go.
constexpr const char* kNowhere = "/dev/null";

// The header of the set as its split would have written it, from the sum
// file's sums, the control file's bytes and the data parts' sizes; nullopt
// when they do not make a set a split writes.
std::optional<RecoveryHeader> header_again(const char* base, const SumSet& sums,
                                           const Stream& control) {
  // One byte more than a whole control file is asked for, so a file that is too long fails the
  // count just as a short one does.
  std::uint8_t bytes[kControlFileSize + 1] = {};
  if (!control || control.read_at(bytes, sizeof bytes, 0).value_or(0) != kControlFileSize) {
    return std::nullopt;
  }
  const auto k = static_cast<int>(sums.parts.size());
  // The byte after the name field has to hold the number of the last part: 4 for a set of 5. An
  // empty sum list gives -1, which no byte equals, so k is at least 1 from here on.
  if (bytes[kNameFieldSize] != k - 1) return std::nullopt;
  int n = 0;
  // The highest number counts, not how many are listed: lines for parts 1 and 3 give n = 3, and
  // part 2 is coded as well.
  for (const SumSet::Recovery& listed : sums.recovery) n = std::max(n, listed.number);
  const SetLayout set(base);
  std::uint64_t source_size = 0;
  std::uint64_t first = 0;
  for (int p = 0; p < k; ++p) {
    const std::optional<std::uint64_t> size = Stream::open(set.part(p).c_str(), "rb").size();
    if (!size) return std::nullopt;
    if (p == 0) first = *size;
    source_size += *size;
  }
  const std::uint64_t part_size = std::max<std::uint64_t>(first, kMinSplitSize);
  // The range test has to come before the cast, which would cut a larger size to 32 bits and plan
  // the wrong split.
  if (k + n > kMostSetParts || part_size > std::numeric_limits<std::uint32_t>::max() ||
      plan_split(source_size, static_cast<std::uint32_t>(part_size)).parts != k) {
    return std::nullopt;
  }
  const std::optional<Digest> identity = set_identity(base, sums.parts);
  if (!identity) return std::nullopt;
  RecoveryHeader header;
  header.part_size = part_size;
  header.source_size = source_size;
  header.data_parts = k;
  header.recovery_parts = n;
  header.index = 1;
  header.block_size = recovery_block_size(k, n);
  header.part_sums = sums.parts;
  header.identity = *identity;
  std::copy_n(bytes, kControlFileSize, header.control.begin());
  return header;
}

}  // namespace

std::optional<int> first_part_unproven(const char* base, const SumSet& sums, int workers) {
  const SetLayout set(base);
  std::vector<std::string> names;
  for (std::size_t p = 0; p < sums.parts.size(); ++p) {
    names.push_back(set.part(static_cast<int>(p)));
  }
  const std::vector<std::optional<Digest>> digests = digests_of(names, workers);
  for (std::size_t p = 0; p < digests.size(); ++p) {
    // An empty digest differs from every sum, so a part that gave none counts as unproven.
    if (digests[p] != sums.parts[p]) return static_cast<int>(p);
  }
  return std::nullopt;
}

RecodeOutcome recode_recovery_parts(const char* base, const SumSet& sums, const Stream& control,
                                    int workers, FileFaults* faults) {
  RecodeOutcome outcome;
  const std::optional<RecoveryHeader> header = header_again(base, sums, control);
  if (!header) return outcome;
  outcome.header = *header;
  const int k = header->data_parts;
  const int n = header->recovery_parts;
  const SetLayout set(base);
  // Given its full size at once, because data_at keeps pointers to the elements and growing the
  // vector would move them.
  std::vector<Stream> data(static_cast<std::size_t>(k));
  std::vector<const Stream*> data_at;
  for (int p = 0; p < k; ++p) {
    data[static_cast<std::size_t>(p)] = Stream::open(set.part(p).c_str(), "rb");
    data_at.push_back(&data[static_cast<std::size_t>(p)]);
  }
  // One part is written a pass; the others' bytes go nowhere.
  for (int r = 1; r <= n; ++r) {
    const std::string name = set.recovery(r);
    // Set before the work starts, so that every early return in this pass names this part; both
    // are put right after the loop.
    outcome.end = RecodeOutcome::End::kFailed;
    outcome.failed = name;
    CommitFile out(faults);
    if (out.place(name.c_str(), "") != CommitPlace::kReady || !out.create()) return outcome;
    std::vector<Stream> nowhere(static_cast<std::size_t>(n));
    std::vector<Stream*> recovery_at;
    // Each pass codes all n parts but keeps one, so n = 3 reads the data parts three times. The
    // slot of part r stays unopened, its place taken by the file being written.
    for (int other = 1; other <= n; ++other) {
      Stream& into = nowhere[static_cast<std::size_t>(other - 1)];
      if (other != r) into = Stream::open(kNowhere, "wb");
      recovery_at.push_back(other == r ? &out.stream() : &into);
    }
    const RecoveryWritten written = write_recovery_parts({*header, data_at, recovery_at, workers});
    if (written.end != RecoveryWriteEnd::kDone || !out.commit()) {
      out.abandon();
      return outcome;
    }
    const std::optional<Digest> digest = file_digest(Stream::open(name.c_str(), "rb"));
    if (!digest) return outcome;
    // Rows count on from the data parts: with k = 5, recovery part 1 is row 5.
    outcome.written.emplace_back(k + r - 1, *digest);
    outcome.lines.push_back(rebuilt_line(name));
  }
  outcome.end = RecodeOutcome::End::kDone;
  outcome.failed.clear();
  return outcome;
}

}  // namespace zolt
