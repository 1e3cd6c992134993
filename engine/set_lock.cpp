#include "engine/set_lock.h"

#include <cstdio>

#include "platform/files/names.h"

namespace zolt {

void make_lock_name(const char* base, char (&out)[kPartNameRoom]) {
  std::snprintf(out, sizeof out, "%.8s.lck", base);
}

bool names_lock_file(const char* name, const char* base) {
  char own[kPartNameRoom];
  make_lock_name(base, own);
  return equal_ignoring_case(split_path(name).leaf, split_path(own).leaf);
}

SetLock take_set_lock(const char* base, bool exclusive) {
  char name[kPartNameRoom];
  make_lock_name(base, name);
  SetLock lock;
  if (exclusive) lock.stream = Stream::open_for_update(name);
  // A folder this run may not write into still has its lock file, when one
  // stands, to lock.
  if (!lock.stream) lock.stream = Stream::open(name, "rb");
  if (!lock.stream || !lock.stream.is_regular()) {
    lock.stream = Stream();
    return lock;
  }
  switch (lock.stream.try_lock(exclusive)) {
    case Stream::Lock::kTaken:
      lock.state = SetLockState::kHeld;
      break;
    case Stream::Lock::kBusy:
      lock.state = SetLockState::kBusy;
      lock.stream = Stream();
      break;
    case Stream::Lock::kUnsupported:
      break;
  }
  return lock;
}

}  // namespace zolt
