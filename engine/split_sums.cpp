#include "engine/split_sums.h"

#include <string>

#include "engine/failures.h"
#include "engine/part_files.h"
#include "engine/sum_file.h"
#include "platform/files/commit_file.h"
#include "platform/files/removal.h"

namespace zolt {

std::optional<Failure> remove_old_sums(const char* base) {
  char name[kPartNameRoom];
  make_sum_name(base, name);
  // Each removal takes one spelling; a folder under the name was refused
  // before anything was written.
  while (remove_own_file(name, std::nullopt)) {
  }
  if (exist(name) != 0) return creation_failure(name);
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
