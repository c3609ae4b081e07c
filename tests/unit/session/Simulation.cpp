/*
 * Drives the real Session and CheckRun through a list of random operations and checks, after each
 * one, that a model of what the user saw still agrees with the tape file and the session's queue.
 * SimOps turns a seed into weighted operations. Simulate feeds them one at a time to a World,
 * whose Do runs each one and then calls Verify. Shorten reruns a failing list with single
 * operations removed. World owns the session, any check in progress, the disk faults and a held
 * write lock; its model (rows_, shown_, the correction being followed) is changed both by
 * operations and by the correction callbacks Begun and Written. Any disagreement is thrown as a
 * Failure, which ends the run.
 */
#include "Simulation.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "FaultVfs.h"
#include "calc/Calculator.h"
#include "session/CheckRun.h"
#include "session/Session.h"
#include "tape/Correction.h"

namespace ruvaro::testing {

namespace {

namespace calc = ruvaro::calc;
namespace session = ruvaro::session;
namespace tape = ruvaro::tape;

// The operation kinds in the order SimOps walks them; kKinds is only the count and sizes the
// weight and name tables, so a new kind goes before it with a weight and a name.
enum Kind {
    kType,
    kRefused,
    kClear,
    kClearAll,
    kFocus,
    kCorrect,
    kHandBack,
    kCheckBegin,
    kCheckEnter,
    kCheckChoose,
    kCheckEnd,
    kFault,
    kFaultOff,
    kRetry,
    kIdle,
    kKill,
    kCloseYes,
    kCloseNo,
    kKinds
};

// Relative chances of each kind, summing to 97; SimOps draws a number below the sum and walks
// these, so kType comes up about 30 times in 97.
constexpr int kWeights[kKinds] = {30, 2, 4, 1, 4, 6, 6, 3, 12, 5, 2, 4, 5, 5, 2, 3, 2, 1};
constexpr const char* kNames[kKinds] = {
    "type",      "refused", "结果清零",   "全部清除",    "focus",    "correct",
    "hand-back", "复核",    "复核 enter", "复核 choose", "复核 end", "fault",
    "fault off", "retry",   "idle",       "kill",        "close 是", "close 否"};
constexpr const char* kFaults[] = {"full", "I/O error", "read only", "locked", "moved"};

// Sixteen entries that must all be accepted; EntryOf indexes them with the draw modulo 16.
constexpr const char* kEntries[] = {"1",   "5",  "12",   "99",    "100", "250", "1234", "0",
                                    "7.5", "-3", "0.01", "-12.5", "40",  "8",   "3.25", "600"};
// Entries Type expects the calculator to refuse; a kRefused operation sends one of these, or 41
// nines.
constexpr const char* kBadEntries[] = {"1..2", "-", ".5", "5-", "5."};

std::string Nines(int n) {
    return std::string(static_cast<std::size_t>(n), '9');
}

// Turns a draw into an entry: one draw in 97 gives 38 nines and the rest pick from kEntries, so
// pick 17 gives kEntries[1], "5", and pick 194 gives the nines.
std::string EntryOf(std::uint32_t pick) {
    // The longest entry that reads back from the tape in either mode (40
    // digits typed in fast mode make 41 characters with the point).
    if (pick % 97 == 0) return Nines(38);
    return kEntries[pick % (sizeof kEntries / sizeof kEntries[0])];
}

// A tape row as TapeRows reads it back: the ID, the operator ('+' when the column is empty), the
// stored mdata and the stored result re.
struct Row {
    long long id = 0;
    char op = '+';
    std::string mdata;
    std::string re;
};

// A look at the tape through the default VFS of the system, so that the
// simulated faults do not touch it. Nothing when there is no file.
class Look {
public:
    // Opens only a file that already exists, read-only, so the look never creates the tape; on any
    // failure db_ stays null and every read then returns no rows and reports success.
    explicit Look(const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return;
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, "unix") != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~Look() { sqlite3_close(db_); }
    Look(const Look&) = delete;
    Look& operator=(const Look&) = delete;

    // Replaces rows with whatever Read collected, even when the read stopped early; returns false
    // only for a statement that would not prepare or a step that ended in an error.
    bool Rows(const std::string& sql, std::vector<std::vector<std::string>>& rows) {
        std::vector<std::vector<std::string>> out;
        const bool ok = Read(sql, out);
        rows.swap(out);
        return ok;
    }

private:
    bool Read(const std::string& sql, std::vector<std::vector<std::string>>& out) {
        if (!db_) return true;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            return false;  // a missing table
        }
        int rc = 0;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const int columns = sqlite3_column_count(st);
            // NULL columns stay empty strings, which TapeRows turns into '+' for the operator and
            // into an ID of zero.
            std::vector<std::string>& row = out.emplace_back(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) {
                const unsigned char* t = sqlite3_column_text(st, i);
                if (t) row[static_cast<std::size_t>(i)] = reinterpret_cast<const char*>(t);
            }
        }
        sqlite3_finalize(st);
        // Anything but SQLITE_DONE, such as busy or an I/O error, counts as a failed read, though
        // the rows collected before it are kept.
        return rc == SQLITE_DONE;
    }

