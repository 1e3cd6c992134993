// Streams over files in a temporary directory: names matched without regard
// to case, what is refused, failures that must be seen, and exact copies.
#include "platform/files/stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/dos.h"
#include "platform/files/resolve_name.h"
#include "platform/files/stream_create.h"
#include "support/faulty_files.h"
#include "support/scoped_settings.h"
#include "support/test_devices.h"

namespace zolt {
namespace {

namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& directory) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

std::string read_all(Stream& s) {
  std::string out(64, '\0');
  out.resize(s.read(out.data(), out.size()));
  return out;
}

// Bytes that differ from position to position, so a shifted copy shows.
std::string pattern_bytes(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return out;
}

TEST(StreamNames, OpensAnEntryThatDiffersOnlyInCase) {
  testing::TempDir dir;
  dir.write("BIG.cfg", "control");
  Stream in = Stream::open("BIG.CFG", "rb");
  ASSERT_TRUE(in.is_open());
  EXPECT_EQ(read_all(in), "control");
  EXPECT_TRUE(Stream::open("big.cfg", "r").is_open());
  EXPECT_FALSE(Stream::open("BIG.CF", "rb").is_open());
}

TEST(StreamNames, WritingReusesTheEntryOrCreatesTheNameAsGiven) {
  testing::TempDir dir;
  dir.write("BIG.cfg", "old contents");
  {
    Stream out = Stream::open("BIG.CFG", "wb");
    ASSERT_TRUE(out.is_open());
    EXPECT_EQ(out.write("new", 3), 3U);
    EXPECT_TRUE(out.close());
  }
  EXPECT_EQ(dir.read("BIG.cfg"), "new");
  {
    Stream out = Stream::open("Big.CFG", "ab");
    ASSERT_TRUE(out.is_open());
    EXPECT_EQ(out.write("+", 1), 1U);
  }
  EXPECT_EQ(dir.read("BIG.cfg"), "new+");
  EXPECT_EQ(entries_in(dir.path()), 1U);
  Stream created = Stream::open("New.Txt", "wb");
  ASSERT_TRUE(created.is_open());
  EXPECT_TRUE(dir.exists("New.Txt"));
  EXPECT_EQ(entries_in(dir.path()), 2U);
}

TEST(StreamNames, PicksTheSmallestOfSeveralInByteOrder) {
  testing::TempDir dir;
  dir.write("big.cfg", "lower");
  dir.write("BIG.cfg", "upper");  // 'B' sorts before 'b'
  dir.write("Big.cfg", "mixed");
  Stream in = Stream::open("BIG.CFG", "rb");
  EXPECT_EQ(read_all(in), "upper");
  EXPECT_EQ(resolve_dos_name("BIG.CFG"), "BIG.cfg");
  EXPECT_EQ(resolve_dos_name("big.cfg"), "big.cfg");  // as given when it exists
}

TEST(StreamNames, ResolvesInsideTheDirectoryPartAndConvertsFromCp437) {
  testing::TempDir dir;
  fs::create_directory("sub");
  dir.write("sub/Part.000", "p");
  dir.write("caf\u00e9.txt", "e");
  EXPECT_EQ(resolve_dos_name("sub/PART.000"), "sub/Part.000");
  EXPECT_EQ(resolve_dos_name("sub/MISSING"), "sub/MISSING");
  EXPECT_EQ(resolve_dos_name("CAF\x82.TXT"), "caf\u00e9.txt");  // é is 130 in CP437
  Stream in = Stream::open("CAF\x82.TXT", "rb");
  EXPECT_EQ(read_all(in), "e");
}

// The directory is read once, yet a name made or removed just after a look-up
// (by this run or another) is seen by the next one.
TEST(StreamNames, SeesNamesMadeAndRemovedSinceTheLastLookUp) {
  testing::TempDir dir;
  EXPECT_EQ(resolve_dos_name("NEW.TXT"), "NEW.TXT");
  dir.write("new.txt", "n");
  EXPECT_EQ(resolve_dos_name("NEW.TXT"), "new.txt");
  fs::remove("new.txt");
  EXPECT_EQ(resolve_dos_name("NEW.TXT"), "NEW.TXT");
  EXPECT_TRUE(Stream::open("Made.Txt", "wb").is_open());
  EXPECT_EQ(resolve_dos_name("MADE.TXT"), "Made.Txt");
  // Once the folders are no longer watched, a look-up reads its folder again.
  stop_watching_folders();
  dir.write("late.txt", "l");
  EXPECT_EQ(resolve_dos_name("LATE.TXT"), "late.txt");
}

TEST(StreamNames, IdentitiesFollowNamesAndLinks) {
  testing::TempDir dir;
  dir.write("DATA.BIN", "x");
  fs::create_symlink("DATA.BIN", "link.bin");
  fs::create_hard_link("DATA.BIN", "HARD.BIN");
  const Stream in = Stream::open("data.bin", "rb");
  ASSERT_TRUE(in.identity().has_value());
  EXPECT_EQ(file_identity("DATA.BIN"), in.identity());
  EXPECT_EQ(file_identity("LINK.BIN"), in.identity());
  EXPECT_EQ(file_identity("hard.bin"), in.identity());
  EXPECT_EQ(file_identity("NONE.BIN"), std::nullopt);
  EXPECT_EQ(in.size(), 1U);
}

TEST(StreamOpen, RefusesDirectoriesFifosAndUnknownModesWithoutWaiting) {
  testing::TempDir dir;
  fs::create_directory("ADIR");
  ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
  dir.write("FILE", "f");
  const auto start = std::chrono::steady_clock::now();
  const struct {
    const char* name;
    const char* mode;
  } cases[] = {{"ADIR", "rb"}, {"adir", "r"},  {"ADIR", "wb"}, {"PIPE", "rb"},
               {"PIPE", "wb"}, {"FILE", "w+"}, {"FILE", ""},   {"", "wb"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mode);
    EXPECT_FALSE(Stream::open(c.name, c.mode).is_open());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(dir.read("FILE"), "f");
}

TEST(StreamOpen, CreatesWithTheUmaskApplied) {
  testing::TempDir dir;
  Stream out;
  {
    const testing::ScopedUmask mask(027);
    out = Stream::open("NEW.BIN", "wb");
  }
  ASSERT_TRUE(out.is_open());
  EXPECT_EQ(fs::status("NEW.BIN").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A file created afresh replaces what stood under its name (a file, a
// link, a FIFO) without opening it, keeps the entry's spelling and the bits
// of a new file; a folder stays, and is told.
TEST(StreamFresh, ReplacesTheEntryNeverItsTarget) {
  testing::TempDir dir;
  dir.write("TARGET", "target");
  dir.write("OLD", "old bytes");
  fs::create_hard_link("OLD", "KEPT");
  fs::create_symlink("TARGET", "link");
  fs::create_symlink("NOWHERE/AT/ALL", "DANGLING");
  ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
  fs::create_directory("ADIR");
  {
    const testing::ScopedUmask mask(027);
    for (const char* name : {"OLD", "LINK", "DANGLING", "PIPE", "NEW"}) {
      SCOPED_TRACE(name);
      Stream fresh = Stream::create_fresh(name);
      ASSERT_TRUE(fresh.is_open());
      EXPECT_TRUE(fresh.is_regular());
      EXPECT_EQ(fresh.write("new", 3), 3U);
      EXPECT_TRUE(fresh.close());
    }
  }
  EXPECT_EQ(dir.read("OLD"), "new");
  EXPECT_EQ(dir.read("KEPT"), "old bytes");
  EXPECT_EQ(dir.read("TARGET"), "target");
  EXPECT_EQ(dir.read("link"), "new");
  EXPECT_FALSE(fs::exists("LINK"));
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status("DANGLING")));
  EXPECT_FALSE(fs::exists("NOWHERE"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("PIPE")));
  EXPECT_EQ(fs::status("NEW").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  const Stream folder = Stream::create_fresh("ADIR");
  EXPECT_FALSE(folder.is_open());
  EXPECT_EQ(folder.error(), EISDIR);
  EXPECT_TRUE(fs::is_directory("ADIR"));
}

// Only a folder, a FIFO or a device stops a fresh creation, found by at most
// one look and nothing changed.
TEST(StreamFresh, CreateRefusalTellsWhatIsNotRemoved) {
  testing::TempDir dir;
  dir.write("FILE", "f");
  fs::create_symlink("/dev/null", "LINK");
  fs::create_directory("ADIR");
  ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
  const std::pair<const char*, int> cases[] = {
      {"FILE", 0}, {"file", 0}, {"LINK", 0}, {"NONE", 0}, {"adir", EISDIR}, {"PIPE", EEXIST},
  };
  for (const auto& [name, error] : cases) EXPECT_EQ(create_refusal(name), error) << name;
  EXPECT_EQ(dir.read("FILE"), "f");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status("LINK")));
  // The folder's names are read now, with their kinds; what another process
  // then puts under them, by a rename over an entry or anew, is seen as it is.
  ASSERT_EQ(::mkfifo("NEWPIPE", 0600), 0);
  fs::rename("NEWPIPE", "FILE");
  dir.write("NEWFILE", "n");
  fs::rename("NEWFILE", "PIPE");
  fs::create_directory("NEWDIR");
  const std::pair<const char*, int> changed[] = {{"FILE", EEXIST}, {"PIPE", 0}, {"NEWDIR", EISDIR}};
  for (const auto& [name, error] : changed) EXPECT_EQ(create_refusal(name), error) << name;
}

// Opened for update: never truncated, a link under the name removed and
// never followed, a FIFO or device refused; the lock and the positioned write.
TEST(StreamUpdate, KeepsTheBytesReplacesALinkAndLocks) {
  testing::TempDir dir;
  dir.write("KEEP", "0123456789");
  dir.write("TARGET", "target");
  fs::create_symlink("TARGET", "LINK");
  ASSERT_EQ(::mkfifo("PIPE", 0600), 0);

  Stream keep = Stream::open_for_update("keep");
  ASSERT_TRUE(keep.is_open());
  EXPECT_EQ(dir.read("KEEP"), "0123456789");
  EXPECT_EQ(keep.try_lock(true), Stream::Lock::kTaken);
  Stream other = Stream::open_for_update("KEEP");
  EXPECT_EQ(other.try_lock(false), Stream::Lock::kBusy);
  EXPECT_EQ(other.try_lock(true), Stream::Lock::kBusy);
  EXPECT_EQ(keep.write_at("ab", 2, 3), 2U);
  EXPECT_EQ(keep.write("X", 1), 1U);  // the position stayed at the start
  EXPECT_EQ(dir.read("KEEP"), "X12ab56789");
  EXPECT_TRUE(keep.truncate(4));
  EXPECT_TRUE(keep.close());
  EXPECT_EQ(dir.read("KEEP"), "X12a");
  EXPECT_EQ(other.try_lock(true), Stream::Lock::kTaken);

  Stream link = Stream::open_for_update("LINK");
  ASSERT_TRUE(link.is_open());
  EXPECT_EQ(link.write("L", 1), 1U);
  EXPECT_TRUE(link.close());
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status("LINK")));
  EXPECT_EQ(dir.read("LINK"), "L");
  EXPECT_EQ(dir.read("TARGET"), "target");

