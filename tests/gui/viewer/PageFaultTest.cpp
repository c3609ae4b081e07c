// The drawn page where the program's list of rows and the page met badly: a
// live update of a squeezed page, a long selection copied, a page process
// lost after a relist, a relist the page refused, a copy after the tape file
// was moved or whose read failed part-way, a double-click on a row whose
// step ID was given again, the count line of a long tape, the page's script
// sent once, a place report of a page given up, an export, a PDF or a print
// asked for while the page is read, the marks of rows asked for as the page
// scrolls. Real tape files, the real viewer window
// and web view; a read that fails is made by a fault-injecting SQLite VFS.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "BenchTape.h"
#include "ViewerFixture.h"
#include "WebTestUtil.h"
#include "browser/PrintDialog.h"
#include "browser/WebBrowser.h"
#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/FixStepDlg.h"
#include "viewer/window/PagePrinter.h"
#include "viewer/window/StepCorrector.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro {
namespace {

using test::Eval;
using test::U;
using test::WaitFor;
using viewer::CD_FindR;
namespace seam = platform::seam;

// The default VFS with reads that can be made to fail: the main database
// files opened while it is armed read `reads` times, then every later read
// of theirs fails as a disk would.
namespace failing {
sqlite3_vfs* base = nullptr;
sqlite3_vfs vfs;
sqlite3_io_methods methods;
std::atomic<bool> armed{false};
std::atomic<int> left{0};
std::atomic<int> done{0};
std::atomic<int> failed{0};

struct File {
    sqlite3_file head;
    bool counted;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
File* Of(sqlite3_file* f) {
    return reinterpret_cast<File*>(f);
}

int Read(sqlite3_file* f, void* out, int n, sqlite3_int64 at) {
    File* file = Of(f);
    if (file->counted) {
        if (left.fetch_sub(1) <= 0) {
            ++failed;
            return SQLITE_IOERR_READ;
        }
        ++done;
    }
    return file->real()->pMethods->xRead(file->real(), out, n, at);
}

int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = Of(f);
    file->head.pMethods = nullptr;
    const int rc = base->xOpen(base, name, file->real(), flags, outFlags);
    if (rc != SQLITE_OK || file->real()->pMethods == nullptr) return rc;
    file->counted = armed.load() && (flags & SQLITE_OPEN_MAIN_DB) != 0;
    file->head.pMethods = &methods;
    return rc;
}

// Every other call goes to the real file.
template <auto M, typename... A>
auto Pass(sqlite3_file* f, A... a) {
    sqlite3_file* real = Of(f)->real();
    return (real->pMethods->*M)(real, a...);
}

void Install() {
    base = sqlite3_vfs_find(nullptr);
    vfs = *base;
    vfs.zName = "failing";
    vfs.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
    vfs.xOpen = Open;
    methods = {};
    methods.iVersion = 3;
    methods.xClose = [](sqlite3_file* f) { return Pass<&sqlite3_io_methods::xClose>(f); };
    methods.xRead = Read;
    methods.xWrite = [](sqlite3_file* f, const void* d, int n, sqlite3_int64 at) {
        return Pass<&sqlite3_io_methods::xWrite>(f, d, n, at);
    };
    methods.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return Pass<&sqlite3_io_methods::xTruncate>(f, size);
    };
    methods.xSync = [](sqlite3_file* f, int flags) {
        return Pass<&sqlite3_io_methods::xSync>(f, flags);
    };
    methods.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return Pass<&sqlite3_io_methods::xFileSize>(f, size);
    };
    methods.xLock = [](sqlite3_file* f, int l) { return Pass<&sqlite3_io_methods::xLock>(f, l); };
    methods.xUnlock = [](sqlite3_file* f, int l) {
        return Pass<&sqlite3_io_methods::xUnlock>(f, l);
    };
    methods.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return Pass<&sqlite3_io_methods::xCheckReservedLock>(f, out);
    };
    methods.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return Pass<&sqlite3_io_methods::xFileControl>(f, op, arg);
    };
    methods.xSectorSize = [](sqlite3_file* f) { return Pass<&sqlite3_io_methods::xSectorSize>(f); };
    methods.xDeviceCharacteristics = [](sqlite3_file* f) {
        return Pass<&sqlite3_io_methods::xDeviceCharacteristics>(f);
    };
    methods.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return Pass<&sqlite3_io_methods::xShmMap>(f, page, size, extend, out);
    };
    methods.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return Pass<&sqlite3_io_methods::xShmLock>(f, offset, n, flags);
    };
    methods.xShmBarrier = [](sqlite3_file* f) {
        sqlite3_file* real = Of(f)->real();
        real->pMethods->xShmBarrier(real);
    };
    methods.xShmUnmap = [](sqlite3_file* f, int drop) {
        return Pass<&sqlite3_io_methods::xShmUnmap>(f, drop);
    };
    methods.xFetch = [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
        // No memory-mapped pages: every page comes through xRead.
        *out = nullptr;
        (void)f;
        (void)at;
        (void)n;
        return SQLITE_OK;
    };
    methods.xUnfetch = [](sqlite3_file* f, sqlite3_int64 at, void* p) {
        return Pass<&sqlite3_io_methods::xUnfetch>(f, at, p);
    };
    sqlite3_vfs_register(&vfs, 1);
}
void Uninstall() {
    armed = false;
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(base, 1);
}
}  // namespace failing

