#include "platform/files/machine.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_devices.h"

namespace zolt::testing {
namespace {

namespace fs = std::filesystem;

void write_flag(const fs::path& queue, const std::string& flag) {
  fs::create_directories(queue);
  std::ofstream(queue / "rotational") << flag;
}

// A tree laid out as /sys: a spinning disk 8:0 with its partition 8:1 (a
// link into the disk's folder, as the kernel makes it), a flash disk 259:0,
// a device that answers nothing readable, and one that is missing.
TEST(DeviceKind, ReadFromTheDiskOrThePartitionsDisk) {
  TempDir sys;
  const fs::path devices = sys.path() / "devices";
  write_flag(devices / "sda" / "queue", "1\n");
  fs::create_directories(devices / "sda" / "sda1");
  write_flag(devices / "nvme0n1" / "queue", "0\n");
  write_flag(devices / "odd" / "queue", "x\n");
  const fs::path block = sys.path() / "dev" / "block";
  fs::create_directories(block);
  fs::create_directory_symlink(devices / "sda", block / "8:0");
  fs::create_directory_symlink(devices / "sda" / "sda1", block / "8:1");
  fs::create_directory_symlink(devices / "nvme0n1", block / "259:0");
  fs::create_directory_symlink(devices / "odd", block / "7:0");
  const std::string root = sys.path().string();
  EXPECT_EQ(device_kind_in(root, 8, 0), DeviceKind::kRotating);
  EXPECT_EQ(device_kind_in(root, 8, 1), DeviceKind::kRotating);
  EXPECT_EQ(device_kind_in(root, 259, 0), DeviceKind::kNotRotating);
  EXPECT_EQ(device_kind_in(root, 7, 0), DeviceKind::kUnknown);
  EXPECT_EQ(device_kind_in(root, 9, 9), DeviceKind::kUnknown);
  // Major 0 is no block device at all (tmpfs, btrfs, overlayfs, NFS).
  write_flag(sys.path() / "dev" / "block" / "0:5" / "queue", "1\n");
  EXPECT_EQ(device_kind_in(root, 0, 5), DeviceKind::kUnknown);
}

TEST(UsableCpus, CountsTheAffinityMask) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_EQ(usable_cpus(), CPU_COUNT(&mask));
  EXPECT_GE(usable_cpus(), 1);
}

}  // namespace
}  // namespace zolt::testing
