// Text handed to the page inside a script: a JavaScript string literal.
#include <QString>
#include <string>
#include <string_view>

#include "browser/WebBrowser.h"

namespace ruvaro::browser {

// Wraps the bytes in double quotes and escapes the quote, the backslash and the control
// characters. All other bytes, including multibyte UTF-8 sequences, are copied whole, so the final
// fromUtf8 decodes them unchanged.
void AppendJsString(QString& out, std::string_view utf8) {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    // This reserves about one extra byte per sixteen for escapes, plus the two quotes.
    s.reserve(utf8.size() + utf8.size() / 16 + 2);
    s.push_back('"');
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                s += "\\\"";
                break;
            case '\\':
                s += "\\\\";
                break;
            case '\n':
                s += "\\n";
                break;
            case '\r':
                s += "\\r";
                break;
            case '\t':
                s += "\\t";
                break;
            default:
                if (u < 0x20) {
                    s += "\\u00";
                    s.push_back(hex[u >> 4]);
                    s.push_back(hex[u & 15]);
                } else if (u == 0xE2 && i + 2 < utf8.size() &&
                           static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(utf8[i + 2]) & 0xFE) == 0xA8) {
                    // U+2028 and U+2029 end a line inside older script parsers.
                    s += (static_cast<unsigned char>(utf8[i + 2]) == 0xA8) ? "\\u2028" : "\\u2029";
                    // The check above made sure both continuation bytes exist; they are skipped
                    // here because the escape replaces all three bytes.
                    i += 2;
                } else {
                    s.push_back(c);
                }
        }
    }
    s.push_back('"');
    out += QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace ruvaro::browser
