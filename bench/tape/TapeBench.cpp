// One accepted step as the window runs it (CommitEntry, then InsertStep) on a
// tape that already holds 1,000,000 rows. Besides the mean, the per-step
// latencies give mean, p50, p99 and the worst step as counters (microseconds).
// And the opening of a 900,000-row tape as the main window does it after the
// keep/clear prompt (StartUp, then Open), with the file's size before and
// after, for a tape as the program writes it and for one with the index
// older versions added.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "LargeTape.h"
#include "calc/Calculator.h"
#include "tape/Tape.h"

namespace {

using ruvaro::calc::Calculator;
using ruvaro::calc::StepOutcome;
using ruvaro::tape::Tape;

using ruvaro::bench::Check;
using ruvaro::bench::kTapeRows;
using ruvaro::bench::LargeTape;

LargeTape& SharedTape() {
    static LargeTape tape;
    return tape;
}

double Percentile(std::vector<double> sorted, double p) {
    const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[index];
}

void BM_AcceptedStepOnLargeTape(benchmark::State& state) {
    Tape tape(SharedTape().Path());
    if (!tape.Open()) {
        state.SkipWithError(tape.LastError().c_str());
        return;
    }
    Calculator calc;
    static const std::array<const char*, 5> kEntries = {"12345", "5", "100000", "-150", "99"};
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(state.max_iterations));
    std::size_t n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const StepOutcome step = calc.CommitEntry(kEntries[n++ % kEntries.size()]);
        const bool stored =
            tape.InsertStep(step.op, step.fdata, step.mdata, step.re, step.resultScale);
        const auto end = std::chrono::steady_clock::now();
        if (!stored) {
            state.SkipWithError(tape.LastError().c_str());
            break;
        }
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    double sum = 0.0;
    for (double m : micros) sum += m;
    state.counters["mean_us"] = sum / static_cast<double>(micros.size());
    state.counters["p50_us"] = Percentile(micros, 0.50);
    state.counters["p99_us"] = Percentile(micros, 0.99);
    state.counters["max_us"] = micros.back();
    state.counters["tape_MB"] =
        static_cast<double>(std::filesystem::file_size(SharedTape().Path())) / 1e6;
}
BENCHMARK(BM_AcceptedStepOnLargeTape)
    ->Iterations(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

constexpr int kOpenRows = 900000;

LargeTape& OpenTape() {
    static LargeTape tape(kOpenRows);
    return tape;
}

// StartUp and Open, timed; the close after it is not (the window keeps the
// connection to the end of the run).
double OpenMs(const std::string& path, bool* ok) {
    Tape tape(path);
    const auto start = std::chrono::steady_clock::now();
    tape.StartUp(true, [] { return false; });
    *ok = tape.Open();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_OpenLargeTape(benchmark::State& state) {
    const std::string& path = OpenTape().Path();
    bool ok = false;
    OpenMs(path, &ok);  // the program's first opening makes its tables
    const auto before = std::filesystem::file_size(path);
    double worst = 0.0;
    for (auto _ : state) {
        const double ms = OpenMs(path, &ok);
        if (!ok) {
            state.SkipWithError("the tape did not open");
            break;
        }
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worst;
    state.counters["file_MB"] = static_cast<double>(before) / 1e6;
    state.counters["size_change_bytes"] =
        static_cast<double>(std::filesystem::file_size(path)) - static_cast<double>(before);
}
BENCHMARK(BM_OpenLargeTape)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// The first opening of a tape that still holds the old index: it is dropped.
void BM_OpenLargeTapeWithOldIndex(benchmark::State& state) {
    const std::string& path = OpenTape().Path();
    bool ok = false;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        Check(sqlite3_exec(db, "CREATE INDEX MyData_fdata ON MyData(fdata);", nullptr, nullptr,
                           nullptr),
              db, "index");
        sqlite3_close(db);
        const double ms = OpenMs(path, &ok);
        if (!ok) {
            state.SkipWithError("the tape did not open");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_OpenLargeTapeWithOldIndex)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The commit alone, for comparison: what the step costs without the tape.
void BM_CommitEntryOnly(benchmark::State& state) {
    Calculator calc;
    static const std::array<const char*, 5> kEntries = {"12345", "5", "100000", "-150", "99"};
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(calc.CommitEntry(kEntries[n++ % kEntries.size()]));
    }
}
BENCHMARK(BM_CommitEntryOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
