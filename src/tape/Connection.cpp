#include "tape/Connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

// The four settings of Harden exist from SQLite 3.31 on (Debian 12 has 3.40).
// A library older than its header refuses them at run time: the connection is
// then not used at all.
static_assert(SQLITE_VERSION_NUMBER >= 3031000,
              "the tape's connection settings need SQLite 3.31 or later");

namespace ruvaro::tape::detail {

namespace {

struct Column {
    const char* name;
    const char* type;
    bool key;
};

// The tables a tape may hold, with their columns as their CREATE statements
// declare them.
constexpr std::array<Column, 5> kMyData = {{{"ID", "INTEGER", true},
                                            {"oP", "CHAR(1)", false},
                                            {"fdata", "REAL", false},
                                            {"mdata", "VARCHAR(55)", false},
                                            {"re", "TEXT", false}}};
constexpr std::array<Column, 2> kResul = {{{"pos", "INTEGER", false}, {"resu", "TEXT", false}}};
constexpr std::array<Column, 6> kMyFix = {{{"ID", "INTEGER", false},
                                           {"tm", "TEXT", false},
                                           {"oldOp", "CHAR(1)", false},
                                           {"oldData", "TEXT", false},
                                           {"newOp", "CHAR(1)", false},
                                           {"newData", "TEXT", false}}};

// SQLite's names ignore the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string Text(sqlite3_stmt* st, int column) {
    const unsigned char* text = sqlite3_column_text(st, column);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(st, column))};
}

int Length(const std::string& s) {
    return static_cast<int>(s.size());
}

int OnProgress(void* deadline) {
    const auto* at = static_cast<const std::chrono::steady_clock::time_point*>(deadline);
    return std::chrono::steady_clock::now() > *at ? 1 : 0;
}

// Compares a table's columns (hidden ones included) with the expected list.
// Returns "" when they match, else why not.
template <std::size_t N>
std::string CompareColumns(sqlite3* db, const std::string& table,
                           const std::array<Column, N>& expected) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name,type,pk,hidden FROM pragma_table_xinfo(?)", -1, &st,
                           nullptr) != SQLITE_OK) {
        std::string error = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return error;
    }
    sqlite3_bind_text(st, 1, table.data(), Length(table), SQLITE_TRANSIENT);
    std::size_t seen = 0;
    bool same = true;
    int rc = SQLITE_DONE;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (seen >= N || !SameName(Text(st, 0), expected[seen].name) ||
            !SameName(Text(st, 1), expected[seen].type) ||
            (sqlite3_column_int(st, 2) != 0) != expected[seen].key ||
            sqlite3_column_int(st, 3) != 0) {
            same = false;
        }
        ++seen;
    }
    std::string error;
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
    } else if (!same || seen != N) {
        error = "the table " + table + " of the file has other columns than a tape";
    }
    sqlite3_finalize(st);
    return error;
}

}  // namespace

bool Harden(sqlite3* db) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    struct Setting {
        int op;
        int value;
    };
    static constexpr Setting kSettings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},
        {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
        {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
    };
    for (const Setting& s : kSettings) {
        int now = -1;
        if (sqlite3_db_config(db, s.op, s.value, &now) != SQLITE_OK || now != s.value) return false;
    }
    return true;
}

void WatchDeadline(sqlite3* db, const std::chrono::steady_clock::time_point* deadline) {
    // Every thousand steps of the statement's program, which is about 10 µs.
    sqlite3_progress_handler(db, 1000, OnProgress,
                             const_cast<void*>(static_cast<const void*>(deadline)));
}

SchemaCheck CheckSchema(sqlite3* db) {
    SchemaCheck check;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type,name,sql FROM sqlite_master", -1, &st, nullptr) !=
        SQLITE_OK) {
        check.error = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return check;
    }
    int rc = SQLITE_DONE;
    std::string error;
    while (error.empty() && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const std::string type = Text(st, 0);
        const std::string name = Text(st, 1);
        if (type == "table" && SameName(name, "MyData")) {
            error = CompareColumns(db, name, kMyData);
        } else if (type == "table" && SameName(name, "resul")) {
            error = CompareColumns(db, name, kResul);
        } else if (type == "table" && SameName(name, "MyFix")) {
            error = CompareColumns(db, name, kMyFix);
        } else if (type == "index" && SameName(name, "MyData_fdata") &&
                   Text(st, 2) == kOldIndexSql) {
            check.hasOldIndex = true;
        } else {
            error = "the file holds a " + type + " that is not part of a tape: " + name;
        }
    }
    if (error.empty() && rc != SQLITE_DONE)
        error = sqlite3_errmsg(db);  // not a database, or locked
    sqlite3_finalize(st);
    check.ok = error.empty();
    check.error = std::move(error);
    if (!check.ok) check.hasOldIndex = false;
    return check;
}

bool StepRows(sqlite3* db, const Statement& statement, const RowFn& onRow, std::string& error,
              const std::function<bool()>& keepGoing) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, statement.sql.c_str(), Length(statement.sql), &st, nullptr) !=
            SQLITE_OK ||
        !st) {
        error = st ? sqlite3_errmsg(db)
                   : (sqlite3_errcode(db) == SQLITE_OK ? "empty statement" : sqlite3_errmsg(db));
        sqlite3_finalize(st);
        return false;
    }
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(st)) != statement.params.size()) {
        error = "the statement's placeholders and values do not match";
        sqlite3_finalize(st);
        return false;
    }
    int index = 1;
    for (const BoundValue& value : statement.params) {
        if (value.type == BoundValue::Type::Real) {
            sqlite3_bind_double(st, index, value.real);
        } else if (value.type == BoundValue::Type::Integer) {
            sqlite3_bind_int64(st, index, value.integer);
        } else {
            sqlite3_bind_text(st, index, value.text.data(), Length(value.text), SQLITE_STATIC);
        }
        ++index;
    }
    // One cells vector for all rows: each cell keeps its buffer from row to row.
    std::vector<std::string> cells(static_cast<std::size_t>(sqlite3_column_count(st)));
    int rc = SQLITE_ROW;
    bool stopped = false;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (keepGoing && !keepGoing()) {
            stopped = true;
            break;
        }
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
    if (stopped) {
        error = "interrupted";
    } else if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return !stopped && rc == SQLITE_DONE;
}

void CreateOwnerOnly(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace ruvaro::tape::detail
