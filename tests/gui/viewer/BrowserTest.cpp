// The browser view with the report page, in a real Qt WebEngine view.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "WebTestUtil.h"
#include "browser/WebBrowser.h"
#include "viewer/text/ReportPage.h"

namespace ruvaro {
namespace {

using browser::CWebBrowser2;
using test::CentreOf;
using test::Click;
using test::Eval;
using test::WaitFor;

// Four rows of id, operator, amount and running result; only the first row's amount equals its
// result, which the page shows blue, and the last row's result is what the final row repeats.
std::vector<std::vector<std::string>> SampleRows() {
    return {
        {"1", "+", "12.00", "12.00"},  // re equals mdata: blue
        {"2", "+", "3.00", "15.00"},
        {"3", "-", "1,000.00", "-985.00"},
        {"4", "*", "2", "-1,970.00"},
    };
}

// Builds n rows derived from the index: row 3 is {"3", "+", "3.00", "30.00"}, because the result
// appends "0.00" to the number rather than ".00".
std::vector<std::vector<std::string>> ManyRows(int n) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        const std::string s = std::to_string(i);
        rows.push_back({s, "+", s + ".00", s + "0.00"});
    }
    return rows;
}

// Fixture owning one shown 640 by 480 CWebBrowser2 that starts each test on about:blank, so every
// test begins from the same empty document.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(640, 480);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The spy is attached before Navigate2 so that a loadFinished emitted during the call is
        // still recorded; the 30-second wait allows for the engine's first start.
        QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
        view.Navigate2(QStringLiteral("about:blank"));
        ASSERT_TRUE(loaded.wait(30000));
    }

    // Shows a page and waits until it is completely loaded.
    void Show(const std::string& html) {
        QSignalSpy spy(&view, &CWebBrowser2::pageLoaded);
        // ShowHtml returns the generation of this load; pageLoaded can also fire for an earlier
        // generation, so the loop keeps waiting until LoadedGeneration reaches this one.
        const int gen = view.ShowHtml(html);
        while (view.LoadedGeneration() != gen) ASSERT_TRUE(spy.wait(60000));
        // The page's load handler (myStart) has run once the buttons exist.
        ASSERT_TRUE(
            WaitFor(view, QStringLiteral("typeof ip1 !== 'undefined' && ip1.value === '复制'")));
    }

    // Evaluates a script through Eval and returns its result as text, for comparison with expected
    // strings.
    QString Js(const QString& s) { return Eval(view, s).toString(); }

    CWebBrowser2 view;
};

// A fresh view holds an empty about:blank document, keeps dialogs silent and uses no context menu
// policy.
TEST_F(BrowserTest, StartsBlankAndQuiet) {
    EXPECT_EQ(Js(QStringLiteral("location.href")), QStringLiteral("about:blank"));
    EXPECT_EQ(Js(QStringLiteral("document.body ? document.body.innerHTML : ''")), QString());
    EXPECT_TRUE(view.Silent());
    EXPECT_EQ(view.contextMenuPolicy(), Qt::NoContextMenu);
    // A right-click on the blank page shows no menu at all.
    Click(view, Qt::RightButton, {100, 100});
    // Gives a menu time to open; without the wait the check could pass before any popup would have
    // appeared.
    QTest::qWait(200);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST_F(BrowserTest, ScriptDialogsAreSuppressed) {
    // The page defines ip1 with the value Show waits for, so Show returns only after the alert,
    // confirm and prompt have run.
    Show(
        "<html><body><script>alert('a');var c=confirm('b');var p=prompt('c','d');"
        "window.done=[c,p];</script><p>x</p><input id='ip1' value='复制'></body></html>"
        "<script>var ip1=document.getElementById('ip1');</script>");
    // The suppressed dialogs answer as declined: confirm gives false and prompt gives null, so the
    // stored pair serialises as [false,null].
    EXPECT_EQ(Js(QStringLiteral("JSON.stringify(window.done)")), QStringLiteral("[false,null]"));
    // Any other visible top-level widget would be a dialog window opened by the page.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != &view && w->isVisible())
            ADD_FAILURE() << "a window appeared: " << w->metaObject()->className();
    }
}

