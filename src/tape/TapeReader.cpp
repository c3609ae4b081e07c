#include "tape/TapeReader.h"

#include <sqlite3.h>

#include "tape/Connection.h"

namespace ruvaro::tape {

TapeReader::TapeReader(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        error_ = sqlite3_errmsg(db);
        sqlite3_close(db);
        return;
    }
    if (!detail::Harden(db)) {
        error_ = "the tape file's connection cannot be made safe";
        sqlite3_close(db);
        return;
    }
    const detail::SchemaCheck check = detail::CheckSchema(db);
    if (!check.ok) {
        error_ = check.error;
        sqlite3_close(db);
        return;
    }
    db_ = db;
}

TapeReader::~TapeReader() {
    if (db_ == nullptr) return;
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

void TapeReader::Interrupt() {
    interrupted_.store(true);
    if (db_ != nullptr) sqlite3_interrupt(db_);
}

}  // namespace ruvaro::tape
