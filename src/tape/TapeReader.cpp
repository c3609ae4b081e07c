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
