// The desktop bell: one short beep (XBell on X11, through Qt).
//
// Tests observe it: every ring is counted, and where RUVARO_BELL_LOG names a
// file, one line is appended to it per ring (the end-to-end tests read it).
#pragma once

namespace ruvaro::platform {

void Bell();

namespace seam {
// Rings since the start of the process (or the last ResetBells).
int BellsRung();
void ResetBells();
}  // namespace seam

}  // namespace ruvaro::platform
