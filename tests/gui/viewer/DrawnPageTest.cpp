// Long pages in the real viewer window: the document holds only the rows in
// view, every row is reachable at once, selections and copies hold, a
// correction far down the page and a killed page process find their row.
// Real tape files (made in one transaction), the real view.
#include <gtest/gtest.h>
#include <signal.h>

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>

#include "BenchTape.h"
#include "ViewerFixture.h"
#include "WebTestUtil.h"
#include "browser/WebBrowser.h"
#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "viewer/MainWindowLink.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/FixStepDlg.h"
#include "viewer/window/StepCorrector.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro {
namespace {

using test::Eval;
using test::U;
using test::WaitFor;
using viewer::CD_FindR;
namespace seam = platform::seam;

// The main window's side: writes a correction at once and answers on the
// next turn of the event loop, as the session does.
struct QuietLink : viewer::MainWindowLink {
    std::string path;
    std::string CorrectStep(long long id, const tape::ShownStep& shown,
                            const calc::StepChange& change, CorrectionDone done) override {
        tape::CorrectionRequest request;
        request.path = path;
        request.id = id;
        request.shown = shown;
        request.change = change;
        const tape::CorrectionOutcome out = tape::ApplyCorrection(request);
        QTimer::singleShot(0, [done, out] { done(out); });
        return {};
    }
    bool CorrectionRunning() const override { return false; }
    int TapeGeneration() const override { return 0; }
    bool FastMode() const override { return false; }
};

// The cells of step i of a tape made by bench::MakeTapeFile (step i adds i).
std::string Mdata(long long i) {
    return bench::Grouped(i) + ".00";
}
std::string Re(long long i) {
    return bench::Grouped(i * (i + 1) / 2) + ".00";
}

class DrawnPage : public ::testing::Test {
protected:
    void Open(int rows) {
        ASSERT_TRUE(dir.isValid());
        const std::string path = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
        ASSERT_TRUE(bench::MakeTapeFile(path, rows));
        tape = std::make_unique<tape::Tape>(path);
        ASSERT_TRUE(tape->Open());
        seam::Enable(true);
        seam::Reset();
        viewer::g_strFinal.clear();
        link.path = path;
        test::OpenViewer(tape.get(), &link, host, win);
    }
    void TearDown() override {
        host.reset();
        seam::Reset();
    }
    browser::CWebBrowser2& View() { return *win->Browser(); }
    void ShowPage(const char* kind, const char* filter, int button) {
        win->KindList()->setCurrentIndex(win->KindList()->findText(U(kind)));
        win->ItemAs<QLineEdit>(viewer::IDC_FILTER)->setText(U(filter));
        QSignalSpy spy(&View(), &browser::CWebBrowser2::pageLoaded);
        QTest::mouseClick(win->ItemAs<QPushButton>(button), Qt::LeftButton);
        while (View().LoadedGeneration() != View().PageGeneration()) ASSERT_TRUE(spy.wait(60000));
        ASSERT_TRUE(
            WaitFor(View(), QStringLiteral("typeof ip1!=='undefined'&&ip1.value==='复制'")));
    }
    int TableRows() {
        return Eval(View(), QStringLiteral("document.querySelector('table.D').rows.length"))
            .toInt();
    }
    // The first cells of the data rows whose middle is inside the view.
    QStringList VisibleRows() {
        return Eval(View(),
                    QStringLiteral(
                        "Array.from(document.querySelectorAll('table.D tr')).filter("
                        "function(r){var b=r.getBoundingClientRect();var m=(b.top+b.bottom)/2;"
                        "return m>0&&m<window.innerHeight&&r.cells.length===3&&"
                        "/^\\d+ [-+*]$/.test(r.cells[0].textContent);})"
                        ".map(function(r){return r.cells[0].textContent;})"))
            .toStringList();
    }
    // Waits until the columns have their whole page's widths (the rows'
    // height with them).
    bool ColumnsHaveTheirWidths() {
        return WaitFor(View(),
                       QStringLiteral("document.querySelector('table.D').rows[0].cells[2]"
                                      ".hasAttribute('data-w')"),
                       60000);
    }
    // Waits until the rows in view are drawn (no spacer shows in the view).
    bool ViewFilled() {
        return WaitFor(
            View(),
            QStringLiteral("Array.from(document.querySelectorAll('table.D tr')).every(function(r){"
                           "if(!(r.__gap||r.__part)||r.style.display==='none')return true;"
                           "var b=r.getBoundingClientRect();"
                           "return b.bottom<=0||b.top>=window.innerHeight;})"));
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(test::InputWidget(View()), key, mods);
    }
    QString ClipboardAfter(const std::function<void()>& act, int patienceMs = 20000) {
        QClipboard* cb = QGuiApplication::clipboard();
        cb->setText(QStringLiteral("before"));
        act();
        QElapsedTimer t;
        t.start();
        while (cb->text() == QStringLiteral("before") && t.elapsed() < patienceMs) QTest::qWait(20);
        return cb->text();
    }
    void Menu(const char* button) {
        Click(Qt::RightButton, {30, 60});
        ASSERT_TRUE(WaitFor(View(), QStringLiteral("d[0].childNodes.length===3")));
        Click(Qt::LeftButton, test::CentreOf(View(), U(button)));
        ASSERT_TRUE(WaitFor(View(), QStringLiteral("d[0].childNodes.length===0")));
    }
    void Click(Qt::MouseButton button, QPoint at) { test::Click(View(), button, at); }

