// The desktop bell: one short beep. Where a sound server (PulseAudio or
// PipeWire) answers, the desktop's event sound "bell" through libcanberra,
// loaded at run time; otherwise the X bell (XBell, through Qt). Never both,
// but for a server that answers only after a second: the X bell has rung by
// then (a hung server holds up no ring for longer).
//
// Tests observe it: every ring is counted, and where RUVARO_BELL_LOG names a
// file, one line is appended to it per ring, "bell sound" or "bell x11" by the
// road taken (the end-to-end tests read it).
#pragma once

namespace ruvaro::platform {

void Bell();

namespace seam {
// Rings since the start of the process (or the last ResetBells).
int BellsRung();
// Zeroes the count and drops the sound server connection, so that the next
// ring looks for a server afresh (in the process's current environment).
void ResetBells();
}  // namespace seam

}  // namespace ruvaro::platform
