// The clipboard (and the X selection) as the paste filters see it.
//
// The paste filters count the clipboard text in bytes of the narrow Chinese
// code page (GBK): an ASCII character is one byte, a Chinese character two.
#pragma once

#include <QClipboard>
#include <QString>

namespace ruvaro::platform {

// The length of text in GBK bytes; a character GBK lacks counts one.
int GbkByteLength(const QString& text);

struct ClipboardContent {
    bool opened = false;     // the clipboard could be reached
    bool anyFormat = false;  // it holds something (text or not)
    bool hasText = false;    // it holds text
    QString text;
};

// Reads the clipboard (or the selection the middle button pastes).
ClipboardContent ReadClipboard(QClipboard::Mode mode = QClipboard::Clipboard);
// Keeps the characters '0'..'9', '.' and '-', in their order.
QString KeepNumberCharacters(const QString& text);

}  // namespace ruvaro::platform
