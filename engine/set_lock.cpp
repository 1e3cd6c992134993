#include "engine/set_lock.h"

#include <string>

#include "engine/set_layout.h"

namespace zolt {

SetLock take_set_lock(const char* base, bool exclusive) {
  const std::string name = SetLayout(base).lock();
  SetLock lock;
  if (exclusive) lock.stream = Stream::open_for_update(name.c_str());
  // A folder this run may not write into still has its lock file, when one
  // stands, to lock.
  if (!lock.stream) lock.stream = Stream::open(name.c_str(), "rb");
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