TEST_F(BrowserTest, RowsStripedByIndexWithBlueAndRedCells) {
    Show(viewer::BuildPageText(SampleRows()).text);
    // Header, four rows, the final row: even indexes white, odd ones #EEEEEE.
    const QString colours =
        Js(QStringLiteral("Array.from(document.querySelectorAll('table.D tr')).map(function(r){"
                          "return getComputedStyle(r).backgroundColor;}).join('|')"));
    // Six rows: the header at index 0, the four sample rows at 1 to 4 and the final row at 5,
    // alternating from white.
    EXPECT_EQ(colours, QStringLiteral("rgb(255, 255, 255)|rgb(238, 238, 238)|rgb(255, 255, 255)|"
                                      "rgb(238, 238, 238)|rgb(255, 255, 255)|rgb(238, 238, 238)"));
    // Row 1 (12.00 = 12.00) has the blue result cell; no other row has.
    EXPECT_EQ(Js(QStringLiteral(
                  "Array.from(document.querySelectorAll('table.D tr')).map(function(r){"
                  "return r.cells.length>2?getComputedStyle(r.cells[2]).color:'';}).join('|')")),
              QStringLiteral("rgb(0, 0, 0)|rgb(0, 0, 255)|rgb(0, 0, 0)|rgb(0, 0, 0)|rgb(0, 0, 0)|"
                             "rgb(255, 0, 0)"));
    // Row 5 is the final row: its label cell is red and its value is the last sample row's result,
    // -1,970.00.
    EXPECT_EQ(
        Js(QStringLiteral(
            "(function(){var c=document.querySelector('table.D').rows[5].cells;"
            "return c[1].textContent+'='+getComputedStyle(c[1]).color+' '+c[2].textContent;})()")),
        QStringLiteral("最终结果:=rgb(255, 0, 0) -1,970.00"));
    // Borders and alignment of the cells; the menu holder placed absolutely.
    EXPECT_EQ(
        Js(QStringLiteral("(function(){var s=getComputedStyle(document.querySelector('td'));"
                          "return s.borderTopColor+' '+s.borderLeftWidth+' '+s.textAlign;})()")),
        QStringLiteral("rgb(169, 179, 205) 1px right"));
    EXPECT_EQ(Js(QStringLiteral("getComputedStyle(document.querySelector('span')).position")),
              QStringLiteral("absolute"));
    // The body centres its text, and with it the table.
    EXPECT_EQ(Js(QStringLiteral(
                  "(function(){var b=document.querySelector('table.D').getBoundingClientRect();"
                  "return Math.abs(b.left-(document.body.clientWidth-b.right))<=1;})()")),
              QStringLiteral("true"));
}

// With no rows the table still has three: the header, a final row of 0.00 and a not-found row,
// striped white, grey, white.
TEST_F(BrowserTest, NotFoundRowWhenThereAreNoRows) {
    Show(viewer::BuildPageText({}).text);
    EXPECT_EQ(
        Js(QStringLiteral(
            "Array.from(document.querySelectorAll('table.D tr')).map(function(r){"
            "return r.textContent+'/'+getComputedStyle(r).backgroundColor;}).join('|')")),
        QStringLiteral("序号数据每步操作结果/rgb(255, 255, 255)|最终结果:0.00/rgb(238, 238, 238)|"
                       "没有查找到！/rgb(255, 255, 255)"));
}

// Right-click positions and where the menu's holder ends up (page pixels).
struct MenuCase {
    int x, y;       // pointer in the view
    int scrollY;    // page scrolled down this far first
    // Expected holder position in document pixels: the pointer plus scrollY, unless the pointer is
    // too near the right or bottom edge.
    int left, top;  // expected span position in the document
};

// Each MenuCase instance runs the BrowserTest setup before its own body.
class MenuPlacement : public BrowserTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(MenuPlacement, AppearsWhereTheRuleSays) {
    const MenuCase c = GetParam();
    // Sixty rows make a page tall enough to be scrolled by 300 pixels, which the last case needs.
    Show(viewer::BuildPageText(ManyRows(60)).text);
    // A zero scrollY leaves the page at its top.
    if (c.scrollY) {
        Eval(view, QStringLiteral("window.scrollTo(0,%1)").arg(c.scrollY));
        ASSERT_TRUE(WaitFor(view, QStringLiteral("document.body.scrollTop===%1").arg(c.scrollY)));
    }
    Click(view, Qt::RightButton, {c.x, c.y});
    // Once the menu is shown the holder has three child nodes: the 复制 button, a BR and the 全选
    // button.
    ASSERT_TRUE(WaitFor(view, QStringLiteral("d[0].childNodes.length===3")));
    EXPECT_EQ(Js(QStringLiteral("d[0].style.left+','+d[0].style.top")),
              QStringLiteral("%1px,%2px").arg(c.left).arg(c.top));
    // The holder's box is where its style puts it, "复制" above "全选".
    EXPECT_EQ(
        Js(QStringLiteral("(function(){var b=d[0].getBoundingClientRect();"
                          "return Math.round(b.left+scrollX)+','+Math.round(b.top+scrollY);})()")),
        QStringLiteral("%1,%2").arg(c.left).arg(c.top));
    // Buttons report their value and the line break its node name, giving one string for the order
    // of the children.
    EXPECT_EQ(
        Js(QStringLiteral(
            "Array.from(d[0].childNodes).map(function(n){return n.value||n.nodeName;}).join('|')")),
        QStringLiteral("复制|BR|全选"));
    EXPECT_TRUE(
        Eval(view,
             QStringLiteral("ip1.getBoundingClientRect().bottom<=ip.getBoundingClientRect().top"))
            .toBool());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);  // no menu of the view's own
}

