// Keyboard state: modifiers held now and the Num Lock lock.
#pragma once

namespace ruvaro::platform {

// Whether Shift or Ctrl is held at this moment (asked of the display server).
bool ShiftDown();
bool CtrlDown();

// Num Lock through XKB on X11. Off X11 NumLockOn() reports true and
// SwitchNumLockOn() does nothing.
bool NumLockOn();
// Locks the Num Lock modifier; true when it is on afterwards.
bool SwitchNumLockOn();
// For tests: unlocks it; true when it is off afterwards.
bool SwitchNumLockOff();

}  // namespace ruvaro::platform