    void KillFarDown(int rows) {
        ShowPage("全", "", viewer::IDC_SORTDESC);
        ASSERT_TRUE(ColumnsHaveTheirWidths());
        Eval(View(), QStringLiteral("window.scrollTo(0,document.body.scrollHeight*0.6)"));
        ASSERT_TRUE(ViewFilled());
        const QStringList before = VisibleRows();
        ASSERT_GE(before.size(), 3);
        // The place has reached the program.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return View().Rows().TopRow() + 1 >=
                       static_cast<std::size_t>(rows -
                                                before[0].section(QLatin1Char(' '), 0, 0).toInt());
            },
            10000));
        const qint64 pid = View().page()->renderProcessPid();
        ASSERT_GT(pid, 0);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const qint64 now = View().page()->renderProcessPid();
                return now > 0 && now != pid;
            },
            30000));
        ASSERT_TRUE(WaitFor(View(), QStringLiteral("!!document.querySelector('table.D')")));
        // Back at its place first, then the rows there as they come.
        EXPECT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY>1000")));
        ASSERT_TRUE(ViewFilled());
        EXPECT_EQ(VisibleRows().join(QLatin1Char('|')).toStdString(),
                  before.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(View().FailureNotice() == nullptr || !View().FailureNotice()->isVisible(), true);
    }

    QTemporaryDir dir;
    std::unique_ptr<tape::Tape> tape;
    QuietLink link;
    std::unique_ptr<viewer::ViewerHost> host;
    CD_FindR* win = nullptr;
};