    sqlite3* db_ = nullptr;
};

// Another program holding the tape's write lock.
class Locker {
public:
    // Takes the write lock the way another process would, through its own connection on the "unix"
    // VFS, and holds it for the Locker's lifetime.
    explicit Locker(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK) return;
        // A zero busy timeout makes BEGIN IMMEDIATE fail at once rather than wait when the tape is
        // already locked; its result is ignored either way.
        sqlite3_busy_timeout(db_, 0);
        sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    }
    // Rolling back releases the lock before the connection closes, so FaultOff ends the lock
    // simply by destroying the Locker.
    ~Locker() {
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    Locker(const Locker&) = delete;
    Locker& operator=(const Locker&) = delete;

private:
    sqlite3* db_ = nullptr;
};

// The only exception Simulate catches; each one ends a run, with its text as the failure.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One simulated user with one window on one tape folder under base; it performs operations through
// Do and keeps the model that Verify compares with the tape, the queue and the record of what
// waits.
class World {
public:
    explicit World(const std::string& base)
        : base_(base), dir_(base + "/tape"), away_(base + "/tape-away") {
        std::filesystem::create_directories(dir_);
        SetFaultFolder(base_ + "/");
        SetDiskFault(DiskFault::None);
        Start();
    }
    // The check goes before the session because CheckRun is built on *s_; then the lock, the disk
    // fault and the fault folder are cleared for whatever runs next in the process.
    ~World() {
        check_.reset();
        s_.reset();
        lock_.reset();
        SetDiskFault(DiskFault::None);
        SetFaultFolder({});
    }

    std::string Do(const SimOp& op);

private:
    // The session always opens the tape at its home path, even while the folder is away.
    std::string Home() const { return dir_ + "/MyPelmDb.db"; }
    // Where the file really is: the away folder while a move holds, so the checks read the moved
    // tape.
    std::string Now() const { return (moved_ ? away_ : dir_) + "/MyPelmDb.db"; }

    void Start();
    void Kill();
    void LoseUnrecorded();
    void Close(bool yes);
    void Type(const SimOp& op, bool bad);
    void Correct(const SimOp& op);
    void CheckBegin();
    void CheckEnter(const SimOp& op);
    void EndCheckIfOver();
    void CheckEnd();
    void Fault(const SimOp& op);
    void FaultOff();
    void Verify(bool afterStart);
    void Begun(const tape::CorrectionRequest& request);
    void Written(const tape::CorrectionOutcome& outcome);

    std::vector<Row> TapeRows();

    std::string base_, dir_, away_;
    bool moved_ = false;
    std::unique_ptr<Locker> lock_;
    std::unique_ptr<session::Session> s_;
    std::unique_ptr<session::CheckRun> check_;
    std::map<long long, std::pair<char, std::string>> compared_;  // ID → op, mdata of a check
    int closes_ = 0;

    // The model: every step shown, in order, as the tape holds it (or will).
    std::vector<std::pair<char, std::string>> rows_;
    // The result the window last showed, which a restart on a readable tape must bring back.
    std::string shown_ = "0";
    // Whether shown_ must reappear after a restart; cleared when unrecorded steps or clears are
    // lost, or when the tape could not be read at start.
    bool shownKnown_ = true;
    bool startUnread_ = false;

    // The correction held, as the model follows it.
    bool tracking_ = false;
    // ID of the row the followed correction changes.
    long long fixId_ = 0;
    // Index of that row in rows_, taken from its place on the tape when the correction began.
    std::size_t fixPos_ = 0;
    bool fixVoid_ = false;
    // Set by Written during the current Do, so that Verify skips the mark check for that
    // operation.
    bool resolvedNow_ = false;
    // rowid in MyCheck up to which marks have been checked; Verify looks only at rows beyond it.
    long long marksSeen_ = 0;
};

// Reads every tape row in ID order from wherever the file is now; an absent or unreadable file
// gives an empty list.
std::vector<Row> World::TapeRows() {
    Look look(Now());
    std::vector<std::vector<std::string>> rows;
    look.Rows("SELECT ID,oP,mdata,re FROM MyData ORDER BY ID", rows);
    std::vector<Row> out;
    for (const auto& r : rows)
        out.push_back({std::atoll(r[0].c_str()), r[1].empty() ? '+' : r[1][0], r[2], r[3]});
    return out;
}

