#include "tape/Tape.h"

#include <limits.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tape/Connection.h"

namespace ruvaro::tape {

namespace {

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
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(st, column))};
}

int TextLength(const std::string& s) {
    return static_cast<int>(s.size());
}

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Tape files made before they were kept private: the tape and its companions
// become readable by their owner alone.
void KeepOwnerOnly(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) != 0) {
            ::chmod(file.c_str(), st.st_mode & 0700);
        }
    }
}

// The SQLite code that says best why a file could not be deleted.
int DeleteFailureCode(int error) {
    return error == EROFS || error == EACCES || error == EPERM ? SQLITE_READONLY : SQLITE_IOERR;
}

}  // namespace

std::string ResolveTapePath(const std::string& path) {
    std::string current = path;
    // A chain of links, followed one at a time so that a link to a file not
    // made yet still leads to where the file will be.
    for (int hops = 0; hops < 40 && IsLink(current); ++hops) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        std::string next(target, static_cast<std::size_t>(n));
        if (next.front() != '/') {
            const auto slash = current.rfind('/');
            next =
                (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
        }
        current = next;
    }
    if (current == path) return path;
    // The folder's own links and dot parts resolved too, when it exists.
    const auto slash = current.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : current.substr(0, slash == 0 ? 1 : slash);
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr) return current;
    std::string out = resolved;
    if (out.back() != '/') out += '/';
    return out + (slash == std::string::npos ? current : current.substr(slash + 1));
}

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

Tape::Tape(std::string path) : path_(ResolveTapePath(path)) {}

Tape::~Tape() {
    Close();
}

