// A read-only connection of its own to the tape file, for building pages and
// exports away from the main window's connection.
//
// Made on one thread, it may then be used on another (one at a time); only
// Interrupt may be called from any thread while it is in use. The file is in
// WAL mode, so reading never holds up the calculator's steps, and the steps
// committed meanwhile do not show in a snapshot that is held.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tape/Tape.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ruvaro::tape {

class TapeReader {
public:
    // Opens path for reading and checks that it holds a tape; IsOpen() tells.
    explicit TapeReader(const std::string& path);
    ~TapeReader();
    TapeReader(const TapeReader&) = delete;
    TapeReader& operator=(const TapeReader&) = delete;

    bool IsOpen() const { return db_ != nullptr; }
    // Why the file could not be opened, or why the last statement failed.
    const std::string& Error() const { return error_; }

    // The statements between BeginSnapshot and EndSnapshot see the file as it
    // was at the first of them.
    bool BeginSnapshot();
    void EndSnapshot();

    // Runs a SELECT; calls onRow for every row with its cells (NULL as "").
    // False when the statement cannot run, when the file fails part-way
    // (damage, I/O) or when interrupted: the rows reported are then not all.
    bool ForEachRow(const Statement& statement, const RowFn& onRow);

    // Runs a SELECT whose first column is a step's ID and appends the IDs to
    // ids, in the statement's order. False as for ForEachRow.
    bool ReadIds(const Statement& statement, std::vector<std::int64_t>& ids);

    // The rows of the steps with these IDs, in the order given, each as the
    // cells ID, oP, mdata, re. A step no longer on the tape gives its ID and
    // empty cells. False when the file fails (the rows reported are then not all).
    bool ReadSteps(const std::int64_t* ids, std::size_t count, const RowFn& onRow);

    // From any thread: the running statement and every later one end early,
    // returning false.
    void Interrupt();

private:
    sqlite3* db_ = nullptr;
    // Bounds the opening; the statements after it end by Interrupt.
    std::chrono::steady_clock::time_point deadline_;
    sqlite3_stmt* byId_ = nullptr;  // kept between calls of ReadSteps
    std::atomic<bool> interrupted_{false};
    std::string error_;
};

}  // namespace ruvaro::tape