// The whole page of 100,000 rows: the scroll bar's full length, a few rows in
// the document, and the keys reach both ends at once.
TEST_F(DrawnPage, LongPageIsWholeAtOnceWithFewRowsInTheDocument) {
    constexpr int kRows = 100000;
    Open(kRows);
    ShowPage("全", "", viewer::IDC_SORTNONE);
    EXPECT_FALSE(View().LoadingBar()->isVisible());
    EXPECT_LT(TableRows(), 400);
    // The document is as high as the rows: pitch times rows, give or take a screen.
    const double pitch =
        Eval(View(), QStringLiteral("(function(){var r=document.querySelector('table.D').rows;"
                                    "return r[2].getBoundingClientRect().top-"
                                    "r[1].getBoundingClientRect().top;})()"))
            .toDouble();
    ASSERT_GT(pitch, 10);
    const double height = Eval(View(), QStringLiteral("document.body.scrollHeight")).toDouble();
    EXPECT_NEAR(height, pitch * (kRows + 2), pitch * 20);
    EXPECT_EQ(viewer::g_strFinal, Re(kRows));

    View().setFocus();
    Key(Qt::Key_End);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY+window.innerHeight>="
                                               "document.body.scrollHeight-2")));
    ASSERT_TRUE(ViewFilled());
    const QStringList end = VisibleRows();
    ASSERT_FALSE(end.isEmpty());
    EXPECT_EQ(end.last(), QStringLiteral("100000 +"));
    EXPECT_TRUE(Eval(View(), QStringLiteral("(function(){var r=document.querySelector('table.D')"
                                            ".rows;var l=r[r.length-1];return l.textContent;})()"))
                    .toString() == U("最终结果:") + QString::fromStdString(Re(kRows)));
    EXPECT_LT(TableRows(), 400);

    // The view has moved up (the key reaches the page a moment later), then
    // the rows there as they come.
    const double atEnd = Eval(View(), QStringLiteral("window.scrollY")).toDouble();
    Key(Qt::Key_PageUp);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY<%1").arg(atEnd - 1, 0, 'f')));
    ASSERT_TRUE(ViewFilled());
    const QStringList up = VisibleRows();
    ASSERT_FALSE(up.isEmpty());
    EXPECT_LT(up.last().section(QLatin1Char(' '), 0, 0).toInt(), kRows - 3);

    Key(Qt::Key_Home);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY===0")));
    ASSERT_TRUE(ViewFilled());
    EXPECT_EQ(VisibleRows().value(0), QStringLiteral("1 +"));

    // Into the middle, as a drag of the scroll bar would: the rows there, in order.
    Eval(View(), QStringLiteral("window.scrollTo(0,document.body.scrollHeight/2)"));
    ASSERT_TRUE(ViewFilled());
    const QStringList middle = VisibleRows();
    ASSERT_GE(middle.size(), 3);
    const int m0 = middle[0].section(QLatin1Char(' '), 0, 0).toInt();
    EXPECT_NEAR(m0, kRows / 2, 30);
    for (int i = 1; i < middle.size(); ++i)
        EXPECT_EQ(middle[i].section(QLatin1Char(' '), 0, 0).toInt(), m0 + i);
    // Striped by row index: the header is row 0, data row i is row i.
    const QString stripes =
        Eval(View(), QStringLiteral("Array.from(document.querySelectorAll('table.D tr'))"
                                    ".filter(function(r){return r.__pos!==undefined;})"
                                    ".every(function(r){var i=r.__pos+1;return "
                                    "getComputedStyle(r).backgroundColor===(i%2?"
                                    "'rgb(238, 238, 238)':'rgb(255, 255, 255)');})"))
            .toString();
    EXPECT_EQ(stripes, QStringLiteral("true"));
}

// The next long page in the same view (written into the same document, as a
// sort pressed after the first page is) draws its rows as it scrolls, as the
// first did: the keys and a scroll reach its last and first rows.
TEST_F(DrawnPage, NextLongPageInTheSameViewDrawsAsItScrolls) {
    constexpr int kRows = 20000;
    Open(kRows);
    ShowPage("全", "", viewer::IDC_SORTNONE);
    ShowPage("全", "", viewer::IDC_SORTDESC);
    EXPECT_LT(TableRows(), 400);
    ASSERT_TRUE(ColumnsHaveTheirWidths());
    View().setFocus();
    Key(Qt::Key_End);
    ASSERT_TRUE(ViewFilled());
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY+window.innerHeight>="
                                               "document.body.scrollHeight-2")));
    // The last rows may still be coming in: the view's last row, once they are.
    QStringList end;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            end = VisibleRows();
            return !end.isEmpty() && end.last() == QStringLiteral("1 +");
        },
        10000))
        << end.join(QLatin1Char('|')).toStdString();
    Eval(View(), QStringLiteral("window.scrollTo(0,document.body.scrollHeight/2)"));
    ASSERT_TRUE(ViewFilled());
    const QStringList middle = VisibleRows();
    ASSERT_FALSE(middle.isEmpty());
    EXPECT_NEAR(middle[0].section(QLatin1Char(' '), 0, 0).toInt(), kRows / 2, 30);
    Key(Qt::Key_Home);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY===0")));
    ASSERT_TRUE(ViewFilled());
    EXPECT_EQ(VisibleRows().value(0).toStdString(), "20000 +");
}

