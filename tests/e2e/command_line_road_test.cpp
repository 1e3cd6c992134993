// The real binary from the command line, no terminal: a split into floppy
// parts must equal coreutils' split, and the merge must rebuild the source.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/e2e_support.h"
#include "support/test_devices.h"

namespace zolt::e2e {
namespace {

namespace fs = std::filesystem;

// Cut at kDisk this gives two full parts and a last one of 620 000 bytes (3 500 000 - 2 * 1 440
// 000), so both a full and a short part are compared.
constexpr std::size_t kBigSize = 3'500'000;
constexpr std::size_t kDisk = 1'440'000;
// Passed as the timeout of each run, so a program that waits for input fails the test instead of
// blocking the suite.
const std::chrono::milliseconds kNoHang{60'000};

// Gives each test a fresh directory with the same source twice: one for the program under test,
// one in "ref" for coreutils.
class CommandLineRoad : public ZoltBinaryTest {
 protected:
  void SetUp() override {
    ZoltBinaryTest::SetUp();
    // A skip in the base's SetUp only returns from that function, so this one has to stop by
    // itself.
    if (IsSkipped()) return;
    binary_ = zolt_binary();
    // Both splitters write the same part names, so the reference parts need a folder of their own.
    fs::create_directory(dir_.path() / "ref");
    big_ = pattern_bytes(kBigSize, 7);
    write_file(dir_.path() / "BIG.ZIP", big_);
    write_file(dir_.path() / "ref" / "BIG.ZIP", big_);
  }

  ProcessResult zolt(const std::vector<std::string>& args) {
    std::vector<std::string> argv{binary_};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOptions o;
    o.cwd = dir_.path();
    o.timeout = kNoHang;
    return run_process(argv, o);
  }

  testing::TempDir dir_;
  std::string binary_;
  std::string big_;
};

TEST_F(CommandLineRoad, SplitEqualsCoreutilsAndMergeRebuilds) {
  ProcessOptions in_ref;
  in_ref.cwd = dir_.path() / "ref";
  // The numeric suffix of three digits and the prefix "BIG." make coreutils name its parts
  // BIG.000, BIG.001 and so on, as the program does.
  ASSERT_EQ(
      run_process({"split", "-b", "1440000", "-d", "-a", "3", "BIG.ZIP", "BIG."}, in_ref).status,
      0);

  const ProcessResult split = zolt({"/s", "BIG.ZIP", "disk"});
  ASSERT_FALSE(split.timed_out) << "the split hangs with its input at an end";
  EXPECT_EQ(split.status, 0) << split.output;
  EXPECT_NE(split.output.find("Loading ZOLT... (/? For Help)"), std::string::npos) << split.output;

  for (const char* part : {"BIG.000", "BIG.001", "BIG.002"}) {
    SCOPED_TRACE(part);
    const std::string ours = read_file(dir_.path() / part);
    // Compared inside EXPECT_TRUE so that a mismatch reports a size and not megabytes of binary
    // data.
    EXPECT_TRUE(ours == read_file(dir_.path() / "ref" / part)) << "size " << ours.size();
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "BIG.003"));
  EXPECT_EQ(fs::file_size(dir_.path() / "BIG.000"), kDisk);

  // The control file: the 20-byte name field, then the last part number.
  const std::string cfg = read_file(dir_.path() / "BIG.cfg");
  // Has to hold before cfg[20] is read below.
  ASSERT_EQ(cfg.size(), 21U);
  // The c_str() round trip cuts the field at its first NUL, which drops the padding after the
  // name.
  EXPECT_EQ(std::string(cfg.c_str()), "BIG.ZIP");
  EXPECT_EQ(cfg[20], 2);

  // With the source gone, the file compared below can only come from the parts.
  fs::remove(dir_.path() / "BIG.ZIP");
  const ProcessResult merge = zolt({"/m", "BIG"});
  ASSERT_FALSE(merge.timed_out) << "the merge hangs with its input at an end";
  EXPECT_EQ(merge.status, 0) << merge.output;
  EXPECT_TRUE(read_file(dir_.path() / "BIG.ZIP") == big_) << "the merged file differs";
}

TEST_F(CommandLineRoad, MissingPartEndsWithStatus255) {
  ASSERT_EQ(zolt({"/s", "BIG.ZIP", "disk"}).status, 0);
  fs::remove(dir_.path() / "BIG.001");
  // The source goes too, so that the middle part's bytes are nowhere left in the directory.
  fs::remove(dir_.path() / "BIG.ZIP");
  const ProcessResult merge = zolt({"/m", "BIG"});
  ASSERT_FALSE(merge.timed_out);
  EXPECT_EQ(merge.status, 255) << merge.output;
  EXPECT_NE(merge.output.find("BIG.001"), std::string::npos) << merge.output;
}

}  // namespace
}  // namespace zolt::e2e
