#include "tape/TapeReader.h"

#include <sqlite3.h>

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

void TapeReader::Interrupt() {
    interrupted_.store(true);
    if (db_ != nullptr) sqlite3_interrupt(db_);
}

}  // namespace ruvaro::tape