// A page of 1,000,000 rows is higher than the engine lays out: its document
// is squeezed below that height, and still the keys, a jump of the scroll bar
// and small steps reach every row, each row drawn in its place.
TEST_F(DrawnPage, MillionRowPageIsSqueezedAndEveryRowIsReached) {
    constexpr int kRows = 1000000;
    Open(kRows);
    ShowPage("全", "", viewer::IDC_SORTNONE);
    ASSERT_TRUE(ColumnsHaveTheirWidths());
    ASSERT_TRUE(ViewFilled());
    const double pitch =
        Eval(View(), QStringLiteral("(function(){var r=document.querySelector('table.D').rows;"
                                    "return r[2].getBoundingClientRect().top-"
                                    "r[1].getBoundingClientRect().top;})()"))
            .toDouble();
    ASSERT_GT(pitch, 10);
    const double height = Eval(View(), QStringLiteral("document.body.scrollHeight")).toDouble();
    EXPECT_LT(height, 1 << 24);
    EXPECT_LT(height, pitch * kRows / 2);
    auto first = [](const QStringList& rows) {
        return rows.value(0).section(QLatin1Char(' '), 0, 0).toInt();
    };
    auto last = [](const QStringList& rows) {
        return rows.value(rows.size() - 1).section(QLatin1Char(' '), 0, 0).toInt();
    };
    auto inOrder = [&](const QStringList& rows) {
        for (int i = 1; i < rows.size(); ++i)
            if (rows[i].section(QLatin1Char(' '), 0, 0).toInt() != first(rows) + i) return false;
        return !rows.isEmpty();
    };

    View().setFocus();
    Key(Qt::Key_End);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY+window.innerHeight>="
                                               "document.body.scrollHeight-2")));
    ASSERT_TRUE(ViewFilled());
    QStringList rows = VisibleRows();
    EXPECT_TRUE(inOrder(rows)) << rows.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(last(rows), kRows);
    EXPECT_TRUE(
        Eval(View(), QStringLiteral("(function(){var r=document.querySelector('table.D').rows;"
                                    "var l=r[r.length-1].getBoundingClientRect();"
                                    "return l.top>0&&l.bottom<=window.innerHeight+1;})()"))
            .toBool());

    // Page Up from the end: each screen joins the one below it.
    for (int i = 0; i < 3; ++i) {
        const int top = first(rows);
        Key(Qt::Key_PageUp);
        ASSERT_TRUE(WaitFor(View(), QStringLiteral("(function(){var r=Array.from(document."
                                                   "querySelectorAll('table.D tr')).filter("
                                                   "function(r){return r.__pos!==undefined&&"
                                                   "r.getBoundingClientRect().top>=0;});"
                                                   "return r.length&&r[0].__pos+1<%1;})()")
                                        .arg(top)));
        ASSERT_TRUE(ViewFilled());
        rows = VisibleRows();
        ASSERT_TRUE(inOrder(rows)) << rows.join(QLatin1Char('|')).toStdString();
        EXPECT_GE(last(rows) + 1, top) << "rows skipped above " << top;
        EXPECT_LT(first(rows), top);
    }

    Key(Qt::Key_Home);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY===0")));
    ASSERT_TRUE(ViewFilled());
    EXPECT_EQ(VisibleRows().value(0), QStringLiteral("1 +"));

    // Jumps, as a drag of the scroll bar: the rows in proportion, in order.
    for (const double share : {0.5, 0.9}) {
        Eval(View(), QStringLiteral("window.scrollTo(0,(document.documentElement.scrollHeight-"
                                    "window.innerHeight)*%1)")
                         .arg(share));
        ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY>1000")));
        ASSERT_TRUE(ViewFilled());
        rows = VisibleRows();
        EXPECT_TRUE(inOrder(rows)) << rows.join(QLatin1Char('|')).toStdString();
        EXPECT_NEAR(first(rows), kRows * share, kRows * 0.02);
    }

    // Small steps, as the wheel gives them, across the border of two squeezed
    // pieces, up and down: the page moves by exactly the step each time, the
    // row at the top of the view drawn where the page puts it. A jump lands
    // just past the start of the second piece.
    const QString place = QStringLiteral(
                              "(function(){var t=document.querySelector('table.D')."
                              "getBoundingClientRect(),x=(t.left+t.right)/2;"
                              "for(var y=2;y<80;y+=3){var e=document.elementFromPoint(x,y);"
                              "while(e&&e.nodeName!=='TR')e=e.parentNode;"
                              "if(e&&e.__pos!==undefined)return (Number(e.cells[0].textContent"
                              ".split(' ')[0])-1)*%1-e.getBoundingClientRect().top;}"
                              "return NaN;})()")
                              .arg(pitch);
    Eval(View(), QStringLiteral("(function(){var real=document.documentElement.scrollHeight-"
                                "window.innerHeight,R=window.__ruvaro,m=R.scrollMap.make(real+"
                                "R.squeeze(),real);window.scrollTo(0,Math.round(m.R/m.J)+1000);"
                                "})()"));
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY>1000")));
    ASSERT_TRUE(ViewFilled());
    double before = Eval(View(), place).toDouble();
    int fellBack = 0;
    for (const int step : {-400, 400}) {
        for (int i = 0; i < 12; ++i) {
            const double real = Eval(View(), QStringLiteral("window.scrollY")).toDouble();
            const double was = Eval(View(), QStringLiteral("window.__ruvaro.pageY()")).toDouble();
            // The scroll moves the real place at once; the page follows it
            // (and at a border falls back) in the frame's scroll event, which
            // has run when the frame's second animation callback comes.
            Eval(View(), QStringLiteral("window.__framed=false;window.scrollBy(0,%1);"
                                        "requestAnimationFrame(function(){requestAnimationFrame("
                                        "function(){window.__framed=true;});})")
                             .arg(step));
            ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.__framed&&Math.abs(window.__ruvaro."
                                                       "pageY()-%1)>1")
                                            .arg(was, 0, 'f')));
            ASSERT_TRUE(ViewFilled());
            const double now = Eval(View(), place).toDouble();
            EXPECT_NEAR(now - before, step, 1.5) << "step " << i << " of " << step;
            before = now;
            const double after = Eval(View(), QStringLiteral("window.scrollY")).toDouble();
            if (std::abs(after - real) > std::abs(step) + 1) ++fellBack;
        }
    }
    EXPECT_EQ(fellBack, 2) << "the border crossed once each way";
}

