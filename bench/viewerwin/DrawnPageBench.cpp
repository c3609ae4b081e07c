// Figures of the drawn page in the real viewer window: first screen and the
// whole page reachable after the sort button, scrolling frame times measured
// in the view, memory of the program and of its page process, and 全选 + 复制,
// for a tape of n rows (default 1,000,000) unsorted, sorted and filtered.
//
// At the end, a selection from row 2 to the last row but one copied.
//
//   scripts/with-display.sh build/<dir>/bin/bench_viewerwin_drawn [rows]
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "BenchTape.h"
#include "WebTestUtil.h"
#include "browser/WebBrowser.h"
#include "platform/System.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace {

using namespace ruvaro;

using test::Eval;

// Evaluates the script in the page again and again until it returns true or ms milliseconds pass.
// Between tries it lets the event loop run for up to 2 ms so the page can keep working. It returns
// false on timeout, so callers can choose to go on anyway or to stop.
bool WaitFor(QWebEngineView& view, const QString& script, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (Eval(view, script).toBool()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return false;
}

// Reads the VmRSS line of /proc/<pid>/status, or of /proc/self/status when pid is 0 or less, and
// returns its figure in kB. For example "VmRSS:   123456 kB" yields 123456. It returns -1 when the
// file cannot be opened or has no such line; callers divide by 1024, so that case prints as 0 MB.
long RssKb(qint64 pid) {
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid)
                    : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The program's RSS split into what libraries' files map (shared with every
// other Qt program on the desktop) and its own memory, with the largest files.
void PrintRssSplit() {
    // smaps lists each mapping as a header line followed by lines such as "Rss: 512 kB". The
    // current header's path is kept in name, and each Rss figure is added either to that file or
    // to own.
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly)) return;
    std::map<QByteArray, long> files;
    long own = 0;
    QByteArray name;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        // A header line has an address range (with '-') in field 0 and a major:minor device (with
        // ':') in field 3. The path is in field 5 when there is one. Bracketed names such as
        // [heap] are cleared, so they count as own memory together with anonymous mappings.
        if (parts.size() >= 5 && parts[0].contains('-') && parts[3].contains(':')) {
            name = parts.size() > 5 ? parts[5] : QByteArray();
            if (name.startsWith('[')) name.clear();
        } else if (parts.value(0) == "Rss:") {
            (name.isEmpty() ? own : files[name]) += parts.value(1).toLong();
        }
    }
    std::vector<std::pair<long, QByteArray>> largest;
    long mapped = 0;
    for (const auto& [file, kb] : files) {
        mapped += kb;
        largest.emplace_back(kb, file);
    }
    // Sorting through reverse iterators puts the pairs in descending order of kB, so the largest
    // files come first.
    std::sort(largest.rbegin(), largest.rend());
    std::printf("           of it: own memory %ld MB, files mapped %ld MB (", own / 1024,
                mapped / 1024);
    // Only the four largest files are named; their kB figures are shown in MB, rounded down.
    for (std::size_t i = 0; i < largest.size() && i < 4; ++i)
        std::printf("%s%s %ld MB", i ? ", " : "",
                    QFileInfo(QString::fromLocal8Bit(largest[i].second))
                        .fileName()
                        .toLocal8Bit()
                        .constData(),
                    largest[i].first / 1024);
    std::printf(")\n");
}

// True only when table.D exists, its last row lies wholly inside the viewport (with 1 px slack at
// the bottom), and the first cell of the row before it holds text.
const char* const kLastRowVisible =
    "(function(){var t=document.querySelector('table.D');if(!t)return false;var r=t.rows;"
    "var l=r[r.length-1].getBoundingClientRect();return l.bottom<=window.innerHeight+1&&"
    "l.top>=0&&r[r.length-2].cells[0].textContent!=='';})()";

}  // namespace

