#include "tape/Tape.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ruvaro::tape {

namespace {

// How long a statement waits for a lock held by another process before it
// gives up and reports the file as busy.
constexpr int kBusyTimeoutMs = 300;

constexpr std::array<const char*, 5> kMyDataColumns = {"id", "op", "fdata", "mdata", "re"};
constexpr std::array<const char*, 2> kResulColumns = {"pos", "resu"};
// The correction log, made at the first correction of a step.
constexpr std::array<const char*, 6> kMyFixColumns = {"id", "tm", "oldop", "olddata", "newop", "newdata"};

std::string Lower(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string ColumnText(sqlite3_stmt* st, int column) {
    const unsigned char* text = sqlite3_column_text(st, column);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(st, column))};
}

int TextLength(const std::string& s) { return static_cast<int>(s.size()); }

// Closes a connection without folding its write-ahead log into the file, so
// a file that is not ours is left exactly as it was found.
void CloseUntouched(sqlite3* db) {
    if (!db) return;
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace

bool DeleteTapeFile(const std::string& path) {
    // The log and the index hold committed steps of the file beside them: they
    // go only once the file itself is gone. Left behind, an old log would be
    // replayed into the next file created under the same name.
    if (!RemoveFile(path)) return false;
    bool ok = RemoveFile(path + "-wal");
    ok = RemoveFile(path + "-shm") && ok;
    ok = RemoveFile(path + "-journal") && ok;
    return ok;
}

Tape::Tape(std::string path) : path_(std::move(path)) {}

Tape::~Tape() { Close(); }

void Tape::Fail(const std::string& what) {
    failed_ = true;
    lastError_ = what;
}

SavedResult Tape::StartUp(bool keep, const std::function<bool()>& askClearLargeFile) {
    Close();
    carried_ = {};
    if (!keep) {
        if (!DeleteTapeFile(path_)) Fail(std::string("cannot delete the tape file: ") + std::strerror(errno));
        return {};
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_size >= kLargeFileBytes && askClearLargeFile &&
        askClearLargeFile()) {
        if (!DeleteTapeFile(path_)) Fail(std::string("cannot delete the tape file: ") + std::strerror(errno));
    }
    carried_ = ReadLastResultLine();
    return carried_;
}

SavedResult Tape::ReadLastResultLine() {
    SavedResult saved;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const char* message = sqlite3_errmsg(db);
        std::fprintf(stderr, "Can't open database: %s\n", message);
        Fail(message);
        sqlite3_close(db);
        return saved;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_stmt* st = nullptr;
    // No table (a new file) or no database at all: nothing to restore.
    if (sqlite3_prepare_v2(db, "SELECT * FROM resul", -1, &st, nullptr) == SQLITE_OK) {
        const int columns = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            saved.found = true;
            saved.pos = columns > 0 ? std::atoi(ColumnText(st, 0).c_str()) : 0;
            saved.resu = columns > 1 ? ColumnText(st, 1) : std::string();
        }
    }
    sqlite3_finalize(st);
    CloseUntouched(db);
    return saved;
}

bool Tape::Open() {
    Close();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        Fail(sqlite3_errmsg(db));
        sqlite3_close(db);
        return false;
    }
    db_ = db;
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // SQLite falls back to reading only when the file may not be written.
    if (sqlite3_db_readonly(db_, "main") == 1) {
        Fail("the tape file cannot be written");
    } else if (CheckSchema() && CreateTables()) {
        return true;
    }
    CloseUntouched(db_);
    db_ = nullptr;
    return false;
}

