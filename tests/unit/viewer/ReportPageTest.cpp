#include "viewer/text/ReportPage.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ViewerFixture.h"

namespace ruvaro::viewer {
namespace {

using testing::Golden;
using testing::TapeFixture;

// Pages of a real tape, compared byte for byte with hand-made goldens.
struct PageCase {
    std::string name;
    bool withSteps;
    std::optional<std::string> kind;
    std::string filter;
    Order order;
    std::string golden;
    std::string finalText;
};

void PrintTo(const PageCase& c, std::ostream* os) { *os << c.name; }

class PageGolden : public TapeFixture, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageGolden, MatchesByteForByte) {
    const PageCase& c = GetParam();
    if (c.withSteps) AddScenario();
    const PageResult page = BuildPage(*tape_, BuildQuery(c.kind, c.filter, c.order));
    EXPECT_EQ(page.text, Golden(c.golden));
    EXPECT_EQ(page.finalText, c.finalText);
}

INSTANTIATE_TEST_SUITE_P(
    Tape, PageGolden,
    ::testing::Values(
        PageCase{"EmptyTape", false, "全", "", Order::Desc, "page_no_rows.html", "0.00"},
        PageCase{"FilterMatchesNothing", true, ">", "99999999", Order::None, "page_no_rows.html",
                 "0.00"},
        PageCase{"RefusedFilter", true, "<", "1.2.3", Order::Desc, "page_no_rows.html", "0.00"},
        PageCase{"EmptyFilter", true, "=", "", Order::Asc, "page_no_rows.html", "0.00"},
        PageCase{"NoSelection", true, std::nullopt, "", Order::None, "page_no_rows.html", "0.00"},
        PageCase{"OneRow", true, "*", "", Order::None, "page_one_row.html", "26"},
        // Descending: the final value is the re of the row with the smallest
        // fdata (step 2), not of the newest step.
        PageCase{"SortedDescending", true, "全", "", Order::Desc, "page_sorted_desc.html", "13"}),
    [](const auto& p) { return p.param.name; });

// The blue cell: re equal to mdata byte for byte, not numerically.
TEST(PageText, BlueCellOnlyForIdenticalTexts) {
    const PageResult page = BuildPageText({{"7", "+", "12.5", "12.5"},
                                           {"8", "+", "0.50", "0.5"},
                                           {"9", "*", "1,000", "1000"},
                                           {"10", "-", "-3", "-3"}});
    EXPECT_EQ(page.text, Golden("page_blue.html"));
    EXPECT_EQ(page.finalText, "-3");
    EXPECT_EQ(page.rows, 4u);
}

TEST(PageText, WriterStartsWithNoRowsFinal) {
    ReportPageWriter page;
    EXPECT_EQ(page.FinalText(), "0.00");
    EXPECT_EQ(page.RowCount(), 0u);
    page.AddRow("1", "+", "5", "5");
    EXPECT_EQ(page.FinalText(), "5");
}

// Streaming hands over the same text in order, in pieces of the asked size.
TEST_F(TapeFixture, StreamedPiecesMakeTheSamePage) {
    AddScenario();
    const Query q = BuildQuery(std::string("全"), "", Order::Desc);
    std::vector<std::string> pieces;
    const std::string finalText =
        StreamPage(*tape_, q, [&](std::string&& piece) { pieces.push_back(std::move(piece)); }, 64);
    ASSERT_GE(pieces.size(), 2u);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i + 1 < pieces.size()) {
            EXPECT_GE(pieces[i].size(), 64u) << i;
        }
        joined += pieces[i];
    }
    EXPECT_EQ(joined, Golden("page_sorted_desc.html"));
    EXPECT_EQ(finalText, "13");
}

// Cells are data, never markup: a tape row holding a script and quotes shows
// as text.
TEST_F(TapeFixture, MarkupInCellsIsEscaped) {
    AddSteps({{'+', "1", "<script>alert(1)</script>", "<script>alert(1)</script>", 0},
              {'-', "2", "a\"b'c", "x & <b>y</b>", 0}});
    const PageResult page = BuildPage(*tape_, BuildQuery(std::string("全"), "", Order::None));
    EXPECT_EQ(page.text.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.text.find("<b>y"), std::string::npos);
    EXPECT_NE(page.text.find("<td>1 +</td><td>&lt;script&gt;alert(1)&lt;/script&gt;"
                             "</td><td style='color:blue'>&lt;script&gt;alert(1)&lt;/script&gt;"),
              std::string::npos);
    EXPECT_NE(page.text.find("<td>2 -</td><td>a&quot;b&#39;c</td><td>x &amp; &lt;b&gt;y&lt;/b&gt;"),
              std::string::npos);
    // The final text is kept as stored (for the export) and escaped on the page.
    EXPECT_EQ(page.finalText, "x & <b>y</b>");
    EXPECT_NE(page.text.find("<td style='color:red'>x &amp; &lt;b&gt;y&lt;/b&gt;</td></tr></table>"),
              std::string::npos);
}

TEST(HtmlEscape, ReplacesTheFiveSpecialCharacters) {
    std::string out = "keep:";
    AppendHtmlEscaped(out, "a&b<c>d\"e'f-1,234.5 全");
    EXPECT_EQ(out, "keep:a&amp;b&lt;c&gt;d&quot;e&#39;f-1,234.5 全");
}

}  // namespace
}  // namespace ruvaro::viewer
