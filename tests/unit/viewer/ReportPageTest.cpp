#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ViewerFixture.h"
#include "tape/TapeReader.h"
#include "viewer/text/ReportPage.h"

namespace ruvaro::viewer {
namespace {

using testing::Golden;
using testing::PageOf;
using testing::Step;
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

void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

class PageGolden : public TapeFixture, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageGolden, MatchesByteForByte) {
    const PageCase& c = GetParam();
    if (c.withSteps) AddScenario();
    const PageResult page = PageOf(*tape_, BuildQuery(c.kind, c.filter, c.order));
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

// Streaming hands over the head and the first screen of rows as one piece,
// then the rest; the pieces make the page built at once.
TEST_F(TapeFixture, StreamedPiecesMakeTheSamePage) {
    std::vector<Step> steps;
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 200; ++i) {
        steps.push_back({'+', "1", "1", "x", 0});
        rows.push_back({std::to_string(i), "+", "1", "x"});
    }
    AddSteps(steps);
    const Query q = BuildQuery(std::string("全"), "", Order::None);
    std::vector<std::string> pieces;
    const PageResult page =
        StreamPage([&](const tape::RowFn& onRow) { return RunQuery(*tape_, q.statement, onRow); },
                   [&](std::string&& piece) { pieces.push_back(std::move(piece)); });
    ASSERT_EQ(pieces.size(), 2u);
    const PageResult whole = BuildPageText(rows);
    EXPECT_EQ(pieces[0].size(), whole.text.find("</td></tr><tr><td>81 +"));
    EXPECT_EQ(pieces[0] + pieces[1], whole.text);
    EXPECT_TRUE(page.complete);
    EXPECT_EQ(page.rows, 200u);
}

// Rows that could not all be read never pass for the whole tape: the page
// ends with the read-failure row, without a final result.
TEST(PageText, ARowSourceThatFailsEndsThePageWithTheFailureRow) {
    std::string text;
    const PageResult page = StreamPage(
        [](const tape::RowFn& onRow) {
            onRow({"1", "+", "5", "5"});
            onRow({"2", "+", "7", "12"});
            return false;
        },
        [&](std::string&& piece) { text += piece; });
    EXPECT_FALSE(page.complete);
    EXPECT_EQ(page.rows, 2u);
    EXPECT_EQ(text.find("最终结果"), std::string::npos);
    const std::string tail =
        "<td style='color:red'>读取出错:</td><td style='color:red'>纸带未能全部读出"
        "</td></tr></table></body></html>";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// A tape damaged part-way (a page of its rows overwritten): the page read
// through the viewer's reader shows the rows before the damage and then says
// that the tape could not all be read; it does not end like a whole tape.
TEST_F(TapeFixture, ADamagedTapeGivesAPageThatSaysSo) {
    std::vector<Step> steps(3000, Step{'+', "1", "1,000,000.00", "2,000,000.00", 2});
    AddSteps(steps);
    const std::string path = tape_->Path();
    tape_.reset();  // folds the log into the file
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(0, std::ios::end);
        const auto size = static_cast<long>(file.tellg());
        ASSERT_GT(size, 40 * 4096);
        file.seekp(size - 8 * 4096);
        const std::string junk(4096, '\x5a');
        file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    for (const Order order : {Order::None, Order::Desc}) {
        tape::TapeReader reader(path);
        ASSERT_TRUE(reader.IsOpen()) << reader.Error();
        const Query q = BuildQuery(std::string("全"), "", order);
        std::string text;
        const PageResult page =
            StreamPage([&](const tape::RowFn& onRow) { return ReadPageRows(reader, q, 80, onRow); },
                       [&](std::string&& piece) { text += piece; });
        EXPECT_FALSE(page.complete);
        EXPECT_LT(page.rows, steps.size());
        EXPECT_NE(text.find("读取出错:"), std::string::npos);
        EXPECT_EQ(text.find("最终结果:"), std::string::npos);
        if (order == Order::None) {
            EXPECT_GT(page.rows, 80u);
        }
    }
}

// Cells are data, never markup: a tape row holding a script and quotes shows
// as text.
TEST_F(TapeFixture, MarkupInCellsIsEscaped) {
    AddSteps({{'+', "1", "<script>alert(1)</script>", "<script>alert(1)</script>", 0},
              {'-', "2", "a\"b'c", "x & <b>y</b>", 0}});
    const PageResult page = PageOf(*tape_, BuildQuery(std::string("全"), "", Order::None));
    EXPECT_EQ(page.text.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.text.find("<b>y"), std::string::npos);
    EXPECT_NE(page.text.find("<td>1 +</td><td>&lt;script&gt;alert(1)&lt;/script&gt;"
                             "</td><td style='color:blue'>&lt;script&gt;alert(1)&lt;/script&gt;"),
              std::string::npos);
    EXPECT_NE(page.text.find("<td>2 -</td><td>a&quot;b&#39;c</td><td>x &amp; &lt;b&gt;y&lt;/b&gt;"),
              std::string::npos);
    // The final text is kept as stored (for the export) and escaped on the page.
    EXPECT_EQ(page.finalText, "x & <b>y</b>");
    EXPECT_NE(
        page.text.find("<td style='color:red'>x &amp; &lt;b&gt;y&lt;/b&gt;</td></tr></table>"),
        std::string::npos);
}

TEST(HtmlEscape, ReplacesTheFiveSpecialCharacters) {
    std::string out = "keep:";
    AppendHtmlEscaped(out, "a&b<c>d\"e'f-1,234.5 全");
    EXPECT_EQ(out, "keep:a&amp;b&lt;c&gt;d&quot;e&#39;f-1,234.5 全");
}

}  // namespace
}  // namespace ruvaro::viewer