void World::Start() {
    s_ = std::make_unique<session::Session>(Home());
    // Corrections are held and reported through Begun and Written, so the model learns where a
    // correction starts and what it wrote.
    s_->HoldCorrectionsForTest([this](const tape::CorrectionRequest& r) { Begun(r); },
                               [this](const tape::CorrectionOutcome& o) { Written(o); });
    // Judged before the start, from the faults that keep the session from reading the tape: the
    // folder moved away, an I/O error or a read-only disk.
    const bool unreadable = moved_ || CurrentDiskFault() == DiskFault::IoError ||
                            CurrentDiskFault() == DiskFault::ReadOnly;
    s_->StartUp(true, [] { return false; });
    if (std::getenv("RUVARO_SIM_TRACE"))
        std::fprintf(stderr, "start: restored %s, failed %d (%s)\n",
                     s_->Calculator().ResultText().c_str(), s_->Tape().Failed() ? 1 : 0,
                     s_->Tape().LastError().c_str());
    s_->Open();
    startUnread_ = unreadable;
    // A readable tape must bring back exactly the last result shown, unless the model already
    // knows that result was lost.
    if (!unreadable && shownKnown_ && s_->Calculator().ResultText() != shown_) {
        throw Failure("after the start the window shows " + s_->Calculator().ResultText() +
                      ", the last result shown was " + shown_);
    }
    // A window that could not read the tape shows zero until the user works
    // on it (or the tape's sum comes back with a record of what waits).
    shownKnown_ = !unreadable;
    // What the window shows now becomes the reference for the next restart; marksSeen_ is reset so
    // Verify(true) catches it up to the latest rowid.
    shown_ = s_->Calculator().ResultText();
    marksSeen_ = 0;
    Verify(true);
}

// A process dying without a close: the check is dropped, steps the record never held leave the
// model while the old session's queue can still be read, and a correction in flight is forgotten
// before the new start.
void World::Kill() {
    check_.reset();
    LoseUnrecorded();
    s_.reset();
    tracking_ = false;
    Start();
}

// Steps kept in memory alone (the record could not take them) go with the
// process; the user was told so.
void World::LoseUnrecorded() {
    // The queue's steps are the last ones of rows_, in order: with 5 rows and a queue of held,
    // unheld and held steps, at starts at 2, the held step moves it to 3, the unheld one erases
    // rows_[3], and the last, now at index 3, moves it to 4.
    const auto& queue = s_->Queue();
    std::size_t steps = 0;
    for (const session::QueuedItem& q : queue) steps += q.kind == session::QueuedItem::Kind::Step;
    // More queued steps than the model has cannot be lined up, and nothing is removed.
    if (steps > rows_.size()) return;
    std::size_t at = rows_.size() - steps;
    bool lost = false;
    for (const session::QueuedItem& q : queue) {
        // A result clear the record never held is lost too, so the result after a restart is no
        // longer predictable.
        if (q.kind == session::QueuedItem::Kind::ResultCleared && q.held == 0) lost = true;
        if (q.kind != session::QueuedItem::Kind::Step) continue;
        // An unheld step is allowed only when the record failed or the session keeps none;
        // otherwise it is a failure.
        if (q.held == 0) {
            if (!s_->RecordFailed() && s_->KeepsRecord())
                throw Failure("a step waits outside the record");
            rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(at));
            lost = true;
        } else {
            ++at;
        }
    }
    if (lost) shownKnown_ = false;
}

