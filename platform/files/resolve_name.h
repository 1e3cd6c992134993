// The rule that finds the entry a CP437 name stands for: the name as given,
// else the smallest of the entries equal to it ignoring ASCII case.
#pragma once

#include <optional>
#include <string>

namespace zolt {

// The OS name (UTF-8) that `name` (CP437) resolves to under that rule: an
// existing entry equal ignoring case, else the name as given. nullopt when
// the name cannot be converted.
std::optional<std::string> resolve_dos_name(const char* name);

// A CP437 name resolved as above, and what its folder, read and kept up to
// date, tells of the entry: none under the name (ignoring case), so that a
// look would find nothing and need not be taken; or the entry's kind as the
// folder read gave it (d_type; DT_UNKNOWN when not known).
struct ResolvedName {
  std::string path;
  bool absent = false;
  unsigned char type = 0;
  // Descriptors or memory ran out before the folder could be read (EMFILE,
  // ENFILE, ENOMEM), else 0: nothing is known of the entry.
  int ran_out = 0;
};
std::optional<ResolvedName> resolve_dos_name_listed(const char* name);

}  // namespace zolt
