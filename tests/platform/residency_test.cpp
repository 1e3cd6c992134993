// The look at how much of a file the page cache holds: where mincore looks,
// and the look itself on files of this machine, which it must not read.
#include "platform/files/residency.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files/stream.h"
#include "support/test_devices.h"

namespace zolt::testing {
namespace {

constexpr std::uint64_t kPage = 4096;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A file that fits in the windows is looked at whole; a larger one in 64
// page-aligned windows from its start to the end of its last page, spread
// evenly (neighbours apart by the same stride, give or take a page).
TEST(ResidencyWindows, TheWholeFileOrSixtyFourWindowsAcrossIt) {
  for (const std::uint64_t size : {std::uint64_t{1}, kPage, 128 * kMiB}) {
    EXPECT_EQ(residency_windows(size, kPage), std::vector<std::uint64_t>{0}) << size;
  }
  for (const std::uint64_t size :
       {128 * kMiB + 1, 4096 * kMiB, 4096 * kMiB + 12'345, std::uint64_t{1} << 40}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint64_t> windows = residency_windows(size, kPage);
    ASSERT_EQ(windows.size(), static_cast<std::size_t>(kResidencyWindows));
    EXPECT_EQ(windows.front(), 0U);
    EXPECT_EQ(windows.back() + kResidencyWindow, (size + kPage - 1) / kPage * kPage);
    const std::uint64_t stride = windows[1] - windows[0];
    EXPECT_GE(stride, kResidencyWindow);
    for (std::size_t i = 1; i < windows.size(); ++i) {
      EXPECT_EQ(windows[i] % kPage, 0U);
      EXPECT_LE(windows[i] - windows[i - 1], stride + kPage) << i;
      EXPECT_GE(windows[i] - windows[i - 1] + kPage, stride) << i;
    }
  }
}

struct Way {
  const char* name;
  std::function<std::optional<CacheResidency>(int, std::uint64_t)> look;
};
const Way kWays[] = {{"cachestat", residency_by_cachestat}, {"mincore", residency_by_mincore}};

// A file just written is in the page cache; once written out and dropped
// from it, it is not, and looking at it, either way, brings none of it back.
// (Where the cache is the file's only home, tmpfs, nothing can be dropped:
// that half is left out.)
TEST(CacheResidency, TellsWhatIsCachedAndFaultsInNothing) {
  TempDir dir;
  constexpr std::uint64_t kSize = 3 * kMiB + 5;
  dir.write("F.BIN", std::string(kSize, 'r'));
  const int fd = ::open("F.BIN", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const std::optional<CacheResidency> fresh = way.look(fd, kSize);
    if (!fresh) continue;  // no cachestat in this kernel
    EXPECT_EQ(fresh->looked_at, (kSize + kPage - 1) / kPage);
    EXPECT_TRUE(fresh->at_least(90)) << fresh->cached << " of " << fresh->looked_at;
  }
  ASSERT_EQ(::fdatasync(fd), 0);
  ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  const std::optional<CacheResidency> dropped = residency_by_mincore(fd, kSize);
  ASSERT_TRUE(dropped);
  if (dropped->at_least(50)) {
    ::close(fd);
    GTEST_SKIP() << "the file system keeps its files in the cache";
  }
  for (int round = 0; round < 3; ++round) {
    for (const Way& way : kWays) {
      SCOPED_TRACE(way.name);
      const std::optional<CacheResidency> looked = way.look(fd, kSize);
      if (looked) {
        EXPECT_LE(looked->cached, dropped->cached);
      }
    }
  }
  Stream stream = Stream::open("F.BIN", "r");
  const std::optional<CacheResidency> through_stream = stream.cache_residency();
  ASSERT_TRUE(through_stream);
  EXPECT_FALSE(through_stream->at_least(90));
  ::close(fd);
}

TEST(CacheResidency, AnEmptyFileOrNoFileToLookAt) {
  TempDir dir;
  dir.write("EMPTY", "");
  EXPECT_TRUE(
      Stream::open("EMPTY", "r").cache_residency().value_or(CacheResidency{0, 1}).at_least(100));
  EXPECT_EQ(Stream().cache_residency(), std::nullopt);
  EXPECT_EQ(Stream::open("/dev/null", "r").cache_residency(), std::nullopt);
}

}  // namespace
}  // namespace zolt::testing