int main(int argc, char** argv) {
    // Both platform calls are made before the QApplication is constructed.
    ruvaro::platform::KeepHeapsFew();
    ruvaro::platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    // Defaults to 1,000,000 rows; an argument that is not a number gives 0 through atoi.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    // The tape lives inside the temporary folder, which QTemporaryDir removes when main returns.
    const std::string path = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
    // Step i has fdata i and op '+', so the row ids and amounts used below can be predicted.
    if (!bench::MakeTapeFile(path, rows)) return 1;
    tape::Tape tape(path);
    if (!tape.Open()) return 1;
    // The host gets the tape by pointer, so tape must outlive host; declaring it first makes it be
    // destroyed after host.
    std::unique_ptr<viewer::ViewerHost> host(ruvaro_create_viewer(&tape, nullptr));
    host->Open();
    auto* win = dynamic_cast<viewer::CD_FindR*>(host->Window());
    if (!QTest::qWaitForWindowExposed(win)) return 1;
    browser::CWebBrowser2* view = win->Browser();
    // A pause so the window settles before the first timed click.
    QTest::qWait(500);
    std::printf("rows %d\n", rows);

    // name is only printed; kind is the text chosen in the kind list, filter goes into the filter
    // field, and button is the id of the sort button clicked.
    struct Kind {
        const char* name;
        const char* kind;
        QString filter;
        int button;
    };
    // Since step i has fdata i, the ">" filter with rows / 2 aims at the steps above the middle,
    // for example those above 500,000 of 1,000,000.
    const Kind kinds[] = {
        {"unsorted", "全", QString(), viewer::IDC_SORTNONE},
        {"sorted", "全", QString(), viewer::IDC_SORTDESC},
        {"filtered", ">", QString::number(rows / 2), viewer::IDC_SORTASC},
    };
    for (const Kind& k : kinds) {
        win->KindList()->setCurrentIndex(win->KindList()->findText(QString::fromUtf8(k.kind)));
        win->ItemAs<QLineEdit>(viewer::IDC_FILTER)->setText(k.filter);
        // The spies are made before the click so that no signal raised during the click is missed.
        QSignalSpy shown(view, &browser::CWebBrowser2::pageShown);
        QSignalSpy loaded(view, &browser::CWebBrowser2::pageLoaded);
        QElapsedTimer t;
        t.start();
        win->ItemAs<QPushButton>(k.button)->click();
        // The generation is read after the click, which starts a new page. The loops wait until
        // the shown and then the loaded generation reach it, so a page from an earlier run cannot
        // end the wait.
        const int gen = view->PageGeneration();
        while (view->ShownGeneration() != gen) shown.wait(5);
        // first is the time from the click to the first screen; end below also covers the full
        // load and the End key.
        const qint64 first = t.elapsed();
        while (view->LoadedGeneration() != gen) loaded.wait(5);
        // End as the user presses it once the page is there: the final row in view.
        view->setFocus();
        // Keys go to the focus proxy when there is one, as the page's real input widget.
        QTest::keyClick(view->focusProxy() ? view->focusProxy() : view, Qt::Key_End);
        const bool seen = WaitFor(*view, QString::fromLatin1(kLastRowVisible), 20000);
        const qint64 end = t.elapsed();
        // When the final row never shows, the scroll place and the last rows' texts, gaps and
        // heights are printed to tell why.
        if (!seen) {
            std::printf("(the final row did not show: %s)\n",
                        Eval(*view, QStringLiteral(
                                        "JSON.stringify([window.scrollY,window.innerHeight,"
                                        "document.documentElement.scrollHeight,(function(){var r="
                                        "document.querySelector('table.D').rows;return [r[r.length-"
                                        "2].textContent,r[r.length-1].getBoundingClientRect().top,"
                                        "r[r.length-1].getBoundingClientRect().bottom,r.length,"
                                        "Array.from(r).map(function(x){return x.cells[0]."
                                        "textContent+'/'+(x.__gap||'')+'/'+x.offsetHeight;})"
                                        ".join(' ')];})()])"))
                            .toString()
                            .toStdString()
                            .c_str());
        }
        std::printf(
            "%-9s first screen %5lld ms, End shows the final row %5lld ms after the button\n",
            k.name, static_cast<long long>(first), static_cast<long long>(end));
    }

    // Scrolling: Page Down held (auto-repeat about every 33 ms) from the top,
    // frame times measured in the view, and this thread's time on the rows
    // the page asked for meanwhile.
    // The benchmark's frame tracer, put into the page for each run.
    QFile tracer(QStringLiteral(RUVARO_FRAME_TRACER));
    if (!tracer.open(QIODevice::ReadOnly))
        std::printf("no frame tracer at %s\n", RUVARO_FRAME_TRACER);
    const QString tracerScript = QString::fromUtf8(tracer.readAll());
    // Each run goes to the top, puts the tracer into the page, and asks it to record for 3000 ms.
    // Page Down is then held for 2.9 s, so the recording spans the whole hold.
    auto heldPageDown = [&](const char* name) {
        QTest::keyClick(view->focusProxy(), Qt::Key_Home);
        QTest::qWait(300);
        Eval(*view, tracerScript);
        Eval(*view, QStringLiteral("window.__frames=null;window.__ruvaroFrames(3000,function(t,w){"
                                   "window.__frames=t;window.__work=w;});"));
        // Counters are taken before the hold so that only the blocks answered during it are
        // counted below.
        const std::size_t answered = view->Rows().Answered();
        const auto answerTime = view->Rows().AnswerTime();
        // This thread's longest stall meanwhile: the gaps between the turns
        // of a timer that wants to run every millisecond.
        QElapsedTimer turn;
        turn.start();
        qint64 stall = 0;
        // A precise 1 ms timer; each of its turns records the time since the last turn, so the
        // largest gap is the longest time this thread was busy.
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout,
                         [&] { stall = std::max(stall, turn.restart()); });
        probe.start(1);
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 2900) {
            QTest::keyPress(view->focusProxy(), Qt::Key_PageDown);
            QTest::qWait(33);
        }
        QTest::keyRelease(view->focusProxy(), Qt::Key_PageDown);
        probe.stop();
        // Waits for the tracer's callback, which ends the 3000 ms recording.
        WaitFor(*view, QStringLiteral("window.__frames!==null"));
        // Reads a list from the page, drops its first entry, and sorts the rest in ascending order
        // for the percentiles.
        auto sorted = [&](const char* list) {
            std::vector<double> out;
            for (const QVariant& v : Eval(*view, QString::fromLatin1(list)).toList())
                out.push_back(v.toDouble());
            if (!out.empty()) out.erase(out.begin());
            std::sort(out.begin(), out.end());
            return out;
        };
        const std::vector<double> times = sorted("window.__frames");
        const std::vector<double> work = sorted("window.__work");
        // Index size * 95 / 100; for example 180 frames give index 171. An empty list gives -1.
        auto p95 = [](const std::vector<double>& v) {
            return v.empty() ? -1 : v[v.size() * 95 / 100];
        };
        // At 60 Hz a frame comes every 16.7 ms when none is missed: the time
        // between frames cannot be less. The work of each frame tells the margin.
        std::printf(
            "%-10s %zu frames, p95 time between frames %.1f ms, max %.1f ms; "
            "work per frame p95 %.1f ms, max %.1f ms\n",
            name, times.size(), p95(times), times.empty() ? -1.0 : times.back(), p95(work),
            work.empty() ? -1.0 : work.back());
        // Blocks and time are differences from the counters taken before the hold. The per-block
        // figure is 0 when no block was answered.
        const std::size_t blocks = view->Rows().Answered() - answered;
        const double ms =
            std::chrono::duration<double, std::milli>(view->Rows().AnswerTime() - answerTime)
                .count();
        std::printf(
            "           %zu blocks of rows answered, this thread %.2f ms a block; "
            "its longest stall %lld ms\n",
            blocks, blocks > 0 ? ms / static_cast<double>(blocks) : 0.0,
            static_cast<long long>(stall));
    };
    heldPageDown("scrolling");

    // RssKb(0) is this process; the page process is looked up by the renderer's pid.
    std::printf("memory     program %ld MB, page process %ld MB RSS\n", RssKb(0) / 1024,
                RssKb(view->page()->renderProcessPid()) / 1024);
    PrintRssSplit();

    // 全选 + 复制 through the page's own menu.
    QWidget* input = view->focusProxy();
    // A move, a press and a release at one point, all in the focus proxy's coordinates, which
    // match the page's viewport.
    auto click = [&](Qt::MouseButton b, QPoint at) {
        QTest::mouseMove(input, at);
        QTest::mousePress(input, b, Qt::NoModifier, at);
        QTest::mouseRelease(input, b, Qt::NoModifier, at);
    };
    // Evaluates the page expression e and returns the centre of its bounding box. A missing value
    // becomes 0.
    auto centre = [&](const char* e) {
        const QVariantList r =
            Eval(*view, QStringLiteral("(function(){var b=%1.getBoundingClientRect();"
                                       "return [b.left+b.width/2,b.top+b.height/2];})()")
                            .arg(QString::fromLatin1(e)))
                .toList();
        return QPoint(r.value(0).toInt(), r.value(1).toInt());
    };
    // A right click opens the page's menu, seen as d[0] having three children. Picking ip closes
    // it, and the menu is opened again for the timed pick of ip1.
    click(Qt::RightButton, {30, 60});
    WaitFor(*view, QStringLiteral("d[0].childNodes.length===3"));
    click(Qt::LeftButton, centre("ip"));
    WaitFor(*view, QStringLiteral("d[0].childNodes.length===0"));
    click(Qt::RightButton, {30, 60});
    WaitFor(*view, QStringLiteral("d[0].childNodes.length===3"));
    // "before" serves as a marker: the copy has arrived once the clipboard text changes, and the
    // wait gives up after 60 s.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QElapsedTimer c;
    c.start();
    click(Qt::LeftButton, centre("ip1"));
    while (QApplication::clipboard()->text() == QStringLiteral("before") && c.elapsed() < 60000)
        QTest::qWait(5);
    std::printf("copy       全选+复制 of the last page (%lld characters) %lld ms\n",
                static_cast<long long>(QApplication::clipboard()->text().size()),
                static_cast<long long>(c.elapsed()));
    std::printf("memory     after the copy: program %ld MB, page process %ld MB RSS\n",
                RssKb(0) / 1024, RssKb(view->page()->renderProcessPid()) / 1024);

    // The same tape with 50,000 corrections in its log: every row's marks
    // are read with it; scrolling keeps every frame on time.
    constexpr int kCorrections = 50000;
    // With 1,000,000 rows, every is 20, so corrections are logged for steps 20, 40, … up to
    // 1,000,000; with fewer rows than 50,000, every is 1.
    if (!bench::LogCorrections(path, kCorrections, std::max(1, rows / kCorrections))) return 1;
    win->KindList()->setCurrentIndex(win->KindList()->findText(QStringLiteral("全")));
    win->ItemAs<QLineEdit>(viewer::IDC_FILTER)->clear();
    {
        QSignalSpy loaded(view, &browser::CWebBrowser2::pageLoaded);
        // Reloading the unsorted page makes it read the tape again together with its correction
        // log.
        win->ItemAs<QPushButton>(viewer::IDC_SORTNONE)->click();
        const int gen = view->PageGeneration();
        while (view->LoadedGeneration() != gen) loaded.wait(5);
    }
    // Waits until the page has given the first row's third cell a data-w attribute before
    // scrolling.
    WaitFor(*view, QStringLiteral("document.querySelector('table.D').rows[0]"
                                  ".cells[2].hasAttribute('data-w')"));
    view->setFocus();
    heldPageDown("corrected");

    // A selection from row 2 to the last row but one of the unsorted page:
    // click, End, shift+click, Ctrl+C.
    win->KindList()->setCurrentIndex(win->KindList()->findText(QString::fromUtf8("全")));
    win->ItemAs<QLineEdit>(viewer::IDC_FILTER)->clear();
    {
        QSignalSpy loaded(view, &browser::CWebBrowser2::pageLoaded);
        win->ItemAs<QPushButton>(viewer::IDC_SORTNONE)->click();
        const int gen = view->PageGeneration();
        while (view->LoadedGeneration() != gen) loaded.wait(5);
    }
    // A pause after the load before the selection is made.
    QTest::qWait(1000);
    // A page expression for the table.D row with three cells whose first cell reads "<id> +", for
    // example "2 +" for row(2). Every step in this tape uses '+'.
    auto row = [](int id) {
        return QStringLiteral(
                   "Array.from(document.querySelectorAll('table.D tr')).filter(function(r){"
                   "return r.cells.length===3&&r.cells[0].textContent==='%1 +';})[0]")
            .arg(id);
    };
    // With 1,000,000 rows the selection ends at row 999,999.
    const int lastButOne = rows - 1;
    // Returns 0 without a copy figure when row 2 is not drawn.
    if (!WaitFor(*view, QStringLiteral("!!(%1)").arg(row(2)), 20000)) {
        std::printf("selection  (row 2 not drawn)\n");
        return 0;
    }
    QApplication::clipboard()->setText(QStringLiteral("before"));
    // A click in row 2 starts the selection; the wait is for one range to exist.
    click(Qt::LeftButton, centre(qPrintable(row(2) + QStringLiteral(".cells[1]"))));
    WaitFor(*view, QStringLiteral("getSelection().rangeCount===1"));
    view->setFocus();
    // End brings the bottom of the page into view, so the last rows are drawn and the shift+click
    // can reach them.
    QTest::keyClick(input, Qt::Key_End);
    WaitFor(*view, QString::fromLatin1(kLastRowVisible), 20000);
    if (!WaitFor(*view, QStringLiteral("!!(%1)").arg(row(lastButOne)), 20000)) {
        // The view's place and the last rows of the table, to tell why.
        std::printf(
            "selection  (row %d not drawn: %s)\n", lastButOne,
            qPrintable(Eval(*view, QStringLiteral(
                                       "JSON.stringify([scrollY,innerHeight,document."
                                       "documentElement.scrollHeight,Array.from(document."
                                       "querySelectorAll('table.D tr')).slice(-14).map("
                                       "function(r){return r.cells.length+':'+r.textContent;})])"))
                           .toString()));
        return 0;
    }
    // A shift+click in the third cell of the last row but one extends the selection from row 2 to
    // that row.
    const QPoint to = centre(qPrintable(row(lastButOne) + QStringLiteral(".cells[2]")));
    QTest::mouseClick(input, Qt::LeftButton, Qt::ShiftModifier, to);
    WaitFor(*view, QStringLiteral("!getSelection().isCollapsed"));
    QElapsedTimer s;
    s.start();
    // Only the Ctrl+C and the wait for the clipboard to change are timed. The line count is the
    // number of newlines plus one.
    QTest::keyClick(input, Qt::Key_C, Qt::ControlModifier);
    while (QApplication::clipboard()->text() == QStringLiteral("before") && s.elapsed() < 60000)
        QTest::qWait(5);
    const qint64 copied = s.elapsed();
    const QString text = QApplication::clipboard()->text();
    std::printf("copy       a selection of rows 2 to %d: %lld lines (%lld characters) %lld ms\n",
                lastButOne, static_cast<long long>(text.count(QLatin1Char('\n')) + 1),
                static_cast<long long>(text.size()), static_cast<long long>(copied));
    return 0;
}
