// The report page in the real view: from a sort button to the first screen
// painted and to the whole page loaded and laid out, against loading the same
// page text from a file in a plain view, in the same run. Also the longest
// stall of the GUI thread while the page comes in (the calculator's keys wait
// at most that long).
//
//   scripts/with-display.sh build/<dir>/bin/bench_viewerwin_page
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "BenchTape.h"
#include "browser/WebBrowser.h"
#include "platform/System.h"
#include "viewer/ViewerModule.h"
#include "viewer/text/ReportPage.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace {

using namespace ruvaro;

constexpr int kTapeRows = 1000000;

struct Env {
    QTemporaryDir dir;
    std::unique_ptr<tape::Tape> tape;
    std::unique_ptr<viewer::ViewerHost> host;
    viewer::CD_FindR* win = nullptr;
};

Env& TheEnv() {
    static Env* env = [] {
        auto* e = new Env;
        const std::string path = e->dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
        bench::MakeTapeFile(path, kTapeRows);
        e->tape = std::make_unique<tape::Tape>(path);
        e->tape->Open();
        e->host.reset(ruvaro_create_viewer(e->tape.get(), nullptr));
        e->host->Open();
        e->win = dynamic_cast<viewer::CD_FindR*>(e->host->Window());
        if (!QTest::qWaitForWindowExposed(e->win)) std::abort();
        QTest::qWait(500);
        return e;
    }();
    return *env;
}

// Measures the longest gap between turns of the GUI thread's event loop with
// a 5 ms timer (a 0 ms one would keep a core busy and slow the view down).
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(5);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0 && now - last_ > worst_) worst_ = now - last_;
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }
    double WorstMs() const { return static_cast<double>(worst_) / 1e6 - 5.0; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1;
    qint64 worst_ = 0;
};

// range(0): rows of the page; range(1): rows of the page shown before it
// (the old page is taken down first, which costs time of its own).
void BM_SortButtonToPage(benchmark::State& state) {
    Env& env = TheEnv();
    const int rows = static_cast<int>(state.range(0));
    const int before = static_cast<int>(state.range(1));
    auto* kind = env.win->KindList();
    kind->setCurrentIndex(kind->findText(QStringLiteral("<")));
    env.win->ItemAs<QLineEdit>(viewer::IDC_FILTER)
        ->setText(QString::number(rows) + QStringLiteral(".5"));
    auto* button = env.win->ItemAs<QPushButton>(viewer::IDC_SORTNONE);
    browser::CWebBrowser2* view = env.win->Browser();
    double firstMs = 0, stallMs = 0;
    auto* filter = env.win->ItemAs<QLineEdit>(viewer::IDC_FILTER);
    for (auto _ : state) {
        {
            // The page shown before, not timed.
            filter->setText(QString::number(before) + QStringLiteral(".5"));
            QSignalSpy prior(view, &browser::CWebBrowser2::pageLoaded);
            button->click();
            while (view->LoadedGeneration() != view->PageGeneration()) prior.wait(600000);
            filter->setText(QString::number(rows) + QStringLiteral(".5"));
        }
        QSignalSpy shown(view, &browser::CWebBrowser2::pageShown);
        QSignalSpy loaded(view, &browser::CWebBrowser2::pageLoaded);
        StallMeter stalls;
        QElapsedTimer t;
        t.start();
        button->click();
        if (std::getenv("RUVARO_TRACE") != nullptr)
            std::fprintf(stderr, "click returned after %lld ms\n", t.elapsed());
        const int gen = view->PageGeneration();
        while (view->ShownGeneration() != gen) shown.wait(120000);
        const double first = static_cast<double>(t.nsecsElapsed()) / 1e6;
        while (view->LoadedGeneration() != gen) loaded.wait(600000);
        const double whole = static_cast<double>(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(whole / 1000.0);
        firstMs += first;
        stallMs = std::max(stallMs, stalls.WorstMs());
    }
    if (std::getenv("RUVARO_TRACE") != nullptr) {
        bool got = false;
        view->page()->runJavaScript(
            QStringLiteral("window.__ruvaro.trace.join(' ')"), [&](const QVariant& v) {
                std::fprintf(stderr, "trace %d: %s\n", rows, qPrintable(v.toString()));
                got = true;
            });
        while (!got) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    state.counters["first_screen_ms"] = firstMs / static_cast<double>(state.iterations());
    state.counters["gui_stall_max_ms"] = stallMs;
    state.counters["page_MB"] = static_cast<double>(view->PageBytes()) / 1e6;
}

void BM_FileLoadSamePage(benchmark::State& state) {
    Env& env = TheEnv();
    const int rows = static_cast<int>(state.range(0));
    viewer::Query q =
        viewer::BuildQuery(std::string("<"), std::to_string(rows) + ".5", viewer::Order::None);
    viewer::PageResult page;
    viewer::StreamPage(
        [&](const tape::RowFn& onRow) { return viewer::RunQuery(*env.tape, q.statement, onRow); },
        [&](std::string&& piece) { page.text += piece; });
    const QString file = env.dir.filePath(QStringLiteral("page-%1.html").arg(rows));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(page.text.data(), static_cast<qint64>(page.text.size()));
    }
    QWebEngineView view;
    view.resize(env.win->Browser()->size());
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) std::abort();
    for (auto _ : state) {
        {
            QSignalSpy blank(view.page(), &QWebEnginePage::loadFinished);
            view.load(QUrl(QStringLiteral("about:blank")));
            blank.wait(60000);
        }
        QSignalSpy done(view.page(), &QWebEnginePage::loadFinished);
        QElapsedTimer t;
        t.start();
        view.load(QUrl::fromLocalFile(file));
        done.wait(600000);
        bool laidOut = false;
        view.page()->runJavaScript(QStringLiteral("document.body.scrollHeight"),
                                   [&](const QVariant&) { laidOut = true; });
        while (!laidOut) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
    }
    state.counters["page_MB"] = static_cast<double>(page.text.size()) / 1e6;
}

