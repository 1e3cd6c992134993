#include "engine/recovery_recode.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "engine/control_file.h"
#include "engine/failures.h"
#include "engine/part_files.h"
#include "engine/recovery_code.h"
#include "engine/recovery_encode.h"
#include "engine/recovery_files.h"
#include "engine/recovery_stripes.h"
#include "engine/split_slice.h"
#include "platform/files/commit_file.h"

namespace zolt {

namespace {

// The least part size a split takes.
constexpr std::uint64_t kMinPartSize = 3;
// Where the bytes of a recovery part not wanted in a pass go.
constexpr const char* kNowhere = "/dev/null";

std::string recovery_name(const char* base, int index) {
  char name[kPartNameRoom];
  make_recovery_name(base, index, name);
  return name;
}

// The header of the set as its split would have written it, from the sum
// file's sums, the control file's bytes and the data parts' sizes; nullopt
// when they do not make a set a split writes.
std::optional<RecoveryHeader> header_again(const char* base, const SumSet& sums,
                                           const Stream& control) {
  std::uint8_t bytes[kControlFileSize + 1] = {};
  if (!control || control.read_at(bytes, sizeof bytes, 0) != kControlFileSize) {
    return std::nullopt;
  }
  const auto k = static_cast<int>(sums.parts.size());
  if (bytes[kNameFieldSize] != k - 1) return std::nullopt;
  int n = 0;
  for (const SumSet::Recovery& listed : sums.recovery) n = std::max(n, listed.number);
  std::uint64_t source_size = 0;
  std::uint64_t first = 0;
  for (int p = 0; p < k; ++p) {
    const std::optional<std::uint64_t> size = Stream::open(part_name(base, p).c_str(), "rb").size();
    if (!size) return std::nullopt;
    if (p == 0) first = *size;
    source_size += *size;
  }
  const std::uint64_t part_size = std::max<std::uint64_t>(first, kMinPartSize);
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
  const std::size_t parts = sums.parts.size();
  // One byte a part, each written by its own task: the bits of a
  // vector<bool> share words, and tasks on several threads would race.
  std::vector<unsigned char> whole(parts, 0);
  // Opened here, on the thread that alone looks names up; the tasks only read.
  std::vector<Stream> opened(parts);
  for (std::size_t p = 0; p < parts; ++p) {
    opened[p] = Stream::open(part_name(base, static_cast<int>(p)).c_str(), "rb");
  }
  run_tasks(std::max(1, workers), static_cast<std::uint32_t>(parts), [&](std::uint32_t p, int) {
    const Stream& in = opened[p];
    const std::optional<Digest> digest = in ? file_digest(in) : std::nullopt;
    whole[p] = digest && *digest == sums.parts[p] ? 1 : 0;
  });
  const auto bad = std::find(whole.begin(), whole.end(), 0);
  if (bad == whole.end()) return std::nullopt;
  return static_cast<int>(bad - whole.begin());
}

RecodeOutcome recode_recovery_parts(const char* base, const SumSet& sums, const Stream& control,
                                    int workers, FileFaults* faults) {
  RecodeOutcome outcome;
  const std::optional<RecoveryHeader> header = header_again(base, sums, control);
  if (!header) return outcome;
  outcome.value.coded = true;
  outcome.value.header = *header;
  const int k = header->data_parts;
  const int n = header->recovery_parts;
  std::vector<Stream> data(static_cast<std::size_t>(k));
  std::vector<const Stream*> data_at;
  for (int p = 0; p < k; ++p) {
    data[static_cast<std::size_t>(p)] = Stream::open(part_name(base, p).c_str(), "rb");
    data_at.push_back(&data[static_cast<std::size_t>(p)]);
  }
  // One part is written a pass; the others' bytes go nowhere.
  for (int r = 1; r <= n; ++r) {
    const std::string name = recovery_name(base, r);
    CommitFile out(faults);
    if (out.place(name.c_str(), "") != CommitPlace::kReady || !out.create()) {
      outcome.failure = creation_failure(name, out.error());
      return outcome;
    }
    std::vector<Stream> nowhere(static_cast<std::size_t>(n));
    std::vector<Stream*> recovery_at;
    for (int other = 1; other <= n; ++other) {
      Stream& into = nowhere[static_cast<std::size_t>(other - 1)];
      if (other != r) into = Stream::open(kNowhere, "wb");
      recovery_at.push_back(other == r ? &out.stream() : &into);
    }
    const RecoveryWritten written = write_recovery_parts({*header, data_at, recovery_at, workers, base});
    if (written.failure || !out.commit()) {
      outcome.failure = written.failure ? creation_failure(name, written.failure->error)
                                        : creation_failure(name, out.error());
      out.abandon();
      return outcome;
    }
    const std::optional<Digest> digest = file_digest(Stream::open(name.c_str(), "rb"));
    if (!digest) {
      outcome.failure = creation_failure(name);
      return outcome;
    }
    outcome.value.written.emplace_back(k + r - 1, *digest);
    outcome.value.lines.push_back(rebuilt_line(name));
  }
  return outcome;
}

}  // namespace zolt
