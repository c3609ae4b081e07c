// Keyboard state: modifiers held now and the Num Lock lock.
#pragma once

namespace ruvaro::platform {

// Whether Shift or Ctrl is held at this moment (asked of the display server).
bool ShiftDown();
bool CtrlDown();

// Whether the key of an X keycode is down at this moment. A release that
// arrives while its key is still down is one of the server's auto-repeat
// releases, even when it came too late to be paired with its press.
bool KeyIsDown(unsigned int keycode);

// Num Lock through XKB on X11. Off X11 NumLockOn() reports true and
// SwitchNumLockOn() does nothing.
bool NumLockOn();
// Locks the Num Lock modifier; true when it is on afterwards.
bool SwitchNumLockOn();
// For tests: unlocks it; true when it is off afterwards.
bool SwitchNumLockOff();

}  // namespace ruvaro::platform
