#include "platform/files/machine.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zolt {

namespace {

// Processors a first affinity mask can hold; a machine with more is asked
// again with a mask large enough.
constexpr int kFirstMaskCpus = 1024;
constexpr int kMaxMaskCpus = 1 << 16;

// The first byte of a file, or -1 when it cannot be read.
int first_byte_of(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char c = 0;
  ssize_t got = 0;
  do {
    got = ::read(fd, &c, 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got == 1 ? static_cast<unsigned char>(c) : -1;
}

DeviceKind kind_of_flag(int flag) {
  if (flag == '1') return DeviceKind::kRotating;
  if (flag == '0') return DeviceKind::kNotRotating;
  return DeviceKind::kUnknown;
}

}  // namespace

int usable_cpus() {
  for (int cpus = kFirstMaskCpus; cpus <= kMaxMaskCpus; cpus *= 2) {
    cpu_set_t* mask = CPU_ALLOC(static_cast<std::size_t>(cpus));
    if (mask == nullptr) return 1;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
    const int got = ::sched_getaffinity(0, bytes, mask);
    const int count = got == 0 ? CPU_COUNT_S(bytes, mask) : 0;
    const bool too_small = got != 0 && errno == EINVAL;
    CPU_FREE(mask);
    if (!too_small) return count > 0 ? count : 1;
  }
  return 1;
}

DeviceKind device_kind(std::uint64_t device) {
  const auto dev = static_cast<dev_t>(device);
  return device_kind_in("/sys", ::major(dev), ::minor(dev));
}

DeviceKind device_kind_in(const std::string& sys_root, unsigned major, unsigned minor) {
  if (major == 0) return DeviceKind::kUnknown;
  char number[32];
  std::snprintf(number, sizeof number, "%u:%u", major, minor);
  const std::string device = sys_root + "/dev/block/" + number;
  // A whole disk has its queue; a partition's link leads inside its disk's
  // folder, whose queue is one level up.
  int flag = first_byte_of(device + "/queue/rotational");
  if (flag < 0) flag = first_byte_of(device + "/../queue/rotational");
  return kind_of_flag(flag);
}

}  // namespace zolt