bool Until(const std::function<bool()>& condition, int patienceMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > patienceMs) return false;
        QTest::qWait(10);
    }
    return true;
}

// The cells of step i of a tape made by bench::MakeTapeFile (step i adds i).
std::string Line(long long i) {
    return std::to_string(i) + " +\t" + bench::Grouped(i) + ".00\t" +
           bench::Grouped(i * (i + 1) / 2) + ".00";
}
int Number(const QString& firstCell) {
    return firstCell.section(QLatin1Char(' '), 0, 0).toInt();
}

class PageFault : public ::testing::Test {
protected:
    void Open(int rows) {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
        ASSERT_TRUE(bench::MakeTapeFile(path, rows));
        made = rows;
        tape = std::make_unique<tape::Tape>(path);
        ASSERT_TRUE(tape->Open());
        seam::Enable(true);
        seam::Reset();
        viewer::g_strFinal.clear();
        test::OpenViewer(tape.get(), nullptr, host, win);
    }
    void TearDown() override {
        host.reset();
        seam::Reset();
    }
    browser::CWebBrowser2& View() { return *win->Browser(); }
    // drawn: a page longer than its first screen, whose columns then take
    // the whole page's widths.
    void ShowPage(const char* kind, int button, bool drawn = true) {
        win->KindList()->setCurrentIndex(win->KindList()->findText(U(kind)));
        QSignalSpy spy(&View(), &browser::CWebBrowser2::pageLoaded);
        QTest::mouseClick(win->ItemAs<QPushButton>(button), Qt::LeftButton);
        while (View().LoadedGeneration() != View().PageGeneration()) ASSERT_TRUE(spy.wait(60000));
        ASSERT_TRUE(
            WaitFor(View(), QStringLiteral("typeof ip1!=='undefined'&&ip1.value==='复制'")));
        if (drawn) {
            ASSERT_TRUE(WaitFor(View(),
                                QStringLiteral("document.querySelector('table.D').rows[0]"
                                               ".cells[2].hasAttribute('data-w')"),
                                60000));
        }
    }
    void Top() {
        Eval(View(), QStringLiteral("window.scrollTo(0,0)"));
        ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY===0")));
        ASSERT_TRUE(ViewFilled());
    }
    // The next steps of the tape, as bench::MakeTapeFile makes them.
    void Steps(int n) {
        for (int k = 0; k < n; ++k) {
            const long long i = ++made;
            ASSERT_TRUE(tape->InsertStep('+', std::to_string(i), bench::Grouped(i) + ".00",
                                         bench::Grouped(i * (i + 1) / 2) + ".00", 2));
        }
    }
    // Waits until the page shows a list of rows rows, drawn.
    void WaitRelisted(int before, std::size_t rows) {
        ASSERT_TRUE(Until([&] {
            return win->LiveUpdates() > before && win->PageStepIds().size() == rows;
        })) << "rows "
            << win->PageStepIds().size();
        ASSERT_TRUE(ViewFilled());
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
    bool ViewFilled() {
        return WaitFor(
            View(),
            QStringLiteral("Array.from(document.querySelectorAll('table.D tr')).every(function(r){"
                           "if(!(r.__gap||r.__part)||r.style.display==='none')return true;"
                           "var b=r.getBoundingClientRect();"
                           "return b.bottom<=0||b.top>=window.innerHeight;})"));
    }
    // Rows in view follow each other by step, from the first.
    static bool InOrder(const QStringList& rows, int step) {
        for (int i = 1; i < rows.size(); ++i)
            if (Number(rows[i]) != Number(rows[0]) + i * step) return false;
        return !rows.isEmpty();
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(test::InputWidget(View()), key, mods);
    }
    void Menu(const char* button) {
        test::Click(View(), Qt::RightButton, {30, 60});
        ASSERT_TRUE(WaitFor(View(), QStringLiteral("d[0].childNodes.length===3")));
        test::Click(View(), Qt::LeftButton, test::CentreOf(View(), U(button)));
        ASSERT_TRUE(WaitFor(View(), QStringLiteral("d[0].childNodes.length===0")));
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
    // Waits for the place shown to reach the program.
    void PlaceReported() {
        const int top = Number(VisibleRows().value(0));
        ASSERT_TRUE(Until([&] {
            return static_cast<int>(View().Rows().TopRow()) + 2 >= top &&
                   static_cast<int>(View().Rows().TopRow()) <= top;
        })) << "top "
            << top << " reported " << View().Rows().TopRow();
    }
    bool Told(const char* words) {
        for (const auto& shown : seam::Log())
            if (shown.text == U(words)) return true;
        return false;
    }

    QTemporaryDir dir;
    std::string path;
    long long made = 0;
    std::unique_ptr<tape::Tape> tape;
    std::unique_ptr<viewer::ViewerHost> host;
    CD_FindR* win = nullptr;
};

// A step typed while a squeezed page is shown at its middle: the page is
// drawn again at the rows it showed. (Squeezed from a lower height than the
// engine's, so that 20,000 rows are squeezed as a million are.)
TEST_F(PageFault, LiveUpdateOfASqueezedPageKeepsItsPlace) {
    Open(20000);
    View().SetSqueezeHeight(100000);
    ShowPage("全", viewer::IDC_SORTNONE);
    ASSERT_GT(Eval(View(), QStringLiteral("window.__ruvaro.squeeze()")).toDouble(), 100000);
    Eval(View(), QStringLiteral("window.scrollTo(0,(document.documentElement.scrollHeight-"
                                "window.innerHeight)*0.5)"));
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY>1000")));
    ASSERT_TRUE(ViewFilled());
    const QStringList before = VisibleRows();
    ASSERT_TRUE(InOrder(before, 1));
    ASSERT_NEAR(Number(before[0]), 10000, 400);
    ASSERT_NO_FATAL_FAILURE(PlaceReported());
    for (int round = 0; round < 2; ++round) {
        const int updates = win->LiveUpdates();
        Steps(1);
        ASSERT_NO_FATAL_FAILURE(WaitRelisted(updates, static_cast<std::size_t>(made)));
        const QStringList after = VisibleRows();
        EXPECT_EQ(after.value(0).toStdString(), before.value(0).toStdString()) << "round " << round;
        EXPECT_TRUE(InOrder(after, 1)) << after.join(QLatin1Char('|')).toStdString();
    }
}

// A selection from the third row to the last of a 20,000-row page (far more
// rows than the document holds) copies every row it spans, in order, the
// cells at both ends cut where the selection starts and ends.
TEST_F(PageFault, LongSelectionCopiesEveryRowItSpans) {
    constexpr int kRows = 20000;
    Open(kRows);
    ShowPage("全", viewer::IDC_SORTNONE);
    // A short selection first: the program's text is the page's own.
    const QPoint from = test::CentreOf(
        View(), QStringLiteral("document.querySelector('table.D').rows[3].cells[1]"));
    const QPoint to = test::CentreOf(
        View(), QStringLiteral("document.querySelector('table.D').rows[6].cells[2]"));
    test::Click(View(), Qt::LeftButton, from);
    QTest::mouseClick(test::InputWidget(View()), Qt::LeftButton, Qt::ShiftModifier, to);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("!getSelection().isCollapsed")));
    const QString shortNative =
        Eval(View(), QStringLiteral("getSelection().toString()")).toString();
    const QString shortCopy = ClipboardAfter([this] { Key(Qt::Key_C, Qt::ControlModifier); });
    EXPECT_EQ(shortCopy.toStdString(), shortNative.toStdString());

