#include "tape/TapeReader.h"

#include <sqlite3.h>

#include <cstdlib>

#include "tape/Connection.h"

namespace ruvaro::tape {

TapeReader::TapeReader(const std::string& path)
    : deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpeningDeadlineMs)) {
    detail::OpenedTape opened = detail::OpenTape(path, detail::Access::Read, &deadline_);
    if (opened.db == nullptr) {
        error_ = std::move(opened.error);
        return;
    }
    db_ = opened.db;
    // A page or an export of a long tape takes what it takes; the viewer ends
    // it with Interrupt.
    deadline_ = std::chrono::steady_clock::time_point::max();
}

TapeReader::~TapeReader() {
    if (db_ == nullptr) return;
    sqlite3_finalize(byId_);
    sqlite3_finalize(marks_);
    sqlite3_finalize(version_);
    EndSnapshot();
    sqlite3_close(db_);
}

bool TapeReader::BeginSnapshot() {
    if (db_ == nullptr) return false;
    return sqlite3_get_autocommit(db_) == 0 ||
           sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

void TapeReader::EndSnapshot() {
    if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0)
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
}

bool TapeReader::ForEachRow(const Statement& statement, const RowFn& onRow) {
    if (db_ == nullptr) {
        error_ = "no tape file is open";
        return false;
    }
    if (interrupted_.load()) {
        error_ = "interrupted";
        return false;
    }
    return detail::StepRows(db_, statement, onRow, error_, [this] { return !interrupted_.load(); });
}

bool TapeReader::ReadIds(const Statement& statement, std::vector<std::int64_t>& ids) {
    if (db_ == nullptr) {
        error_ = "no tape file is open";
        return false;
    }
    sqlite3_stmt* st = detail::PrepareBound(db_, statement, error_);
    if (st == nullptr) return false;
    if (sqlite3_column_count(st) < 1) {
        error_ = "the statement gives no column";
        sqlite3_finalize(st);
        return false;
    }
    int rc = SQLITE_ROW;
    std::size_t n = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Asked now and then: the flag is an atomic read.
        if ((++n & 0xFFF) == 0 && interrupted_.load()) break;
        ids.push_back(sqlite3_column_int64(st, 0));
    }
    const bool ok = rc == SQLITE_DONE && !interrupted_.load();
    if (!ok) error_ = interrupted_.load() ? "interrupted" : sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return ok;
}

bool TapeReader::ReadSortKeys(const Statement& statement, SortKeys& keys, bool& numeric) {
    numeric = true;
    if (db_ == nullptr) {
        error_ = "no tape file is open";
        return false;
    }
    sqlite3_stmt* st = detail::PrepareBound(db_, statement, error_);
    if (st == nullptr) return false;
    if (sqlite3_column_count(st) < 2) {
        error_ = "the statement gives no number";
        sqlite3_finalize(st);
        return false;
    }
    constexpr std::int64_t kExact = std::int64_t{1} << 53;
    int rc = SQLITE_ROW;
    std::size_t n = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if ((++n & 0xFFF) == 0 && interrupted_.load()) break;
        const int type = sqlite3_column_type(st, 1);
        double value = 0;
        if (type == SQLITE_FLOAT) {
            value = sqlite3_column_double(st, 1);
        } else if (type == SQLITE_INTEGER) {
            const std::int64_t whole = sqlite3_column_int64(st, 1);
            if (whole > kExact || whole < -kExact) numeric = false;
            value = static_cast<double>(whole);
        } else {
            numeric = false;
        }
        if (!numeric) break;
        keys.push_back({value, sqlite3_column_int64(st, 0)});
    }
    const bool ok = (rc == SQLITE_DONE || (rc == SQLITE_ROW && !numeric)) && !interrupted_.load();
    if (!ok) error_ = interrupted_.load() ? "interrupted" : sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return ok;
}

