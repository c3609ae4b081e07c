// The tape file: one SQLite database with the step table MyData and the
// result-line table resul, and beside them, each made at its first use, the
// correction log MyFix, the record of 结果清零 MyBreak and the check marks
// MyCheck. Every value reaches SQL as a bound parameter.
//
// Each accepted step is durable when InsertStep returns: its MyData row and a
// result line holding its result are committed together (WAL journal,
// synchronous=NORMAL), so a killed process loses no step whose result was shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ruvaro::tape {

inline constexpr const char* kFileName = "MyPelmDb.db";
// Files of this size or more bring the size question at start (41 MiB).
inline constexpr std::int64_t kLargeFileBytes = 41LL * 1024 * 1024;

inline constexpr const char* kCreateMyData =
    "CREATE TABLE MyData(ID INTEGER PRIMARY KEY,oP CHAR(1),fdata REAL,mdata VARCHAR(55),re TEXT);";
inline constexpr const char* kCreateResul = "CREATE TABLE resul(pos INTEGER,resu TEXT);";
// One row per correction or void of a stored step; a void has empty new values.
inline constexpr const char* kCreateMyFix =
    "CREATE TABLE MyFix(ID INTEGER,tm TEXT,oldOp CHAR(1),oldData TEXT,newOp CHAR(1),newData TEXT);";
// One row per 结果清零: the ID the next step was to get, so the step with that
// ID (or the first above it) starts a new sum.
inline constexpr const char* kCreateMyBreak = "CREATE TABLE MyBreak(ID INTEGER);";
// One row per stored step decided in a check, with the time and the status.
inline constexpr const char* kCreateMyCheck =
    "CREATE TABLE MyCheck(ID INTEGER,tm TEXT,st CHAR(1));";
inline constexpr const char* kCreateMyCheckIndex = "CREATE INDEX MyCheck_ID ON MyCheck(ID);";

// The statuses of a check mark.
inline constexpr char kCheckEqual = 'Y';      // the step was keyed again the same
inline constexpr char kCheckCorrected = 'C';  // it took the value keyed again
inline constexpr char kCheckKept = 'K';       // it kept its value though keyed otherwise
inline constexpr char kCheckVoided = 'D';     // it was voided
// How long one statement of the main connection may run before it is
// stopped: no file, however made, holds the window longer. The opening (the
// start-up read and Open, whose work grows with the tape, and which drops the
// index older versions added) has a longer bound of its own.
inline constexpr int kStatementDeadlineMs = 2000;
inline constexpr int kOpeningDeadlineMs = 10000;

// The last saved result line, as found at start.
struct SavedResult {
    bool found = false;
    int pos = 0;             // atoi of the pos cell
    std::string resu;        // the resu cell, unchanged ("" for NULL)
    bool read = false;       // the file could be read (a missing file reads as empty)
    long long heldMark = 0;  // Tape::HeldMark() of the file
};

// A result line: the result box's text and its count of fraction digits.
inline constexpr const char* kZeroLine = "0.00";  // the line of a cleared result

// One value bound to a '?' of a statement.
struct BoundValue {
    enum class Type { Text, Real, Integer };
    Type type = Type::Text;
    std::string text;
    double real = 0.0;
    std::int64_t integer = 0;
    static BoundValue Text(std::string t) { return {Type::Text, std::move(t), 0.0, 0}; }
    static BoundValue Real(double v) { return {Type::Real, {}, v, 0}; }
    static BoundValue Integer(std::int64_t v) { return {Type::Integer, {}, 0.0, v}; }
};

struct Statement {
    std::string sql;                 // with '?' placeholders
    std::vector<BoundValue> params;  // bound in order
};

// The last check mark of a step.
struct CheckMark {
    bool found = false;
    char status = 0;   // kCheckEqual, kCheckCorrected or kCheckKept
    std::string time;  // "YYYY-MM-DD HH:MM:SS"
};

// Receives the cells of one row of a SELECT.
using RowFn = std::function<void(const std::vector<std::string>& cells)>;

// The file a tape path names: a symbolic link is followed to the file it
// points to (even when that file does not exist yet). Other paths stay.
std::string ResolveTapePath(const std::string& path);

class Tape {
public:
    // path: the full path of the tape file. A link is resolved here, once:
    // the file it points to is the one opened, and deleted by clearing.
    explicit Tape(std::string path);
    ~Tape();  // closes the connection (no result line)
    Tape(const Tape&) = delete;
    Tape& operator=(const Tape&) = delete;

    const std::string& Path() const { return path_; }

    // The start-up sequence before the window is placed. keep: the answer of
    // the keep/clear prompt. askClearLargeFile is asked only for a file of
    // kLargeFileBytes or more; true means delete it. Returns the last saved
    // result line when keep found one. Clear deletes the file (and its -wal, -shm).
    SavedResult StartUp(bool keep, const std::function<bool()>& askClearLargeFile);

    // Opens the connection, creates MyData if missing, recreates resul empty
    // but for the line StartUp restored (once), so that a run killed before
    // its first save still leaves that result for the next start. Opened
    // again later in the run (after a write error), resul stays as it is.
    // False (and Failed()) when the file cannot be opened or written.
    bool Open();
    bool IsOpen() const { return db_ != nullptr; }
    void Close();

    // What waited to be written (a step, a 结果清零, a mark) carries an
    // identity; the highest written is kept in the file's header
    // (user_version), set in the same transaction as the item itself, so that
    // a run killed at any moment knows exactly which items are on the tape.
    // Older files and older versions of the program leave it 0. held: the
    // identity of the item a write carries, 0 for none.
    long long HeldMark();
    // The last result line of the open tape, with its mark (a start that
    // could not read the file reads it here once the file opens).
    SavedResult LastResultLine();

