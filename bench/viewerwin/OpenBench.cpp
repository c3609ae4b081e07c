// Opening the viewer as the main window does it: the first time loads the
// module with the viewer loader (and Qt WebEngine with it), creates the window and its
// blank page; later times only show the hidden window again. This program
// does not link Qt WebEngine, like the calculator itself.
//
//   scripts/with-display.sh build/<dir>/bin/bench_viewerwin_open
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "BenchTape.h"
#include "platform/System.h"
#include "viewer/ViewerLoader.h"
#include "viewer/ViewerModule.h"

namespace {

using namespace ruvaro;

struct Env {
    QTemporaryDir dir;
    std::unique_ptr<tape::Tape> tape;
    viewer::ViewerLoader* loader = nullptr;
    viewer::ViewerHost* host = nullptr;
};

Env& TheEnv() {
    static Env* env = [] {
        auto* e = new Env;
        const std::string path = e->dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
        bench::MakeTapeFile(path, 10);
        e->tape = std::make_unique<tape::Tape>(path);
        e->tape->Open();
        return e;
    }();
    return *env;
}

double RssMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / 1e6 : 0;
}

// Waits until the window's web page has loaded (the blank page).
void WaitForBlankPage(QWidget* window) {
    for (QObject* o : window->findChildren<QObject*>()) {
        if (!o->inherits("QWebEnginePage")) continue;
        QSignalSpy spy(o, SIGNAL(loadFinished(bool)));
        spy.wait(60000);
        return;
    }
}

void BM_OpenFirstTime(benchmark::State& state) {
    Env& env = TheEnv();
    const double rssBefore = RssMb();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // The main window's own road: the plugin loader, then the factory.
        env.loader = new viewer::ViewerLoader(QCoreApplication::applicationDirPath());
        env.host = env.loader->CreateViewer(env.tape.get(), nullptr);
        if (env.host == nullptr) {
            state.SkipWithError("module not found");
            return;
        }
        const double loaded = static_cast<double>(t.nsecsElapsed()) / 1e6;
        env.host->Open();
        if (!QTest::qWaitForWindowExposed(env.host->Window())) std::abort();
        const double shown = static_cast<double>(t.nsecsElapsed()) / 1e6;
        WaitForBlankPage(env.host->Window());
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        state.counters["module_load_ms"] = loaded;
        state.counters["window_shown_ms"] = shown;
    }
    state.counters["rss_added_MB"] = RssMb() - rssBefore;
}

void BM_OpenAgain(benchmark::State& state) {
    Env& env = TheEnv();
    if (env.host == nullptr) {
        state.SkipWithError("run after the first opening");
        return;
    }
    QWidget* w = env.host->Window();
    for (auto _ : state) {
        w->hide();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        env.host->Open();
        if (!QTest::qWaitForWindowExposed(w)) std::abort();
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
}

BENCHMARK(BM_OpenFirstTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAgain)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ruvaro::platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