// The cases read as a rule: x up to 321 stays, a larger x moves left by 39; y up to 246 stays, a
// larger y moves up by 44. So (500, 400) gives (461, 356), and after scrolling by 300, (322, 247)
// gives (283, 203 + 300 = 503).
INSTANTIATE_TEST_SUITE_P(
    Browser, MenuPlacement,
    ::testing::Values(MenuCase{100, 100, 0, 100, 100}, MenuCase{321, 246, 0, 321, 246},
                      MenuCase{322, 246, 0, 283, 246}, MenuCase{321, 247, 0, 321, 203},
                      MenuCase{500, 400, 0, 461, 356}, MenuCase{322, 247, 300, 283, 503}));

TEST_F(BrowserTest, SecondRightClickMovesTheSameButtons) {
    Show(viewer::BuildPageText(SampleRows()).text);
    Click(view, Qt::RightButton, {50, 60});
    ASSERT_TRUE(WaitFor(view, QStringLiteral("d[0].style.left==='50px'")));
    // Keeps the first 复制 button so that it can be compared by identity after the second click.
    Eval(view, QStringLiteral("window.firstCopy=ip1;"));
    Click(view, Qt::RightButton, {400, 300});
    // 400 is past 321 and 300 past 246, so the holder is placed at (400 − 39, 300 − 44) = (361,
    // 256).
    ASSERT_TRUE(WaitFor(view, QStringLiteral("d[0].style.left==='361px'")));
    EXPECT_EQ(Js(QStringLiteral("d[0].style.top")), QStringLiteral("256px"));
    EXPECT_EQ(Eval(view, QStringLiteral("d[0].childNodes.length")).toInt(), 3);
    // Two inputs in the whole document show that the second right-click created no new buttons.
    EXPECT_EQ(Eval(view, QStringLiteral("document.getElementsByTagName('input').length")).toInt(),
              2);
    EXPECT_TRUE(Eval(view, QStringLiteral("d[0].firstChild===window.firstCopy")).toBool());
    // A left click anywhere takes the menu away.
    Click(view, Qt::LeftButton, {20, 400});
    EXPECT_TRUE(WaitFor(view, QStringLiteral("d[0].childNodes.length===0")));
}

TEST_F(BrowserTest, SelectAllThenCopyPutsThePageTextOnTheClipboard) {
    Show(viewer::BuildPageText(SampleRows()).text);
    // A known value lets the later polling notice when the page replaces the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Click(view, Qt::RightButton, {200, 150});
    ASSERT_TRUE(WaitFor(view, QStringLiteral("d[0].childNodes.length===3")));
    Click(view, Qt::LeftButton, CentreOf(view, QStringLiteral("ip")));  // "全选"
    // t is the page variable that 全选 fills with the captured text.
    ASSERT_TRUE(WaitFor(view, QStringLiteral("t.length>0")));
    // Pressing 全选 also empties the holder, taking the menu away.
    EXPECT_EQ(Eval(view, QStringLiteral("d[0].childNodes.length")).toInt(), 0);
    const QString captured = Js(QStringLiteral("t"));
    EXPECT_TRUE(captured.contains(QStringLiteral("序号"))) << captured.toStdString();
    EXPECT_TRUE(captured.contains(QStringLiteral("1,000.00"))) << captured.toStdString();

    // The menu is opened again because 全选 closed it.
    Click(view, Qt::RightButton, {200, 150});
    ASSERT_TRUE(WaitFor(view, QStringLiteral("d[0].childNodes.length===3")));
    Click(view, Qt::LeftButton, CentreOf(view, QStringLiteral("ip1")));  // "复制"
    QClipboard* cb = QGuiApplication::clipboard();
    // Polls up to 200 times 20 ms, four seconds in all, until the clipboard no longer holds
    // "before"; a timeout falls through to the checks, which then fail.
    for (int i = 0; i < 200 && cb->text() == QStringLiteral("before"); ++i) QTest::qWait(20);
    const QString text = cb->text();
    for (const char* piece : {"序号", "数据", "每步操作结果", "1 +", "12.00", "-985.00", "4 *",
                              "最终结果:", "-1,970.00"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(piece)))
            << piece << " in " << text.toStdString();
    }
    EXPECT_FALSE(text.contains(QStringLiteral("全选")));  // the menu was gone before the copy
}

