// How much of a file the page cache holds, told without reading the file or
// faulting in a page of it: whether reading it costs the disk anything.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zolt {

// Of the pages of a file looked at, how many are in the page cache.
struct CacheResidency {
  std::uint64_t cached = 0;
  std::uint64_t looked_at = 0;
  // At least `percent` % of the pages looked at are cached (none looked at:
  // all of them).
  bool at_least(unsigned percent) const { return cached * 100 >= looked_at * percent; }
};

// The residency of the file open on `fd`, `size` bytes long, over
// kResidencyWindows windows of kResidencyWindow bytes evenly spaced across
// it (the whole file when it is no larger): from the kernel's page-cache
// count of each window (cachestat) where the kernel has it, else from
// mincore over a read-only mapping of each. nullopt when neither can be had
// (the look refused, a mapping that fails). Since Linux 5.2 mincore tells
// of the cache only for a file the caller may write or owns, else only of
// the caller's own mappings, so a refusal may also show as pages not
// cached. The kernel counts a cached range page by page: over a whole
// cached file of 4 GiB that is some 17 ms, over the windows under 1 ms.
std::optional<CacheResidency> cache_residency(int fd, std::uint64_t size);

// The two ways, apart (tests).
std::optional<CacheResidency> residency_by_cachestat(int fd, std::uint64_t size);
std::optional<CacheResidency> residency_by_mincore(int fd, std::uint64_t size);

inline constexpr int kResidencyWindows = 64;
inline constexpr std::uint64_t kResidencyWindow = std::uint64_t{2} << 20;

// Where mincore looks in a file of `size` bytes: the offsets of the windows,
// page-aligned, ascending, the first at 0 and the last ending at the file's
// last page; one window at 0 when the file fits in the windows.
std::vector<std::uint64_t> residency_windows(std::uint64_t size, std::uint64_t page);

}  // namespace zolt