    // Then from the same row to the last one: a click puts the caret there.
    Eval(View(), QStringLiteral("getSelection().removeAllRanges()"));
    QTest::qWait(600);  // not a double-click
    test::Click(View(), Qt::LeftButton, from);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("getSelection().rangeCount===1")));
    Key(Qt::Key_End);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY+window.innerHeight>="
                                               "document.body.scrollHeight-2")));
    ASSERT_TRUE(ViewFilled());
    const QString last =
        QStringLiteral(
            "Array.from(document.querySelectorAll('table.D tr')).filter(function(r){"
            "return r.cells.length===3&&r.cells[0].textContent==='%1 +';})[0]")
            .arg(kRows);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("!!(%1)").arg(last)));
    QTest::mouseClick(test::InputWidget(View()), Qt::LeftButton, Qt::ShiftModifier,
                      test::CentreOf(View(), last + QStringLiteral(".cells[2]")));
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("!getSelection().isCollapsed")));
    // The ends as the page shows them: the first and last lines of its own text.
    const QStringList native = Eval(View(), QStringLiteral("getSelection().toString()"))
                                   .toString()
                                   .split(QLatin1Char('\n'));
    ASSERT_GE(native.size(), 2);
    const QString copy = ClipboardAfter([this] { Key(Qt::Key_C, Qt::ControlModifier); });
    const QStringList lines = copy.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), kRows - 2) << copy.left(200).toStdString();
    EXPECT_EQ(lines.first(), native.first());
    EXPECT_EQ(lines.last(), native.last());
    int wrong = 0;
    for (int i = 1; i + 1 < lines.size(); ++i)
        if (lines[i] != QString::fromStdString(Line(i + 3)) && ++wrong < 5)
            ADD_FAILURE() << "line " << i << ": " << lines[i].toStdString();
    EXPECT_EQ(wrong, 0);
    // The menu's 复制 copies the same.
    const QString menu = ClipboardAfter([this] {
        test::Click(View(), Qt::RightButton, {View().width() / 2, View().height() / 3});
        ASSERT_TRUE(WaitFor(View(), QStringLiteral("d[0].childNodes.length===3")));
        test::Click(View(), Qt::LeftButton, test::CentreOf(View(), QStringLiteral("ip1")));
    });
    EXPECT_TRUE(menu == copy);
}