bool TapeReader::ReadSteps(const std::int64_t* ids, std::size_t count, const RowFn& onRow) {
    if (db_ == nullptr) {
        error_ = "no tape file is open";
        return false;
    }
    if (byId_ == nullptr &&
        sqlite3_prepare_v3(db_, "SELECT ID,oP,mdata,re FROM MyData WHERE ID=?", -1,
                           SQLITE_PREPARE_PERSISTENT, &byId_, nullptr) != SQLITE_OK) {
        error_ = sqlite3_errmsg(db_);
        byId_ = nullptr;
        return false;
    }
    std::vector<std::string> cells(4);
    // One read transaction for the whole run of rows.
    const bool own = sqlite3_get_autocommit(db_) != 0 &&
                     sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        sqlite3_bind_int64(byId_, 1, ids[i]);
        const int rc = sqlite3_step(byId_);
        if (rc == SQLITE_ROW) {
            for (int c = 0; c < 4; ++c) {
                const unsigned char* text = sqlite3_column_text(byId_, c);
                auto& cell = cells[static_cast<std::size_t>(c)];
                if (text) {
                    cell.assign(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(byId_, c)));
                } else {
                    cell.clear();
                }
            }
        } else if (rc == SQLITE_DONE) {
            cells[0] = std::to_string(ids[i]);
            for (int c = 1; c < 4; ++c) cells[static_cast<std::size_t>(c)].clear();
        } else {
            error_ = sqlite3_errmsg(db_);
            ok = false;
        }
        sqlite3_reset(byId_);
        if (ok) onRow(cells);
    }
    if (own) sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    return ok;
}

namespace {

// The marks of a block of steps in one statement; ?1 is their IDs as a JSON
// array, and each row gives a position in it with the step's marks:
// corrections since its last void, its last check status, a 结果清零 between
// the step before it and it, a void there. The correction log has no index,
// so it is scanned once for the whole block (the IDs it names, and the voids
// between the block's steps and the steps before them) rather than for every
// row; the steps before and after are found by the primary key, the checks
// by their index. A step no longer on the tape has none. A table the file
// does not have yet reads as no rows.
std::string MarksSql(bool fix, bool check, bool brk) {
    std::string sql =
        "WITH b(pos,id) AS (SELECT key,value FROM json_each(?1)),"
        "w AS MATERIALIZED (SELECT pos,id,(SELECT max(ID) FROM MyData WHERE ID<b.id) AS lo "
        "FROM b WHERE EXISTS(SELECT 1 FROM MyData WHERE ID=b.id)),"
        "span(lo,hi) AS (SELECT coalesce(min(coalesce(lo,0)),0),coalesce(max(id),0) FROM w)";
    if (fix) {
        // Per step: its last void, its last correction, the time of its last void.
        sql +=
            ",f AS MATERIALIZED (SELECT ID,max(CASE WHEN newOp='' THEN rowid END) AS v,"
            "max(CASE WHEN newOp<>'' THEN rowid END) AS c,max(CASE WHEN newOp='' THEN tm END) AS "
            "vt "
            "FROM MyFix WHERE ID IN (SELECT id FROM w) GROUP BY ID)"
            // The step each void came before.
            ",gap AS MATERIALIZED (SELECT (SELECT min(ID) FROM MyData WHERE ID>=x.ID) AS at "
            "FROM (SELECT DISTINCT ID FROM MyFix,span WHERE newOp='' AND ID>span.lo AND "
            "ID<=span.hi) x)";
    }
    if (brk) {
        // The step each 结果清零 came before.
        sql +=
            ",brk AS MATERIALIZED (SELECT (SELECT min(ID) FROM MyData WHERE ID>=x.ID) AS at "
            "FROM (SELECT DISTINCT ID FROM MyBreak,span WHERE ID>span.lo AND ID<=span.hi) x)";
    }
    sql += " SELECT w.pos,";
    sql += fix ? "coalesce(f.c>coalesce(f.v,0),0)" : "0";
    sql += ",";
    if (check) {
        // As detail::LastCheckSql, with the time of the last void read above.
        sql +=
            "(SELECT st FROM MyCheck WHERE ID=w.id AND st<>'D' AND rowid>coalesce((SELECT "
            "max(rowid) FROM MyCheck WHERE ID=w.id AND st='D'),0)";
        if (fix) sql += " AND tm>coalesce(f.vt,'')";
        sql += " ORDER BY rowid DESC LIMIT 1)";
    } else {
        sql += "NULL";
    }
    sql += ",";
    // No step before it: the first step on the tape starts no new sum.
    sql += brk ? "(w.lo IS NOT NULL AND w.id IN (SELECT at FROM brk))" : "0";
    sql += ",";
    sql += fix ? "w.id IN (SELECT at FROM gap)" : "0";
    sql += " FROM w";
    if (fix) sql += " LEFT JOIN f ON f.ID=w.id";
    return sql;
}

}  // namespace

