/*
 * Checks GbkEncoder::Append and Utf8ToGbk. Output is appended to existing text, ASCII passes
 * through, and line feeds become CRLF only when asked. A character outside GBK, a stray byte or a
 * sequence cut short each become a single '?'.
 */
#include <gtest/gtest.h>

#include <string>

#include "codec/Gbk.h"

namespace ruvaro::codec {
namespace {

struct GbkCase {
    std::string name;
    std::string utf8;
    bool crlf;
    std::string gbk;
};

void PrintTo(const GbkCase& c, std::ostream* os) {
    *os << c.name;
}

class GbkConversion : public ::testing::TestWithParam<GbkCase> {};

TEST_P(GbkConversion, GivesTheExpectedBytes) {
    const GbkCase& c = GetParam();
    GbkEncoder enc;
    // out starts as "pre" to show that Append adds to the string instead of replacing it.
    std::string out = "pre";
    enc.Append(c.utf8, out, c.crlf);
    EXPECT_EQ(out, "pre" + c.gbk);
}

// The cut-sequence cases show that an unfinished multibyte sequence yields one '?' and the ASCII
// byte after it is still kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, GbkConversion,
    ::testing::Values(GbkCase{"Empty", "", true, ""},
                      GbkCase{"Ascii", "1,+,\"12.5\"", false, "1,+,\"12.5\""},
                      GbkCase{"LineFeedsKept", "a\nb\n", false, "a\nb\n"},
                      GbkCase{"LineFeedsToCrlf", "a\n\nb\n", true, "a\r\n\r\nb\r\n"},
                      GbkCase{"Chinese", "序号", false, "\xD0\xF2\xBA\xC5"},
                      GbkCase{"FullWidthMark", "找到！", false, "\xD5\xD2\xB5\xBD\xA3\xA1"},
                      GbkCase{"MixedRuns", "a序\nb号", true, "a\xD0\xF2\r\nb\xBA\xC5"},
                      GbkCase{"TwoByteUtf8", "\xC3\xA9", false, "\xA8\xA6"},  // é
                      GbkCase{"NotInGbk",
                              "a\xF0\x9F\x98\x80"
                              "b",
                              false, "a?b"},  // an emoji
                      GbkCase{"NotInGbkBetweenChinese", "序\xF0\x9F\x98\x80号", false,
                              "\xD0\xF2?\xBA\xC5"},
                      GbkCase{"StrayByte", "a\xFFz", false, "a?z"},
                      GbkCase{"CutSequenceAtEnd", "x\xE5\xBA", false, "x?"},
                      GbkCase{"CutSequenceBeforeAscii",
                              "\xE5\xBA"
                              "1",
                              false, "?1"}),
    [](const auto& p) { return p.param.name; });

// 5000 repeats make one long run, showing that the conversion is not cut short partway.
TEST(Gbk, LongChineseRunConvertsWhole) {
    std::string utf8;
    std::string gbk;
    for (int i = 0; i < 5000; ++i) {
        utf8 += "最终结果";
        gbk += "\xD7\xEE\xD6\xD5\xBD\xE1\xB9\xFB";
    }
    EXPECT_EQ(Utf8ToGbk(utf8), gbk);
}

}  // namespace
}  // namespace ruvaro::codec
