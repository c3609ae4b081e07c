// Motif window-manager hints on X11.
#include "platform/WindowHints.h"

#include <QGuiApplication>
#include <QWidget>

#if RUVARO_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace ruvaro::platform {
namespace {

// The bits of the Motif hints, as window managers read them.
constexpr unsigned long kHintsFunctions = 1ul << 0;
constexpr unsigned long kHintsDecorations = 1ul << 1;
constexpr unsigned long kFuncResize = 1ul << 1;
constexpr unsigned long kFuncMove = 1ul << 2;
constexpr unsigned long kFuncMinimize = 1ul << 3;
constexpr unsigned long kFuncMaximize = 1ul << 4;
constexpr unsigned long kFuncClose = 1ul << 5;
constexpr unsigned long kDecorBorder = 1ul << 1;
constexpr unsigned long kDecorResizeHandle = 1ul << 2;
constexpr unsigned long kDecorTitle = 1ul << 3;
constexpr unsigned long kDecorMenu = 1ul << 4;
constexpr unsigned long kDecorMinimize = 1ul << 5;
constexpr unsigned long kDecorMaximize = 1ul << 6;

}  // namespace

// Starts from a window that may only be moved and has a border and title; each argument then adds
// a function together with its decoration. For example, closeBox alone gives functions 4|32 = 36,
// decorations 2|8|16 = 26, and flags 1|2 = 3.
MotifHints DecorationHints(bool closeBox, bool minimizeBox, bool resizable) {
    MotifHints h;
    h.flags = kHintsFunctions | kHintsDecorations;
    h.functions = kFuncMove;
    h.decorations = kDecorBorder | kDecorTitle;
    if (closeBox) {
        h.functions |= kFuncClose;
        // The close function comes with the window-menu decoration.
        h.decorations |= kDecorMenu;
    }
    if (minimizeBox) {
        h.functions |= kFuncMinimize;
        h.decorations |= kDecorMinimize;
    }
    if (resizable) {
        // Resizing and maximising are both allowed only together.
        h.functions |= kFuncResize | kFuncMaximize;
        h.decorations |= kDecorResizeHandle | kDecorMaximize;
    }
    return h;
}

void SetWindowDecorations(QWidget* window, bool closeBox, bool minimizeBox, bool resizable) {
#if RUVARO_HAVE_X11
    // With no GUI application, or on a platform other than X11, there is no display, and nothing
    // is written.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 != nullptr ? x11->display() : nullptr;
    // Only a top-level window carries window-manager hints.
    if (display == nullptr || window == nullptr || !window->isWindow()) return;
    const MotifHints h = DecorationHints(closeBox, minimizeBox, resizable);
    // Format 32 properties travel as longs in Xlib.
    long data[5] = {static_cast<long>(h.flags), static_cast<long>(h.functions),
                    static_cast<long>(h.decorations), h.inputMode, static_cast<long>(h.status)};
    // False creates the atom when the server does not have it yet; the property's type is that
    // same atom.
    const Atom atom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    // winId() makes the native window if it does not exist yet; PropModeReplace overwrites the
    // whole property with the five longs.
    XChangeProperty(display, static_cast<Window>(window->winId()), atom, atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data), 5);
    // Sends the request now rather than when the event loop next flushes.
    XFlush(display);
#else
    (void)window;
    (void)closeBox;
    (void)minimizeBox;
    (void)resizable;
#endif
}

}  // namespace ruvaro::platform
