// One lock for every operation of a base: a split and a repair hold it
// alone, merges and checks share it, from before any other file of the set
// is touched to the end. It lies on the set's lock file (SetLayout::lock),
// which a split or a repair creates where it is missing and leaves in place
// (removing it would let two runs lock two files of one name); the control
// file is replaced by rename, so it cannot carry the lock itself. A merge or
// a check creates nothing: it shares the lock where the file stands, and
// where it does not, no split or repair has run to hold it.
#pragma once

#include "platform/files/stream.h"

namespace zolt {

enum class SetLockState {
  kHeld,  // held now, for as long as the stream stays open
  kBusy,  // another operation of the base holds it: nothing may be touched
  kNone,  // no lock to be had (a folder that takes no file, a file system
          // that takes no locks): the operation goes on without one
};

struct SetLock {
  SetLockState state = SetLockState::kNone;
  Stream stream;
};

// Takes the lock of `base` without waiting: `exclusive` for a split or a
// repair (the file created where missing), shared for a merge or a check
// (only where the file stands).
SetLock take_set_lock(const char* base, bool exclusive);

}  // namespace zolt