// 全选 then 复制, and Ctrl+C, give the text of every row of the page, in the
// page's order, though the document holds only a few of them.
TEST_F(DrawnPage, SelectAllThenCopyGivesEveryRow) {
    constexpr int kRows = 20000;
    Open(kRows);
    for (const int button : {viewer::IDC_SORTNONE, viewer::IDC_SORTDESC}) {
        ShowPage("全", "", button);
        std::string expected = "\n序号\t数据\t每步操作结果";
        for (int k = 1; k <= kRows; ++k) {
            const int i = button == viewer::IDC_SORTNONE ? k : kRows + 1 - k;
            expected += "\n" + std::to_string(i) + " +\t" + Mdata(i) + "\t" + Re(i);
        }
        expected += "\n最终结果:\t" + Re(button == viewer::IDC_SORTNONE ? kRows : 1);
        Menu("ip");  // 全选
        const QString menu = ClipboardAfter([this] { Menu("ip1"); });
        EXPECT_TRUE(menu == QString::fromStdString(expected))
            << "button " << button << ": " << menu.left(200).toStdString() << " ... "
            << menu.right(100).toStdString();
        const QString keys = ClipboardAfter([this] { Key(Qt::Key_C, Qt::ControlModifier); });
        EXPECT_TRUE(keys == QString::fromStdString(expected)) << "button " << button;
        // The page holds no more rows for it.
        EXPECT_LT(TableRows(), 400);
    }
}

