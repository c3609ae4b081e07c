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

// What the tape knows about a step beyond its cells, for marks beside its row.
struct StepMarks {
    bool corrected = false;   // changed by a correction since it was last voided
    char check = 0;           // its last check mark (kCheckEqual, ...), 0 for none
    bool newSum = false;      // a 结果清零 comes just before it (and a step before that)
    bool voidBefore = false;  // a voided step stood between it and the step before it
    bool operator==(const StepMarks& o) const {
        return corrected == o.corrected && check == o.check && newSum == o.newSum &&
               voidBefore == o.voidBefore;
    }
};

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

    // A step's ID with the number its page is sorted by.
    struct SortKey {
        double value;
        std::int64_t id;
    };
    using SortKeys = std::vector<SortKey>;
    // Runs a SELECT of a step's ID and a number (in that order) and appends
    // them to keys. numeric turns false, and the reading stops, at a value
    // that a double does not hold as SQLite compares it (NULL, text, a blob,
    // an integer beyond 2^53). False as for ForEachRow.
    bool ReadSortKeys(const Statement& statement, SortKeys& keys, bool& numeric);

    // The rows of the steps with these IDs, in the order given, each as the
    // cells ID, oP, mdata, re. A step no longer on the tape gives its ID and
    // empty cells. False when the file fails (the rows reported are then not all).
    bool ReadSteps(const std::int64_t* ids, std::size_t count, const RowFn& onRow);

    // The marks of the steps with these IDs, one for each, in the order given
    // (a step no longer on the tape has none). False when the file fails.
    bool ReadMarks(const std::int64_t* ids, std::size_t count, std::vector<StepMarks>& marks);

    // The sums on the tape: one, and one more for every step that starts a
    // new sum after a 结果清零; 0 for an empty tape, -1 when it cannot be read.
    long long CountSums();

    // The IDs above last, in tape order, appended to ids. False as for ForEachRow.
    bool ReadIdsAfter(std::int64_t last, std::vector<std::int64_t>& ids);
    // How many steps were voided so far (the correction log's voids; a void
    // is the only way the program takes a step off the tape); -1 on failure.
    long long CountVoids();
    // How many corrections and voids the correction log holds (a correction
    // is the only way the program changes a stored step); -1 on failure.
    long long CountCorrections();

    // A number that changes whenever another connection has written to the
    // file since it was last asked (SQLite's data version); -1 on failure.
    long long DataVersion();

    // From any thread: the running statement and every later one end early,
    // returning false.
    void Interrupt();

private:
    sqlite3* db_ = nullptr;
    // Bounds the opening; the statements after it end by Interrupt.
    std::chrono::steady_clock::time_point deadline_;
    sqlite3_stmt* byId_ = nullptr;   // kept between calls of ReadSteps
    sqlite3_stmt* marks_ = nullptr;  // kept while the tables it reads stay the same
    int marksTables_ = -1;           // which of them it was made for
    sqlite3_stmt* version_ = nullptr;
    std::atomic<bool> interrupted_{false};
    std::string error_;
};

}  // namespace ruvaro::tape