  const Stream pipe = Stream::open_for_update("PIPE");
  EXPECT_FALSE(pipe.is_open());
  EXPECT_EQ(pipe.error(), EEXIST);
  EXPECT_FALSE(Stream::open_for_update("/dev/null").is_open());
  EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST(StreamIo, ReadsShortOnlyAtTheEnd) {
  testing::TempDir dir;
  dir.write("FIVE", "12345");
  Stream in = Stream::open("FIVE", "rb");
  char buffer[8] = {};
  EXPECT_EQ(in.read(buffer, 3), 3U);
  EXPECT_EQ(in.read(buffer, 8), 2U);
  EXPECT_EQ(in.read(buffer, 8), 0U);
  EXPECT_FALSE(in.failed());
}

TEST(StreamIo, FailuresAreSeen) {
  testing::TempDir dir;
  fs::create_symlink("/dev/full", "PART.000");
  Stream full = Stream::open("PART.000", "wb");
  ASSERT_TRUE(full.is_open());
  EXPECT_EQ(full.write("abc", 3), 0U);
  EXPECT_TRUE(full.failed());

  dir.write("READ.ME", "r");
  Stream read_only = Stream::open("READ.ME", "rb");
  EXPECT_EQ(read_only.write("x", 1), 0U);
  EXPECT_TRUE(read_only.failed());

  Stream closed;
  char byte = 0;
  EXPECT_EQ(closed.read(&byte, 1), 0U);
  EXPECT_TRUE(closed.failed());
  EXPECT_TRUE(closed.close());  // nothing to close
}

TEST(StreamIo, MovesOwnTheDescriptor) {
  testing::TempDir dir;
  dir.write("A", "a");
  Stream first = Stream::open("A", "rb");
  Stream second = std::move(first);
  EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move)
  ASSERT_TRUE(second.is_open());
  EXPECT_TRUE(second.close());
  EXPECT_TRUE(second.close());
}

