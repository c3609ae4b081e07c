// Correcting row 1 of a 1,000,000-row tape: every later row belongs to the
// same sum, so every row gets a new result. Each iteration switches the first
// entry between two values, so each one rewrites the whole tape. The
// recalculation alone (rows in memory, no file) is measured beside it.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "LargeTape.h"
#include "calc/Calculator.h"
#include "calc/Recalc.h"
#include "tape/Correction.h"
#include "tape/Tape.h"

namespace {

using ruvaro::calc::Calculator;
using ruvaro::calc::StepOutcome;
using ruvaro::calc::TapeStep;

using ruvaro::bench::kEntries;
using ruvaro::bench::kTapeRows;
using ruvaro::bench::LargeTape;

// The rows a fast-mode session of kTapeRows steps leaves.
std::vector<TapeStep> Session() {
    std::vector<TapeStep> rows;
    rows.reserve(kTapeRows);
    Calculator calc;
    for (int i = 0; i < kTapeRows; ++i) {
        const StepOutcome step =
            calc.CommitEntry(kEntries[static_cast<std::size_t>(i) % kEntries.size()]);
        rows.push_back({i + 1, step.op, step.mdata, step.re});
    }
    return rows;
}

// The million-row tape as the program keeps it (its tables, its journal).
struct ProgramTape : LargeTape {
    ProgramTape() {
        ruvaro::tape::Tape tape(Path());
        if (!tape.Open()) throw std::runtime_error(tape.LastError());
    }
};

void BM_CorrectFirstRowOfMillionRowTape(benchmark::State& state) {
    ProgramTape tape;
    ruvaro::tape::CorrectionRequest request;
    request.path = tape.Path();
    request.id = 1;
    // Row 1 as stored (the first entry, 123.45, is also its result).
    request.shown = {'+', "123.45", "123.45"};
    request.change = {false, '+', "123.46"};
    request.time = "2026-01-01 00:00:00";
    long long rows = 0;
    for (auto _ : state) {
        const ruvaro::tape::CorrectionOutcome out = ruvaro::tape::ApplyCorrection(request);
        if (out.status != ruvaro::tape::CorrectionOutcome::Status::Done) {
            state.SkipWithError(out.message.c_str());
            break;
        }
        rows = out.rowsChanged;
        // The next iteration puts the other value back: again every row changes.
        const std::string now = request.change.entry;
        request.shown = {'+', now, now};
        request.change.entry = now == "123.46" ? "123.45" : "123.46";
    }
    state.counters["rows_changed"] = static_cast<double>(rows);
}
BENCHMARK(BM_CorrectFirstRowOfMillionRowTape)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_RecalculateMillionRowsInMemory(benchmark::State& state) {
    const std::vector<TapeStep> rows = Session();
    for (auto _ : state) {
        ruvaro::calc::Recalculation recalc(nullptr, rows[0], {false, '+', "123.46"});
        std::string re;
        std::size_t changed = 0;
        for (std::size_t i = 1; i < rows.size() && recalc.Next(rows[i], re); ++i) ++changed;
        benchmark::DoNotOptimize(changed);
    }
}
BENCHMARK(BM_RecalculateMillionRowsInMemory)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
