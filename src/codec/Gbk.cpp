#include "codec/Gbk.h"

#include <iconv.h>

#include <cerrno>

namespace ruvaro::codec {

namespace {

iconv_t Handle(void* cd) {
    return static_cast<iconv_t>(cd);
}

// Length of the UTF-8 sequence a lead byte announces (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

}  // namespace

GbkEncoder::GbkEncoder() : cd_(nullptr) {
    // glibc always has GBK; should it be missing, non-ASCII text becomes '?'.
    iconv_t cd = iconv_open("GBK", "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1)) cd_ = cd;
}

GbkEncoder::~GbkEncoder() {
    if (cd_ != nullptr) iconv_close(Handle(cd_));
}

void GbkEncoder::Append(std::string_view utf8, std::string& out, bool crlf) {
    const char* p = utf8.data();
    const char* const end = p + utf8.size();
    while (p < end) {
        // A run of plain ASCII (no line feed when converting line ends).
        const char* q = p;
        if (crlf) {
            while (q < end && static_cast<unsigned char>(*q) < 0x80 && *q != '\n') ++q;
        } else {
            while (q < end && static_cast<unsigned char>(*q) < 0x80) ++q;
        }
        out.append(p, static_cast<std::size_t>(q - p));
        p = q;
        if (p == end) break;
        if (*p == '\n') {
            out.append("\r\n", 2);
            ++p;
            continue;
        }
        // A run of non-ASCII bytes goes to iconv in one call.
        q = p;
        while (q < end && static_cast<unsigned char>(*q) >= 0x80) ++q;
        AppendNonAscii(std::string_view(p, static_cast<std::size_t>(q - p)), out);
        p = q;
    }
}

void GbkEncoder::AppendNonAscii(std::string_view run, std::string& out) {
    if (cd_ == nullptr) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            if ((static_cast<unsigned char>(run[i]) & 0xC0) != 0x80) out.push_back('?');
        }
        return;
    }
    iconv_t cd = Handle(cd_);
    char* in = const_cast<char*>(run.data());  // iconv's signature; input is not written
    std::size_t inLeft = run.size();
    while (inLeft > 0) {
        const std::size_t start = out.size();
        // GBK never takes more bytes than UTF-8 for the same character.
        out.resize(start + inLeft + 4);
        char* o = out.data() + start;
        std::size_t outLeft = inLeft + 4;
        const std::size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
        out.resize(out.size() - outLeft);
        if (rc != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ (no GBK form, or not UTF-8) or EINVAL (cut-off sequence):
        // one '?' for the offending character, then go on after it.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        std::size_t skip = SequenceLength(static_cast<unsigned char>(*in));
        if (errno == EINVAL || skip > inLeft) skip = inLeft;
        // Skip at most the continuation bytes that really follow.
        std::size_t n = 1;
        while (n < skip && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80) ++n;
        out.push_back('?');
        in += n;
        inLeft -= n;
    }
}

std::string Utf8ToGbk(std::string_view utf8) {
    GbkEncoder enc;
    std::string out;
    out.reserve(utf8.size());
    enc.Append(utf8, out, false);
    return out;
}

std::size_t GbkByteLength(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) return Utf8ToGbk(utf8).size();
        ++n;
    }
    return n;
}

}  // namespace ruvaro::codec
