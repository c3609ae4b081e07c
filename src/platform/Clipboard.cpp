// The clipboard as narrow text, counted in GBK bytes.
#include "platform/Clipboard.h"

#include <QGuiApplication>
#include <QMimeData>

#include "codec/Gbk.h"

namespace ruvaro::platform {

// The codec counts from UTF-8, so the text is converted first; all-ASCII text is then counted one
// byte per character without a GBK conversion.
int GbkByteLength(const QString& text) {
    return static_cast<int>(codec::GbkByteLength(text.toUtf8().toStdString()));
}

ClipboardContent ReadClipboard(QClipboard::Mode mode) {
    ClipboardContent c;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard object the result says it could not be reached, and everything else
    // stays false and empty.
    if (clipboard == nullptr) return c;
    c.opened = true;
    const QMimeData* data = clipboard->mimeData(mode);
    // No mime data still counts as opened, but with no format and no text.
    if (data == nullptr) return c;
    c.anyFormat = !data->formats().isEmpty();
    c.hasText = data->hasText();
    if (c.hasText) c.text = data->text();
    return c;
}

QString KeepNumberCharacters(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // A minus is kept wherever it stands, and separators are dropped: "1,234.50" gives
        // "1234.50", "12-3" stays "12-3".
        if ((u >= u'0' && u <= u'9') || u == u'.' || u == u'-') kept.append(ch);
    }
    return kept;
}

}  // namespace ruvaro::platform