// A caret in the second row of a squeezed page, then End: the page's end is
// drawn with its last rows, the document keeps its squeezed height, and a
// shift+click in the last row selects, and copies, every row from the caret.
TEST_F(PageFault, EndOfASqueezedPageWithACaretFarAboveDrawsTheLastRows) {
    constexpr int kRows = 20000;
    Open(kRows);
    View().SetSqueezeHeight(100000);
    ShowPage("全", viewer::IDC_SORTNONE);
    ASSERT_GT(Eval(View(), QStringLiteral("window.__ruvaro.squeeze()")).toDouble(), 100000);
    const QString height = QStringLiteral("document.documentElement.scrollHeight");
    const double squeezed = Eval(View(), height).toDouble();
    test::Click(View(), Qt::LeftButton,
                test::CentreOf(
                    View(), QStringLiteral("document.querySelector('table.D').rows[2].cells[1]")));
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("getSelection().rangeCount===1")));
    Key(Qt::Key_End);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("window.scrollY+window.innerHeight>="
                                               "document.body.scrollHeight-2")));
    ASSERT_TRUE(ViewFilled());
    EXPECT_NEAR(Eval(View(), height).toDouble(), squeezed, 2);
    const QStringList rows = VisibleRows();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.last().toStdString(), std::to_string(kRows) + " +");
    EXPECT_TRUE(InOrder(rows, 1)) << rows.join(QLatin1Char('|')).toStdString();
    const QString last =
        QStringLiteral(
            "Array.from(document.querySelectorAll('table.D tr')).filter(function(r){"
            "return r.cells.length===3&&r.cells[0].textContent==='%1 +';})[0]")
            .arg(kRows);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("!!(%1)").arg(last)));
    QTest::mouseClick(test::InputWidget(View()), Qt::LeftButton, Qt::ShiftModifier,
                      test::CentreOf(View(), last + QStringLiteral(".cells[2]")));
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("!getSelection().isCollapsed")));
    const QString copy = ClipboardAfter([this] { Key(Qt::Key_C, Qt::ControlModifier); });
    const QStringList lines = copy.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), kRows - 1) << copy.left(200).toStdString();
    int wrong = 0;
    for (int i = 1; i + 1 < lines.size(); ++i)
        if (lines[i] != QString::fromStdString(Line(i + 2)) && ++wrong < 5)
            ADD_FAILURE() << "line " << i << ": " << lines[i].toStdString();
    EXPECT_EQ(wrong, 0);
}

// The page process killed after a live update of a sorted page moved every
// row down: the page comes back with the rows of the list shown, not with
// those it was first written with.
TEST_F(PageFault, KilledPageProcessAfterARelistShowsTheCurrentRows) {
    Open(300);
    ShowPage("全", viewer::IDC_SORTDESC);
    const int updates = win->LiveUpdates();
    Steps(5);
    ASSERT_NO_FATAL_FAILURE(WaitRelisted(updates, 305));
    ASSERT_NO_FATAL_FAILURE(Top());
    ASSERT_EQ(VisibleRows().value(0).toStdString(), "305 +");
    QTest::qWait(300);  // the place reported
    const qint64 pid = View().page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(Until([&] {
        const qint64 now = View().page()->renderProcessPid();
        return now > 0 && now != pid;
    }));
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("!!document.querySelector('table.D')")));
    ASSERT_TRUE(
        WaitFor(View(), QStringLiteral("!!window.__ruvaro.squeeze&&"
                                       "document.querySelectorAll('table.D tr').length>20")));
    ASSERT_NO_FATAL_FAILURE(Top());
    QStringList top = VisibleRows();
    EXPECT_EQ(top.value(0).toStdString(), "305 +");
    EXPECT_TRUE(InOrder(top, -1)) << top.join(QLatin1Char('|')).toStdString();
    // Across the rows the page was first written with, and to its end.
    for (const int row : {70, 200}) {
        Eval(View(), QStringLiteral("(function(){var r=document.querySelector('table.D').rows;"
                                    "var p=r[2].getBoundingClientRect().top-r[1]"
                                    ".getBoundingClientRect().top;window.scrollTo(0,p*%1);})()")
                         .arg(row));
        ASSERT_TRUE(ViewFilled());
        top = VisibleRows();
        EXPECT_TRUE(InOrder(top, -1)) << top.join(QLatin1Char('|')).toStdString();
    }
    Eval(View(), QStringLiteral("window.scrollTo(0,document.body.scrollHeight)"));
    ASSERT_TRUE(ViewFilled());
    EXPECT_EQ(VisibleRows().value(VisibleRows().size() - 1).toStdString(), "1 +");
    EXPECT_EQ(Eval(View(), QStringLiteral("Array.from(document.querySelectorAll('table.D tr'))"
                                          ".filter(function(t){return t.textContent.indexOf("
                                          "'最终结果')>=0;}).map(function(t){return "
                                          "t.textContent;}).join('|')"))
                  .toString()
                  .toStdString(),
              "最终结果:1.00");
}