TEST_F(BrowserTest, CopyWithNothingSelectedPutsTheEmptyText) {
    Show(viewer::BuildPageText(SampleRows()).text);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Click(view, Qt::RightButton, {200, 150});
    ASSERT_TRUE(WaitFor(view, QStringLiteral("d[0].childNodes.length===3")));
    Click(view, Qt::LeftButton, CentreOf(view, QStringLiteral("ip1")));
    ASSERT_TRUE(WaitFor(view, QStringLiteral("d[0].childNodes.length===0")));
    QClipboard* cb = QGuiApplication::clipboard();
    // If the page never writes, the clipboard keeps "before" and the expectation fails; only an
    // empty text written by the copy passes.
    for (int i = 0; i < 200 && cb->text() == QStringLiteral("before"); ++i) QTest::qWait(20);
    EXPECT_EQ(cb->text(), QString());
}

TEST_F(BrowserTest, NewPageDiscardsTheOldPagesState) {
    Show(viewer::BuildPageText(SampleRows()).text);
    Eval(view, QStringLiteral("t='captured';"));
    // Two loads in quick succession: the later one is shown.
    QSignalSpy spy(&view, &CWebBrowser2::pageLoaded);
    // The generation of the three-row page is never waited for; only the last generation counts,
    // so it does not matter whether the first load completes.
    view.ShowHtml(viewer::BuildPageText(ManyRows(3)).text);
    const int last = view.ShowHtml(viewer::BuildPageText({}).text);
    while (view.LoadedGeneration() != last) ASSERT_TRUE(spy.wait(60000));
    // The t set on the first page does not survive into the new document.
    EXPECT_EQ(Js(QStringLiteral("t")), QString());
    // The empty page has three table rows, as in NotFoundRowWhenThereAreNoRows.
    EXPECT_EQ(Eval(view, QStringLiteral("document.querySelectorAll('table.D tr').length")).toInt(),
              3);
    EXPECT_TRUE(
        Js(QStringLiteral("document.body.textContent")).contains(QStringLiteral("没有查找到！")));
}

TEST_F(BrowserTest, PageLargerThanTwoMegabytesIsShown) {
    const viewer::PageResult page = viewer::BuildPageText(ManyRows(40000));
    // 2 << 20 is 2,097,152 bytes; the page must exceed it.
    ASSERT_GT(page.text.size(), std::size_t{2} << 20);
    Show(page.text);
    // The header, 40,000 data rows and the final row give 40,002; rows[40000] is the data row with
    // id 40000, whose first cell joins the id and the operator.
    EXPECT_EQ(Eval(view, QStringLiteral("document.querySelector('table.D').rows.length")).toInt(),
              40002);
    EXPECT_EQ(
        Js(QStringLiteral("document.querySelector('table.D').rows[40000].cells[0].textContent")),
        QStringLiteral("40000 +"));
    // Index 39,999 is odd, so that row is grey.
    EXPECT_EQ(
        Js(QStringLiteral(
            "getComputedStyle(document.querySelector('table.D').rows[39999]).backgroundColor")),
        QStringLiteral("rgb(238, 238, 238)"));
    // A large page gives way to the next through a fresh document: the next
    // page comes whole, with its script and its layer.
    Eval(view, QStringLiteral("t='old';"));
    Show(viewer::BuildPageText(SampleRows()).text);
    EXPECT_EQ(Eval(view, QStringLiteral("document.querySelectorAll('table.D tr').length")).toInt(),
              6);
    EXPECT_EQ(Js(QStringLiteral("t")), QString());
    EXPECT_EQ(Js(QStringLiteral("getComputedStyle(document.querySelector('span')).position")),
              QStringLiteral("absolute"));
}

