// What the report page puts on the clipboard: 全选 then 复制 from the page's
// own menu, and Ctrl+C, on the real viewer window over a real tape file.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "BenchTape.h"
#include "ViewerFixture.h"
#include "WebTestUtil.h"
#include "browser/WebBrowser.h"
#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro {
namespace {

using test::CentreOf;
using test::Click;
using test::Eval;
using test::U;
using test::WaitFor;
using viewer::CD_FindR;
namespace seam = platform::seam;

// Shows the text with its tabs and line ends visible, for messages.
std::string Visible(const QString& s) {
    QString v = s;
    v.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    v.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    v.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return v.toStdString();
}

class PageCopy : public ::testing::Test {
protected:
    void SetUp() override {
        std::string path;
        ASSERT_NO_FATAL_FAILURE(test::OpenTape(dir, path, tape));
        seam::Enable(true);
        seam::Reset();
        viewer::g_strFinal.clear();
    }
    void TearDown() override {
        host.reset();
        seam::Reset();
    }
    void Open() { test::OpenViewer(tape.get(), nullptr, host, win); }
    void ShowPage(const char* kind, const char* filter, int button) {
        win->KindList()->setCurrentIndex(win->KindList()->findText(U(kind)));
        win->ItemAs<QLineEdit>(viewer::IDC_FILTER)->setText(U(filter));
        browser::CWebBrowser2* b = win->Browser();
        QSignalSpy spy(b, &browser::CWebBrowser2::pageLoaded);
        QTest::mouseClick(win->ItemAs<QPushButton>(button), Qt::LeftButton);
        while (b->LoadedGeneration() != b->PageGeneration()) ASSERT_TRUE(spy.wait(60000));
        ASSERT_TRUE(WaitFor(*b, QStringLiteral("typeof ip1!=='undefined'&&ip1.value==='复制'")));
    }
    // Right-click at a free place, then a click on one of the menu's buttons.
    void Menu(const char* button) {
        browser::CWebBrowser2& v = *win->Browser();
        Click(v, Qt::RightButton, {30, 60});
        ASSERT_TRUE(WaitFor(v, QStringLiteral("d[0].childNodes.length===3")));
        Click(v, Qt::LeftButton, CentreOf(v, U(button)));
        ASSERT_TRUE(WaitFor(v, QStringLiteral("d[0].childNodes.length===0")));
    }
    // Waits for the clipboard to change from what the test put there.
    QString ClipboardAfter(const std::function<void()>& act) {
        QClipboard* cb = QGuiApplication::clipboard();
        cb->setText(QStringLiteral("before"));
        act();
        for (int i = 0; i < 500 && cb->text() == QStringLiteral("before"); ++i) QTest::qWait(20);
        return cb->text();
    }
    QString SelectAllAndCopy() {
        Menu("ip");                                      // 全选
        return ClipboardAfter([this] { Menu("ip1"); });  // 复制
    }
    QString CtrlC() {
        return ClipboardAfter([this] {
            QWidget* input = test::InputWidget(*win->Browser());
            QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
        });
    }

