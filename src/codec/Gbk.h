// The program's UTF-8 text in the narrow Chinese code page, GBK (code page
// 936): the bytes of export files (optionally with every '\n' written as
// "\r\n"), and the byte count of the paste filters' limit.
#pragma once

#include <string>
#include <string_view>

namespace ruvaro::codec {

class GbkEncoder {
public:
    GbkEncoder();  // opens an iconv UTF-8 → GBK conversion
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
// The number of GBK bytes of utf8 (a character GBK lacks counts one).
std::size_t GbkByteLength(std::string_view utf8);

}  // namespace ruvaro::codec
