// A tape file of n steps for the viewer benchmarks: step i adds i, so that
// fdata = i and a "<" filter of n + 0.5 selects the first n rows.
#pragma once

#include <sqlite3.h>

#include <string>

#include "tape/Tape.h"

namespace ruvaro::bench {

inline std::string Grouped(long long v) {
    std::string s = std::to_string(v);
    for (int p = static_cast<int>(s.size()) - 3; p > 0; p -= 3)
        s.insert(static_cast<std::size_t>(p), ",");
    return s;
}

inline bool MakeTapeFile(const std::string& path, int rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_exec(db, tape::kCreateMyData, nullptr, nullptr, nullptr);
    sqlite3_exec(db, tape::kCreateResul, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO MyData(oP,fdata,mdata,re) VALUES('+',?,?,?)", -1, &st,
                       nullptr);
    long long sum = 0;
    for (int i = 1; i <= rows; ++i) {
        sum += i;
        const std::string m = Grouped(i) + ".00";
        const std::string r = Grouped(sum) + ".00";
        sqlite3_bind_double(st, 1, i);
        sqlite3_bind_text(st, 2, m.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, r.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return sqlite3_close(db) == SQLITE_OK;
}

// Logs count corrections in the file's correction log (MyFix), one for every
// every-th step from step every on, as the correction dialog logs them: the
// step's old and new amount; the steps' rows stay as they are.
inline bool LogCorrections(const std::string& path, int count, int every) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    bool ok =
        sqlite3_exec(db, "SELECT 1 FROM MyFix LIMIT 0", nullptr, nullptr, nullptr) == SQLITE_OK ||
        sqlite3_exec(db, tape::kCreateMyFix, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db, "INSERT INTO MyFix VALUES(?,'2026-03-02 10:15:00','+',?,'+',?)", -1,
                            &st, nullptr) == SQLITE_OK;
    for (int k = 1; ok && k <= count; ++k) {
        const long long id = static_cast<long long>(k) * every;
        const std::string was = Grouped(id + 1) + ".00";
        const std::string now = Grouped(id) + ".00";
        sqlite3_bind_int64(st, 1, id);
        sqlite3_bind_text(st, 2, was.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, now.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    return sqlite3_close(db) == SQLITE_OK && ok;
}

}  // namespace ruvaro::bench