    QTemporaryDir dir;
    std::unique_ptr<tape::Tape> tape;
    std::unique_ptr<viewer::ViewerHost> host;
    CD_FindR* win = nullptr;
};

struct CopyCase {
    const char* name;
    const char* kind;
    const char* filter;
    int button;
    const char* text;  // the clipboard after 全选 and 复制
};

class SelectAllCopy : public PageCopy, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(SelectAllCopy, PutsTheWholePagesText) {
    const CopyCase c = GetParam();
    ASSERT_TRUE(tape->InsertStep('+', "12", "12.00", "12.00", 2));          // re = mdata: blue
    ASSERT_TRUE(tape->InsertStep('+', "1000", "1,000.00", "1,012.00", 2));  //
    ASSERT_TRUE(tape->InsertStep('-', "2.5", "2.50", "1,009.50", 2));       //
    ASSERT_TRUE(tape->InsertStep('*', "2", "2", "2,019.00", 2));            //
    Open();
    ShowPage(c.kind, c.filter, c.button);
    const QString menu = SelectAllAndCopy();
    EXPECT_EQ(menu, U(c.text)) << Visible(menu);
    // Ctrl+C on the same selection gives the same text.
    const QString keys = CtrlC();
    EXPECT_EQ(keys, U(c.text)) << Visible(keys);
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, SelectAllCopy,
    ::testing::Values(
        CopyCase{"AllRows", "全", "", viewer::IDC_SORTNONE,
                 "\n序号\t数据\t每步操作结果\n1 +\t12.00\t12.00\n2 +\t1,000.00\t1,012.00\n"
                 "3 -\t2.50\t1,009.50\n4 *\t2\t2,019.00\n最终结果:\t2,019.00"},
        CopyCase{"Descending", "全", "", viewer::IDC_SORTDESC,
                 "\n序号\t数据\t每步操作结果\n2 +\t1,000.00\t1,012.00\n1 +\t12.00\t12.00\n"
                 "3 -\t2.50\t1,009.50\n4 *\t2\t2,019.00\n最终结果:\t2,019.00"},
        CopyCase{"OneRow", "=", "1000.00", viewer::IDC_SORTNONE,
                 "\n序号\t数据\t每步操作结果\n2 +\t1,000.00\t1,012.00\n最终结果:\t1,012.00"},
        CopyCase{"Subtractions", "-", "", viewer::IDC_SORTASC,
                 "\n序号\t数据\t每步操作结果\n3 -\t2.50\t1,009.50\n最终结果:\t1,009.50"},
        CopyCase{"NoRows", "<", "0", viewer::IDC_SORTASC,
                 "\n序号\t数据\t每步操作结果\n最终结果:\t0.00\n没有查\t找到！"}),
    [](const ::testing::TestParamInfo<CopyCase>& p) { return std::string(p.param.name); });

// ------------------------------------------------------------------ the look

// A 100-row page looks as it always did, at the top and scrolled to the
// middle: the view's picture against one taken of the page when it held
// every row (tests/data/viewer/page100_*.png). RUVARO_WRITE_REFERENCE=1
// writes the pictures instead.
class PageLook : public PageCopy, public ::testing::WithParamInterface<int> {};

// Share of pixels allowed to differ by more than a small step per channel.
constexpr double kDifferentShare = 0.002;

double DifferentShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    long long differ = 0;
    for (int r = 0; r < x.height(); ++r) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(r));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(r));
        for (int c = 0; c < x.width(); ++c) {
            if (std::abs(qRed(p[c]) - qRed(q[c])) > 8 ||
                std::abs(qGreen(p[c]) - qGreen(q[c])) > 8 ||
                std::abs(qBlue(p[c]) - qBlue(q[c])) > 8)
                ++differ;
        }
    }
    return static_cast<double>(differ) / (static_cast<double>(x.width()) * x.height());
}

TEST_P(PageLook, SameAsThePageOfEveryRow) {
    const int scrollTop = GetParam();
    tape.reset();
    const QString path = dir.filePath(QStringLiteral("MyPelmDb.db"));
    QFile::remove(path);
    ASSERT_TRUE(bench::MakeTapeFile(path.toStdString(), 100));
    tape = std::make_unique<tape::Tape>(path.toStdString());
    ASSERT_TRUE(tape->Open());
    Open();
    ShowPage("全", "", viewer::IDC_SORTNONE);
    browser::CWebBrowser2& v = *win->Browser();
    Eval(v, QStringLiteral("window.scrollTo(0,%1)").arg(scrollTop));
    ASSERT_TRUE(WaitFor(v, QStringLiteral("Math.abs(window.scrollY-%1)<1").arg(scrollTop)));
    // Two frames, so that what the scroll brought in is painted.
    Eval(v, QStringLiteral("new Promise(function(r){requestAnimationFrame(function(){"
                           "requestAnimationFrame(function(){r(1);});});})"));
    QTest::qWait(300);
    const QImage shot = v.grab().toImage();
    const QString name = QStringLiteral(RUVARO_VIEWER_GOLDEN_DIR "/page100_%1.png").arg(scrollTop);
    if (qEnvironmentVariableIntValue("RUVARO_WRITE_REFERENCE") == 1) {
        ASSERT_TRUE(shot.save(name));
        return;
    }
    QImage reference(name);
    ASSERT_FALSE(reference.isNull()) << name.toStdString();
    // The count line under the view may take some of the height the view had
    // when the pictures were taken: the part the view shows is compared, but
    // for the scroll bar at the right edge, whose thumb follows the height.
    ASSERT_EQ(shot.width(), reference.width());
    ASSERT_LE(shot.height(), reference.height());
    ASSERT_GE(shot.height(), reference.height() / 2);
    constexpr int kScrollBar = 20;
    const QRect compared(0, 0, shot.width() - kScrollBar, shot.height());
    reference = reference.copy(compared);
    const double share = DifferentShare(shot.copy(compared), reference);
    if (share > kDifferentShare)
        shot.save(QDir::temp().filePath(QStringLiteral("page100_%1_seen.png").arg(scrollTop)));
    EXPECT_LE(share, kDifferentShare) << "scrolled to " << scrollTop;
}