// yes answers the close question if there is one; with no question the window just closes and
// starts again.
void World::Close(bool yes) {
    // As the window closes: a correction ends, a check is dropped, the last line.
    s_->WaitForCorrection();
    shown_ = s_->Calculator().ResultText();  // a correction's new result is shown
    check_.reset();
    s_->SaveResultLine(s_->Calculator().ResultScale(), s_->Calculator().ResultText());
    const std::string question = s_->CloseQuestion();
    if (!question.empty()) {
        // Answering no leaves the window open and the session as it was.
        if (!yes) return;
        const std::string out = base_ + "/out-" + std::to_string(++closes_);
        // Steps that will not reach the tape through the record: those never held, or every step
        // when the session keeps no record.
        int unrecorded = 0;
        for (const session::QueuedItem& q : s_->Queue())
            unrecorded +=
                q.kind == session::QueuedItem::Kind::Step && (q.held == 0 || !s_->KeepsRecord());
        // Quit gets one folder for the file of unwritten steps; its reply decides which check
        // follows.
        const std::string told = s_->Quit({out});
        if (told.find("已保存到") != std::string::npos) {
            // The waiting steps are in the file, and no longer the tape's.
            int lines = 0;
            // Counts lines beginning with ",+,", ",-," or ",*," in every file of the folder; that
            // count must equal the steps counted above.
            for (const auto& f : std::filesystem::directory_iterator(out)) {
                std::ifstream in(f.path());
                std::string line;
                while (std::getline(in, line))
                    lines += line.rfind(",+,", 0) == 0 || line.rfind(",-,", 0) == 0 ||
                             line.rfind(",*,", 0) == 0;
            }
            if (lines != unrecorded)
                throw Failure("the file of unwritten steps holds " + std::to_string(lines) +
                              " steps, " + std::to_string(unrecorded) +
                              " waited outside the record");
            // Those are the file's now, no longer the tape's.
            LoseUnrecorded();
        } else if (told.find("下次启动时") == std::string::npos || unrecorded > 0) {
            // Without a saved file, the reply must contain "下次启动时", and nothing may have been
            // outside the record.
            throw Failure("quitting told: " + told);
        }
    }
    s_->Close();
    s_.reset();
    Start();
}

// A step typed by the user; while a check runs, the typing goes to the check instead.
void World::Type(const SimOp& op, bool bad) {
    if (check_) {
        CheckEnter(op);
        return;
    }
    // Operator from the first draw (4 gives '-'); mode 'z' when the second draw is a multiple of
    // 4, 'k' otherwise.
    s_->Calculator().SetOperator("+-*"[op.a % 3]);
    s_->Calculator().SetMode(op.b % 4 == 0 ? 'z' : 'k');
    // A refused entry is 41 nines when the third draw leaves 5 modulo 6, otherwise one of
    // kBadEntries; good entries come from EntryOf.
    const std::string entry =
        bad ? (op.c % 6 == 5 ? Nines(41) : kBadEntries[op.c % 5]) : EntryOf(op.c);
    const calc::StepOutcome out = s_->Commit(entry);
    // Only an accepted step joins the model, in the op and mdata the session returns, and makes
    // the result known again; a bad entry taken or a good one refused is a failure.
    if (out.kind == calc::StepOutcome::Kind::Accepted) {
        if (bad) throw Failure("the entry " + entry + " was taken");
        rows_.emplace_back(out.op, out.mdata);
        shownKnown_ = true;
    } else if (!bad) {
        throw Failure("the entry " + entry + " was refused");
    }
}

// Asks for a correction of a tape row the way the viewer would, but leaves the model alone: Begun
// and Written update it when the session reports.
void World::Correct(const SimOp& op) {
    const std::vector<Row> rows = TapeRows();
    if (rows.empty()) return;
    // The row is the first draw modulo the tape's row count, so it is always on the tape; an empty
    // tape means nothing is asked.
    const Row& row = rows[op.a % rows.size()];
    const tape::ShownStep shown{row.op, row.mdata, row.re};
    calc::StepChange change;
    // A void in one case of four by the second draw; otherwise a new operator from the same draw
    // and an entry from the third.
    change.isVoid = op.b % 4 == 0;
    change.op = "+-*"[op.b % 3];
    change.entry = EntryOf(op.c);
    // No completion callback here; the outcome arrives through Written.
    s_->StartCorrection(row.id, shown, change, nullptr);
}

// A correction the model follows: its place among the rows when it begins
// (nothing waits then: the tape holds every row shown), and what it did.
void World::Begun(const tape::CorrectionRequest& request) {
    const std::vector<Row> rows = TapeRows();
    const auto at =
        std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == request.id; });
    // Equal counts show that nothing waits, so a row's index on the tape is its index in rows_.
    if (rows.size() != rows_.size()) throw Failure("a correction began while steps waited");
    tracking_ = true;
    fixId_ = request.id;
    fixVoid_ = request.change.isVoid;
    // An ID not on the tape gives rows.size(), which Written then reports as a step the model does
    // not have.
    fixPos_ = static_cast<std::size_t>(at - rows.begin());
}

// Every outcome ends the tracking and marks this operation resolved; only a Done outcome changes
// rows_.
void World::Written(const tape::CorrectionOutcome& outcome) {
    if (!tracking_) throw Failure("a correction written that did not begin");
    tracking_ = false;
    resolvedNow_ = true;
    if (outcome.status != tape::CorrectionOutcome::Status::Done) return;
    if (fixPos_ >= rows_.size()) throw Failure("a correction of a step the model does not have");
    // A void removes the row; any other change takes the op and mdata the tape now holds for that
    // ID.
    if (fixVoid_) {
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(fixPos_));
        return;
    }
    for (const Row& r : TapeRows()) {
        if (r.id == fixId_) rows_[fixPos_] = {r.op, r.mdata};
    }
}

