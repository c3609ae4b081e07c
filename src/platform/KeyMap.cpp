// Qt key events -> virtual-key codes.
#include <QKeyEvent>

#include "platform/Message.h"

namespace ruvaro::platform {
namespace {

// X keycodes of the main-row digit keys on a standard keyboard: 10..18 are
// 1..9 and 19 is 0, whatever the layout makes of them.
int MainRowDigitFromScanCode(quint32 scanCode) {
    // Relies on the digit codes following Digit0 in order. Scan code 10 gives Digit0 + 1 and 18
    // gives Digit0 + 9. Zero means the key is not a main-row digit.
    if (scanCode >= 10 && scanCode <= 18) return vk::Digit0 + static_cast<int>(scanCode) - 9;
    if (scanCode == 19) return vk::Digit0;
    return 0;
}

int KeypadKey(int key) {
    // Keypad digits map by offset, so Qt::Key_7 with KeypadModifier gives Numpad0 + 7.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return vk::Numpad0 + (key - Qt::Key_0);
    switch (key) {
        case Qt::Key_Plus:
            return vk::Add;
        case Qt::Key_Minus:
            return vk::Subtract;
        case Qt::Key_Asterisk:
            return vk::Multiply;
        case Qt::Key_Slash:
            return vk::Divide;
        case Qt::Key_Period:
        // A keypad decimal key reported as a comma gets the same code as one reported as a period.
        case Qt::Key_Comma:
            return vk::Decimal;
        case Qt::Key_Enter:
        case Qt::Key_Return:
            return vk::Return;
        // Num Lock off: the keypad's second meanings.
        case Qt::Key_Insert:
            return vk::Insert;
        case Qt::Key_Delete:
            return vk::Delete;
        case Qt::Key_End:
            return vk::End;
        case Qt::Key_Down:
            return vk::Down;
        case Qt::Key_PageDown:
            return vk::Next;
        case Qt::Key_Left:
            return vk::Left;
        case Qt::Key_Clear:
            return vk::Clear;
        case Qt::Key_Right:
            return vk::Right;
        case Qt::Key_Home:
            return vk::Home;
        case Qt::Key_Up:
            return vk::Up;
        case Qt::Key_PageUp:
            return vk::Prior;
        case Qt::Key_NumLock:
            return vk::NumLock;
        default:
            // Zero sends VirtualKey on to the scan code and the plain table.
            return 0;
    }
}

int PlainKey(int key) {
    // Qt reports letters as Key_A..Key_Z whatever the Shift state, so one range covers both cases.
    // F1..F24 map by offset too.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return vk::LetterA + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return vk::Digit0 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vk::F1 + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Backspace:
            return vk::Back;
        case Qt::Key_Tab:
        // Shift+Tab comes as Backtab. It maps to Tab, and Shift stays in the modifiers.
        case Qt::Key_Backtab:
            return vk::Tab;
        case Qt::Key_Clear:
            return vk::Clear;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return vk::Return;
        case Qt::Key_Shift:
            return vk::Shift;
        case Qt::Key_Control:
            return vk::Control;
        case Qt::Key_Alt:
            return vk::Menu;
        case Qt::Key_Pause:
            return vk::Pause;
        case Qt::Key_CapsLock:
            return vk::Capital;
        case Qt::Key_Escape:
            return vk::Escape;
        case Qt::Key_Space:
            return vk::Space;
        case Qt::Key_PageUp:
            return vk::Prior;
        case Qt::Key_PageDown:
            return vk::Next;
        case Qt::Key_End:
            return vk::End;
        case Qt::Key_Home:
            return vk::Home;
        case Qt::Key_Left:
            return vk::Left;
        case Qt::Key_Up:
            return vk::Up;
        case Qt::Key_Right:
            return vk::Right;
        case Qt::Key_Down:
            return vk::Down;
        case Qt::Key_Insert:
            return vk::Insert;
        case Qt::Key_Delete:
            return vk::Delete;
        case Qt::Key_NumLock:
            return vk::NumLock;
        case Qt::Key_ScrollLock:
            return vk::Scroll;
        case Qt::Key_Plus:
        // Qt reports the character produced, so the shifted and unshifted characters of one key
        // share a code: '=' and '+' both give OemPlus.
        case Qt::Key_Equal:
            return vk::OemPlus;
        case Qt::Key_Comma:
        case Qt::Key_Less:
            return vk::OemComma;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            return vk::OemMinus;
        case Qt::Key_Period:
        case Qt::Key_Greater:
            return vk::OemPeriod;
        case Qt::Key_Slash:
        case Qt::Key_Question:
            return vk::Oem2;
        case Qt::Key_QuoteLeft:
        case Qt::Key_AsciiTilde:
            return vk::Oem3;
        case Qt::Key_BracketLeft:
        case Qt::Key_BraceLeft:
            return vk::Oem4;
        case Qt::Key_Backslash:
        case Qt::Key_Bar:
            return vk::Oem5;
        case Qt::Key_BracketRight:
        case Qt::Key_BraceRight:
            return vk::Oem6;
        case Qt::Key_Apostrophe:
        case Qt::Key_QuoteDbl:
            return vk::Oem7;
        case Qt::Key_Semicolon:
        case Qt::Key_Colon:
            return vk::Oem1;
        default:
            // Zero for a key with no code here, such as '!'.
            return 0;
    }
}

}  // namespace

int VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode) {
    // The keypad is tried first so that keypad keys keep keypad codes. If KeypadKey gives 0, the
    // event goes on like any other key.
    if (modifiers & Qt::KeypadModifier) {
        if (int code = KeypadKey(qtKey)) return code;
    }
    // The scan code wins over Qt's key for main-row digits. Shift+1 reports '!', which the plain
    // table does not map, yet it still gives Digit0 + 1. A layout whose main row gives symbols
    // gets digits the same way.
    if (int digit = MainRowDigitFromScanCode(nativeScanCode)) return digit;
    return PlainKey(qtKey);
}

int VirtualKeyFromEvent(const QKeyEvent& event) {
    return VirtualKey(event.key(), event.modifiers(), event.nativeScanCode());
}

}  // namespace ruvaro::platform