// A sorted page whose first rows are wider than the view: until the columns
// take the whole page's widths, their cells wrap. Shown again on a fresh page
// process after a relist, the rows' pitch is measured with those widths, as
// it was at first: the page keeps its length, every row its place.
TEST_F(PageFault, KilledPageProcessAfterARelistKeepsTheRowsPitch) {
    Open(300);
    for (int k = 0; k < 40; ++k) {
        const long long i = ++made;
        ASSERT_TRUE(tape->InsertStep('+', std::to_string(i), "999,999,999,999,999.00",
                                     "999,999,999,999,999,999.00", 2));
    }
    ShowPage("全", viewer::IDC_SORTDESC);
    const int updates = win->LiveUpdates();
    Steps(1);
    ASSERT_NO_FATAL_FAILURE(WaitRelisted(updates, static_cast<std::size_t>(made)));
    ASSERT_NO_FATAL_FAILURE(Top());
    const QString height = QStringLiteral("document.documentElement.scrollHeight");
    const double before = Eval(View(), height).toDouble();
    QTest::qWait(300);  // the place reported
    const qint64 pid = View().page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(Until([&] {
        const qint64 now = View().page()->renderProcessPid();
        return now > 0 && now != pid;
    }));
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("!!window.__ruvaro.squeeze&&"
                                               "document.querySelectorAll('table.D tr').length>20&&"
                                               "document.querySelector('table.D').rows[0]"
                                               ".cells[2].hasAttribute('data-w')")));
    ASSERT_NO_FATAL_FAILURE(Top());
    EXPECT_NEAR(Eval(View(), height).toDouble(), before, 2);
    // In the middle, rows drawn from the place the pitch gives.
    Eval(View(), QStringLiteral("window.scrollTo(0,document.documentElement.scrollHeight/2)"));
    ASSERT_TRUE(ViewFilled());
    const QStringList middle = VisibleRows();
    EXPECT_TRUE(InOrder(middle, -1)) << middle.join(QLatin1Char('|')).toStdString();
}

// A squeezed page wider than the view: a horizontal scroll bar takes the
// view's last pixels, and the real scroll range ends that much lower. At the
// page's end, after a step typed there and End, the rows stay where they are
// drawn: a selection in the last rows takes the rows pressed.
TEST_F(PageFault, EndOfASqueezedPageAboveAHorizontalScrollBarStaysPut) {
    Open(20000);
    for (int k = 0; k < 40; ++k) {
        const long long i = ++made;
        ASSERT_TRUE(tape->InsertStep('+', std::to_string(i), "999,999,999,999,999.00",
                                     "999,999,999,999,999,999.00", 2));
    }
    View().SetSqueezeHeight(100000);
    ShowPage("全", viewer::IDC_SORTDESC);
    ASSERT_GT(Eval(View(), QStringLiteral("window.__ruvaro.squeeze()")).toDouble(), 0);
    const QString view = QStringLiteral("(document.scrollingElement||document.documentElement)");
    ASSERT_TRUE(Eval(View(), QStringLiteral("%1.scrollWidth>%1.clientWidth").arg(view)).toBool());
    const QString atEnd =
        QStringLiteral("window.scrollY+%1.clientHeight>=%1.scrollHeight-1").arg(view);
    Key(Qt::Key_End);
    ASSERT_TRUE(WaitFor(View(), atEnd));
    const int updates = win->LiveUpdates();
    Steps(2);
    ASSERT_NO_FATAL_FAILURE(WaitRelisted(updates, static_cast<std::size_t>(made)));
    // Drawn again at the end, as it was shown.
    ASSERT_TRUE(WaitFor(View(), atEnd, 2000));
    Key(Qt::Key_End);
    QTest::qWait(600);
    ASSERT_TRUE(WaitFor(View(), atEnd, 2000));
    // The middle of the first cell of the row at a place, and the row a point is in.
    auto centre = [&](long long pos) {
        return test::CentreOf(
            View(), QStringLiteral("Array.from(document.querySelectorAll('table.D tr')).filter("
                                   "function(r){return r.__pos===%1;})[0].cells[0]")
                        .arg(pos));
    };
    const QString ends = QStringLiteral(
        "(function(){var s=getSelection();function at(n){while(n&&n.nodeName!=='TR')"
        "n=n.parentNode;return n&&n.__pos!==undefined?n.__pos:-1;}"
        "return at(s.anchorNode)+':'+at(s.focusNode);})()");
    const long long last = made - 1;
    const QPoint from = centre(last - 3);
    const QPoint to = centre(last);
    ASSERT_FALSE(from.isNull() || to.isNull());
    ASSERT_LT(to.y(), Eval(View(), view + QStringLiteral(".clientHeight")).toInt());
    test::Click(View(), Qt::LeftButton, from);
    QTest::qWait(100);
    QTest::mouseMove(test::InputWidget(View()), to);
    QTest::mouseClick(test::InputWidget(View()), Qt::LeftButton, Qt::ShiftModifier, to);
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("!getSelection().isCollapsed"), 5000));
    EXPECT_EQ(Eval(View(), ends).toString().toStdString(),
              std::to_string(last - 3) + ":" + std::to_string(last));
}