// A second begin while a check runs ends it instead.
void World::CheckBegin() {
    if (check_) {
        CheckEnd();
        return;
    }
    std::vector<calc::TapeStep> steps;
    std::string why;
    // A sum that cannot be read, or that holds no steps, starts nothing.
    if (!s_->ReadCurrentSum(steps, why) || steps.empty()) return;
    // Each step handed to a check is remembered, so marks written later can be checked against
    // what was compared.
    for (const calc::TapeStep& step : steps) compared_[step.id] = {step.op, step.mdata};
    // The CheckRun borrows the session, which is why check_ is always dropped before s_.
    check_ = std::make_unique<session::CheckRun>(*s_, std::move(steps), [](const std::string&) {});
}

// An entry in a running check; the first draw modulo 8 picks its kind.
void World::CheckEnter(const SimOp& op) {
    if (!check_) return;
    const check::Recheck& c = check_->Check();
    const std::size_t next = c.Decided();
    std::string entry = EntryOf(op.b);
    char sign = "+-*"[op.c % 3];
    // how 0 to 4 copy the next undecided step, 4 with "1" appended so it differs; 5 copies the
    // step after it; 6 keeps the random sign and entry; 7 sends "1..2".
    const unsigned how = op.a % 8;
    const std::size_t target = how == 5 ? next + 1 : next;
    // Past the last step the random sign and entry stay, as an extra entry.
    if (how != 6 && how != 7 && target < c.Total()) {
        sign = c.Step(target).op;
        entry = calc::EntryOfMdata(c.Step(target).mdata);
        if (how == 4) entry += "1";
    }
    if (how == 7) entry = "1..2";
    s_->Calculator().SetOperator(sign);
    // Check entries are always made in mode 'z', whatever Type last set.
    s_->Calculator().SetMode('z');
    check_->Enter(entry);
    // An entry that decides the last step ends the check at once.
    EndCheckIfOver();
}

void World::EndCheckIfOver() {
    if (check_ && check_->Over()) CheckEnd();
}

// Ends the check and holds its summary against the tape.
void World::CheckEnd() {
    if (!check_) return;
    const std::size_t first = check_->Check().Total() > 0 ? 0 : 1;
    // tapeTotal becomes the result of the last tape row at or after the first compared ID, "0"
    // when there is none; with no compared steps, firstId 0 takes in the whole tape.
    const long long firstId = first == 0 ? check_->Check().Step(0).id : 0;
    const check::Recheck::Summary summary = check_->Finish();
    check_.reset();
    if (summary.equal + summary.corrected + summary.kept + summary.voided + summary.failed +
            summary.undecided !=
        summary.total)
        throw Failure("the summary's counts do not add up: " + summary.text);
    std::string tapeTotal = "0";
    for (const Row& r : TapeRows()) {
        if (r.id >= firstId) tapeTotal = r.re;
    }
    // An unreadable total is accepted only while a disk fault, a move or the lock is active.
    const bool unreadable = summary.tapeResult == session::text::kTotalUnreadable &&
                            (CurrentDiskFault() != DiskFault::None || moved_ || lock_);
    if (summary.tapeResult != tapeTotal && !unreadable)
        throw Failure("the summary's tape total is " + summary.tapeResult + ", the tape's " +
                      tapeTotal);
}

// The first draw picks the fault in the order of kFaults: 0 full, 1 I/O error, 2 read only, 3 the
// lock, 4 the move.
void World::Fault(const SimOp& op) {
    switch (op.a % 5) {
        case 0:
            SetDiskFault(DiskFault::Full);
            break;
        case 1:
            SetDiskFault(DiskFault::IoError);
            break;
        case 2:
            SetDiskFault(DiskFault::ReadOnly);
            break;
        case 3:
            // Only one lock at a time, taken on the file where it is now.
            if (!lock_) lock_ = std::make_unique<Locker>(Now());
            break;
        default:
            // The move happens once, and counts only when the rename succeeded.
            if (!moved_ && std::rename(dir_.c_str(), away_.c_str()) == 0) moved_ = true;
            break;
    }
}

// Clears every fault at once: the disk fault and the lock always go, and a moved folder comes
// back.
void World::FaultOff() {
    SetDiskFault(DiskFault::None);
    lock_.reset();
    if (moved_) {
        std::filesystem::remove(dir_);  // an empty folder made meanwhile, if any
        if (std::rename(away_.c_str(), dir_.c_str()) != 0)
            throw Failure("the folder cannot come back");
        moved_ = false;
    }
}

