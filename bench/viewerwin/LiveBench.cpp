// How soon the viewer's page shows what was typed: steps written at a
// practised typist's pace (five a second) through a second connection while
// the real viewer shows a page of a tape of n rows (default 100,000),
// unsorted and sorted; for each step, the time until the page holds it.
//
//   scripts/with-display.sh build/<dir>/bin/bench_viewerwin_live [rows]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchTape.h"
#include "browser/WebBrowser.h"
#include "platform/System.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace {

using namespace ruvaro;

void Run(viewer::CD_FindR* win, tape::Tape& tape, int button, const char* name, int& rows) {
    win->KindList()->setCurrentIndex(win->KindList()->findText(QString::fromUtf8("全")));
    browser::CWebBrowser2* b = win->Browser();
    QSignalSpy spy(b, &browser::CWebBrowser2::pageLoaded);
    QTest::mouseClick(win->ItemAs<QPushButton>(button), Qt::LeftButton);
    while (b->LoadedGeneration() != b->PageGeneration()) spy.wait(120000);
    QTest::qWait(1500);  // the page's columns and count
    std::vector<qint64> delays;
    for (int i = 0; i < 25; ++i) {
        QElapsedTimer t;
        t.start();
        ++rows;
        const std::string n = std::to_string(rows % 1000);
        tape.InsertStep('+', n, n, n, 0);
        while (win->PageStepIds().size() != static_cast<std::size_t>(rows) && t.elapsed() < 10000)
            QTest::qWait(2);
        delays.push_back(t.elapsed());
        // Five steps a second.
        while (t.elapsed() < 200) QTest::qWait(2);
    }
    std::sort(delays.begin(), delays.end());
    std::printf(
        "%-8s %d rows: step to page median %lld ms, p90 %lld ms, max %lld ms (%d updates)\n", name,
        rows, static_cast<long long>(delays[delays.size() / 2]),
        static_cast<long long>(delays[delays.size() * 9 / 10]),
        static_cast<long long>(delays.back()), win->LiveUpdates());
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
    Run(win, tape, viewer::IDC_SORTNONE, "unsorted", rows);
    Run(win, tape, viewer::IDC_SORTDESC, "sorted", rows);
    return 0;
}