    // One accepted step: its row and a result line (resultScale, re), committed together.
    bool InsertStep(char op, const std::string& fdata, const std::string& mdata,
                    const std::string& re, int resultScale, long long held = 0);
    // A result line on its own (focus loss after steps, close).
    bool SaveResultLine(int pos, const std::string& resu);

    // "全部清除": close, delete the file with its companions, open a new one.
    // deleted (when given) tells whether the old file is gone.
    bool ClearAll(bool* deleted = nullptr);

    // "结果清零": records that the next step starts a new sum, with the zero
    // result line (kZeroLine), in one transaction. A second one before any
    // step adds no break. False (and Failed()) when it cannot be written.
    bool RecordBreak(long long held = 0);
    // The ID where the running sum starts: the rows with this ID or above make
    // it (none when it is above the last row). 1 when the result was never
    // cleared; 0 when the tape cannot be read.
    long long CurrentSumStart();
    // The steps from ID start on, in tape order, each as the cells ID, oP,
    // mdata, re. False as for ForEachRow.
    bool ForEachStepFrom(long long start, const RowFn& onRow);

    // Marks step id as decided in a check, with status kCheckEqual,
    // kCheckCorrected, kCheckKept or kCheckVoided; time empty: now. False for
    // another status, and (with Failed()) when it cannot be written.
    bool RecordCheck(long long id, char status, const std::string& time = {});
    // The same, only while the step still holds what was compared (its
    // operator and mdata); a kept step keeps the value keyed for it after
    // its status ("K+1,234.50"). written tells whether the mark went in; the
    // result is false only when the tape could not be written.
    bool RecordCheckIf(long long id, char status, const std::string& time, char op,
                       const std::string& mdata, const std::string& keyed, long long held,
                       bool& written);
    // Folds the write-ahead log into the file when no reader holds it back,
    // without waiting for anyone: the file alone then holds the whole tape.
    void Checkpoint();
    // The last mark of the step now holding id: marks of an earlier step that
    // had the same ID (voided since) do not count.
    CheckMark LastCheck(long long id);

    // Runs a viewer SELECT; calls onRow for every row with its cells (NULL cells as "").
    // Returns false when the statement could not run (no rows are reported then).
    // A fault of the file in the middle of the rows (damage, I/O) or the
    // statement deadline ends the rows early and also returns false.
    bool ForEachRow(const Statement& st, const RowFn& onRow);

    // Failure reporting: Failed() turns true at the first open or write that did
    // not succeed; the window says so once. LastError() is SQLite's text for it.
    bool Failed() const { return failed_; }
    const std::string& LastError() const { return lastError_; }
    // SQLite's result code for it (SQLITE_NOTADB for a file that is not a
    // tape), 0 when none is known; FailureWords turns it into words.
    int LastErrorCode() const { return lastErrorCode_; }
    // The highest step ID on the tape (0 when empty); -1 when it cannot be read.
    long long LastId();
    // The number of steps with an ID above id; -1 when it cannot be read.
    long long CountAfter(long long id);
    // SQLite's text for the last viewer statement that could not run.
    const std::string& LastQueryError() const { return lastQueryError_; }

private:
    // The prepared statements of the write path, kept for the connection's life.
    enum CachedStatement { kBegin, kCommit, kRollback, kInsertStep, kInsertLine, kCachedCount };

    bool CreateTables(bool dropOldIndex);
    // Runs body inside one write transaction after making table create (with
    // its index) when missing; false (and Failed()) when any of it fails.
    bool WriteWithTable(const char* table, const char* create, const char* index,
                        const std::function<bool()>& body, long long held = 0);
    bool SetHeldMark(long long held);
    // Starts the deadline of the next statements.
    void Arm(int milliseconds = kStatementDeadlineMs);
    sqlite3_stmt* Cached(CachedStatement which);
    bool RunCached(CachedStatement which);
    bool InsertLine(int pos, const std::string& resu);
    void FinalizeCached();
    void Fail(const std::string& what, int code = -1);  // -1: the connection's last code
    // False (and Failed()) when the path no longer names the file open.
    bool StillInPlace();
    SavedResult ReadLastResultLine();

    std::string path_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* cached_[kCachedCount] = {};
    bool failed_ = false;
    bool wasOpen_ = false;  // opened once in this process
    std::string lastError_;
    int lastErrorCode_ = 0;
    std::string lastQueryError_;
    bool resulKept_ = false;    // resul was made by this run: a new opening keeps it
    bool startUnread_ = false;  // the start could not read the file: its lines stay
    SavedResult carried_;       // the line StartUp restored, until Open has written it again
    std::chrono::steady_clock::time_point deadline_;
};

// Why an open or a write of the tape failed, in the user's words ("磁盘已满"),
// from SQLite's result code (primary or extended); empty when none fit.
std::string FailureWords(int code);

// The code says the file is not a tape (someone else's, or damaged).
bool NotATape(int code);

// The same for a file operation of the system that failed with errno.
std::string FileFailureWords(int errnoValue);

// The local time as the log and the marks store it, "YYYY-MM-DD HH:MM:SS".
std::string LogTime();

// Deletes a tape file with its -wal and -shm companions (and a left-over
// -journal). The companions go only once the file itself is gone. True when
// none remains.
bool DeleteTapeFile(const std::string& path);

}  // namespace ruvaro::tape
