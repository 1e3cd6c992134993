// The machine a copy runs on, as the split asks about it before it shares
// its work among threads: the processors the process may run on, and whether
// a file's device is a rotating disk.
#pragma once

#include <cstdint>
#include <string>

namespace zolt {

// The processors this process may run on (its affinity mask, which taskset
// and cgroup cpusets narrow); at least 1.
int usable_cpus();

// What the block layer tells of a device.
enum class DeviceKind {
  kRotating,     // a spinning disk: parallel writes would make it seek
  kNotRotating,  // flash, memory, or a device that says it does not rotate
  kUnknown,      // no block device behind it (tmpfs, btrfs, overlayfs, NFS) or no answer
};

// The kind of the device `device` (a file's st_dev, as in FileIdentity).
DeviceKind device_kind(std::uint64_t device);
// The same answer from a tree laid out as /sys under `sys_root`: the device
// MAJOR:MINOR's queue/rotational, or for a partition its disk's. Major 0 (no
// block device) is unknown without a look.
DeviceKind device_kind_in(const std::string& sys_root, unsigned major, unsigned minor);

}  // namespace zolt