// A selection dragged with the real pointer past the bottom edge of the view,
// so that the page scrolls under it: every row it spans stays in the
// document, and Ctrl+C and 复制 copy exactly those rows, in order.
TEST_F(DrawnPage, SelectionDraggedPastTheEdgeCopiesTheRowsItSpans) {
    Open(5000);
    ShowPage("全", "", viewer::IDC_SORTNONE);
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty());
    // From the middle of the data cell of the third row, down past the view's
    // bottom edge, held there while the page scrolls, then let go.
    const QPoint from = View().mapToGlobal(test::CentreOf(
        View(), QStringLiteral("document.querySelector('table.D').rows[3].cells[1]")));
    const QPoint below = View().mapToGlobal(QPoint(View().width() / 2, View().height() + 30));
    QProcess::execute(
        xdotool,
        {QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
         QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
         QString::number(from.x()), QString::number(from.y() + 40), QStringLiteral("mousemove"),
         QString::number(below.x()), QString::number(below.y())});
    // Scrolled on while held: well past the first screen.
    const bool scrolled = WaitFor(View(), QStringLiteral("window.scrollY>3000"), 30000);
    QProcess::execute(xdotool, {QStringLiteral("mouseup"), QStringLiteral("1")});
    ASSERT_TRUE(scrolled) << "the page did not scroll under the selection";
    const QString selected = Eval(View(), QStringLiteral("getSelection().toString()")).toString();
    ASSERT_FALSE(selected.isEmpty());
    // Rows in the document: every one from the first selected to the last.
    const QVariantList span =
        Eval(View(), QStringLiteral("(function(){var r=getSelection().getRangeAt(0);"
                                    "function row(n){while(n&&n.nodeName!=='TR')n=n.parentNode;"
                                    "return n&&n.__pos!==undefined?n.__pos:-1;}"
                                    "return [row(r.startContainer),row(r.endContainer)];})()"))
            .toList();
    ASSERT_EQ(span.size(), 2);
    const int a = span[0].toInt();
    const int b = span[1].toInt();
    ASSERT_EQ(a, 2);  // the third data row
    ASSERT_GT(b, a + 50);
    EXPECT_TRUE(Eval(View(), QStringLiteral("(function(){var have={};"
                                            "Array.from(document.querySelectorAll('table.D tr'))"
                                            ".forEach(function(r){if(r.__pos!==undefined)"
                                            "have[r.__pos]=1;});"
                                            "for(var p=%1;p<=%2;p++)if(!have[p])return false;"
                                            "return true;})()")
                                 .arg(a)
                                 .arg(b))
                    .toBool());
    // Ctrl+C and the menu's 复制 copy the same text: the rows a+1..b+1, whole
    // but for the cells the selection starts and ends in.
    const QString keys = ClipboardAfter([this] { Key(Qt::Key_C, Qt::ControlModifier); });
    const QString menu = ClipboardAfter([this] {
        // The menu opened on the selected rows; its 复制 copies the selection.
        Click(Qt::RightButton, {View().width() / 2, View().height() / 3});
        ASSERT_TRUE(WaitFor(View(), QStringLiteral("d[0].childNodes.length===3")));
        test::Click(View(), Qt::LeftButton, test::CentreOf(View(), QStringLiteral("ip1")));
    });
    EXPECT_EQ(menu, keys);
    const QStringList lines = keys.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), b - a + 1) << keys.left(300).toStdString();
    EXPECT_EQ(lines.first(), QString::fromStdString(Mdata(a + 1) + "\t" + Re(a + 1)));
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const int step = a + 1 + i;
        EXPECT_EQ(lines[i], QString::fromStdString(std::to_string(step) + " +\t" + Mdata(step) +
                                                   "\t" + Re(step)))
            << "line " << i;
    }
}

// The page process killed while a long page is shown far down: the view
// shows the same page again, at the same rows.
TEST_F(DrawnPage, KilledPageProcessShowsTheSamePageAtTheSamePlace) {
    Open(100000);
    KillFarDown(100000);
}
// The same on a page shown squeezed.
TEST_F(DrawnPage, KilledPageProcessShowsASqueezedPageAtTheSamePlace) {
    Open(1000000);
    KillFarDown(1000000);
}

