// The whole page as a PDF file in the real viewer: a page of 100,000 rows
// (or the count given) from the sort button to the file written, with the
// program's peak memory (VmHWM) and its page process's, before and after.
// The PDF is drawn by the program's painter while rows stream from the
// tape, so the peak should not grow with the page.
//
//   scripts/with-display.sh build/<dir>/bin/bench_viewerwin_print [rows]
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchTape.h"
#include "browser/WebBrowser.h"
#include "platform/MessageBox.h"
#include "platform/System.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace {

// A field of /proc/<pid>/status in MB ("VmHWM", "VmRSS"), or -1.
double StatusMb(qint64 pid, const char* field) {
    QFile f(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid)
                    : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ')[0].toDouble() / 1024;
    }
    return -1;
}

int PdfPages(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    if (!p.waitForFinished(120000)) return -1;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    ruvaro::platform::KeepHeapsFew();
    ruvaro::platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    using namespace ruvaro;
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const std::string tapePath = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
    if (!bench::MakeTapeFile(tapePath, rows)) return 1;
    tape::Tape tape(tapePath);
    if (!tape.Open()) return 1;
    std::unique_ptr<viewer::ViewerHost> host(ruvaro_create_viewer(&tape, nullptr));
    host->Open();
    auto* win = dynamic_cast<viewer::CD_FindR*>(host->Window());
    if (win == nullptr || !QTest::qWaitForWindowExposed(win)) return 1;
    // Answers the long-page question.
    platform::seam::Enable(true);
    platform::seam::SetFailureHandler([](const QString& what) {
        std::fprintf(stderr, "unexpected %s\n", what.toUtf8().constData());
    });

    // 全: every row of the tape.
    win->KindList()->setCurrentIndex(win->KindList()->findText(QStringLiteral("全")));
    browser::CWebBrowser2* view = win->Browser();
    QSignalSpy loaded(view, &browser::CWebBrowser2::pageLoaded);
    QTest::mouseClick(win->ItemAs<QPushButton>(viewer::IDC_SORTNONE), Qt::LeftButton);
    while (view->LoadedGeneration() != view->PageGeneration()) loaded.wait(1000);
    win->FinishCount();
    const qint64 renderer = view->page()->renderProcessPid();
    const double programBefore = StatusMb(0, "VmHWM");
    const double pageBefore = StatusMb(renderer, "VmHWM");

    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    platform::seam::PushAnswer(platform::IDYES);
    QElapsedTimer t;
    t.start();
    win->ExportPdf(pdf);
    double programRssMax = 0;
    while (win->PrintBusy()) {
        QTest::qWait(100);
        programRssMax = std::max(programRssMax, StatusMb(0, "VmRSS"));
    }
    const qint64 ms = t.elapsed();
    const double programAfter = StatusMb(0, "VmHWM");
    const double pageAfter = StatusMb(renderer, "VmHWM");
    std::printf("rows %d: PDF written in %.1f s, %d pages, %.1f MB\n", rows,
                static_cast<double>(ms) / 1000.0, PdfPages(pdf),
                static_cast<double>(QFileInfo(pdf).size()) / 1048576.0);
    std::printf(
        "program peak RSS (VmHWM): %.0f MB before the PDF, %.0f MB after"
        " (RSS sampled during it up to %.0f MB)\n",
        programBefore, programAfter, programRssMax);
    std::printf("page process peak RSS (VmHWM): %.0f MB before, %.0f MB after\n", pageBefore,
                pageAfter);
    std::printf("program + page process peak: %.0f MB\n", programAfter + pageAfter);
    // A second argument keeps the PDF (the documentation's printed page).
    if (argc > 2) QFile::copy(pdf, QString::fromLocal8Bit(argv[2]));
    host.reset();
    return QFileInfo::exists(pdf) ? 0 : 1;
}
