// Key events as the X server delivers them to Qt: key, keypad modifier,
// X keycode (native scan code) and keysym (native virtual key).
#pragma once

#include <QtTest/qtestspontaneevent.h>

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace xkeys {

struct XKey {
    int key;
    Qt::KeyboardModifiers modifiers;
    quint32 keycode;
    quint32 keysym;
    const char* text;
};

// Num Lock on.
inline const XKey KP[10] = {{Qt::Key_0, Qt::KeypadModifier, 90, 0xffb0, "0"},
                            {Qt::Key_1, Qt::KeypadModifier, 87, 0xffb1, "1"},
                            {Qt::Key_2, Qt::KeypadModifier, 88, 0xffb2, "2"},
                            {Qt::Key_3, Qt::KeypadModifier, 89, 0xffb3, "3"},
                            {Qt::Key_4, Qt::KeypadModifier, 83, 0xffb4, "4"},
                            {Qt::Key_5, Qt::KeypadModifier, 84, 0xffb5, "5"},
                            {Qt::Key_6, Qt::KeypadModifier, 85, 0xffb6, "6"},
                            {Qt::Key_7, Qt::KeypadModifier, 79, 0xffb7, "7"},
                            {Qt::Key_8, Qt::KeypadModifier, 80, 0xffb8, "8"},
                            {Qt::Key_9, Qt::KeypadModifier, 81, 0xffb9, "9"}};
inline const XKey KP_Add{Qt::Key_Plus, Qt::KeypadModifier, 86, 0xffab, "+"};
inline const XKey KP_Subtract{Qt::Key_Minus, Qt::KeypadModifier, 82, 0xffad, "-"};
inline const XKey KP_Multiply{Qt::Key_Asterisk, Qt::KeypadModifier, 63, 0xffaa, "*"};
inline const XKey KP_Divide{Qt::Key_Slash, Qt::KeypadModifier, 106, 0xffaf, "/"};
inline const XKey KP_Decimal{Qt::Key_Period, Qt::KeypadModifier, 91, 0xffae, "."};
inline const XKey KP_Enter{Qt::Key_Enter, Qt::KeypadModifier, 104, 0xff8d, "\r"};
inline const XKey Return{Qt::Key_Return, Qt::NoModifier, 36, 0xff0d, "\r"};
inline const XKey Escape{Qt::Key_Escape, Qt::NoModifier, 9, 0xff1b, "\x1b"};
inline const XKey Tab{Qt::Key_Tab, Qt::NoModifier, 23, 0xff09, "\t"};
inline const XKey BackSpace{Qt::Key_Backspace, Qt::NoModifier, 22, 0xff08, "\b"};
inline const XKey Left{Qt::Key_Left, Qt::KeypadModifier, 113, 0xff51, ""};
inline const XKey Right{Qt::Key_Right, Qt::KeypadModifier, 114, 0xff53, ""};
// The Delete key of the main block, and the keypad's point with Num Lock off.
inline const XKey Delete{Qt::Key_Delete, Qt::NoModifier, 119, 0xffff, ""};
inline const XKey KP_Delete{Qt::Key_Delete, Qt::KeypadModifier, 91, 0xff9f, ""};
inline const XKey Home{Qt::Key_Home, Qt::KeypadModifier, 110, 0xff50, ""};
inline const XKey Space{Qt::Key_Space, Qt::NoModifier, 65, 0x20, " "};
inline const XKey NumLock{Qt::Key_NumLock, Qt::KeypadModifier, 77, 0xff7f, ""};
// Main row: 1..9 are keycodes 10..18, 0 is 19.
inline XKey Digit(int d) {
    static const char* texts[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    return {Qt::Key_0 + d, Qt::NoModifier, static_cast<quint32>(d == 0 ? 19 : 9 + d),
            static_cast<quint32>(0x30 + d), texts[d]};
}
// Shift + main-row digit: the US layout's punctuation, same keycode.
inline XKey ShiftDigit(int d) {
    static const int keys[] = {Qt::Key_ParenRight,  Qt::Key_Exclam,    Qt::Key_At,
                               Qt::Key_NumberSign,  Qt::Key_Dollar,    Qt::Key_Percent,
                               Qt::Key_AsciiCircum, Qt::Key_Ampersand, Qt::Key_Asterisk,
                               Qt::Key_ParenLeft};
    static const char* texts[] = {")", "!", "@", "#", "$", "%", "^", "&", "*", "("};
    return {keys[d], Qt::ShiftModifier, static_cast<quint32>(d == 0 ? 19 : 9 + d),
            static_cast<quint32>(texts[d][0]), texts[d]};
}
// A letter key; keycodes of the US layout.
inline XKey Letter(char lower, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    static const char* row = "qwertyuiopasdfghjklzxcvbnm";
    static const quint32 codes[] = {24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 38, 39, 40,
                                    41, 42, 43, 44, 45, 46, 52, 53, 54, 55, 56, 57, 58};
    quint32 code = 0;
    for (int i = 0; row[i] != '\0'; ++i) {
        if (row[i] == lower) code = codes[i];
    }
    static char text[2];
    text[0] = (mods & Qt::ControlModifier) ? static_cast<char>(lower - 'a' + 1) : lower;
    text[1] = '\0';
    return {Qt::Key_A + (lower - 'a'), mods, code, static_cast<quint32>(lower), text};
}

// One key event at the focus widget (else the active window), as X delivers it.
inline void Send(const XKey& k, QEvent::Type type, bool autoRepeat = false) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = QApplication::activeWindow();
    if (target == nullptr) return;
    QKeyEvent e(type, k.key, k.modifiers, k.keycode, k.keysym, 0, QString::fromLatin1(k.text),
                autoRepeat);
    QSpontaneKeyEvent::setSpontaneous(&e);
    QApplication::instance()->notify(target, &e);
}

// Press and release.
inline void Press(const XKey& k, bool release = true) {
    Send(k, QEvent::KeyPress);
    if (release) Send(k, QEvent::KeyRelease);
}

// A held key: X repeats it as release/press pairs marked auto-repeat, then
// sends the real release.
inline void Hold(const XKey& k, int repeats = 3) {
    Send(k, QEvent::KeyPress);
    for (int i = 0; i < repeats; ++i) {
        Send(k, QEvent::KeyRelease, true);
        Send(k, QEvent::KeyPress, true);
    }
    Send(k, QEvent::KeyRelease);
}

// Types a string of keypad characters: digits, '.', '+', '-', and 'E' for KP_Enter.
inline void TypeKeypad(const char* s) {
    for (; *s != '\0'; ++s) {
        const char c = *s;
        if (c >= '0' && c <= '9')
            Press(KP[c - '0']);
        else if (c == '.')
            Press(KP_Decimal);
        else if (c == '+')
            Press(KP_Add);
        else if (c == '-')
            Press(KP_Subtract);
        else if (c == 'E')
            Press(KP_Enter);
        else if (c == ' ')
            Press(Space);
    }
}

}  // namespace xkeys