void Tape::Arm(int milliseconds) {
    deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

void Tape::Fail(const std::string& what, int code) {
    failed_ = true;
    lastError_ = what;
    lastErrorCode_ = code >= 0 ? code : (db_ != nullptr ? sqlite3_extended_errcode(db_) : 0);
}

std::string FailureWords(int code) {
    if (code == SQLITE_READONLY_DBMOVED) return "纸带文件已被移走或删除";
    switch (code & 0xff) {
        case SQLITE_FULL:
            return "磁盘已满";
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return "文件不能写入";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "文件正被别的程序使用";
        case SQLITE_IOERR:
            return "读写出错";
        case SQLITE_CORRUPT:
            return "文件已损坏";
        case SQLITE_NOTADB:
            return "文件不是纸带";
        case SQLITE_CANTOPEN:
            return "文件打不开";
        case SQLITE_INTERRUPT:
            return "用时太长，已停止";
        case SQLITE_NOMEM:
            return "内存不足";
        default:
            return {};
    }
}

bool NotATape(int code) {
    return (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT;
}

std::string FileFailureWords(int errnoValue) {
    if (errnoValue == ENOENT || errnoValue == ENOTDIR) return FailureWords(SQLITE_READONLY_DBMOVED);
    return FailureWords(DeleteFailureCode(errnoValue));
}

SavedResult Tape::StartUp(bool keep, const std::function<bool()>& askClearLargeFile) {
    Close();
    carried_ = {};
    resulKept_ = false;
    startUnread_ = false;
    if (!keep) {
        if (!DeleteTapeFile(path_))
            Fail(std::string("cannot delete the tape file: ") + std::strerror(errno),
                 DeleteFailureCode(errno));
        return {};
    }
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && st.st_size >= kLargeFileBytes && askClearLargeFile &&
        askClearLargeFile()) {
        if (!DeleteTapeFile(path_))
            Fail(std::string("cannot delete the tape file: ") + std::strerror(errno),
                 DeleteFailureCode(errno));
    }
    carried_ = ReadLastResultLine();
    return carried_;
}

SavedResult Tape::ReadLastResultLine() {
    SavedResult saved;
    Arm(kOpeningDeadlineMs);
    // The schema is checked before anything else is read: a file that is not
    // a tape restores nothing (Open reports it). A missing file is made here,
    // empty and private to its owner.
    detail::CreateOwnerOnly(path_);
    const detail::OpenedTape opened = detail::OpenTape(path_, detail::Access::Existing, &deadline_);
    if (opened.db == nullptr) {
        startUnread_ = true;
        if (opened.notOpened)
            std::fprintf(stderr, "Can't open database: %s\n", opened.error.c_str());
        Fail(opened.error, opened.code);
        return saved;
    }
    sqlite3* db = opened.db;
    saved.read = true;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        saved.heldMark = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    stmt = nullptr;
    // No table (an empty file): nothing to restore.
    if (sqlite3_prepare_v2(db, "SELECT * FROM resul", -1, &stmt, nullptr) == SQLITE_OK) {
        const int columns = sqlite3_column_count(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            saved.found = true;
            saved.pos = columns > 0 ? std::atoi(ColumnText(stmt, 0).c_str()) : 0;
            saved.resu = columns > 1 ? ColumnText(stmt, 1) : std::string();
        }
    }
    sqlite3_finalize(stmt);
    detail::CloseUntouched(db);
    return saved;
}

bool Tape::Open() {
    Close();
    Arm(kOpeningDeadlineMs);
    detail::OpenedTape opened = detail::OpenTape(path_, detail::Access::WriteCreate, &deadline_);
    if (opened.db == nullptr) {
        // The folder of a tape that was open has gone (moved or deleted with
        // it): said as for the tape file itself, not as a file that cannot be opened.
        struct stat folder {};
        const std::string dir = path_.substr(0, path_.find_last_of('/') + 1);
        if (wasOpen_ && (opened.code & 0xff) == SQLITE_CANTOPEN && !dir.empty() &&
            ::stat(dir.c_str(), &folder) != 0 && errno == ENOENT) {
            Fail("the tape's folder was moved or deleted", SQLITE_READONLY_DBMOVED);
        } else {
            Fail(opened.error, opened.code);
        }
        return false;
    }
    db_ = opened.db;
    if (CreateTables(opened.schema.hasOldIndex)) {
        KeepOwnerOnly(path_);
        wasOpen_ = true;
        return true;
    }
    // The statements the opening prepared go with its connection: one left
    // behind would keep the connection open and write into its file later.
    FinalizeCached();
    detail::CloseUntouched(db_);
    db_ = nullptr;
    return false;
}

// The write-ahead log lets each step commit with one append and no sync, and
// keeps every committed step when the process is killed.
bool Tape::CreateTables(bool dropOldIndex) {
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
        if (sqlite3_prepare_v2(db_, "SELECT lower(name) FROM sqlite_master WHERE type='table'", -1,
                               &probe, nullptr) == SQLITE_OK) {
            while (sqlite3_step(probe) == SQLITE_ROW) {
                const std::string name = ColumnText(probe, 0);
                hasMyData = hasMyData || name == "mydata";
                hasResul = hasResul || name == "resul";
            }
        }
        sqlite3_finalize(probe);
        // The index older versions kept on fdata goes: the file holds the
        // tape's tables alone.
        // Opened again in the same run (after a write error), resul keeps its lines.
        // A start that could not read the file keeps its lines too: the last
        // one is the result the earlier run ended with.
        const bool freshResul = !(hasResul && (resulKept_ || startUnread_));
        ok = (hasMyData || Exec(db_, kCreateMyData)) &&
             (!dropOldIndex || Exec(db_, "DROP INDEX MyData_fdata;")) &&
             (!freshResul ||
              ((!hasResul || Exec(db_, "DROP TABLE resul;")) && Exec(db_, kCreateResul)));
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
        resulKept_ = true;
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

// A tape file deleted, or its folder moved or deleted, while the connection
// is open stays open under no name: SQLite would go on writing into it (in
// WAL mode it does not look), and what it takes would be gone at close.
// SQLite's own test compares the file open with what the path names now.
bool Tape::StillInPlace() {
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || !moved)
        return true;
    Fail("the tape file was moved or deleted while open", SQLITE_READONLY_DBMOVED);
    return false;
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

bool Tape::InsertStep(char op, const std::string& fdata, const std::string& mdata,
                      const std::string& re, int resultScale, long long held) {
    if (!db_ || !StillInPlace()) return false;
    Arm();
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
        ok = ok && InsertLine(resultScale, re) && SetHeldMark(held) && RunCached(kCommit);
    }
    if (!ok) {
        Fail(sqlite3_errmsg(db_));
        if (!sqlite3_get_autocommit(db_)) RunCached(kRollback);
    }
    return ok;
}

bool Tape::SaveResultLine(int pos, const std::string& resu) {
    if (!db_ || !StillInPlace()) return false;
    Arm();
    if (!InsertLine(pos, resu)) {
        Fail(sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

bool Tape::ClearAll(bool* deletedOut) {
    Close();
    carried_ = {};
    resulKept_ = false;
    const bool deleted = DeleteTapeFile(path_);
    if (deletedOut != nullptr) *deletedOut = deleted;
    if (!deleted)
        Fail(std::string("cannot delete the tape file: ") + std::strerror(errno),
             DeleteFailureCode(errno));
    // When the file could not be deleted, the old one is opened again.
    const bool opened = Open();
    return deleted && opened;
}

bool Tape::SetHeldMark(long long held) {
    if (held <= 0) return true;
    const std::string sql = "PRAGMA user_version=" + std::to_string(held) + ";";
    return Exec(db_, sql.c_str());
}

SavedResult Tape::LastResultLine() {
    SavedResult saved;
    saved.read = ForEachRow({"SELECT pos,resu FROM resul ORDER BY rowid DESC LIMIT 1", {}},
                            [&](const std::vector<std::string>& cells) {
                                saved.found = true;
                                saved.pos = std::atoi(cells.at(0).c_str());
                                saved.resu = cells.at(1);
                            });
    saved.heldMark = saved.read ? HeldMark() : 0;
    return saved;
}

long long Tape::HeldMark() {
    long long mark = -1;
    if (!ForEachRow({"PRAGMA user_version", {}}, [&](const std::vector<std::string>& cells) {
            mark = std::atoll(cells.at(0).c_str());
        }))
        return -1;
    return mark;
}

void Tape::Checkpoint() {
    if (!db_) return;
    sqlite3_wal_checkpoint_v2(db_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

bool Tape::WriteWithTable(const char* table, const char* create, const char* index,
                          const std::function<bool()>& body, long long held) {
    if (!db_ || !StillInPlace()) return false;
    Arm();
    bool ok = RunCached(kBegin);
    if (ok && !detail::HasTable(db_, table)) {
        ok = Exec(db_, create) && (index == nullptr || Exec(db_, index));
    }
    ok = ok && body() && SetHeldMark(held) && RunCached(kCommit);
    if (!ok) {
        Fail(sqlite3_errmsg(db_));
        if (!sqlite3_get_autocommit(db_)) RunCached(kRollback);
    }
    return ok;
}

bool Tape::RecordBreak(long long held) {
    return WriteWithTable(
        "MyBreak", kCreateMyBreak, nullptr,
        [this] {
            // The ID the next step gets: one above the largest there is.
            return Exec(db_,
                        "INSERT INTO MyBreak SELECT n FROM (SELECT coalesce(max(ID),0)+1 AS n "
                        "FROM MyData) WHERE n NOT IN (SELECT ID FROM MyBreak);") &&
                   InsertLine(0, kZeroLine);
        },
        held);
}

long long Tape::CurrentSumStart() {
    if (!db_) return 0;
    Arm();
    if (!detail::HasTable(db_, "MyBreak")) return 1;
    long long start = 0;
    std::string error;
    const bool ok = detail::StepRows(
        db_, {"SELECT coalesce(max(ID),1) FROM MyBreak;", {}},
        [&start](const std::vector<std::string>& cells) { start = std::atoll(cells[0].c_str()); },
        error);
    return ok ? start : 0;
}

bool Tape::ForEachStepFrom(long long start, const RowFn& onRow) {
    return ForEachRow({"SELECT ID,oP,mdata,re FROM MyData WHERE ID>=? ORDER BY ID;",
                       {BoundValue::Integer(start)}},
                      onRow);
}

bool Tape::RecordCheck(long long id, char status, const std::string& time) {
    if (status != kCheckEqual && status != kCheckCorrected && status != kCheckKept &&
        status != kCheckVoided) {
        return false;
    }
    const std::string tm = time.empty() ? LogTime() : time;
    return WriteWithTable("MyCheck", kCreateMyCheck, kCreateMyCheckIndex, [&] {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, "INSERT INTO MyCheck VALUES(?,?,?);", -1, &st, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(st);
            return false;
        }
        sqlite3_bind_int64(st, 1, id);
        sqlite3_bind_text(st, 2, tm.data(), TextLength(tm), SQLITE_STATIC);
        sqlite3_bind_text(st, 3, &status, 1, SQLITE_STATIC);
        const bool done = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
        return done;
    });
}

bool Tape::RecordCheckIf(long long id, char status, const std::string& time, char op,
                         const std::string& mdata, const std::string& keyed, long long held,
                         bool& written) {
    written = false;
    if (status != kCheckEqual && status != kCheckKept) return false;
    const std::string tm = time.empty() ? LogTime() : time;
    const std::string st = std::string(1, status) + (status == kCheckKept ? keyed : std::string());
    const std::string opText(1, op);
    return WriteWithTable(
        "MyCheck", kCreateMyCheck, kCreateMyCheckIndex,
        [&] {
            sqlite3_stmt* ins = nullptr;
            if (sqlite3_prepare_v2(db_,
                                   "INSERT INTO MyCheck SELECT ?1,?2,?3 WHERE EXISTS(SELECT 1 FROM "
                                   "MyData WHERE ID=?1 AND oP=?4 AND mdata=?5);",
                                   -1, &ins, nullptr) != SQLITE_OK) {
                sqlite3_finalize(ins);
                return false;
            }
            sqlite3_bind_int64(ins, 1, id);
            sqlite3_bind_text(ins, 2, tm.data(), TextLength(tm), SQLITE_STATIC);
            sqlite3_bind_text(ins, 3, st.data(), TextLength(st), SQLITE_STATIC);
            sqlite3_bind_text(ins, 4, opText.data(), 1, SQLITE_STATIC);
            sqlite3_bind_text(ins, 5, mdata.data(), TextLength(mdata), SQLITE_STATIC);
            const bool done = sqlite3_step(ins) == SQLITE_DONE;
            written = done && sqlite3_changes(db_) == 1;
            sqlite3_finalize(ins);
            return done;
        },
        held);
}

CheckMark Tape::LastCheck(long long id) {
    CheckMark mark;
    if (!db_ || !detail::HasTable(db_, "MyCheck")) return mark;
    Arm();
    const std::string sql = detail::LastCheckSql(detail::HasTable(db_, "MyFix")) + ";";
    std::string error;
    detail::StepRows(
        db_, {sql, {BoundValue::Integer(id)}},
        [&mark](const std::vector<std::string>& cells) {
            mark.found = true;
            mark.status = cells[0].empty() ? '\0' : cells[0][0];
            mark.time = cells[1];
        },
        error);
    return mark;
}

std::string LogTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

long long Tape::LastId() {
    long long id = -1;
    if (!ForEachRow(
            {"SELECT ifnull(max(ID),0) FROM MyData", {}},
            [&](const std::vector<std::string>& cells) { id = std::atoll(cells.at(0).c_str()); }))
        return -1;
    return id;
}

long long Tape::CountAfter(long long after) {
    long long n = -1;
    if (!ForEachRow(
            {"SELECT count(*) FROM MyData WHERE ID>?", {BoundValue::Integer(after)}},
            [&](const std::vector<std::string>& cells) { n = std::atoll(cells.at(0).c_str()); }))
        return -1;
    return n;
}

bool Tape::ForEachRow(const Statement& statement, const RowFn& onRow) {
    if (!db_) {
        lastQueryError_ = "no tape file is open";
        return false;
    }
    Arm();
    return detail::StepRows(db_, statement, onRow, lastQueryError_);
}

}  // namespace ruvaro::tape
