// The paste filters' text rules on arbitrary clipboard text: the byte count
// in the narrow code page that decides between pasting and the "too long"
// notice, and the filter that keeps the characters of a number.
//
// Input: byte 0 picks how the rest becomes text (UTF-8, possibly broken, or
// raw UTF-16 code units, lone surrogates included); the rest is the text.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/Gbk.h"
#include "platform/Clipboard.h"

namespace {

using namespace ruvaro::platform;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

bool IsNumberChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || u == u'.' || u == u'-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const auto n = static_cast<qsizetype>(size - 1);
    QString text;
    if (data[0] & 1) {
        std::vector<char16_t> units(static_cast<std::size_t>(n / 2));
        if (!units.empty()) std::memcpy(units.data(), bytes, units.size() * 2);
        text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    } else {
        text = QString::fromUtf8(bytes, n);
    }

    // The filter keeps exactly the number characters, in their order.
    const QString kept = KeepNumberCharacters(text);
    qsizetype at = 0;
    for (const QChar c : text) {
        if (IsNumberChar(c)) {
            Check(at < kept.size() && kept.at(at) == c);
            ++at;
        }
    }
    Check(at == kept.size());
    Check(KeepNumberCharacters(kept) == kept);

    // Byte counts: every character is one or two bytes in the narrow code
    // page (a character it cannot hold becomes one '?'); ASCII is one byte.
    const int length = GbkByteLength(text);
    const std::string gbk = ruvaro::codec::Utf8ToGbk(text.toUtf8().toStdString());
    Check(length == static_cast<int>(gbk.size()));
    const auto codePoints = static_cast<int>(text.toUcs4().size());
    Check(length >= codePoints && length <= 2 * codePoints);
    Check(GbkByteLength(kept) == kept.size());
    Check(ruvaro::codec::Utf8ToGbk(kept.toUtf8().toStdString()) == kept.toLatin1().toStdString());
    // Whatever passes the 100-byte test is short after filtering as well.
    if (length < 100) Check(kept.size() < 100);
    return 0;
}
