// What every connection to a tape file shares: its safety settings, the check
// that the file holds a tape and nothing else, and running a statement's rows.
// Internal to the tape layer: nothing outside src/tape includes SQLite.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tape/Tape.h"

struct sqlite3;

namespace ruvaro::tape::detail {

// How long a statement waits for a lock held by another process before it
// gives up and reports the file as busy.
inline constexpr int kBusyTimeoutMs = 300;

// Sets up a fresh connection: SQL in the file's schema is never run (no
// triggers, no views, nothing from the schema is trusted), the schema cannot
// be written by statements, and locks are waited for a little. False when a
// setting could not be made (the connection must not be used then).
bool Harden(sqlite3* db);

// Makes every statement of db stop (SQLITE_INTERRUPT) once *deadline has
// passed. The time point is read by the statements of db's own thread only.
void WatchDeadline(sqlite3* db, const std::chrono::steady_clock::time_point* deadline);

struct SchemaCheck {
    bool ok = false;           // the file is empty or holds only a tape
    bool hasOldIndex = false;  // it still holds the index older versions added
    std::string error;         // why not, when !ok
};

// Reads the schema and compares it with the exact list of what a tape holds:
// MyData and resul with their columns, the correction log MyFix with its
// columns (optional), the index older versions of the program added on
// MyData(fdata) (optional); nothing else. Reads nothing but the schema.
SchemaCheck CheckSchema(sqlite3* db);

// The old index, as its CREATE statement is kept in the schema.
inline constexpr const char* kOldIndexSql = "CREATE INDEX MyData_fdata ON MyData(fdata)";

// Runs a statement: binds its values, steps it and hands every row's cells
// (NULL as "") to onRow. keepGoing is asked before each row; when it says
// no, the rows end and the result is false with error "interrupted".
// False with error set when the statement cannot run or fails part-way.
bool StepRows(sqlite3* db, const Statement& statement, const RowFn& onRow, std::string& error,
              const std::function<bool()>& keepGoing = {});

// Creates the tape file, readable and writable by its owner alone, when no
// file is there yet. SQLite gives its -wal and -shm the same mode. A file
// that is already there keeps its mode.
void CreateOwnerOnly(const std::string& path);

}  // namespace ruvaro::tape::detail