constexpr std::size_t kLarge = 3 * 256 * 1024 + 7;  // several buffers and a tail

// copy_from between regular files, after some bytes were read and written
// already: the kernel's copy for "wb", the buffered one for "ab" (the kernel
// refuses an appending target).
TEST(StreamCopy, MovesExactBytesFromTheCurrentPositions) {
  const struct {
    std::size_t size;
    const char* target_mode;
  } cases[] = {{0, "wb"}, {1, "wb"}, {kLarge, "wb"}, {0, "ab"}, {1, "ab"}, {kLarge, "ab"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " " + c.target_mode);
    testing::TempDir dir;
    const std::string source = "skip" + pattern_bytes(c.size);
    dir.write("SRC", source);
    Stream in = Stream::open("SRC", "rb");
    char skipped[4];
    ASSERT_EQ(in.read(skipped, 4), 4U);
    Stream out = Stream::open("DST", c.target_mode);
    ASSERT_EQ(out.write("head", 4), 4U);
    EXPECT_EQ(out.copy_from(in, c.size), c.size);
    EXPECT_FALSE(in.failed());
    EXPECT_FALSE(out.failed());
    EXPECT_TRUE(out.close());
    EXPECT_EQ(dir.read("DST"), "head" + source.substr(4));
  }
}

