// The clipboard as narrow text.
//
// The paste filters count the clipboard text in bytes of the narrow Chinese
// code page (GBK): an ASCII character is one byte, a Chinese character two.
#pragma once

#include <QByteArray>
#include <QString>

namespace ruvaro::platform {

// The text in GBK; characters GBK cannot hold become '?'.
QByteArray ToGbk(const QString& text);
QString FromGbk(const QByteArray& bytes);
// The length of text in GBK bytes.
int GbkByteLength(const QString& text);

struct ClipboardContent {
    bool opened = false;   // the clipboard could be reached
    bool anyFormat = false;  // it holds something (text or not)
    bool hasText = false;  // it holds text
    QString text;
};

// Reads the clipboard as the paste filters see it.
ClipboardContent ReadClipboard();
// Empties the clipboard and puts text on it, the only format left.
void ReplaceClipboardText(const QString& text);
// Keeps the characters '0'..'9', '.' and '-', in their order.
QString KeepNumberCharacters(const QString& text);

}  // namespace ruvaro::platform