// Runs one operation and verifies the model after it; Kill and Close return early because their
// Start has already run Verify(true).
std::string World::Do(const SimOp& op) {
    // Cleared here, so only a correction written during this operation skips the mark check.
    resolvedNow_ = false;
    switch (op.kind) {
        case kType:
        case kRefused:
            Type(op, op.kind == kRefused);
            break;
        case kClear:
            // Clearing the result and clearing all are ignored while a check runs.
            if (!check_) {
                s_->ClearResult();
                shownKnown_ = true;
            }
            break;
        case kClearAll:
            if (!check_) {
                const std::string why = s_->ClearAll();
                // An empty reason means the tape was cleared, so the model forgets its rows, any
                // followed correction and the marks seen.
                if (why.empty()) {
                    tracking_ = false;
                    rows_.clear();
                    marksSeen_ = 0;
                }
            }
            break;
        case kFocus:
            // kFocus saves the current result line, as Close does before its question.
            s_->SaveResultLine(s_->Calculator().ResultScale(), s_->Calculator().ResultText());
            break;
        case kCorrect:
            Correct(op);
            break;
        case kHandBack:
            s_->HandBackCorrection();
            break;
        case kCheckBegin:
            CheckBegin();
            break;
        case kCheckEnter:
            CheckEnter(op);
            break;
        case kCheckChoose:
            if (check_) {
                // An odd first draw chooses the keep key, an even one the change key.
                check_->Choose(op.a % 2 ? check::kKeepKey : check::kChangeKey);
                EndCheckIfOver();
            }
            break;
        case kCheckEnd:
            CheckEnd();
            break;
        case kFault:
            Fault(op);
            break;
        case kFaultOff:
            FaultOff();
            break;
        case kRetry:
            s_->Retry();
            break;
        case kIdle:
            s_->Idle();
            break;
        case kKill:
            Kill();
            return {};
        case kCloseYes:
        case kCloseNo:
            Close(op.kind == kCloseYes);
            return {};
    }
    Verify(false);
    return {};
}

