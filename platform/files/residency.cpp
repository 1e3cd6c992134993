#include "platform/files/residency.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files/stream.h"

namespace zolt {

namespace {

// The kernel's page-cache count of a range (Linux 6.5 on; the same number
// on every architecture), and its arguments as the kernel lays them out.
constexpr long kCachestatCall = 451;
struct CachestatRange {
  std::uint64_t offset;
  std::uint64_t length;  // 0: to the end of the file
};
struct Cachestat {
  std::uint64_t cached;
  std::uint64_t dirty;
  std::uint64_t writeback;
  std::uint64_t evicted;
  std::uint64_t recently_evicted;
};

std::uint64_t page_size() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::uint64_t>(page) : 4096;
}

std::uint64_t pages_in(std::uint64_t bytes, std::uint64_t page) {
  return (bytes + page - 1) / page;
}

// The cached pages of `length` bytes at `offset` (page-aligned), through
// one read-only mapping that is never touched.
std::optional<std::uint64_t> cached_in_window(int fd, std::uint64_t offset, std::uint64_t length,
                                              std::uint64_t page) {
  void* at = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
  if (at == MAP_FAILED) return std::nullopt;
  std::vector<unsigned char> pages(pages_in(length, page));
  const bool told = ::mincore(at, length, pages.data()) == 0;
  ::munmap(at, length);
  if (!told) return std::nullopt;
  return static_cast<std::uint64_t>(
      std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; }));
}

// The cached pages of the windows of a file of `size` bytes, each counted
// by `count(offset, length, page size)`; nullopt when one cannot be.
template <typename Count>
std::optional<CacheResidency> residency_in_windows(std::uint64_t size, Count count) {
  const std::uint64_t page = page_size();
  CacheResidency residency;
  if (size == 0) return residency;
  const std::vector<std::uint64_t> offsets = residency_windows(size, page);
  const std::uint64_t window = offsets.size() == 1 ? size : kResidencyWindow;
  for (const std::uint64_t offset : offsets) {
    const std::optional<std::uint64_t> cached = count(offset, window, page);
    if (!cached) return std::nullopt;
    residency.cached += *cached;
    residency.looked_at += pages_in(window, page);
  }
  return residency;
}

}  // namespace

std::vector<std::uint64_t> residency_windows(std::uint64_t size, std::uint64_t page) {
  constexpr auto kWindows = static_cast<std::uint64_t>(kResidencyWindows);
  if (size <= kWindows * kResidencyWindow) return {0};
  // The last window ends at the end of the file's last page.
  const std::uint64_t last = pages_in(size, page) * page - kResidencyWindow;
  std::vector<std::uint64_t> offsets;
  offsets.reserve(kWindows);
  for (std::uint64_t i = 0; i < kWindows; ++i) {
    offsets.push_back(last / (kWindows - 1) * i / page * page);
  }
  offsets.back() = last;
  return offsets;
}

std::optional<CacheResidency> residency_by_cachestat(int fd, std::uint64_t size) {
  return residency_in_windows(size,
                              [fd](std::uint64_t offset, std::uint64_t length,
                                   std::uint64_t) -> std::optional<std::uint64_t> {
                                CachestatRange range{offset, length};
                                Cachestat counted{};
                                if (::syscall(kCachestatCall, fd, &range, &counted, 0) != 0)
                                  return std::nullopt;
                                return counted.cached;
                              });
}

std::optional<CacheResidency> residency_by_mincore(int fd, std::uint64_t size) {
  return residency_in_windows(size,
                              [fd](std::uint64_t offset, std::uint64_t length, std::uint64_t page) {
                                return cached_in_window(fd, offset, length, page);
                              });
}

std::optional<CacheResidency> cache_residency(int fd, std::uint64_t size) {
  if (auto counted = residency_by_cachestat(fd, size)) return counted;
  return residency_by_mincore(fd, size);
}

std::optional<CacheResidency> Stream::cache_residency() const {
  const std::optional<std::uint64_t> bytes = identity_ ? size_at_open() : size();
  if (fd_ < 0 || !regular_ || !bytes) return std::nullopt;
  return zolt::cache_residency(fd_, *bytes);
}

}  // namespace zolt
