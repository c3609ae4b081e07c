// What the window manager draws around a window.
#pragma once

class QWidget;

namespace ruvaro::platform {

// The Motif hints (_MOTIF_WM_HINTS) of a top-level window with a title bar:
// a close box only when closeBox, a minimise box only when minimizeBox; a
// resize border and a maximise box only when resizable, else the window has a
// fixed size. X11 window managers draw and allow what the hints name; Qt's
// own hints allow every function of a window that names none, so this writes
// them itself. Call it once the native window exists and before it is
// mapped. Does nothing off X11.
void SetWindowDecorations(QWidget* window, bool closeBox, bool minimizeBox, bool resizable = false);

// The values written, as the five 32-bit fields of the property (flags,
// functions, decorations, input mode, status).
struct MotifHints {
    unsigned long flags = 0;
    unsigned long functions = 0;
    unsigned long decorations = 0;
    long inputMode = 0;
    unsigned long status = 0;
};
MotifHints DecorationHints(bool closeBox, bool minimizeBox, bool resizable = false);

}  // namespace ruvaro::platform