// Accepts an empty file or one that holds only this program's two tables with
// their columns. Anything else belongs to someone else and is left alone.
bool Tape::CheckSchema() {
    sqlite3_stmt* tables = nullptr;
    sqlite3_stmt* columns = nullptr;
    bool ok = sqlite3_prepare_v2(db_,
                                 "SELECT name FROM sqlite_master WHERE type='table' "
                                 "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                                 -1, &tables, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info(?)", -1, &columns, nullptr) ==
                  SQLITE_OK;
    if (!ok) {
        Fail(sqlite3_errmsg(db_));
    }
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(tables)) == SQLITE_ROW) {
        const std::string table = ColumnText(tables, 0);
        const std::string lower = Lower(table.c_str());
        const char* const* expected = nullptr;
        std::size_t count = 0;
        if (lower == "mydata") {
            expected = kMyDataColumns.data();
            count = kMyDataColumns.size();
        } else if (lower == "resul") {
            expected = kResulColumns.data();
            count = kResulColumns.size();
        } else if (lower == "myfix") {
            expected = kMyFixColumns.data();
            count = kMyFixColumns.size();
        } else {
            Fail("the file holds a table that is not part of a tape: " + table);
            ok = false;
            break;
        }
        sqlite3_bind_text(columns, 1, table.c_str(), TextLength(table), SQLITE_STATIC);
        std::size_t seen = 0;
        int crc = SQLITE_DONE;
        while ((crc = sqlite3_step(columns)) == SQLITE_ROW) {
            if (seen >= count || Lower(reinterpret_cast<const char*>(sqlite3_column_text(columns, 0))) !=
                                     expected[seen]) {
                seen = count + 1;
                break;
            }
            ++seen;
        }
        if (crc != SQLITE_DONE && crc != SQLITE_ROW) {
            Fail(sqlite3_errmsg(db_));
            ok = false;
        } else if (seen != count) {
            Fail("the table " + table + " of the file has other columns than a tape");
            ok = false;
        }
        sqlite3_reset(columns);
    }
    if (ok && rc != SQLITE_DONE) {
        // Not a database, or locked by another process beyond the wait.
        Fail(sqlite3_errmsg(db_));
        ok = false;
    }
    sqlite3_finalize(tables);
    sqlite3_finalize(columns);
    return ok;
}

// The write-ahead log lets each step commit with one append and no sync, and
// keeps every committed step when the process is killed.
bool Tape::CreateTables() {
    sqlite3_stmt* st = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode=WAL", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        mode = Lower(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    std::string error = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    if (mode != "wal") {
        Fail(mode.empty() ? error : "the tape file cannot keep a write-ahead log");
        return false;
    }
    if (!Exec(db_, "PRAGMA synchronous=NORMAL")) {
        Fail(sqlite3_errmsg(db_));
        return false;
    }
    // Done as one transaction: the tape gets both tables or neither.
    bool ok = Exec(db_, "BEGIN IMMEDIATE;");
    if (ok) {
        sqlite3_stmt* probe = nullptr;
        bool hasMyData = false;
        bool hasResul = false;
        if (sqlite3_prepare_v2(db_, "SELECT lower(name) FROM sqlite_master WHERE type='table'", -1, &probe,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(probe) == SQLITE_ROW) {
                const std::string name = ColumnText(probe, 0);
                hasMyData = hasMyData || name == "mydata";
                hasResul = hasResul || name == "resul";
            }
        }
        sqlite3_finalize(probe);
        ok = (hasMyData || Exec(db_, kCreateMyData)) && Exec(db_, kCreateFdataIndex) &&
             (!hasResul || Exec(db_, "DROP TABLE resul;")) && Exec(db_, kCreateResul);
        // The line restored at start goes into the new table with it: a run
        // that ends before its first save (killed) must not lose the result.
        if (ok && carried_.found) ok = InsertLine(carried_.pos, carried_.resu);
        ok = ok && Exec(db_, "COMMIT;");
    }
    if (!ok) {
        Fail(sqlite3_errmsg(db_));
        if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK;");
    } else {
        carried_ = {};
    }
    return ok;
}

sqlite3_stmt* Tape::Cached(CachedStatement which) {
    if (cached_[which]) return cached_[which];
    static const char* const kSql[kCachedCount] = {
        "BEGIN IMMEDIATE;",
        "COMMIT;",
        "ROLLBACK;",
        "INSERT INTO MyData VALUES(NULL,?,?,?,?);",
        "INSERT INTO resul VALUES(?,?);",
    };
    sqlite3_prepare_v3(db_, kSql[which], -1, SQLITE_PREPARE_PERSISTENT, &cached_[which], nullptr);
    return cached_[which];
}