// The first screen of a page of a million rows (66 MB); the page itself is
// left to load (minutes) and replaced by a small one afterwards.
// range(1): rows of the page shown before it (0: a small page);
// range(2): the button, 0 "不排序", 1 "降 序", 2 "升 序".
void BM_SortButtonToFirstScreen(benchmark::State& state) {
    Env& env = TheEnv();
    const int rows = static_cast<int>(state.range(0));
    const int before = static_cast<int>(state.range(1));
    auto* kind = env.win->KindList();
    kind->setCurrentIndex(kind->findText(QStringLiteral("<")));
    auto* filter = env.win->ItemAs<QLineEdit>(viewer::IDC_FILTER);
    const int buttons[] = {viewer::IDC_SORTNONE, viewer::IDC_SORTDESC, viewer::IDC_SORTASC};
    auto* button = env.win->ItemAs<QPushButton>(buttons[state.range(2)]);
    browser::CWebBrowser2* view = env.win->Browser();
    double stallMs = 0, buildMs = 0;
    for (auto _ : state) {
        {
            // The page shown before, not timed.
            filter->setText(QString::number(before) + QStringLiteral(".5"));
            QSignalSpy prior(view, &browser::CWebBrowser2::pageLoaded);
            button->click();
            while (view->LoadedGeneration() != view->PageGeneration()) prior.wait(600000);
        }
        filter->setText(QString::number(rows) + QStringLiteral(".5"));
        QSignalSpy shown(view, &browser::CWebBrowser2::pageShown);
        StallMeter stalls;
        QElapsedTimer t;
        t.start();
        button->click();
        const int gen = view->PageGeneration();
        while (view->ShownGeneration() != gen) shown.wait(120000);
        state.SetIterationTime(static_cast<double>(t.nsecsElapsed()) / 1e9);
        env.win->FinishPageBuild();  // the whole text built and handed over
        buildMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
        stallMs = std::max(stallMs, stalls.WorstMs());
        filter->setText(QStringLiteral("0.5"));
        QSignalSpy small(view, &browser::CWebBrowser2::pageLoaded);
        button->click();
        while (view->LoadedGeneration() != view->PageGeneration()) small.wait(600000);
    }
    state.counters["gui_stall_max_ms"] = stallMs;
    state.counters["text_built_ms"] = buildMs;
    state.counters["page_MB"] = static_cast<double>(view->PageBytes()) / 1e6;
}

// Interleaved, so that both meet the same machine load.
BENCHMARK(BM_SortButtonToPage)
    ->Args({100, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({100000, 100000})
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLoadSamePage)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortButtonToFirstScreen)
    ->Args({1000000, 0, 0})
    ->Args({1000000, 100000, 0})
    ->Args({1000000, 0, 1})
    ->Args({1000000, 0, 2})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ruvaro::platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