// Checks every rule the model holds; afterStart skips the mark check and only catches marksSeen_
// up.
void World::Verify(bool afterStart) {
    // Every step shown is on the tape once, in order, or waits in the queue.
    const std::vector<Row> tapeRows = TapeRows();
    std::vector<std::pair<char, std::string>> now;
    const auto& queue = s_->Queue();
    for (const Row& r : tapeRows) now.emplace_back(r.op, r.mdata);
    // A record of the run before, to be read once the tape opens: its steps
    // not yet on the tape come first.
    // A record the session has not seen yet (its folder was away at the
    // start) is read the same way once the tape opens.
    long long unread = s_->UnreadRecordItems();
    // The record of what waits is read at the tape's current place.
    session::HeldJournal record(Now());
    const bool recording = std::any_of(queue.begin(), queue.end(),
                                       [](const session::QueuedItem& q) { return q.held > 0; });
    // A record left on disk, while the session reports no unread items and the queue holds nothing
    // in a record, counts as unread too.
    if (unread == 0 && !recording && record.Exists())
        unread = static_cast<long long>(record.Load().items.size());
    if (unread > 0) {
        const session::JournalContents held = record.Load();
        if (static_cast<long long>(held.items.size()) < unread)
            throw Failure("the record of what waits has lost items");
        long long mark = 0;
        {
            Look look(Now());
            std::vector<std::vector<std::string>> version;
            if (look.Rows("PRAGMA user_version", version) && !version.empty())
                mark = std::atoll(version[0][0].c_str());
        }
        // Items already on the tape lie between the record's base and the tape's user_version:
        // base 10, version 12 and 5 unread give 2 written, so items 2 to 4 are replayed; a record
        // without a base counts none as written.
        const long long written =
            held.based ? std::clamp<long long>(mark - held.base, 0, unread) : 0;
        // A fresh calculator turns each remaining typed step into the op and mdata the tape will
        // get; items that are not steps are skipped.
        calc::Calculator c;
        for (long long i = written; i < unread; ++i) {
            const session::HeldItem& h = held.items[static_cast<std::size_t>(i)];
            if (h.kind != session::HeldItem::Kind::Step) continue;
            c.SetOperator(h.op);
            c.SetMode(h.mode);
            const calc::StepOutcome out = c.CommitEntry(h.typed);
            now.emplace_back(out.op, out.mdata);
        }
    }
    // Queued steps come last, after the tape and the record.
    for (const session::QueuedItem& q : queue) {
        if (q.kind == session::QueuedItem::Kind::Step) now.emplace_back(q.out.op, q.out.mdata);
    }
    if (now != rows_) {
        std::ostringstream why;
        why << "the tape and the queue hold " << now.size() << " steps, " << rows_.size()
            << " were shown:";
        // The message lists each index where the two differ, with "-" for a side that has no step
        // there.
        for (std::size_t i = 0; i < std::max(now.size(), rows_.size()); ++i) {
            const auto show = [](const std::vector<std::pair<char, std::string>>& v,
                                 std::size_t k) {
                return k < v.size() ? std::string(1, v[k].first) + v[k].second : std::string("-");
            };
            if (show(now, i) != show(rows_, i))
                why << " [" << i << "] " << show(now, i) << " / " << show(rows_, i);
        }
        throw Failure(why.str());
    }
    // The stored results follow from the rows, each sum from zero.
    {
        Look look(Now());
        std::vector<std::vector<std::string>> breaks;
        look.Rows("SELECT ID FROM MyBreak ORDER BY ID", breaks);
        // Results are recomputed in mode 'z' from each row's entry, restarting at every break.
        calc::Calculator c;
        c.SetMode('z');
        long long previous = 0;
        for (const Row& r : tapeRows) {
            for (const auto& b : breaks) {
                const long long id = std::atoll(b[0].c_str());
                // A break whose ID falls after the previous row and at or before this one clears
                // the sum first: with rows 3 and 5 and a break at 4, the sum restarts at row 5.
                if (id > previous && id <= r.id) c.ClearResult();
            }
            c.SetOperator(r.op);
            const calc::StepOutcome out = c.CommitEntry(calc::EntryOfMdata(r.mdata));
            if (out.re != r.re)
                throw Failure("step " + std::to_string(r.id) + " holds " + r.re +
                              ", its sum makes " + out.re);
            previous = r.id;
        }
    }
    // The record exists exactly while something waits in it.
    if (!moved_) {
        // Skipped while moved, since the record file is looked for beside the home path.
        const bool recorded = std::any_of(queue.begin(), queue.end(),
                                          [](const session::QueuedItem& q) { return q.held > 0; });
        // Steps, check marks and result clears that are not implied count as unrecorded when held
        // is 0.
        const bool unrecorded =
            std::any_of(queue.begin(), queue.end(), [](const session::QueuedItem& q) {
                return q.held == 0 &&
                       (q.kind == session::QueuedItem::Kind::Step ||
                        q.kind == session::QueuedItem::Kind::CheckMark ||
                        (q.kind == session::QueuedItem::Kind::ResultCleared && !q.implied));
            });
        const bool exists = ::access((Home() + "-held").c_str(), F_OK) == 0;
        // A leftover record is allowed only while the record failed, the queue holds items,
        // something in it is held, or unread items remain.
        if (exists && !recorded && !s_->RecordFailed() && queue.empty() && unread == 0)
            throw Failure("a record of what waits while nothing waits");
        // An unrecorded item is a failure unless the session reports its record failed.
        if (unrecorded && !s_->RecordFailed()) throw Failure("an item waits outside the record");
    }
    // Marks only on steps that held what was compared.
    if (!resolvedNow_ && !afterStart) {
        Look look(Now());
        std::vector<std::vector<std::string>> marks;
        look.Rows("SELECT rowid,ID,st FROM MyCheck WHERE rowid>" + std::to_string(marksSeen_) +
                      " ORDER BY rowid",
                  marks);
        for (const auto& m : marks) {
            marksSeen_ = std::max(marksSeen_, std::atoll(m[0].c_str()));
            // Only marks starting with 'Y' or 'K' are checked; the others just advance marksSeen_.
            if (m[2].empty() || (m[2][0] != 'Y' && m[2][0] != 'K')) continue;
            const long long id = std::atoll(m[1].c_str());
            const auto it = compared_.find(id);
            const auto row = std::find_if(tapeRows.begin(), tapeRows.end(),
                                          [id](const Row& r) { return r.id == id; });
            // The marked step must still be on the tape with the op and mdata it had when
            // compared.
            if (it == compared_.end() || row == tapeRows.end() || row->op != it->second.first ||
                row->mdata != it->second.second)
                throw Failure("a mark " + m[2] + " on step " + std::to_string(id) +
                              ", which does not hold what was compared");
        }
    } else {
        // After a start or a written correction, marks made meanwhile are not checked but taken as
        // seen.
        Look look(Now());
        std::vector<std::vector<std::string>> last;
        if (look.Rows("SELECT coalesce(max(rowid),0) FROM MyCheck", last) && !last.empty())
            marksSeen_ = std::atoll(last[0][0].c_str());
    }
    // A changed result is one the user now sees, so it counts as known again.
    if (s_->Calculator().ResultText() != shown_) shownKnown_ = true;
    shown_ = s_->Calculator().ResultText();
    // With RUVARO_SIM_TRACE set, prints the window's result, the queue size, the tape rows, the
    // saved result lines and the notice to stderr.
    if (std::getenv("RUVARO_SIM_TRACE")) {
        Look look(Now());
        std::vector<std::vector<std::string>> lines;
        if (!look.Rows("SELECT group_concat(resu,' ') FROM resul", lines)) {
            std::vector<std::vector<std::string>> names;
            look.Rows("SELECT group_concat(name,' ') FROM sqlite_master", names);
            lines = {{"(no resul: " + (names.empty() ? std::string() : names[0][0]) + ")"}};
        }
        std::fprintf(stderr, "  window %s, %zu waiting, %zu rows, lines %s, fault %s\n",
                     shown_.c_str(), queue.size(), tapeRows.size(),
                     lines.empty() ? "-" : lines[0][0].c_str(), s_->NoticeText().c_str());
    }
}

