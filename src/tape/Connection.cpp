#include "tape/Connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

// The four settings of Harden exist from SQLite 3.31 on, and the marks of a
// block of rows are read through json_each, built in from 3.38 (Debian 12 has
// 3.40). A library older than its header refuses the settings at run time: the
// connection is then not used at all.
static_assert(SQLITE_VERSION_NUMBER >= 3038000, "the tape needs SQLite 3.38 or later");

namespace ruvaro::tape::detail {

namespace {

// Everything a tape file may hold, by kind, name and CREATE text.
struct Known {
    const char* type;
    const char* name;
    const char* sql;
};
constexpr std::array<Known, 7> kKnown = {{
    {"table", "MyData", kCreateMyData},
    {"table", "resul", kCreateResul},
    {"table", "MyFix", kCreateMyFix},
    {"table", "MyBreak", kCreateMyBreak},
    {"table", "MyCheck", kCreateMyCheck},
    {"index", "MyCheck_ID", kCreateMyCheckIndex},
    {"index", "MyData_fdata", kOldIndexSql},
}};

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// SQLite's names ignore the case of ASCII letters.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool IsWordChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || u >= 0x80;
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
    const auto* at = static_cast<const Clock::time_point*>(deadline);
    return Clock::now() > *at ? 1 : 0;
}

}  // namespace

std::string NormalisedSql(std::string_view sql) {
    std::vector<std::string> tokens;
    std::vector<bool> words;  // the token is a word (a name, a key word, a number)
    const std::size_t n = sql.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            while (i < n && sql[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            i = end == std::string_view::npos ? n : end + 2;
        } else if (c == '\'') {
            // A string literal, as written ('' inside stays '').
            std::size_t j = i + 1;
            while (j < n && !(sql[j] == '\'' && (j + 1 >= n || sql[j + 1] != '\''))) {
                j += sql[j] == '\'' ? 2u : 1u;
            }
            tokens.emplace_back(sql.substr(i, std::min(j + 1, n) - i));
            words.push_back(false);
            i = j + 1;
        } else if (c == '"' || c == '`' || c == '[') {
            // A quoted name: a plain one is the same name unquoted; one that
            // could not be written without quotes keeps them.
            const char close = c == '[' ? ']' : c;
            std::string name;
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == close) {
                    if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                        name.push_back(close);
                        j += 2;
                        continue;
                    }
                    break;
                }
                name.push_back(Lower(sql[j]));
                ++j;
            }
            bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
            for (const char ch : name) plain = plain && IsWordChar(ch);
            tokens.push_back(plain ? name : "\"" + name + "\"");
            words.push_back(plain);
            i = j + 1;
        } else if (IsWordChar(c)) {
            std::string word;
            while (i < n && IsWordChar(sql[i])) word.push_back(Lower(sql[i++]));
            tokens.push_back(std::move(word));
            words.push_back(true);
        } else {
            tokens.emplace_back(1, c);
            words.push_back(false);
            ++i;
        }
    }
    while (!tokens.empty() && tokens.back() == ";") {
        tokens.pop_back();
        words.pop_back();
    }
    std::string out;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (k > 0 && words[k] && words[k - 1]) out.push_back(' ');
        out += tokens[k];
    }
    return out;
}

bool Harden(sqlite3* db, int busyTimeoutMs) {
    sqlite3_busy_timeout(db, busyTimeoutMs);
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

void WatchDeadline(sqlite3* db, const Clock::time_point* deadline) {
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
        const Known* known = nullptr;
        for (const Known& k : kKnown) {
            if (type == k.type && SameName(name, k.name)) known = &k;
        }
        if (known == nullptr) {
            error = "the file holds a " + type + " that is not part of a tape: " + name;
        } else if (sqlite3_column_type(st, 2) == SQLITE_NULL ||
                   NormalisedSql(Text(st, 2)) != NormalisedSql(known->sql)) {
            error = "the " + type + " " + name + " of the file is not made as a tape's";
        } else if (SameName(known->name, "MyData_fdata")) {
            check.hasOldIndex = true;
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

void CloseUntouched(sqlite3* db) {
    if (!db) return;
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
}

OpenedTape OpenTape(const std::string& path, Access access, const Clock::time_point* deadline,
                    int busyTimeoutMs) {
    OpenedTape opened;
    int flags = 0;
    if (access == Access::Read) {
        // A reader is used by one thread at a time.
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
    } else {
        flags |= SQLITE_OPEN_READWRITE;
        // Made here, private to its owner, before SQLite would make it 0644.
        if (access == Access::WriteCreate) {
            CreateOwnerOnly(path);
            flags |= SQLITE_OPEN_CREATE;
        }
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        opened.error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        opened.code = db != nullptr ? sqlite3_errcode(db) : SQLITE_NOMEM;
        opened.notOpened = true;
        sqlite3_close(db);
        return opened;
    }
    if (deadline != nullptr) WatchDeadline(db, deadline);
    // SQLite falls back to reading only when the file may not be written.
    if (!Harden(db, busyTimeoutMs)) {
        opened.error = "the tape file's connection cannot be made safe";
        opened.code = SQLITE_MISUSE;
    } else if ((access == Access::Write || access == Access::WriteCreate) &&
               sqlite3_db_readonly(db, "main") == 1) {
        opened.error = "the tape file cannot be written";
        opened.code = SQLITE_READONLY;
    } else if (!(opened.schema = CheckSchema(db)).ok) {
        // Anything but a tape belongs to someone else and is left alone. A
        // file that cannot be read at all says why.
        opened.error = opened.schema.error;
        const int code = sqlite3_errcode(db);
        opened.code =
            code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW ? code : SQLITE_NOTADB;
    } else {
        opened.db = db;
        return opened;
    }
    CloseUntouched(db);
    return opened;
}

std::string LastCheckSql(bool withFixLog) {
    // An ID is given again to the next step when its step was the last and
    // was voided: the marks before the void (a 'D' mark, or the void logged
    // in MyFix) belong to the step that had it before. The log's times have
    // seconds; a mark in the second of the void counts as the old step's.
    std::string sql =
        "SELECT st,tm FROM MyCheck WHERE ID=?1 AND st<>'D' AND rowid>coalesce((SELECT max(rowid) "
        "FROM MyCheck WHERE ID=?1 AND st='D'),0)";
    if (withFixLog)
        sql += " AND tm>coalesce((SELECT max(tm) FROM MyFix WHERE ID=?1 AND newOp=''),'')";
    sql += " ORDER BY rowid DESC LIMIT 1";
    return sql;
}

bool HasTable(sqlite3* db, const char* name) {
    sqlite3_stmt* st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db,
                           "SELECT 1 FROM sqlite_master WHERE type='table' AND name=? COLLATE "
                           "NOCASE",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

sqlite3_stmt* PrepareBound(sqlite3* db, const Statement& statement, std::string& error) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, statement.sql.c_str(), Length(statement.sql), &st, nullptr) !=
            SQLITE_OK ||
        !st) {
        error = st ? sqlite3_errmsg(db)
                   : (sqlite3_errcode(db) == SQLITE_OK ? "empty statement" : sqlite3_errmsg(db));
        sqlite3_finalize(st);
        return nullptr;
    }
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(st)) != statement.params.size()) {
        error = "the statement's placeholders and values do not match";
        sqlite3_finalize(st);
        return nullptr;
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
    return st;
}

bool StepRows(sqlite3* db, const Statement& statement, const RowFn& onRow, std::string& error,
              const std::function<bool()>& keepGoing) {
    sqlite3_stmt* st = PrepareBound(db, statement, error);
    if (st == nullptr) return false;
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
