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

#include "calc/Calculator.h"
#include "calc/Recalc.h"
#include "tape/Correction.h"
#include "tape/Tape.h"

namespace {

using ruvaro::calc::Calculator;
using ruvaro::calc::StepOutcome;
using ruvaro::calc::TapeStep;

constexpr int kTapeRows = 1000000;
const std::array<const char*, 4> kEntries = {"12345", "678", "-5", "100000"};

void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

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

class LargeTape {
public:
    LargeTape() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && *base ? base : "/tmp") + "/ruvaro-fix-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        path_ = folder_ + "/" + ruvaro::tape::kFileName;
        {
            ruvaro::tape::Tape tape(path_);  // the tape's own tables and journal mode
            if (!tape.Open()) throw std::runtime_error(tape.LastError());
        }
        sqlite3* db = nullptr;
        Check(sqlite3_open(path_.c_str(), &db), db, "open");
        Check(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), db, "begin");
        sqlite3_stmt* st = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO MyData VALUES(NULL,?,?,?,?);", -1, &st, nullptr),
              db, "prepare");
        Calculator calc;
        for (int i = 0; i < kTapeRows; ++i) {
            const StepOutcome step =
                calc.CommitEntry(kEntries[static_cast<std::size_t>(i) % kEntries.size()]);
            sqlite3_bind_text(st, 1, &step.op, 1, SQLITE_STATIC);
            sqlite3_bind_double(st, 2, std::strtod(step.fdata.c_str(), nullptr));
            sqlite3_bind_text(st, 3, step.mdata.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 4, step.re.c_str(), -1, SQLITE_STATIC);
            Check(sqlite3_step(st), db, "insert");
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db, "commit");
        Check(sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr),
              db, "checkpoint");
        sqlite3_close(db);
    }
    ~LargeTape() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    LargeTape(const LargeTape&) = delete;
    LargeTape& operator=(const LargeTape&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

void BM_CorrectFirstRowOfMillionRowTape(benchmark::State& state) {
    LargeTape tape;
    ruvaro::tape::CorrectionRequest request;
    request.path = tape.Path();
    request.id = 1;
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
        request.change.entry = request.change.entry == "123.46" ? "123.45" : "123.46";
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
