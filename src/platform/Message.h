// Input messages as the windows' filters see them.
//
// The dialog's event filter turns Qt key and mouse events into these records
// before the events reach their widgets. Key messages carry the virtual-key
// code of the key: keypad keys are told apart by Qt's keypad modifier, and the
// digits of the main row by their physical key, whatever the keyboard layout
// and whatever Shift does to them.
#pragma once

#include <QPoint>
#include <Qt>

class QKeyEvent;
class QWidget;

namespace ruvaro::platform {

// Virtual-key codes (the numbering the key tables are written in).
namespace vk {
inline constexpr int Back = 0x08;
inline constexpr int Tab = 0x09;
inline constexpr int Clear = 0x0C;
inline constexpr int Return = 0x0D;
inline constexpr int Shift = 0x10;
inline constexpr int Control = 0x11;
inline constexpr int Menu = 0x12;  // Alt
inline constexpr int Pause = 0x13;
inline constexpr int Capital = 0x14;
inline constexpr int Escape = 0x1B;
inline constexpr int Space = 0x20;
inline constexpr int Prior = 0x21;
inline constexpr int Next = 0x22;
inline constexpr int End = 0x23;
inline constexpr int Home = 0x24;
inline constexpr int Left = 0x25;
inline constexpr int Up = 0x26;
inline constexpr int Right = 0x27;
inline constexpr int Down = 0x28;
inline constexpr int Insert = 0x2D;
inline constexpr int Delete = 0x2E;
inline constexpr int Digit0 = 0x30;   // '0'..'9' are 0x30..0x39
inline constexpr int LetterA = 0x41;  // 'A'..'Z' are 0x41..0x5A
inline constexpr int Numpad0 = 0x60;  // keypad 0..9 are 0x60..0x69
inline constexpr int Multiply = 0x6A;
inline constexpr int Add = 0x6B;
inline constexpr int Subtract = 0x6D;
inline constexpr int Decimal = 0x6E;
inline constexpr int Divide = 0x6F;
inline constexpr int F1 = 0x70;  // F1..F24 are 0x70..0x87
inline constexpr int NumLock = 0x90;
inline constexpr int Scroll = 0x91;
inline constexpr int OemPlus = 0xBB;
inline constexpr int OemComma = 0xBC;
inline constexpr int OemMinus = 0xBD;
inline constexpr int OemPeriod = 0xBE;
inline constexpr int Oem2 = 0xBF;  // '/'
inline constexpr int Oem3 = 0xC0;  // '`'
inline constexpr int Oem4 = 0xDB;  // '['
inline constexpr int Oem5 = 0xDC;  // '\'
inline constexpr int Oem6 = 0xDD;  // ']'
inline constexpr int Oem7 = 0xDE;  // '\''
inline constexpr int Oem1 = 0xBA;  // ';'
}  // namespace vk

enum class MessageKind { KeyDown, KeyUp, RButtonDown, MouseMove };

struct Message {
    MessageKind kind = MessageKind::KeyDown;
    int vk = 0;                 // key messages: the virtual-key code (0 when unknown)
    QWidget* window = nullptr;  // the widget the event is addressed to
    int id = 0;                 // control id of that widget (kDialogSelfId for the
                                // dialog itself, kUnnamedControlId for controls without one)
    bool autoRepeat = false;
    quint32 scanCode = 0;  // key messages: the X keycode (0 when unknown)
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    QPoint pos;  // mouse messages: position in the window
};

// What a filter decides for a message.
enum class Translate {
    Swallow,       // dealt with: the event goes no further
    DispatchOnly,  // delivered to its widget, without the dialog's own key handling
    PassOn,        // delivered, with the dialog's key handling (Enter = OK, Esc = Cancel, Tab)
};

// The virtual-key code of a Qt key event (press or release), 0 when none fits.
int VirtualKeyFromEvent(const QKeyEvent& event);
// The same from the parts of an event: Qt key, modifiers and X keycode (native scan code).
int VirtualKey(int qtKey, Qt::KeyboardModifiers modifiers, quint32 nativeScanCode);

}  // namespace ruvaro::platform
