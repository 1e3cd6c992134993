// The rule that finds the entry a CP437 name stands for: the name as given,
// else the smallest of the entries equal to it ignoring ASCII case.
#include "platform/files/resolve_name.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/name_index.h"
#include "platform/files/names.h"
#include "platform/model/cp437.h"

namespace zolt {

std::optional<ResolvedName> resolve_dos_name_listed(const char* name) {
  if (name == nullptr) return std::nullopt;
  ResolvedName resolved{cp437_to_utf8(name), false, DT_UNKNOWN};
  const PathParts parts = split_path(resolved.path);
  const std::string directory(parts.folder);
  const std::string_view leaf = parts.leaf;
  if (leaf.empty()) return resolved;
  const std::optional<std::vector<FoldedEntry>> entries = entries_folding_to(directory, leaf);
  if (!entries) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) resolved.ran_out = errno;
    return resolved;
  }
  if (entries->empty()) {
    resolved.absent = true;
    return resolved;
  }
  // The name as given when it is there, else the smallest in byte order.
  const auto as_given = std::find_if(entries->begin(), entries->end(),
                                     [leaf](const FoldedEntry& e) { return e.os_name == leaf; });
  const auto chosen = as_given != entries->end()
                          ? as_given
                          : std::min_element(entries->begin(), entries->end(),
                                             [](const FoldedEntry& a, const FoldedEntry& b) {
                                               return a.os_name < b.os_name;
                                             });
  resolved.type = chosen->type;
  if (as_given == entries->end()) resolved.path = directory + chosen->os_name;
  return resolved;
}

std::optional<std::string> resolve_dos_name(const char* name) {
  std::optional<ResolvedName> resolved = resolve_dos_name_listed(name);
  if (!resolved) return std::nullopt;
  return std::move(resolved->path);
}

}  // namespace zolt
