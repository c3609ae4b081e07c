// What every connection to a tape file shares: the one way it is opened (its
// safety settings, the check that the file holds a tape and nothing else, the
// deadline of its statements) and running a statement's rows.
// Internal to the tape layer: nothing outside src/tape includes SQLite.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tape/Tape.h"

struct sqlite3;

namespace ruvaro::tape::detail {

using Clock = std::chrono::steady_clock;

// How long a statement waits for a lock held by another process before it
// gives up and reports the file as busy.
inline constexpr int kBusyTimeoutMs = 300;

// Sets up a fresh connection: SQL in the file's schema is never run (no
// triggers, no views, nothing from the schema is trusted), the schema cannot
// be written by statements, and locks are waited for a little. False when a
// setting could not be made (the connection must not be used then).
bool Harden(sqlite3* db, int busyTimeoutMs = kBusyTimeoutMs);

// Makes every statement of db stop (SQLITE_INTERRUPT) once *deadline has
// passed. The time point is read by the statements of db's own thread only.
void WatchDeadline(sqlite3* db, const Clock::time_point* deadline);

struct SchemaCheck {
    bool ok = false;           // the file is empty or holds only a tape
    bool hasOldIndex = false;  // it still holds the index older versions added
    std::string error;         // why not, when !ok
};

// The text of a CREATE statement reduced to what it means: comments and
// white space between words go, quoted names lose their quotes, names and
// key words their case, a closing ';' goes. String literals stay as written.
std::string NormalisedSql(std::string_view sql);

// Reads the schema and compares every table and index in it, by the
// normalised text of its CREATE statement, with the exact list of what a tape
// may hold: MyData and resul, the correction log MyFix, the 结果清零 breaks
// MyBreak, the check marks MyCheck with its index, and the index older
// versions of the program added on MyData(fdata). Anything else, or any of
// these with another text (another column, a constraint, a default), makes
// the file someone else's. Reads nothing but the schema.
SchemaCheck CheckSchema(sqlite3* db);

// The old index, as its CREATE statement is kept in the schema.
inline constexpr const char* kOldIndexSql = "CREATE INDEX MyData_fdata ON MyData(fdata)";

// How a connection may use the file.
enum class Access {
    Read,         // reading only
    Existing,     // a file that is there, read and written when it may be written
    Write,        // reading and writing a file that is there
    WriteCreate,  // the same, the file made when missing (made private first)
};

struct OpenedTape {
    sqlite3* db = nullptr;   // null when the file was refused or could not be opened
    SchemaCheck schema;      // as read when db is set
    std::string error;       // why not, when db is null
    int code = 0;            // and SQLite's code for it (SQLITE_NOTADB: not a tape)
    bool notOpened = false;  // SQLite could not open the file at all
};

// The one way to open a tape connection: the file opened, the connection
// hardened, the deadline watched (from now on: the caller arms *deadline
// before and keeps it alive as long as the connection), a connection that
// must write refused when the file is read only, and the schema checked. A
// refused file is closed untouched.
OpenedTape OpenTape(const std::string& path, Access access, const Clock::time_point* deadline,
                    int busyTimeoutMs = kBusyTimeoutMs);

// Closes a connection without folding its write-ahead log into the file, so
// a file that is not ours is left exactly as it was found.
void CloseUntouched(sqlite3* db);

// True when the file's schema has a table of this name (any case).
bool HasTable(sqlite3* db, const char* name);

// Runs a statement: binds its values, steps it and hands every row's cells
// (NULL as "") to onRow. keepGoing is asked before each row; when it says
// no, the rows end and the result is false with error "interrupted".
// False with error set when the statement cannot run or fails part-way.
// The statement prepared with its values bound, or null (error says why).
sqlite3_stmt* PrepareBound(sqlite3* db, const Statement& statement, std::string& error);
bool StepRows(sqlite3* db, const Statement& statement, const RowFn& onRow, std::string& error,
              const std::function<bool()>& keepGoing = {});

// The query of a step's last check mark (status, time) for ?1: marks of an
// earlier step that had the same ID and was voided do not count. withFixLog:
// the file has the correction log, whose voids end the earlier step's marks.
std::string LastCheckSql(bool withFixLog);

// Creates the tape file, readable and writable by its owner alone, when no
// file is there yet. SQLite gives its -wal and -shm the same mode. A file
// that is already there keeps its mode.
void CreateOwnerOnly(const std::string& path);

}  // namespace ruvaro::tape::detail
