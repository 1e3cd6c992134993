#include "engine/split_sums.h"

#include <string>

#include "engine/fatal.h"
#include "engine/part_files.h"
#include "engine/sum_file.h"
#include "platform/files/commit_file.h"
#include "platform/files/removal.h"
#include "platform/files/stream.h"

namespace zolt {

SumPlace inspect_sum_place(const char* base) {
  char name[kPartNameRoom];
  make_sum_name(base, name);
  Stream stream = Stream::open(name, "rb");
  if (!stream) return file_identity(name) ? SumPlace::kForeign : SumPlace::kFree;
  if (!stream.is_regular()) return SumPlace::kForeign;
  // One byte more than a whole sum file may hold tells one that is too large.
  std::string text(kSumFileMaxSize + 1, '\0');
  const std::size_t got = stream.read(text.data(), text.size());
  if (stream.failed()) return SumPlace::kForeign;
  text.resize(got);
  return sum_text_of_base(text, base) ? SumPlace::kOurs : SumPlace::kForeign;
}

std::optional<Failure> remove_old_sums(const char* base) {
  char name[kPartNameRoom];
  make_sum_name(base, name);
  // Each removal takes one spelling, each looked at first.
  while (inspect_sum_place(base) == SumPlace::kOurs) {
    const std::optional<FileIdentity> identity = Stream::open(name, "rb").identity();
    if (!identity || !remove_own_file(name, identity)) return creation_failure(name);
  }
  return std::nullopt;
}

std::optional<Failure> write_sum_file(const char* base, const std::vector<PartSum>& parts,
                                      FileFaults* faults) {
  // Each part under its name as the folder spells it: `sha256sum -c` looks
  // for the name exactly.
  std::vector<SumLine> lines;
  lines.reserve(parts.size());
  for (const PartSum& part : parts) lines.push_back(SumLine{part.name, part.digest});
  const std::string text = sum_file_text(lines);
  char name[kPartNameRoom];
  make_sum_name(base, name);
  CommitFile file(faults);
  const bool written = file.place(name, "") == CommitPlace::kReady && file.create() &&
                       file.stream().write(text.data(), text.size()) == text.size() &&
                       file.commit();
  if (written) return std::nullopt;
  const int error = file.error();
  file.abandon();
  return creation_or_memory_failure(name, error);
}

}  // namespace zolt