// A correction of the step on row 999,999 of a page of 1,000,000 rows (far
// higher than the engine lays out, so shown squeezed): the page is shown
// again with the corrected row in view.
TEST_F(DrawnPage, CorrectionFarDownAMillionRowPage) {
    constexpr int kRows = 1000000;
    Open(kRows);
    int asked = 0;
    win->Corrector()->SetDialogRunner([&asked](viewer::CFixStepDlg& dialog) {
        ++asked;
        dialog.Create();
        dialog.SetDlgItemText(viewer::IDC_FIX_ENTRY, QStringLiteral("5"));
        dialog.OnApply();
        return dialog.result();
    });
    ShowPage("全", "", viewer::IDC_SORTNONE);
    // The columns take their whole page's widths once the tape has been read
    // through (a wider table may bring a horizontal scroll bar): the rows stay
    // where they are from then on.
    ASSERT_TRUE(ColumnsHaveTheirWidths());
    // To the end of the page (as End does), until its last rows are in view.
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("(function(){window.scrollTo(0,"
                                               "document.body.scrollHeight);var t=document."
                                               "querySelector('table.D').rows;var l=t[t.length-2]"
                                               ".getBoundingClientRect();return l.bottom<="
                                               "window.innerHeight+1&&l.top>0;})()")));
    ASSERT_TRUE(ViewFilled());
    const QString row =
        QStringLiteral(
            "Array.from(document.querySelectorAll('table.D tr')).filter(function(r){"
            "return r.cells.length===3&&r.cells[0].textContent==='%1 +';})[0]")
            .arg(kRows - 1);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("!!(%1)").arg(row)));
    EXPECT_EQ(Eval(View(), row + QStringLiteral(".cells[1].textContent")).toString(),
              QString::fromStdString(Mdata(kRows - 1)));
    const QPoint at = test::CentreOf(View(), row + QStringLiteral(".cells[1]"));
    QSignalSpy corrected(win->Corrector(), &viewer::StepCorrector::corrected);
    QSignalSpy clicked(&View(), &browser::CWebBrowser2::stepDoubleClicked);
    QTest::qWait(700);  // no earlier click counts with these
    const QPoint global = View().mapToGlobal(at);
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty());
    QProcess::execute(
        xdotool,
        {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
         QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
         QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    const bool any = clicked.wait(10000) || !clicked.isEmpty();
    ASSERT_TRUE(any) << "no step double-clicked";
    EXPECT_EQ(clicked.value(0).value(0).toLongLong(), kRows - 1);
    ASSERT_TRUE(corrected.wait(60000)) << "dialog asked " << asked;
    QSignalSpy loaded(&View(), &browser::CWebBrowser2::pageLoaded);
    while (View().LoadedGeneration() != View().PageGeneration()) ASSERT_TRUE(loaded.wait(60000));
    ASSERT_TRUE(ViewFilled());
    // The corrected row in view, with its new value.
    EXPECT_TRUE(VisibleRows().contains(QStringLiteral("%1 +").arg(kRows - 1)))
        << VisibleRows().join(QLatin1Char('|')).toStdString();
    const QString mdata = Eval(View(), row + QStringLiteral(".cells[1].textContent")).toString();
    EXPECT_NE(mdata, QString::fromStdString(Mdata(kRows - 1)));
    EXPECT_TRUE(mdata.startsWith(QLatin1Char('5'))) << mdata.toStdString();
}

// 大写金额 in the row menu of a drawn page, far down: the step of the row
// right-clicked, found by its place in the page.
TEST_F(DrawnPage, RowMenuGivesTheCapitalFiguresOfTheRowFarDown) {
    Open(20000);
    ShowPage("全", "", viewer::IDC_SORTNONE);
    View().setFocus();
    Key(Qt::Key_End);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY+window.innerHeight>="
                                               "document.body.scrollHeight-2")));
    ASSERT_TRUE(ViewFilled());
    ASSERT_TRUE(VisibleRows().contains(QStringLiteral("19998 +")));
    const QString items =
        QStringLiteral("document.querySelectorAll('[data-ruvaro=capital] button')");
    struct Case {
        int id;
        int item;  // 0 the amount, 1 the result
        const char* figures;
    };
    // Row 20000 adds 20,000.00 and comes to 200,010,000.00.
    for (const Case& c :
         {Case{20000, 1, "贰亿零壹万元整"}, Case{19998, 0, "壹万玖仟玖佰玖拾捌元整"}}) {
        SCOPED_TRACE(c.id);
        Click(Qt::RightButton,
              test::CentreOf(View(), QStringLiteral("Array.from(document.querySelectorAll('table.D "
                                                    "tr')).find(function(r){return r.cells[0]."
                                                    "textContent==='%1 +'}).cells[2]")
                                         .arg(c.id)));
        ASSERT_TRUE(WaitFor(View(), items + QStringLiteral(".length===2")));
        const QString clip = ClipboardAfter([&] {
            Click(Qt::LeftButton,
                  test::CentreOf(View(), items + QStringLiteral("[%1]").arg(c.item)));
        });
        EXPECT_EQ(clip, U(c.figures));
    }
}

}  // namespace
}  // namespace ruvaro