// Text for the run's log. A kRefused operation shows only its name, and a correction shows the
// first draw modulo 1000, while Correct takes it modulo the tape's row count.
std::string Describe(const SimOp& op) {
    std::string out = kNames[op.kind];
    switch (op.kind) {
        case kType:
            out += std::string(" ") + "+-*"[op.a % 3] + EntryOf(op.c) +
                   (op.b % 4 == 0 ? " (z)" : " (k)");
            break;
        case kCorrect:
            out +=
                " row " + std::to_string(op.a % 1000) +
                (op.b % 4 == 0 ? " void" : std::string(" to ") + "+-*"[op.b % 3] + EntryOf(op.c));
            break;
        case kFault:
            out += std::string(" ") + kFaults[op.a % 5];
            break;
        case kCheckEnter:
            out += " " + std::to_string(op.a % 8);
            break;
        case kCheckChoose:
            out += op.a % 2 ? " /" : " *";
            break;
        default:
            break;
    }
    return out;
}

}  // namespace

// The same seed and count always give the same operations, since mt19937_64 is fully determined by
// its seed.
std::vector<SimOp> SimOps(std::uint64_t seed, int count) {
    std::mt19937_64 rng(seed);
    int total = 0;
    for (int w : kWeights) total += w;
    std::vector<SimOp> ops;
    ops.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Weighted pick: a draw of 33 skips kType (30) to leave 3, skips kRefused (2) to leave 1,
        // and stops at kClear, whose weight 4 exceeds 1.
        int pick = static_cast<int>(rng() % static_cast<std::uint64_t>(total));
        SimOp op;
        while (pick >= kWeights[op.kind]) pick -= kWeights[op.kind++];
        // The three further draws are the operation's a, b and c, each read modulo what its kind
        // needs.
        op.a = static_cast<std::uint32_t>(rng());
        op.b = static_cast<std::uint32_t>(rng());
        op.c = static_cast<std::uint32_t>(rng());
        ops.push_back(op);
    }
    return ops;
}

// Runs in a fresh folder at base, removed again afterwards with errors ignored.
SimRun Simulate(const std::vector<SimOp>& ops, const std::string& base) {
    // The fault VFS must be in place before the World's session opens the tape.
    InstallFaultVfs();
    SimRun run;
    run.ops = ops;
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    std::filesystem::create_directories(base);
    std::size_t at = 0;
    try {
        World world(base);
        for (; at < ops.size(); ++at) {
            run.log.push_back(Describe(ops[at]));
            world.Do(ops[at]);
            ++run.operations;
        }
    } catch (const Failure& f) {
        run.ok = false;
        // The failure text names the last logged operation, and the kept operations end with the
        // one that failed, so rerunning them reproduces it.
        run.failure =
            (at < ops.size() ? "after " + run.log.back() + ": " : "at the start: ") + f.what();
        run.ops.resize(std::min(ops.size(), at + 1));
    }
    std::filesystem::remove_all(base, ec);
    return run;
}

// Leaves out one operation at a time, from the end; any shorter list that still fails, with any
// failure, becomes the new best, for at most 400 reruns.
SimRun Shorten(const SimRun& failed, const std::string& base) {
    SimRun best = failed;
    int tries = 0;
    for (std::size_t i = best.ops.size(); i-- > 0 && tries < 400;) {
        std::vector<SimOp> fewer = best.ops;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
        ++tries;
        SimRun run = Simulate(fewer, base);
        if (!run.ok) {
            best = std::move(run);
            // A failing run already ends at its failing operation, so the index is brought back
            // inside the shorter list.
            i = std::min(i, best.ops.size());
        }
    }
    return best;
}

}  // namespace ruvaro::testing
