#include "engine/part_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "engine/failures.h"
#include "engine/set_layout.h"
#include "platform/files/dos.h"
#include "platform/files/names.h"
#include "platform/files/stream.h"
#include "platform/files/stream_create.h"

namespace zolt {

namespace {

// A split names its parts by the number's low byte.
constexpr int kLowByte = 255;

}  // namespace

PartFile create_part(const char* base, int number) {
  PartFile part;
  part.name = SetLayout(base).part(number & kLowByte);
  part.stream = Stream::create_fresh(part.name.c_str(), &part.spelled);
  return part;
}

namespace {

// The creation failure of a name the split cannot take, told as what stands
// there when it is a FIFO, a device or a socket (the system's "File exists"
// would not say why).
Failure place_failure(const char* name, int error) {
  Failure failure = creation_failure(name, error);
  const char* kind = nullptr;
  switch (error == EEXIST ? special_entry(name) : SpecialEntry::kNone) {
    case SpecialEntry::kFifo: kind = "a FIFO"; break;
    case SpecialEntry::kDevice: kind = "a device"; break;
    case SpecialEntry::kSocket: kind = "a socket"; break;
    case SpecialEntry::kNone: break;
  }
  if (kind != nullptr) {
    failure.reason = std::string(name) + ": " + kind +
                     " stands under this name, which the split never removes";
  }
  return failure;
}

}  // namespace

std::optional<Failure> check_part_places(const char* base, const char* control, int last) {
  if (const int error = create_refusal(control)) return place_failure(control, error);
  const SetLayout set(base);
  for (int number = 0; number <= last; ++number) {
    const std::string name = set.part(number);
    if (const int error = create_refusal(name.c_str())) return place_failure(name.c_str(), error);
  }
  return std::nullopt;
}

std::optional<Failure> check_place(const char* name) {
  if (const int error = create_refusal(name)) return place_failure(name, error);
  return std::nullopt;
}

int exist(const char* name) {
  return Stream::open(name, "r").is_open() ? 1 : 0;
}

bool is_own_file(const char* name, const char* base, int last_part) {
  const SetLayout set(base);
  if (set.is_own_name(name, last_part)) return true;
  const NameFacts facts = name_facts(name);
  if (!facts.identity) return false;
  // A name whose own leaf is an own name may reach one of those very entries
  // through another spelling of the folder: every entry is then compared.
  const std::string leaf_here = set.folder() + std::string(split_path(name).leaf);
  const bool every_entry = !facts.sole_name || set.is_own_name(leaf_here, last_part);
  return own_file_is(*facts.identity, !every_entry, base, last_part);
}

bool own_file_is(const FileIdentity& identity, bool only_links, const char* base, int last_part) {
  // A look only at the entries that may be the file: links, entries of
  // unknown kind, and plain files unless the file has no other name.
  const SetLayout set(base);
  bool same = false;
  visit_listed(base, [&](const std::string& entry, ListedKind kind) {
    if (same || kind == ListedKind::kOther) return;
    if (kind == ListedKind::kFile && only_links) return;
    if (!set.is_own_name(entry, last_part)) return;
    same = file_identity(entry.c_str()) == identity;
  });
  return same;
}

}  // namespace zolt
