// Modifier state and Num Lock through XKB.
#include "platform/Keyboard.h"

#include <QGuiApplication>

#if RUVARO_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#endif

namespace ruvaro::platform {
namespace {

#if RUVARO_HAVE_X11
// Yields null when there is no application object or Qt is not running on its X11 platform; every
// caller takes null as "no X11" and falls back to its non-X11 answer.
Display* X11Display() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->display() : nullptr;
}

// The modifier bits Num Lock is bound to in the current keymap, 0 when no modifier carries it.
unsigned NumLockMask(Display* display) {
    return XkbKeysymToModifiers(display, XK_Num_Lock);
}

bool SetNumLock(bool on) {
    Display* display = X11Display();
    // Without a display or a Num Lock modifier nothing can be switched, so the request counts as
    // met.
    if (display == nullptr) return on;
    const unsigned mask = NumLockMask(display);
    if (mask == 0) return on;
    XkbLockModifiers(display, XkbUseCoreKbd, mask, on ? mask : 0);
    // XSync pushes the lock to the server before NumLockOn reads the state back, so the result
    // reflects the change.
    XSync(display, False);
    return NumLockOn() == on;
}
#endif

}  // namespace

bool ShiftDown() {
    return QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
}
bool CtrlDown() {
    return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
}

bool KeyIsDown(unsigned int keycode) {
#if RUVARO_HAVE_X11
    Display* display = X11Display();
    if (display == nullptr || keycode == 0 || keycode > 255) return false;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    // XQueryKeymap fills 32 bytes, one bit per keycode, low bit first: keycode 38 is bit 6 of byte
    // 4.
    return ((static_cast<unsigned char>(keys[keycode / 8]) >> (keycode % 8)) & 1U) != 0;
#else
    (void)keycode;
    return false;
#endif
}

bool NumLockOn() {
#if RUVARO_HAVE_X11
    Display* display = X11Display();
    if (display == nullptr) return true;
    XkbStateRec state{};
    // A state that cannot be read counts as on, the same answer as off X11.
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) return true;
    return (state.locked_mods & NumLockMask(display)) != 0;
#else
    return true;
#endif
}

bool SwitchNumLockOn() {
#if RUVARO_HAVE_X11
    return SetNumLock(true);
#else
    return true;
#endif
}

bool SwitchNumLockOff() {
#if RUVARO_HAVE_X11
    return SetNumLock(false);
#else
    return false;
#endif
}

}  // namespace ruvaro::platform