TEST(StreamCopy, StopsShortAtTheSourceEndAndCopiesOnlyWhatWasAsked) {
  testing::TempDir dir;
  const std::string source = pattern_bytes(1000);
  dir.write("SRC", source);
  Stream in = Stream::open("SRC", "rb");
  Stream out = Stream::open("DST", "wb");
  EXPECT_EQ(out.copy_from(in, 600), 600U);
  EXPECT_EQ(out.copy_from(in, 600), 400U);
  EXPECT_FALSE(in.failed());
  EXPECT_FALSE(out.failed());
  out.close();
  EXPECT_EQ(dir.read("DST"), source);
}

// The kernel refusing its copy part-way (as between two file systems) makes
// that call go on through the buffer; the next call tries the kernel again.
TEST(StreamCopy, ARefusedKernelCopyFallsBackForThatCallWithTheSameBytes) {
  constexpr std::uint64_t kPart = kLarge / 3;
  const std::uint64_t refused_after[] = {0, 1, 4095, kPart + 7, kLarge};
  for (const std::uint64_t after : refused_after) {
    SCOPED_TRACE(after);
    testing::TempDir dir;
    const std::string source = pattern_bytes(kLarge);
    dir.write("SRC", source);
    Stream in = Stream::open("SRC", "rb");
    Stream out = Stream::open("DST", "wb");
    testing::KernelCopyStops stops(after);
    out.set_faults(&stops, kNotAPart);
    EXPECT_EQ(out.copy_from(in, kPart), kPart);
    out.set_faults(nullptr, kNotAPart);
    EXPECT_EQ(out.copy_from(in, kPart), kPart);
    stops.refuse_after(0);
    out.set_faults(&stops, kNotAPart);
    EXPECT_EQ(out.copy_from(in, kLarge), kLarge - 2 * kPart);
    EXPECT_FALSE(in.failed());
    EXPECT_FALSE(out.failed());
    EXPECT_TRUE(out.close());
    EXPECT_EQ(dir.read("DST"), source);
  }
}

