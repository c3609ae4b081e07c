// How soon the viewer's page shows what was typed: steps written at a
// practised typist's pace (five a second) through a second connection while
// the real viewer shows a page of a tape of n rows (default 100,000),
// unsorted and sorted, with the view at the page's top and scrolled to its
// middle; for each step, the time until the page holds it and has drawn it
// in place, and whether the row at the top of the view stayed there.
//
//   scripts/with-display.sh build/<dir>/bin/bench_viewerwin_live [rows]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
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

// The first cell of the data row at the top of the view ("" when none is drawn there).
const char* const kTopRow =
    "(function(){for(var y=1;y<80;y+=2){var e=document.elementFromPoint(innerWidth/2,y);"
    "while(e&&e.nodeName!=='TR')e=e.parentNode;"
    "if(e&&e.cells.length===3&&/^\\d+ [-+*]$/.test(e.cells[0].textContent))"
    "return e.cells[0].textContent+'@'+Math.round(e.getBoundingClientRect().top);}"
    "return '';})()";

QString TopRow(browser::CWebBrowser2* b) {
    return Eval(*b, QString::fromLatin1(kTopRow)).toString();
}

void Run(viewer::CD_FindR* win, tape::Tape& tape, int button, const char* name, bool middle,
         int& rows) {
    win->KindList()->setCurrentIndex(win->KindList()->findText(QString::fromUtf8("全")));
    browser::CWebBrowser2* b = win->Browser();
    QSignalSpy spy(b, &browser::CWebBrowser2::pageLoaded);
    QTest::mouseClick(win->ItemAs<QPushButton>(button), Qt::LeftButton);
    while (b->LoadedGeneration() != b->PageGeneration()) spy.wait(120000);
    QTest::qWait(1500);  // the page's columns and count
    if (middle) {
        Eval(*b, QStringLiteral("window.scrollTo(0,(document.documentElement.scrollHeight-"
                                "innerHeight)/2)"));
        QElapsedTimer drawn;
        drawn.start();
        while (TopRow(b).isEmpty() && drawn.elapsed() < 10000) QTest::qWait(10);
        QTest::qWait(300);  // the page's place reported
    }
    const QString top = TopRow(b);
    std::vector<qint64> delays;
    int moved = 0;
    for (int i = 0; i < 25; ++i) {
        QElapsedTimer t;
        t.start();
        ++rows;
        const std::string n = std::to_string(rows % 1000);
        tape.InsertStep('+', n, n, n, 0);
        while (win->PageStepIds().size() != static_cast<std::size_t>(rows) && t.elapsed() < 10000)
            QTest::qWait(2);
        delays.push_back(t.elapsed());
        if (TopRow(b) != top) ++moved;
        // Five steps a second.
        while (t.elapsed() < 200) QTest::qWait(2);
    }
    std::sort(delays.begin(), delays.end());
    std::printf(
        "%-8s %-6s %d rows: step to page median %lld ms, p90 %lld ms, max %lld ms (%d updates); "
        "top row %s, moved after %d of 25 steps\n",
        name, middle ? "middle" : "top", rows, static_cast<long long>(delays[delays.size() / 2]),
        static_cast<long long>(delays[delays.size() * 9 / 10]),
        static_cast<long long>(delays.back()), win->LiveUpdates(), top.toUtf8().constData(), moved);
}

}  // namespace

int main(int argc, char** argv) {
    ruvaro::platform::KeepHeapsFew();
    ruvaro::platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
    if (!bench::MakeTapeFile(path, n)) return 1;
    tape::Tape tape(path);
    if (!tape.Open()) return 1;
    std::unique_ptr<viewer::ViewerHost> host(ruvaro_create_viewer(&tape, nullptr));
    host->Open();
    auto* win = dynamic_cast<viewer::CD_FindR*>(host->Window());
    if (win == nullptr || !QTest::qWaitForWindowExposed(win)) return 1;
    int rows = n;
    for (const bool middle : {false, true}) {
        Run(win, tape, viewer::IDC_SORTNONE, "unsorted", middle, rows);
        Run(win, tape, viewer::IDC_SORTDESC, "sorted", middle, rows);
    }
    return 0;
}
