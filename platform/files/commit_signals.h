// The signal path of a file being written under a temporary name: the one
// temporary file of the run, held ready (its folder open, its name copied) so
// that a handler can remove it with one unlinkat, which is async-signal-safe.
//
// While a temporary is armed, every signal that would end the program
// (platform/model/ending_signals.h; each unless it was ignored) takes the
// course it had before and removes the temporary: the handler found (the
// terminal's restore) is called first and the temporary removed before the
// run ends by the signal, or, with no handler, it is removed and the default
// action ends the program. Contract: a handler installed by someone
// else while one is armed (the terminal taken) is given back before it is
// disarmed (the terminal released), or not at all.
#pragma once

#include <signal.h>

#include <cstddef>

namespace zolt {

// Longest temporary name that can be armed (a file name's limit).
inline constexpr std::size_t kArmedNameRoom = 256;

// The signals above held back for the life of this object (nested freely):
// a temporary created meanwhile is armed before any of them is served.
class RemovingSignalsHeld {
 public:
  RemovingSignalsHeld();
  ~RemovingSignalsHeld();
  RemovingSignalsHeld(const RemovingSignalsHeld&) = delete;
  RemovingSignalsHeld& operator=(const RemovingSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// Arms `leaf` (an OS name) in the folder open as `folder_fd`, and installs
// the handlers. Precondition: nothing armed; leaf shorter than kArmedNameRoom.
void arm_temporary(int folder_fd, const char* leaf);

// Runs `settle` (the rename onto the target, or the removal) with the
// signals above blocked, then disarms and puts the handlers found back: a
// signal that came meanwhile is served once the temporary is settled.
void disarm_temporary(void (*settle)(void* context), void* context);

}  // namespace zolt