bool TapeReader::ReadMarks(const std::int64_t* ids, std::size_t count,
                           std::vector<StepMarks>& marks) {
    if (db_ == nullptr) {
        error_ = "no tape file is open";
        return false;
    }
    const bool own = sqlite3_get_autocommit(db_) != 0 &&
                     sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    const bool fix = detail::HasTable(db_, "MyFix");
    const bool check = detail::HasTable(db_, "MyCheck");
    const bool brk = detail::HasTable(db_, "MyBreak");
    const int tables = (fix ? 1 : 0) | (check ? 2 : 0) | (brk ? 4 : 0);
    bool ok = true;
    if (marks_ == nullptr || marksTables_ != tables) {
        sqlite3_finalize(marks_);
        marks_ = nullptr;
        marksTables_ = tables;
        if (sqlite3_prepare_v3(db_, MarksSql(fix, check, brk).c_str(), -1,
                               SQLITE_PREPARE_PERSISTENT, &marks_, nullptr) != SQLITE_OK) {
            error_ = sqlite3_errmsg(db_);
            sqlite3_finalize(marks_);
            marks_ = nullptr;
            ok = false;
        }
    }
    const std::size_t first = marks.size();
    if (ok) {
        std::string list = "[";
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) list += ',';
            list += std::to_string(ids[i]);
        }
        list += ']';
        marks.resize(first + count);
        sqlite3_bind_text(marks_, 1, list.data(), static_cast<int>(list.size()), SQLITE_STATIC);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(marks_)) == SQLITE_ROW) {
            const auto pos = static_cast<std::size_t>(sqlite3_column_int64(marks_, 0));
            if (pos >= count) continue;
            StepMarks& m = marks[first + pos];
            m.corrected = sqlite3_column_int(marks_, 1) != 0;
            const unsigned char* st = sqlite3_column_text(marks_, 2);
            m.check = st != nullptr ? static_cast<char>(st[0]) : 0;
            m.newSum = sqlite3_column_int(marks_, 3) != 0;
            m.voidBefore = sqlite3_column_int(marks_, 4) != 0;
        }
        if (rc != SQLITE_DONE) {
            error_ = interrupted_.load() ? "interrupted" : sqlite3_errmsg(db_);
            ok = false;
            marks.resize(first);
        }
        sqlite3_reset(marks_);
        sqlite3_clear_bindings(marks_);
    }
    if (own) sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);
    return ok;
}

long long TapeReader::CountSums() {
    if (db_ == nullptr) return -1;
    long long sums = -1;
    std::string sql = "SELECT (SELECT count(*)>0 FROM (SELECT 1 FROM MyData LIMIT 1))";
    // Each 结果清零 with a step before it starts a sum at the first step
    // after it; two with no step between them start one.
    if (detail::HasTable(db_, "MyBreak"))
        sql +=
            "+(SELECT count(DISTINCT (SELECT min(ID) FROM MyData WHERE ID>=b.ID)) FROM MyBreak b "
            "WHERE EXISTS(SELECT 1 FROM MyData WHERE ID<b.ID))";
    std::string error;
    if (!detail::StepRows(
            db_, {sql + ";", {}},
            [&](const std::vector<std::string>& cells) { sums = std::atoll(cells[0].c_str()); },
            error)) {
        error_ = error;
        return -1;
    }
    return sums;
}

bool TapeReader::ReadIdsAfter(std::int64_t last, std::vector<std::int64_t>& ids) {
    return ReadIds({"SELECT ID FROM MyData WHERE ID>? ORDER BY ID", {BoundValue::Integer(last)}},
                   ids);
}

long long TapeReader::CountVoids() {
    if (db_ == nullptr) return -1;
    if (!detail::HasTable(db_, "MyFix")) return 0;
    long long voids = -1;
    std::string error;
    detail::StepRows(
        db_, {"SELECT count(*) FROM MyFix WHERE newOp='';", {}},
        [&](const std::vector<std::string>& cells) { voids = std::atoll(cells[0].c_str()); },
        error);
    return voids;
}

long long TapeReader::CountCorrections() {
    if (db_ == nullptr) return -1;
    if (!detail::HasTable(db_, "MyFix")) return 0;
    long long fixes = -1;
    std::string error;
    detail::StepRows(
        db_, {"SELECT count(*) FROM MyFix;", {}},
        [&](const std::vector<std::string>& cells) { fixes = std::atoll(cells[0].c_str()); },
        error);
    return fixes;
}

long long TapeReader::DataVersion() {
    if (db_ == nullptr) return -1;
    if (version_ == nullptr &&
        sqlite3_prepare_v3(db_, "PRAGMA data_version;", -1, SQLITE_PREPARE_PERSISTENT, &version_,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(version_);
        version_ = nullptr;
        return -1;
    }
    long long v = -1;
    if (sqlite3_step(version_) == SQLITE_ROW) v = sqlite3_column_int64(version_, 0);
    sqlite3_reset(version_);
    return v;
}

void TapeReader::Interrupt() {
    interrupted_.store(true);
    if (db_ != nullptr) sqlite3_interrupt(db_);
}

}  // namespace ruvaro::tape