// Steps typed while the mouse is held in the page: the page does not take
// the new list, the program keeps the list the page shows and reads the tape
// once, not at every look; let go, the page takes the list read.
TEST_F(PageFault, RefusedRelistKeepsTheListAndReadsOnce) {
    Open(300);
    ShowPage("全", viewer::IDC_SORTDESC);
    const int reads = win->LiveReads();
    const int updates = win->LiveUpdates();
    const QPoint at = test::CentreOf(
        View(), QStringLiteral("document.querySelector('table.D').rows[4].cells[1]"));
    QTest::mousePress(test::InputWidget(View()), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(WaitFor(
        View(), QStringLiteral("window.__ruvaro.place(%1)===null").arg(View().PageGeneration())));
    Steps(5);
    QTest::qWait(6 * CD_FindR::kLiveCheckMs);
    EXPECT_EQ(win->PageStepIds().size(), 300u);
    EXPECT_EQ(win->PageStepIds()[0], 300);
    EXPECT_EQ(win->LiveReads(), reads + 1);
    EXPECT_EQ(win->LiveUpdates(), updates);
    QTest::mouseRelease(test::InputWidget(View()), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_NO_FATAL_FAILURE(WaitRelisted(updates, 305));
    EXPECT_EQ(win->PageStepIds()[0], 305);
    EXPECT_EQ(win->LiveReads(), reads + 1);
    ASSERT_NO_FATAL_FAILURE(Top());
    EXPECT_EQ(VisibleRows().value(0).toStdString(), "305 +");
}

// 全选 and 复制 after the tape file was moved away: nothing is copied, and
// the user is told why.
TEST_F(PageFault, CopyAfterTheFileWasMovedSaysSo) {
    Open(300);
    ShowPage("全", viewer::IDC_SORTNONE);
    ASSERT_TRUE(
        QFile::rename(QString::fromStdString(path), dir.filePath(QStringLiteral("moved.db"))));
    seam::PushAnswer(platform::IDOK);
    Menu("ip");  // 全选
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Menu("ip1");  // 复制
    ASSERT_TRUE(Until([&] { return seam::PendingAnswers() == 0; }, 20000));
    EXPECT_TRUE(Told(viewer::text::kCopyFileGone));
    QTest::qWait(300);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
}

// A double-click on the row of step N after step N was voided and the next
// step took its ID, before the page was drawn again: no dialog opens for the
// other step; the page is shown again and the user is told.
TEST_F(PageFault, DoubleClickAfterAnIdWasGivenAgainOpensNothing) {
    Open(300);
    auto* live = win->findChild<QTimer*>(QStringLiteral("liveTimer"));
    ASSERT_NE(live, nullptr);
    int asked = 0;
    win->Corrector()->SetDialogRunner([&asked](viewer::CFixStepDlg& dialog) {
        ++asked;
        dialog.Create();
        return static_cast<int>(QDialog::Rejected);
    });
    ShowPage("全", viewer::IDC_SORTDESC);
    // The page is not drawn again meanwhile.
    live->stop();
    QTest::qWait(2 * CD_FindR::kLiveCheckMs);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "DELETE FROM MyData WHERE ID=300;"
                               "INSERT INTO MyData(ID,oP,fdata,mdata,re) "
                               "VALUES(300,'-',7,'7.00','44,843.00');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    seam::PushAnswer(platform::IDOK);
    const QPoint at = View().mapToGlobal(test::CentreOf(
        View(), QStringLiteral("document.querySelector('table.D').rows[1].cells[1]")));
    ASSERT_EQ(Eval(View(), QStringLiteral("document.querySelector('table.D').rows[1].cells[0]"
                                          ".textContent"))
                  .toString()
                  .toStdString(),
              "300 +");
    QSignalSpy clicked(&View(), &browser::CWebBrowser2::stepDoubleClicked);
    QTest::qWait(700);  // no earlier click counts with these
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool.isEmpty());
    QProcess::execute(
        xdotool, {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                  QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                  QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    ASSERT_TRUE(clicked.wait(10000) || !clicked.isEmpty());
    EXPECT_EQ(clicked.value(0).value(0).toLongLong(), 300);
    ASSERT_TRUE(Until([&] { return seam::PendingAnswers() == 0; }, 10000));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(Told(viewer::text::kPageOutdated));
    // The page shown again lists the step as it is now, by its new value.
    ASSERT_TRUE(WaitFor(View(), QStringLiteral("document.querySelector('table.D').rows[1]"
                                               ".cells[0].textContent==='299 +'")));
}

// The count line of a tape of long numbers, at the window's first size and
// narrower: all of it is shown, the view above it gives the room.
TEST_F(PageFault, CountLineShowsAllOfItsText) {
    Open(0);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(tape->InsertStep(i % 3 == 2 ? '*' : (i % 3 == 1 ? '-' : '+'),
                                     "12345678901234567890123456789.01",
                                     "12,345,678,901,234,567,890,123,456,789.01",
                                     "98,765,432,109,876,543,210,987,654,321.01", 2));
    }
    const int viewBottom0 = View().geometry().bottom();
    ShowPage("全", viewer::IDC_SORTNONE, false);
    win->FinishCount();
    QLabel* line = win->CountLine();
    ASSERT_TRUE(Until([&] { return !line->text().isEmpty(); }));
    for (const int narrower : {0, 120}) {
        if (narrower > 0) {
            win->resize(win->width() - narrower, win->height());
            QTest::qWait(100);
        }
        EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "narrower " << narrower;
        EXPECT_LE(View().geometry().bottom(), line->geometry().top()) << "narrower " << narrower;
        EXPECT_EQ(line->width(), View().width());
    }
    // The text needs more than the two lines the window keeps for it.
    EXPECT_GT(line->height(), 2 * line->fontMetrics().lineSpacing() + 2);
    EXPECT_LT(View().geometry().bottom(), viewBottom0);
}

// Pages one after another in the same view: the script layer goes over once,
// not in front of every page.
TEST_F(PageFault, PageScriptIsSentOnce) {
    Open(300);
    ShowPage("全", viewer::IDC_SORTNONE);
    const int sends = View().LayerSends();
    EXPECT_LE(sends, 1);
    ShowPage("全", viewer::IDC_SORTDESC);
    ShowPage("全", viewer::IDC_SORTASC);
    EXPECT_EQ(View().LayerSends(), sends);
}

// An export asked for while a long page is still being sorted: the window
// does not wait for the sort; it says the export waits, and writes the file,
// with the sorted page's final field, once the page's rows are known.
TEST_F(PageFault, ExportDuringALongSortWaitsWithAWord) {
    constexpr int kRows = 200000;
    Open(kRows);
    win->KindList()->setCurrentIndex(win->KindList()->findText(U("全")));
    QTest::mouseClick(win->ItemAs<QPushButton>(viewer::IDC_SORTDESC), Qt::LeftButton);
    const QString file = dir.filePath(QStringLiteral("out.csv"));
    seam::PushFileName(file, 1);
    win->ExportData();
    // Nothing of the page's list has been handed back yet (this thread has
    // not turned the event loop since the sort began).
    EXPECT_TRUE(win->PageStepIds().empty());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(win->CountLine()->text().contains(U(viewer::text::kWaitExport)))
        << win->CountLine()->text().toStdString();
    ASSERT_TRUE(
        Until([&] { return QFile::exists(file) && win->windowTitle().contains(file); }, 60000));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();  // GBK
    // Unsorted rows, the sorted page's final field (its last row is step 1).
    EXPECT_TRUE(text.endsWith(",\"1.00\",")) << text.right(40).toStdString();
    EXPECT_TRUE(text.contains("\n200000,+,")) << text.right(100).toStdString();
    EXPECT_EQ(text.count('\n'), kRows + 1);
}

// 全选 and 复制 of a long page whose file fails to read part-way through the
// copy: nothing is copied, not the rows read before the failure either, and
// the user is told why.
TEST_F(PageFault, CopyWhoseReadFailsPartWaySaysSoAndCopiesNothing) {
    Open(100000);
    ShowPage("全", viewer::IDC_SORTNONE);
    failing::Install();
    // The copy's own reader opens the file now: its first 60 reads (the
    // tape's check and the first runs of rows, of some 1,300 pages) work.
    failing::left = 60;
    failing::done = 0;
    failing::failed = 0;
    failing::armed = true;
    seam::PushAnswer(platform::IDOK);
    Menu("ip");  // 全选
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Menu("ip1");  // 复制
    const bool told = Until([&] { return seam::PendingAnswers() == 0; }, 20000);
    failing::armed = false;
    const int done = failing::done;
    const int failed = failing::failed;
    failing::Uninstall();
    ASSERT_TRUE(told);
    EXPECT_EQ(done, 60);
    EXPECT_GT(failed, 0);
    const QString prefix = U(viewer::text::kCopyFailed).arg(QString());
    ASSERT_FALSE(seam::Log().empty());
    EXPECT_TRUE(seam::Log().back().text.startsWith(prefix))
        << seam::Log().back().text.toStdString();
    EXPECT_GT(seam::Log().back().text.size(), prefix.size());  // and why
    QTest::qWait(300);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
}

// A place report still pending from the page shown when the next page
// begins stays quiet: it neither reports for the new page nor fails in it.
TEST_F(PageFault, PendingPlaceReportOfTheLastPageLeavesTheNextAlone) {
    Open(20000);
    ShowPage("全", viewer::IDC_SORTNONE);
    ASSERT_NO_FATAL_FAILURE(PlaceReported());
    // A scroll drawn at once: the place is reported 100 ms later.
    Eval(View(),
         QStringLiteral("window.scrollTo(0,4000);window.dispatchEvent(new Event('scroll'))"));
    // The next page (one row, written whole) begins meanwhile.
    win->KindList()->setCurrentIndex(win->KindList()->findText(U("=")));
    win->ItemAs<QLineEdit>(viewer::IDC_FILTER)->setText(QStringLiteral("7"));
    QTest::mouseClick(win->ItemAs<QPushButton>(viewer::IDC_SORTNONE), Qt::LeftButton);
    const int gen = View().PageGeneration();
    // What the page says and what fails in it from then on.
    Eval(View(),
         QStringLiteral(
             "window.__said=[];window.__failed=[];"
             "window.addEventListener('error',function(e){window.__failed.push(e.message);});"
             "(function(){var log=console.log;console.log=function(m){"
             "window.__said.push(String(m));return log.apply(console,arguments);};})()"));
    QTest::qWait(400);
    EXPECT_EQ(Eval(View(), QStringLiteral("window.__failed.join('|')")).toString().toStdString(),
              "");
    const QStringList said = Eval(View(), QStringLiteral("window.__said")).toStringList();
    for (const QString& line : said) {
        const qsizetype at = line.indexOf(QStringLiteral("at:"));
        if (at >= 0) {
            EXPECT_TRUE(line.mid(at + 3).startsWith(QString::number(gen) + QLatin1Char(':')))
                << line.toStdString();
        }
    }
    EXPECT_EQ(View().PageGeneration(), gen);
}

// A PDF or a print asked for right after a sort button, before the page's
// list is read: the window says what waits, asks nothing and starts nothing
// until the list is there; then it asks about the long page by its rows and
// makes the PDF or the printout.
TEST_F(PageFault, PdfOrPrintBeforeThePageIsReadWaitsWithAWord) {
    constexpr int kRows = 6000;
    Open(kRows);
    struct Case {
        const char* what;
        const char* name;
        std::function<void(CD_FindR&, const QString&)> ask;
    };
    const Case cases[] = {
        {viewer::text::kWaitPdf, "asked.pdf",
         [](CD_FindR& w, const QString& file) { w.ExportPdf(file); }},
        {viewer::text::kWaitPrint, "printed.pdf",
         [](CD_FindR& w, const QString& file) {
             browser::printseam::SetAnswer([file](QPrinter* printer) {
                 printer->setOutputFormat(QPrinter::PdfFormat);
                 printer->setOutputFileName(file);
                 return true;
             });
             w.PrintPage();
         }},
    };
    win->KindList()->setCurrentIndex(win->KindList()->findText(U("全")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seam::Reset();
        browser::printseam::SetAnswer({});
        QTest::mouseClick(win->ItemAs<QPushButton>(viewer::IDC_SORTDESC), Qt::LeftButton);
        const QString file = dir.filePath(QString::fromUtf8(c.name));
        seam::PushAnswer(platform::IDYES);  // the long page: go on
        c.ask(*win, file);
        // Nothing of the page's list has been handed back yet (this thread
        // has not turned the event loop since the button).
        EXPECT_TRUE(win->PageStepIds().empty());
        EXPECT_TRUE(win->WaitsForPage());
        EXPECT_TRUE(win->CountLine()->text().contains(U(c.what)))
            << win->CountLine()->text().toStdString();
        EXPECT_FALSE(win->PrintBusy());
        EXPECT_EQ(seam::PendingAnswers(), 1);
        EXPECT_EQ(browser::printseam::Asked(), 0);
        ASSERT_TRUE(Until([&] { return QFile::exists(file) && !win->PrintBusy(); }, 60000));
        EXPECT_FALSE(win->WaitsForPage());
        EXPECT_FALSE(win->CountLine()->text().contains(U(c.what)));
        // Asked once, about the page's rows as read.
        EXPECT_EQ(seam::PendingAnswers(), 0);
        ASSERT_FALSE(seam::Log().empty());
        EXPECT_EQ(seam::Log().front().text, U(viewer::text::kLongPage)
                                                .arg(QStringLiteral("6,000"))
                                                .arg(viewer::PagePrinter::SheetsFor(
                                                    kRows, viewer::PagePrinter::DefaultPaper())));
        EXPECT_EQ(browser::printseam::Asked(), c.what == viewer::text::kWaitPrint ? 1 : 0);
    }
    browser::printseam::SetAnswer({});
}

// The rows the page asks for as it scrolls come with their marks: on a page
// of 20,000 rows with every third step corrected, the rows in view at its
// middle and at its end are marked on exactly those steps.
TEST_F(PageFault, RowsAskedForAsThePageScrollsCarryTheirMarks) {
    Open(20000);
    ASSERT_TRUE(bench::LogCorrections(path, 6666, 3));
    ShowPage("全", viewer::IDC_SORTNONE);
    for (const double at : {0.5, 1.0}) {
        SCOPED_TRACE(at);
        Eval(View(), QStringLiteral("window.scrollTo(0,(document.documentElement.scrollHeight-"
                                    "window.innerHeight)*%1)")
                         .arg(at));
        ASSERT_TRUE(ViewFilled());
        const QStringList rows =
            Eval(View(), QStringLiteral(
                             "Array.from(document.querySelectorAll('table.D tr')).filter("
                             "function(r){var b=r.getBoundingClientRect();"
                             "return b.bottom>0&&b.top<window.innerHeight&&r.cells.length===3&&"
                             "/^\\d+ [-+*]$/.test(r.cells[0].textContent);})"
                             ".map(function(r){return r.cells[0].textContent+'|'+r.className;})"))
                .toStringList();
        ASSERT_GE(rows.size(), 6);
        EXPECT_GT(Number(rows[0]), at < 1 ? 5000 : 19000);
        for (const QString& row : rows) {
            const bool corrected = Number(row) % 3 == 0;
            EXPECT_EQ(row.section(QLatin1Char('|'), 1)
                          .split(QLatin1Char(' '))
                          .contains(QStringLiteral("m-fix")),
                      corrected)
                << row.toStdString();
        }
    }
}

}  // namespace
}  // namespace ruvaro