// Every call tells a failure the same way, the calls at an offset that
// several threads share too: a short count, failed(), and the first error
// number in error(); a read short at the end of the file marks nothing.
TEST(StreamIo, EveryCallMarksTheStreamOnAFailure) {
  testing::TempDir dir;
  dir.write("SRC", "abc");
  char buffer[8] = {};
  Stream in = Stream::open("SRC", "rb");
  EXPECT_EQ(in.read_at(buffer, sizeof buffer, 1), 2U);
  EXPECT_FALSE(in.failed());

  const struct {
    const char* what;
    const char* name;
    const char* mode;
    std::size_t (*call)(Stream&, char*);
    int error;
  } cases[] = {
      {"read_at, write-only", "OUT", "wb",
       [](Stream& s, char* b) { return s.read_at(b, 4, 0); }, EBADF},
      {"write_at_shared, full", "/dev/full", "wb",
       [](Stream& s, char* b) { return s.write_at_shared(b, 4, 0); }, ENOSPC},
      {"write, full", "/dev/full", "wb", [](Stream& s, char* b) { return s.write(b, 4); }, ENOSPC},
      {"read, write-only", "OUT", "wb", [](Stream& s, char* b) { return s.read(b, 4); }, EBADF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Stream s = Stream::open(c.name, c.mode);
    ASSERT_TRUE(s);
    EXPECT_LT(c.call(s, buffer), 4U);
    EXPECT_TRUE(s.failed());
    EXPECT_EQ(s.error(), c.error);
    EXPECT_LT(c.call(s, buffer), 4U);
    EXPECT_EQ(s.error(), c.error) << "the first error is kept";
  }
  Stream closed;
  EXPECT_EQ(closed.read_at(buffer, 1, 0), 0U);
  EXPECT_TRUE(closed.failed());
}

TEST(StreamCopy, WorksWithDevicesAndReportsTheFailingSide) {
  testing::TempDir dir;
  Stream zeros = Stream::open("/dev/zero", "rb");
  Stream out = Stream::open("ZEROS", "wb");
  EXPECT_EQ(out.copy_from(zeros, kLarge), kLarge);
  out.close();
  EXPECT_EQ(dir.read("ZEROS"), std::string(kLarge, '\0'));

  dir.write("SRC", pattern_bytes(kLarge));
  Stream in = Stream::open("SRC", "rb");
  Stream full = Stream::open("/dev/full", "wb");
  EXPECT_LT(full.copy_from(in, kLarge), kLarge);
  EXPECT_TRUE(full.failed());
  EXPECT_FALSE(in.failed());

  Stream target = Stream::open("DST", "wb");
  Stream not_open;
  EXPECT_EQ(target.copy_from(not_open, 10), 0U);
  EXPECT_TRUE(target.failed());
}

}  // namespace
}  // namespace zolt