namespace ruvaro::viewer {
namespace {

using testing::TapeFixture;

// The whole page's copied text, as the browser gives it for a page that
// holds every row (the same cases the viewer's clipboard test pins there).
struct CopyTextCase {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    const char* finalText;
    const char* text;
};

TEST(PageCopyText, SameAsTheBrowsersSelectAllText) {
    const CopyTextCase cases[] = {
        {"rows",
         {{"1", "+", "12.00", "12.00"},
          {"2", "+", "1,000.00", "1,012.00"},
          {"3", "-", "2.50", "1,009.50"},
          {"4", "*", "2", "2,019.00"}},
         "2,019.00",
         "\n序号\t数据\t每步操作结果\n1 +\t12.00\t12.00\n2 +\t1,000.00\t1,012.00\n"
         "3 -\t2.50\t1,009.50\n4 *\t2\t2,019.00\n最终结果:\t2,019.00"},
        {"one row",
         {{"2", "+", "1,000.00", "1,012.00"}},
         "1,012.00",
         "\n序号\t数据\t每步操作结果\n2 +\t1,000.00\t1,012.00\n最终结果:\t1,012.00"},
        {"no rows", {}, "0.00", "\n序号\t数据\t每步操作结果\n最终结果:\t0.00\n没有查\t找到！"},
    };
    for (const CopyTextCase& c : cases) {
        std::string text;
        AppendCopyHead(text);
        for (const auto& row : c.rows) AppendCopyRow(text, row);
        AppendCopyTail(text, c.finalText, c.rows.empty());
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// A selection's text, row by row, cut where it starts and ends (offsets in
// UTF-16 units, as the page counts them), as the view's own selection text
// is: a tab before each cell but the first of a row, none at the start.
TEST(PageCopyText, SelectionLinesCutAtTheirEnds) {
    const std::vector<std::string> row = {"12 +", "1,000.00", "1,012.00"};
    const std::vector<std::string> tail = TailCells(0, "2,019.00");
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> rows;
        int fromCell, fromOffset, toCell, toOffset;
        const char* text;
    };
    const Case cases[] = {
        {"inside one cell", {row}, 1, 2, 1, 5, "000"},
        {"from a cell's middle to the row's end", {row}, 1, 3, -1, 0, "00.00\t1,012.00"},
        {"ends at the start of a cell",
         {row, row},
         1,
         0,
         2,
         0,
         "1,000.00\t1,012.00\n12 +\t1,000.00\t"},
        {"from past the last cell", {row, row}, 3, 0, 0, 2, "12"},
        {"header to a tail row",
         {HeaderCells(), row, tail},
         0,
         0,
         -1,
         0,
         "序号\t数据\t每步操作结果\n12 +\t1,000.00\t1,012.00\n最终结果:\t2,019.00"},
        {"Chinese cut by characters", {HeaderCells()}, 0, 1, 2, 4, "号\t数据\t每步操作"},
        {"a character of two units",
         {{"a\xF0\x9F\x98\x80"
           "b"}},
         0,
         1,
         0,
         3,
         "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        std::string text;
        for (std::size_t r = 0; r < c.rows.size(); ++r) {
            const bool first = r == 0;
            const bool last = r + 1 == c.rows.size();
            AppendCopyLine(text, c.rows[r], first ? c.fromCell : 0, first ? c.fromOffset : 0,
                           last ? c.toCell : -1, last ? c.toOffset : 0);
        }
        EXPECT_EQ(text, c.text) << c.name;
    }
    EXPECT_EQ(DataCells({"7", "-", "2.50", "1,009.50"}),
              (std::vector<std::string>{"7 -", "2.50", "1,009.50"}));
}

// The drawn page's pieces are the whole page's rows, cut differently: the
// head and header, each row closed, the tail rows closed.
TEST(DrawnPagePieces, MakeTheSameTableAsTheWholePage) {
    const std::vector<std::vector<std::string>> rows = {
        {"1", "+", "12.00", "12.00"}, {"2", "-", "1,000.00", "-988.00"}, {"3", "*", "<b>", "x"}};
    for (const bool none : {false, true}) {
        const auto& use = none ? std::vector<std::vector<std::string>>{} : rows;
        const std::string whole = BuildPageText(use).text;
        std::string drawn = ReportPageWriter().Take();
        // The header row, closed as the whole page closes it with the next row.
        drawn += "</td></tr>";
        for (const auto& r : use) AppendRowHtml(drawn, r[0], r[1], r[2], r[3]);
        drawn += TailHtml(none ? "0.00" : "x", none);
        drawn += "</table></body></html>";
        EXPECT_EQ(drawn, whole) << (none ? "no rows" : "rows");
        EXPECT_EQ(TailRows(none), none ? 2u : 1u);
    }
}

// Step IDs of a statement in its order, and rows by ID (a missing ID gives
// its ID and empty cells).
TEST_F(TapeFixture, ReaderGivesIdsInOrderAndRowsById) {
    AddScenario();
    tape::TapeReader reader(tape_->Path());
    ASSERT_TRUE(reader.IsOpen());
    const Query desc = BuildQuery(std::string("全"), "", Order::Desc);
    std::vector<std::int64_t> ids;
    ASSERT_TRUE(reader.ReadIds(IdList(desc.statement), ids));
    std::vector<std::string> expected;
    ASSERT_TRUE(RunQuery(reader, desc.statement, [&](const std::vector<std::string>& cells) {
        expected.push_back(cells[0]);
    }));
    ASSERT_EQ(ids.size(), expected.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(std::to_string(ids[i]), expected[i]);

    std::vector<std::int64_t> some = {ids.back(), 999999, ids.front()};
    std::vector<std::vector<std::string>> got;
    ASSERT_TRUE(
        reader.ReadSteps(some.data(), some.size(),
                         [&](const std::vector<std::string>& cells) { got.push_back(cells); }));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0][0], std::to_string(ids.back()));
    EXPECT_FALSE(got[0][3].empty());
    EXPECT_EQ(got[1], (std::vector<std::string>{"999999", "", "", ""}));
    EXPECT_EQ(got[2][0], std::to_string(ids.front()));
    // The same statement without its order lists the same rows in tape order.
    std::vector<std::int64_t> plain;
    ASSERT_TRUE(reader.ReadIds(IdList(Unordered(desc.statement)), plain));
    EXPECT_TRUE(std::is_sorted(plain.begin(), plain.end()));
    EXPECT_EQ(plain.size(), ids.size());
}

}  // namespace
}  // namespace ruvaro::viewer
