// Signals as the files layer holds them back: from the threads a copy
// starts, and on the signal path of a file being written under a temporary
// name. That path keeps the one temporary file of the run ready (its folder
// open, its name copied) so that a handler can remove it with one unlinkat,
// which is async-signal-safe.
//
// While a temporary is armed, every signal that would end the program
// (platform/model/ending_signals.h; each unless it was ignored) takes the
// course it had before and removes the temporary: the handler found (the
// terminal's restore) is called first and the temporary removed before the
// run ends by the signal, or, with no handler, it is removed and the default
// action ends the program. A handler found that takes the signal and returns
// without ending the run (it leaves no such signal pending with its default
// action) leaves the temporary in place, to be committed as before. Contract: a handler installed by someone
// else while one is armed (the terminal taken) is given back before it is
// disarmed (the terminal released), or not at all.
#pragma once

#include <signal.h>

#include <cstddef>

namespace zolt {

// For the life of this object the calling thread holds back every signal
// that comes from outside (Ctrl+C, SIGTERM, Ctrl+Z, a resize, ...), so that
// threads it starts meanwhile inherit that mask: such signals are then served
// by this thread alone, the one that draws, never in the middle of its frame
// from another. Faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) stay
// deliverable. On destruction the thread's own mask is as before, and a
// signal held meanwhile is served.
class OutsideSignalsHeld {
 public:
  OutsideSignalsHeld();
  ~OutsideSignalsHeld();
  OutsideSignalsHeld(const OutsideSignalsHeld&) = delete;
  OutsideSignalsHeld& operator=(const OutsideSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// Longest temporary name that can be armed (a file name's limit).
inline constexpr std::size_t kArmedNameRoom = 256;

// The signals that remove an armed temporary (above) held back for the life
// of this object (nested freely): a temporary created meanwhile is armed
// before any of them is served.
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
