// The model run of the drawn page (PageModelRun.h) over many seeds, on pages
// of 300, 20,000 and 1,000,000 rows (the last squeezed at the engine's own
// height), unsorted and sorted: every operation checked against the model;
// reports the operations run and how many a second.
//
//   scripts/with-display.sh build/<dir>/bin/bench_viewerwin_model [seeds] [ops per seed] [rows]
//       [first seed]
//
// rows 0 runs every size; seeds are counted from the first seed (1 unless
// given), the even ones on the sorted page.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchTape.h"
#include "PageModelRun.h"
#include "browser/WebBrowser.h"
#include "platform/System.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

int main(int argc, char** argv) {
    using namespace ruvaro;
    platform::KeepHeapsFew();
    platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int ops = argc > 2 ? std::atoi(argv[2]) : 100;
    int failures = 0;
    long long allOps = 0;
    QElapsedTimer all;
    all.start();
    // A fourth argument: only pages of that many rows.
    const int only = argc > 3 ? std::atoi(argv[3]) : 0;
    // A fifth: the first seed, to run one again on its own.
    const int firstSeed = argc > 4 ? std::max(1, std::atoi(argv[4])) : 1;
    for (const int rows : {300, 20000, 1000000}) {
        if (only > 0 && rows != only) continue;
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
        if (!bench::MakeTapeFile(path, rows)) return 1;
        tape::Tape tape(path);
        if (!tape.Open()) return 1;
        std::unique_ptr<viewer::ViewerHost> host(ruvaro_create_viewer(&tape, nullptr));
        host->Open();
        auto* win = dynamic_cast<viewer::CD_FindR*>(host->Window());
        if (win == nullptr || !QTest::qWaitForWindowExposed(win)) return 1;
        long long made = rows;
        for (int s = firstSeed - 1; s < firstSeed - 1 + seeds; ++s) {
            const bool descending = s % 2 == 1;
            win->KindList()->setCurrentIndex(win->KindList()->findText(QString::fromUtf8("全")));
            browser::CWebBrowser2* view = win->Browser();
            QSignalSpy loaded(view, &browser::CWebBrowser2::pageLoaded);
            QTest::mouseClick(
                win->ItemAs<QPushButton>(descending ? viewer::IDC_SORTDESC : viewer::IDC_SORTNONE),
                Qt::LeftButton);
            while (view->LoadedGeneration() != view->PageGeneration()) loaded.wait(120000);
            QTest::qWait(rows > 100000 ? 3000 : 500);  // the columns' widths
            view->setFocus();
            bench::PageModelRun run(win, &tape, made, descending, static_cast<unsigned>(s + 1));
            QElapsedTimer t;
            t.start();
            bool ok = true;
            for (int i = 0; i < ops && ok; ++i) ok = run.Step();
            made = static_cast<long long>(win->PageStepIds().size());
            allOps += run.Ops();
            std::printf("%7d rows, seed %d%s: %s, %.1f a second%s%s\n", rows, s + 1,
                        descending ? " (sorted)" : "", run.Summary().c_str(),
                        run.Ops() * 1000.0 / static_cast<double>(std::max<qint64>(1, t.elapsed())),
                        ok ? "" : " FAILED: ", ok ? "" : run.Failure().c_str());
            if (!ok) ++failures;
        }
    }
    std::printf("all: %lld operations in %.1f s, %.1f a second, %d seeds failed\n", allOps,
                static_cast<double>(all.elapsed()) / 1000.0,
                static_cast<double>(allOps) * 1000.0 /
                    static_cast<double>(std::max<qint64>(1, all.elapsed())),
                failures);
    return failures == 0 ? 0 : 1;
}
