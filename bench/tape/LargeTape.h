// A large tape file for the tape benchmarks: rows of a fast-mode session
// made by the calculator, written once with a bulk insert, removed with its
// folder at the end.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "calc/Calculator.h"
#include "tape/Tape.h"

namespace ruvaro::bench {

inline constexpr int kTapeRows = 1000000;
// The entries typed again and again, in fast mode.
inline constexpr std::array<const char*, 4> kEntries = {"12345", "678", "-5", "100000"};

inline void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A tape file of kTapeRows steps, written once per run with a bulk insert.
class LargeTape {
public:
    explicit LargeTape(int rows = kTapeRows) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && *base ? base : "/tmp") + "/ruvaro-tape-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        path_ = folder_ + "/" + ruvaro::tape::kFileName;

        sqlite3* db = nullptr;
        Check(sqlite3_open(path_.c_str(), &db), db, "open");
        Check(sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr,
                           nullptr),
              db, "pragma");
        Check(sqlite3_exec(db, ruvaro::tape::kCreateMyData, nullptr, nullptr, nullptr), db,
              "create");
        Check(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), db, "begin");
        sqlite3_stmt* st = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO MyData VALUES(NULL,?,?,?,?);", -1, &st, nullptr),
              db, "prepare");
        calc::Calculator calc;
        for (int i = 0; i < rows; ++i) {
            const calc::StepOutcome step =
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

}  // namespace ruvaro::bench
