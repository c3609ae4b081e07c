// A keystroke's result on screen with a tape of 1,000,000 rows: keypad digit
// and keypad Enter into the real main window, through its filter, the commit,
// the tape insert and a synchronous repaint of the result box.
// In check mode (复核) the same tape has a 结果清零 before its last 100,000
// rows: each keypad Enter compares the entry with the step it lines up with,
// records the step's mark and shows the re-keyed result.
// Run under an X display: scripts/with-display.sh build/bench/bin/app_keystroke_bench
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "AppResources.h"
#include "PrivateSound.h"
#include "XKeys.h"
#include "app/MyPelmV1Dlg.h"
#include "app/VoiceMenu.h"
#include "check/Recheck.h"
#include "platform/MessageBox.h"
#include "session/CheckRun.h"
#include "tape/Tape.h"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kSumRows = 100'000;

// The entry of row i: (i % 100000).25.
QByteArray RowEntry(int i) {
    return QByteArray::number(i % 100000) + ".25";
}

void FillTape(const QString& path, bool breakBeforeLastSum = false) {
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE MyData(ID INTEGER PRIMARY KEY,oP CHAR(1),fdata REAL,mdata "
                 "VARCHAR(55),re TEXT);"
                 "CREATE TABLE resul(pos INTEGER,resu TEXT);"
                 "INSERT INTO resul VALUES(2,'1,234.56');BEGIN;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO MyData VALUES(NULL,'+',?,?,?)", -1, &st, nullptr);
    for (int i = 1; i <= kRows; ++i) {
        const QByteArray f = RowEntry(i);
        sqlite3_bind_double(st, 1, f.toDouble());
        sqlite3_bind_text(st, 2, f.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, f.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (breakBeforeLastSum) {
        sqlite3_exec(db, ruvaro::tape::kCreateMyBreak, nullptr, nullptr, nullptr);
        const QByteArray insert =
            "INSERT INTO MyBreak VALUES(" + QByteArray::number(kRows - kSumRows + 1) + ");";
        sqlite3_exec(db, insert.constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// p50, p99 and the longest of the times, into the benchmark's counters.
void Report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) {
        return ms[std::min(ms.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(ms.size())))];
    };
    state.counters["p50_ms"] = pct(0.50);
    state.counters["p99_ms"] = pct(0.99);
    state.counters["max_ms"] = ms.back();
}

// The main window on the tape in dir, kept at the prompt, active, its entry
// box focused; nothing (and the benchmark skipped) when it does not come up.
std::unique_ptr<ruvaro::app::CMyPelmV1Dlg> OpenOnTape(const QTemporaryDir& dir,
                                                      benchmark::State& state) {
    ruvaro::platform::seam::Enable(true);
    ruvaro::platform::seam::PushAnswer(ruvaro::platform::IDNO);  // keep the large tape
    auto w = std::make_unique<ruvaro::app::CMyPelmV1Dlg>(
        ruvaro::app::MainWindowSetup{dir.path(), QString()});
    QTimer::singleShot(0, []() {
        if (QWidget* prompt = QApplication::activeModalWidget())
            QTest::keyClick(prompt, Qt::Key_Return);
    });
    w->Create();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get())) {
        state.SkipWithError("main window not active");
        return nullptr;
    }
    w->ItemAs<QWidget>(ruvaro::res::IDC_ENTRY)->setFocus();
    return w;
}

void BM_KeystrokeToResultOnScreen(benchmark::State& state) {
    QTemporaryDir dir;
    FillTape(dir.filePath(QStringLiteral("MyPelmDb.db")));
    const auto w = OpenOnTape(dir, state);
    if (!w) return;
    QApplication::processEvents();
    auto* result = w->ItemAs<QTextEdit>(ruvaro::res::IDC_RESULT);

    std::vector<double> ms;
    ms.reserve(10000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        xkeys::Press(xkeys::KP[5]);
        xkeys::Press(xkeys::KP_Enter);
        result->viewport()->repaint();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    Report(state, ms);
    state.counters["rows"] = kRows + static_cast<double>(ms.size());
    w->close();
}
BENCHMARK(BM_KeystrokeToResultOnScreen)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMillisecond);

// The same with 按键发音 and 结果播报 on, heard at a private PulseAudio
// server's null sink: each digit's word and each result are handed to speech
// on the way (the speech threads make and play them meanwhile).
void BM_KeystrokeWithSpeech(benchmark::State& state) {
    ruvaro::voice::testing::PrivateServer server;
    if (!server.Start()) {
        state.SkipWithError("pulseaudio cannot run here");
        return;
    }
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    FillTape(dir.filePath(QStringLiteral("MyPelmDb.db")));
    const auto w = OpenOnTape(dir, state);
    if (!w) return;
    w->Voice()->SetKeys(true);
    w->Voice()->SetResult(true);
    if (!w->Voice()->KeysOn() || !w->Voice()->ResultOn()) {
        state.SkipWithError("no Mandarin voice or no sound output");
        return;
    }
    QApplication::processEvents();
    auto* result = w->ItemAs<QTextEdit>(ruvaro::res::IDC_RESULT);

    std::vector<double> ms;
    ms.reserve(10000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        xkeys::Press(xkeys::KP[5]);
        xkeys::Press(xkeys::KP_Enter);
        result->viewport()->repaint();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    Report(state, ms);
    state.counters["rows"] = kRows + static_cast<double>(ms.size());
    w->close();
}
BENCHMARK(BM_KeystrokeWithSpeech)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMillisecond);

// Enter during a check: the amount of the expected step is typed (untimed),
// then the keypad Enter until the re-keyed result is painted.
void BM_CheckEnterToResultOnScreen(benchmark::State& state) {
    QTemporaryDir dir;
    FillTape(dir.filePath(QStringLiteral("MyPelmDb.db")), true);
    const auto w = OpenOnTape(dir, state);
    if (!w) return;
    w->OnRecheck();
    if (w->Check() == nullptr || w->Check()->Check().Total() != kSumRows) {
        state.SkipWithError("the check did not start on the last sum");
        return;
    }
    QApplication::processEvents();
    auto* result = w->ItemAs<QTextEdit>(ruvaro::res::IDC_RESULT);

    std::vector<double> ms;
    ms.reserve(10000);
    int row = kRows - kSumRows + 1;
    for (auto _ : state) {
        // Fast mode: the entry's digits without the point.
        QByteArray digits = RowEntry(row++);
        digits.replace('.', "");
        for (const char d : digits) xkeys::Press(xkeys::KP[d - '0']);
        const auto t0 = std::chrono::steady_clock::now();
        xkeys::Press(xkeys::KP_Enter);
        result->viewport()->repaint();
        const auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const std::size_t decided = w->Check() != nullptr ? w->Check()->Check().Decided() : 0;
    if (decided != ms.size()) {
        state.SkipWithError("an entry did not match its step");
        return;
    }
    Report(state, ms);
    state.counters["sum_rows"] = kSumRows;
    w->close();
}
BENCHMARK(BM_CheckEnterToResultOnScreen)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