bool Tape::RunCached(CachedStatement which) {
    sqlite3_stmt* st = Cached(which);
    if (!st) return false;
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

void Tape::FinalizeCached() {
    for (sqlite3_stmt*& st : cached_) {
        sqlite3_finalize(st);
        st = nullptr;
    }
}

void Tape::Close() {
    if (!db_) return;
    FinalizeCached();
    sqlite3_close(db_);
    db_ = nullptr;
}

bool Tape::InsertLine(int pos, const std::string& resu) {
    sqlite3_stmt* st = Cached(kInsertLine);
    if (!st) return false;
    sqlite3_bind_int(st, 1, pos);
    sqlite3_bind_text(st, 2, resu.data(), TextLength(resu), SQLITE_STATIC);
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

bool Tape::InsertStep(char op, const std::string& fdata, const std::string& mdata, const std::string& re,
                      int resultScale) {
    if (!db_) return false;
    bool ok = RunCached(kBegin);
    if (ok) {
        sqlite3_stmt* st = Cached(kInsertStep);
        ok = st != nullptr;
        if (ok) {
            sqlite3_bind_text(st, 1, &op, 1, SQLITE_STATIC);
            // The entry is a plain number: it is stored as REAL so that the
            // viewer compares and sorts by value.
            double value = 0.0;
            const char* end = fdata.data() + fdata.size();
            const auto parsed = std::from_chars(fdata.data(), end, value);
            if (!fdata.empty() && parsed.ec == std::errc() && parsed.ptr == end) {
                sqlite3_bind_double(st, 2, value);
            } else {
                sqlite3_bind_text(st, 2, fdata.data(), TextLength(fdata), SQLITE_STATIC);
            }
            sqlite3_bind_text(st, 3, mdata.data(), TextLength(mdata), SQLITE_STATIC);
            sqlite3_bind_text(st, 4, re.data(), TextLength(re), SQLITE_STATIC);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        ok = ok && InsertLine(resultScale, re) && RunCached(kCommit);
    }
    if (!ok) {
        Fail(sqlite3_errmsg(db_));
        if (!sqlite3_get_autocommit(db_)) RunCached(kRollback);
    }
    return ok;
}

bool Tape::SaveResultLine(int pos, const std::string& resu) {
    if (!db_) return false;
    if (!InsertLine(pos, resu)) {
        Fail(sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

bool Tape::ClearAll() {
    Close();
    carried_ = {};
    const bool deleted = DeleteTapeFile(path_);
    if (!deleted) Fail(std::string("cannot delete the tape file: ") + std::strerror(errno));
    // When the file could not be deleted, the old one is opened again.
    const bool opened = Open();
    return deleted && opened;
}

bool Tape::ForEachRow(const Statement& statement,
                      const std::function<void(const std::vector<std::string>& cells)>& onRow) {
    if (!db_) {
        lastQueryError_ = "no tape file is open";
        return false;
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, statement.sql.c_str(), TextLength(statement.sql), &st, nullptr) != SQLITE_OK ||
        !st) {
        lastQueryError_ = st ? sqlite3_errmsg(db_) : (sqlite3_errcode(db_) == SQLITE_OK ? "empty statement"
                                                                                         : sqlite3_errmsg(db_));
        sqlite3_finalize(st);
        return false;
    }
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(st)) != statement.params.size()) {
        lastQueryError_ = "the statement's placeholders and values do not match";
        sqlite3_finalize(st);
        return false;
    }
    int index = 1;
    for (const BoundValue& value : statement.params) {
        if (value.type == BoundValue::Type::Real) {
            sqlite3_bind_double(st, index, value.real);
        } else {
            sqlite3_bind_text(st, index, value.text.data(), TextLength(value.text), SQLITE_STATIC);
        }
        ++index;
    }
    // One cells vector for all rows: each cell keeps its buffer from row to row.
    std::vector<std::string> cells(static_cast<std::size_t>(sqlite3_column_count(st)));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int column = static_cast<int>(i);
            const unsigned char* text = sqlite3_column_text(st, column);
            if (text) {
                cells[i].assign(reinterpret_cast<const char*>(text),
                                static_cast<std::size_t>(sqlite3_column_bytes(st, column)));
            } else {
                cells[i].clear();
            }
        }
        onRow(cells);
    }
    if (rc != SQLITE_DONE) lastQueryError_ = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return rc == SQLITE_DONE;
}

}  // namespace ruvaro::tape
