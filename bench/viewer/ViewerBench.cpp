// Speed of the viewer's text builders.
//
//   BM_PageText/N        the report page for N rows held in memory (size in
//                        the "bytes" counter; time and size grow linearly)
//   BM_PageTextStreamed/N  the same, handed over in 1 MB pieces as it grows
//   BM_PageFromTape      the page for all rows of a 1,000,000-row tape
//   BM_TapeRowsOnly      the rows of that tape read and dropped (the floor)
//   BM_ExportCsv         CSV export of the same tape: query, GBK, CRLF, file
//   BM_Sqlite3Csv        `sqlite3 -csv` writing the same query to a file,
//                        measured in the same run for comparison
//
// The tape is built once in a temporary folder (about 45 MB) and removed at
// the end. Run:
//   build/h-x/bin/bench_viewer --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "calc/Calculator.h"
#include "tape/Tape.h"
#include "viewer/text/ExportText.h"
#include "viewer/text/QueryBuilder.h"
#include "viewer/text/ReportPage.h"

extern char** environ;

namespace {

using namespace ruvaro;

constexpr int kTapeRows = 1000000;

// "123.45" from a count of hundredths.
std::string Hundredths(std::int64_t cents) {
    const bool negative = cents < 0;
    const std::uint64_t v =
        negative ? static_cast<std::uint64_t>(-cents) : static_cast<std::uint64_t>(cents);
    std::string s = std::to_string(v / 100) + "." + std::to_string(100 + v % 100).substr(1);
    return negative ? "-" + s : s;
}

// The rows of a fast-mode session: entries of up to 999.99 added and
// subtracted, the running result growing; cell texts as the calculator
// stores them.
struct Row {
    std::string id, op, fdata, mdata, re;
};

Row MakeRow(int i, std::int64_t& running) {
    const std::int64_t entry = (static_cast<std::int64_t>(i) * 7919) % 99999 + 1;
    const char op = (i % 5 == 4) ? '-' : '+';
    running += op == '-' ? -entry : entry;
    const std::string fdata = Hundredths(entry);
    return {std::to_string(i + 1), std::string(1, op), fdata, calc::GroupDigits(fdata),
            calc::GroupDigits(Hundredths(running))};
}

// All cells of n rows in one arena.
struct RowSet {
    std::string arena;
    std::vector<std::string_view> cells;  // 4 per row: ID, oP, mdata, re
};

const RowSet& Rows(int n) {
    static std::unique_ptr<RowSet> cached;
    static int cachedN = 0;
    if (!cached || cachedN != n) {
        cached = std::make_unique<RowSet>();
        std::vector<std::size_t> offsets;
        std::int64_t running = 0;
        for (int i = 0; i < n; ++i) {
            const Row r = MakeRow(i, running);
            for (const std::string* c : {&r.id, &r.op, &r.mdata, &r.re}) {
                offsets.push_back(cached->arena.size());
                offsets.push_back(c->size());
                cached->arena += *c;
            }
        }
        for (std::size_t k = 0; k < offsets.size(); k += 2) {
            cached->cells.emplace_back(cached->arena.data() + offsets[k], offsets[k + 1]);
        }
        cachedN = n;
    }
    return *cached;
}

void BM_PageText(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RowSet& rows = Rows(n);
    std::size_t bytes = 0;
    for (auto _ : state) {
        viewer::ReportPageWriter page;
        for (std::size_t k = 0; k < rows.cells.size(); k += 4) {
            page.AddRow(rows.cells[k], rows.cells[k + 1], rows.cells[k + 2], rows.cells[k + 3]);
        }
        page.Finish();
        bytes = page.Pending().size();
        benchmark::DoNotOptimize(page.Pending().data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["rows"] = n;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_PageText)->Arg(100000)->Arg(300000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same page handed over in 1 MB pieces as it grows (how a view that
// parses while the text is produced takes it); the pieces are dropped.
void BM_PageTextStreamed(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const RowSet& rows = Rows(n);
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        viewer::ReportPageWriter page;
        page.Pending().reserve(kPiece + 512);
        for (std::size_t k = 0; k < rows.cells.size(); k += 4) {
            page.AddRow(rows.cells[k], rows.cells[k + 1], rows.cells[k + 2], rows.cells[k + 3]);
            if (page.Pending().size() >= kPiece) {
                bytes += page.Pending().size();
                benchmark::DoNotOptimize(page.Pending().data());
                page.Pending().clear();
            }
        }
        page.Finish();
        bytes += page.Pending().size();
        benchmark::DoNotOptimize(page.Pending().data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["rows"] = n;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_PageTextStreamed)
    ->Arg(100000)
    ->Arg(300000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// A 1,000,000-row tape in a temporary folder, built once.
class BenchTape {
public:
    static BenchTape& Get() {
        static BenchTape instance;
        return instance;
    }
    tape::Tape& Tape() { return *tape_; }
    const std::string& Folder() const { return dir_; }
    const std::string& DbPath() const { return db_; }
    ~BenchTape() {
        tape_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    BenchTape() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "ruvaro-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) std::abort();
        dir_ = tmpl;
        db_ = dir_ + "/" + tape::kFileName;
        tape_ = std::make_unique<tape::Tape>(db_);
        if (!tape_->Open()) std::abort();
        // Bulk fill on a second connection, one transaction.
        sqlite3* db = nullptr;
        sqlite3_open(db_.c_str(), &db);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO MyData VALUES(NULL,?,?,?,?)", -1, &st, nullptr);
        std::int64_t running = 0;
        for (int i = 0; i < kTapeRows; ++i) {
            const Row r = MakeRow(i, running);
            sqlite3_bind_text(st, 1, r.op.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 2, std::strtod(r.fdata.c_str(), nullptr));
            sqlite3_bind_text(st, 3, r.mdata.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, r.re.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    std::string dir_;
    std::string db_;
    std::unique_ptr<tape::Tape> tape_;
};

void BM_PageFromTape(benchmark::State& state) {
    BenchTape& bt = BenchTape::Get();
    const viewer::Query q = viewer::BuildQuery(std::string("全"), "", viewer::Order::None);
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text;
        viewer::StreamPage(
            [&](const tape::RowFn& onRow) {
                return viewer::RunQuery(bt.Tape(), q.statement, onRow);
            },
            [&](std::string&& piece) { text += piece; });
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["rows"] = kTapeRows;
}
BENCHMARK(BM_PageFromTape)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor under both: the rows read from the tape and nothing done with them.
void BM_TapeRowsOnly(benchmark::State& state) {
    BenchTape& bt = BenchTape::Get();
    const viewer::Query q = viewer::BuildQuery(std::string("全"), "", viewer::Order::None);
    std::size_t n = 0;
    for (auto _ : state) {
        n = 0;
        viewer::RunQuery(bt.Tape(), q.statement, [&n](const std::vector<std::string>&) { ++n; });
    }
    state.counters["rows"] = static_cast<double>(n);
}
BENCHMARK(BM_TapeRowsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportCsv(benchmark::State& state) {
    BenchTape& bt = BenchTape::Get();
    const std::string out = bt.Folder() + "/export.csv";
    const viewer::Query q = viewer::BuildQuery(std::string("全"), "", viewer::Order::None);
    for (auto _ : state) {
        std::FILE* file = std::fopen(out.c_str(), "wb");
        const viewer::ExportOutcome outcome = viewer::StreamExport(
            [&](const tape::RowFn& onRow) {
                return viewer::RunQuery(bt.Tape(), q.statement, onRow);
            },
            viewer::ExportFormatForPath(out), "12,345.67",
            [&](const std::string& bytes) {
                return file != nullptr &&
                       std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
            });
        const bool closed = file != nullptr && std::fclose(file) == 0;
        if (!outcome.rowsRead || !outcome.written || !closed) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
    state.counters["rows"] = kTapeRows;
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

// sqlite3 -csv <tape> "<same query>" > file, as a separate process.
void BM_Sqlite3Csv(benchmark::State& state) {
    BenchTape& bt = BenchTape::Get();
    const std::string out = bt.Folder() + "/sqlite3.csv";
    const std::string sql = viewer::BuildQuery(std::string("全"), "", viewer::Order::None).text;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> args = {"sqlite3", "-csv", bt.DbPath(), sql};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = 0;
        const int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("sqlite3 failed");
            break;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(out));
    state.counters["rows"] = kTapeRows;
}
BENCHMARK(BM_Sqlite3Csv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