TEST_F(BrowserTest, PageAfterLargeOnesKeepsTheMenuAndTheClipboard) {
    // Two large pages in a row, then a small one: each takes over from a
    // large page, so the menu and the copy must reach the page now shown.
    for (const int rows : {15000, 10000}) {
        const viewer::PageResult large = viewer::BuildPageText(ManyRows(rows));
        // 512 * 1024 = 524,288 bytes; each of the two pages must exceed this.
        ASSERT_GT(large.text.size(), std::size_t{512} * 1024);
        Show(large.text);
        ASSERT_EQ(
            Eval(view, QStringLiteral("document.querySelector('table.D').rows.length")).toInt(),
            rows + 2);
    }
    Show(viewer::BuildPageText(SampleRows()).text);
    EXPECT_EQ(Eval(view, QStringLiteral("document.querySelectorAll('table.D tr').length")).toInt(),
              6);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Click(view, Qt::RightButton, {200, 150});
    ASSERT_TRUE(WaitFor(view, QStringLiteral("d[0].childNodes.length===3")));
    // The holder sits at the pointer because (200, 150) is within the limits shown by the
    // MenuPlacement cases.
    EXPECT_EQ(Js(QStringLiteral("d[0].style.left+','+d[0].style.top")),
              QStringLiteral("200px,150px"));
    Click(view, Qt::LeftButton, CentreOf(view, QStringLiteral("ip")));  // "全选"
    ASSERT_TRUE(WaitFor(view, QStringLiteral("t.length>0")));
    Click(view, Qt::RightButton, {200, 150});
    ASSERT_TRUE(WaitFor(view, QStringLiteral("d[0].childNodes.length===3")));
    Click(view, Qt::LeftButton, CentreOf(view, QStringLiteral("ip1")));  // "复制"
    QClipboard* cb = QGuiApplication::clipboard();
    for (int i = 0; i < 200 && cb->text() == QStringLiteral("before"); ++i) QTest::qWait(20);
    const QString text = cb->text();
    EXPECT_TRUE(text.contains(QStringLiteral("-985.00"))) << text.toStdString();
    // A line from the 10,000-row page would mean the copy read a page that had already been
    // replaced.
    EXPECT_FALSE(text.contains(QStringLiteral("10000 +"))) << "text of a page given up";
}

TEST_F(BrowserTest, PiecesSplitInsideCharactersMakeTheSamePage) {
    const std::string html = viewer::BuildPageText(SampleRows()).text;
    QSignalSpy spy(&view, &CWebBrowser2::pageLoaded);
    // BeginPage returns the generation that the written pieces make up once EndPage has been
    // called.
    const int gen = view.BeginPage();
    // Odd-sized pieces cut through the three-byte characters of the head.
    for (std::size_t at = 0; at < html.size(); at += 7)
        view.WritePage(std::string_view(html).substr(at, 7));
    view.EndPage();
    while (view.LoadedGeneration() != gen) ASSERT_TRUE(spy.wait(60000));
    // PageBytes counts the bytes written across all pieces, so it equals the whole text's size
    // only if no byte was lost or added at a cut.
    EXPECT_EQ(view.PageBytes(), html.size());
    EXPECT_EQ(Js(QStringLiteral("document.querySelector('table.D').rows[0].textContent")),
              QStringLiteral("序号数据每步操作结果"));
    // ip, the 全选 button, must also exist, showing that the page's script ran on the reassembled
    // text.
    EXPECT_TRUE(WaitFor(view, QStringLiteral("typeof ip !== 'undefined' && ip.value==='全选'")));
}

// An input byte string and the expected quoted literal, written in UTF-8.
struct JsCase {
    const char* in;
    const char* out;
};
class JsString : public ::testing::TestWithParam<JsCase> {};
TEST_P(JsString, EscapesWhatEndsOrBreaksALiteral) {
    QString s;
    // AppendJsString appends the quoted literal to s; because s starts empty, it then holds
    // exactly that literal.
    browser::AppendJsString(s, GetParam().in);
    EXPECT_EQ(s, QString::fromUtf8(GetParam().out));
}
INSTANTIATE_TEST_SUITE_P(
    Browser, JsString,
    ::testing::Values(JsCase{"", "\"\""}, JsCase{"a\"b\\c", "\"a\\\"b\\\\c\""},
                      JsCase{"x\ny\r\tz", "\"x\\ny\\r\\tz\""}, JsCase{"\x01", "\"\\u0001\""},
                      JsCase{"序\xE2\x80\xA8号\xE2\x80\xA9", "\"序\\u2028号\\u2029\""},
                      JsCase{"'</script>'", "\"'</script>'\""}));

}  // namespace
}  // namespace ruvaro
