// Conversion of the program's UTF-8 text to the bytes of export files: GBK
// (code page 936), optionally with every '\n' written as "\r\n".
#pragma once

#include <string>
#include <string_view>

namespace ruvaro::viewer {

class GbkEncoder {
public:
    GbkEncoder();   // opens an iconv UTF-8 → GBK conversion
    ~GbkEncoder();
    GbkEncoder(const GbkEncoder&) = delete;
    GbkEncoder& operator=(const GbkEncoder&) = delete;

    // Appends the GBK bytes of utf8 to out. ASCII is copied straight through;
    // only runs of other characters go through iconv. A character GBK lacks,
    // and a byte that is not part of valid UTF-8, each become one '?'.
    // crlf: write every '\n' as "\r\n".
    void Append(std::string_view utf8, std::string& out, bool crlf);

private:
    void AppendNonAscii(std::string_view run, std::string& out);
    void* cd_;  // iconv_t
};

// One-off conversion (no line-end change).
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace ruvaro::viewer