// The top, and a place in the middle of the 100 rows.
INSTANTIATE_TEST_SUITE_P(Viewer, PageLook, ::testing::Values(0, 1200));

// ------------------------------------------------------------------ 大写金额

// A step's row menu puts the step's amount or result in capital figures on
// the clipboard and the window's title says so (and when it rounded): the
// step of the row right-clicked, on a sorted page too; the header row's menu
// has no such items, and the page's own menu stays as it was.
TEST_F(PageCopy, RowMenuPutsTheAmountInCapitalFigures) {
    ASSERT_TRUE(tape->InsertStep('+', "100", "100", "100.00", 2));
    ASSERT_TRUE(tape->InsertStep('+', "12345.67", "12,345.67", "12,445.67", 2));
    ASSERT_TRUE(tape->InsertStep('+', "0.055", "0.055", "1,005.20", 3));
    Open();
    // Largest first: steps 2, 1, 3.
    ShowPage("全", "", viewer::IDC_SORTDESC);
    browser::CWebBrowser2& v = *win->Browser();
    const auto rowCell = [](int id, int cell) {
        return QStringLiteral(
                   "Array.from(document.querySelectorAll('table.D tr')).find(function(r)"
                   "{return r.cells[0].textContent==='%1 +'}).cells[%2]")
            .arg(id)
            .arg(cell);
    };
    const QString items =
        QStringLiteral("document.querySelectorAll('[data-ruvaro=capital] button')");
    struct Case {
        int id;
        int item;  // 0 the amount, 1 the result
        const char* figures;
        const char* title;
    };
    const Case cases[] = {
        {2, 0, "壹万贰仟叁佰肆拾伍元陆角柒分", "大写金额：壹万贰仟叁佰肆拾伍元陆角柒分（已复制）"},
        {1, 0, "壹佰元整", "大写金额：壹佰元整（已复制）"},
        {3, 1, "壹仟零伍元贰角整", "大写金额：壹仟零伍元贰角整（已复制）"},
        {3, 0, "陆分", "大写金额：陆分（已四舍五入到分，已复制）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.id) + " item " + std::to_string(c.item));
        Click(v, Qt::RightButton, CentreOf(v, rowCell(c.id, 1)));
        ASSERT_TRUE(WaitFor(v, items + QStringLiteral(".length===2")));
        EXPECT_EQ(Eval(v, QStringLiteral("d[0].childNodes.length")).toInt(), 3);
        EXPECT_EQ(Eval(v, items + QStringLiteral("[0].textContent+'|'+") + items +
                              QStringLiteral("[1].textContent"))
                      .toString(),
                  U("数据大写金额|结果大写金额"));
        const QString clip = ClipboardAfter([&] {
            Click(v, Qt::LeftButton, CentreOf(v, items + QStringLiteral("[%1]").arg(c.item)));
        });
        EXPECT_EQ(clip, U(c.figures));
        for (int i = 0; i < 250 && win->windowTitle() != U(c.title); ++i) QTest::qWait(20);
        EXPECT_EQ(win->windowTitle(), U(c.title));
        // The menu went with the click.
        EXPECT_TRUE(WaitFor(v, items + QStringLiteral(".length===0&&d[0].childNodes.length===0")));
    }
    // The header row is no step: the page's menu only.
    Click(v, Qt::RightButton,
          CentreOf(v, QStringLiteral("document.querySelector('table.D tr').cells[1]")));
    ASSERT_TRUE(WaitFor(v, QStringLiteral("d[0].childNodes.length===3")));
    EXPECT_EQ(Eval(v, items + QStringLiteral(".length")).toInt(), 0);
    Click(v, Qt::LeftButton, {30, 400});
}

}  // namespace
}  // namespace ruvaro
