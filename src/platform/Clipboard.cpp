// The clipboard as narrow text, counted in GBK bytes.
#include "platform/Clipboard.h"

#include <iconv.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cerrno>

namespace ruvaro::platform {
namespace {

QByteArray Convert(const char* to, const char* from, const QByteArray& in, char replacement) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    QByteArray out;
    out.resize(in.size() * 2 + 8);
    char* inPtr = const_cast<char*>(in.constData());
    std::size_t inLeft = static_cast<std::size_t>(in.size());
    char* outPtr = out.data();
    std::size_t outLeft = static_cast<std::size_t>(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            const auto used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = static_cast<std::size_t>(out.size() - used);
            continue;
        }
        // A character the target cannot hold (or a broken sequence): one
        // replacement byte, then go on after the offending input character.
        if (outLeft == 0) continue;
        *outPtr++ = replacement;
        --outLeft;
        std::size_t skip = 1;
        if (std::string_view(from) == "UTF-8") {
            const auto lead = static_cast<unsigned char>(*inPtr);
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        } else {
            skip = static_cast<unsigned char>(*inPtr) >= 0x81 ? 2 : 1;
        }
        skip = std::min(skip, inLeft);
        inPtr += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    out.resize(outPtr - out.data());
    return out;
}

}  // namespace

QByteArray ToGbk(const QString& text) { return Convert("GBK", "UTF-8", text.toUtf8(), '?'); }

QString FromGbk(const QByteArray& bytes) { return QString::fromUtf8(Convert("UTF-8", "GBK", bytes, '?')); }

int GbkByteLength(const QString& text) { return static_cast<int>(ToGbk(text).size()); }

ClipboardContent ReadClipboard() {
    ClipboardContent c;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return c;
    c.opened = true;
    const QMimeData* data = clipboard->mimeData(QClipboard::Clipboard);
    if (data == nullptr) return c;
    c.anyFormat = !data->formats().isEmpty();
    c.hasText = data->hasText();
    if (c.hasText) c.text = data->text();
    return c;
}

void ReplaceClipboardText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return;
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

QString KeepNumberCharacters(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if ((u >= u'0' && u <= u'9') || u == u'.' || u == u'-') kept.append(ch);
    }
    return kept;
}

}  // namespace ruvaro::platform
