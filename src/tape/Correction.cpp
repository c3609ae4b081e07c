/*
 * Applies one correction to a step of a tape file and recalculates what follows from it, all
 * inside one immediate transaction. Correction owns the connection: Run opens the file for writing
 * under a deadline, and Body checks that the step still holds what was shown, then rewrites or
 * deletes it. Body then recalculates the later rows of the same sum in batches, logs the change in
 * MyFix, may add a check mark, moves 结果清零 records after a void and may record the main window's
 * new sum in resul. Batches are pipelined: a worker thread recalculates one batch while the
 * calling thread writes the batch before it and reads the next. Any step that fails leaves the
 * transaction to be rolled back, so the file changes as a whole or not at all.
 */
#include "tape/Correction.h"

#include <sqlite3.h>

#include <charconv>
#include <ctime>
#include <future>
#include <utility>
#include <vector>

#include "tape/Connection.h"
#include "tape/Tape.h"

namespace ruvaro::tape {

namespace {

// The main window holds its steps back while a correction runs; only a
// viewer page read or a second program can keep the file busy, briefly.
constexpr int kBusyTimeoutMs = 5000;
// MyBreak may be missing from a tape, so every use is preceded by a HasTable check, and a missing
// table means no breaks.
constexpr const char* kBreakTable = "MyBreak";
// Later rows are read and rewritten in batches of this many.
constexpr int kBatchRows = 8192;

// NULL reads as an empty string; the length comes from sqlite3_column_bytes, so a text holding a
// zero byte is kept whole.
std::string ColumnText(sqlite3_stmt* st, int column) {
    const unsigned char* text = sqlite3_column_text(st, column);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(st, column))};
}

// An empty or NULL oP reads as '+', the same default ReadStep applies to the cells of ForEachRow.
char ColumnChar(sqlite3_stmt* st, int column) {
    const std::string text = ColumnText(st, column);
    return text.empty() ? '+' : text[0];
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is what lets callers bind temporaries such
// as std::string(1, op).
void BindText(sqlite3_stmt* st, int index, const std::string& text) {
    sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The entry as the tape stores it in fdata: a number where it reads as one.
void BindEntryValue(sqlite3_stmt* st, int index, const std::string& fdata) {
    // The whole text must parse for a number to be bound: "12.5" and "1e3" go in as reals 12.5 and
    // 1000.0, while "12.5x", "+5" (from_chars takes no '+') and "" go in as text.
    double value = 0.0;
    const char* end = fdata.data() + fdata.size();
    const auto parsed = std::from_chars(fdata.data(), end, value);
    if (!fdata.empty() && parsed.ec == std::errc() && parsed.ptr == end) {
        sqlite3_bind_double(st, index, value);
    } else {
        BindText(st, index, fdata);
    }
}

// Prepared statements of one correction, finalized together.
class Statements {
public:
    // Owns every statement it prepared and finalizes them when the scope ends, so early returns in
    // Body leak nothing; it must not outlive db_.
    explicit Statements(sqlite3* db) : db_(db) {}
    ~Statements() {
        for (sqlite3_stmt* st : all_) sqlite3_finalize(st);
    }
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;

    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        // A statement that fails to prepare is not kept, and the caller sees null; the error stays
        // readable through sqlite3_errmsg for Fail.
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return nullptr;
        all_.push_back(st);
        return st;
    }

private:
    sqlite3* db_;
    std::vector<sqlite3_stmt*> all_;
};

// The error text is dropped here; Fail reads it afterwards from the connection.
bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The reset lets the statement be stepped again with its bindings kept. A statement that returns a
// row counts as a failure.
bool StepDone(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

using Changes = std::vector<std::pair<long long, std::string>>;

// The result of one batch as computed on the worker thread.
struct Computed {
    Changes changes;       // rows whose result changes, with the new result
    bool sumEnds = false;  // a row of the batch ended the sum
};

// Runs on the worker thread and touches no database. recalc carries the running sum from batch to
// batch, so batches must be fed in ID order. The first row for which Next says no ends the sum:
// that row and every later one get no change.
Computed Recalculate(calc::Recalculation& recalc, const std::vector<calc::TapeStep>& batch) {
    Computed computed;
    computed.changes.reserve(batch.size());
    std::string re;
    for (const calc::TapeStep& row : batch) {
        if (!recalc.Next(row, re)) {
            computed.sumEnds = true;
            break;
        }
        computed.changes.emplace_back(row.id, std::move(re));
    }
    return computed;
}

// The next kBatchRows rows after ID after; last turns true on a short batch.
bool ReadBatch(sqlite3_stmt* readLater, long long after, std::vector<calc::TapeStep>& batch,
               bool& last) {
    // The statement is reset after each read so it can be bound again. Example: 8192 rows read
    // means not last and another read follows, possibly empty; 100 rows means last.
    batch.clear();
    batch.reserve(kBatchRows);
    sqlite3_bind_int64(readLater, 1, after);
    sqlite3_bind_int(readLater, 2, kBatchRows);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(readLater)) == SQLITE_ROW) {
        calc::TapeStep& row = batch.emplace_back();
        row.id = sqlite3_column_int64(readLater, 0);
        row.op = ColumnChar(readLater, 1);
        row.mdata = ColumnText(readLater, 2);
        row.re = ColumnText(readLater, 3);
    }
    sqlite3_reset(readLater);
    last = batch.size() < static_cast<std::size_t>(kBatchRows);
    // False on any error, including SQLITE_INTERRUPT once the deadline has passed.
    return rc == SQLITE_DONE;
}

// The new results of one batch go in with one UPDATE over the batch's ID
// range: the table is walked once in ID order, and the SQL function
// ruvaro_new_re hands each row its new result from the list.
struct NewResults {
    // A cursor into the batch's changes. next only moves forward, which relies on the changes
    // being in ascending ID and on the UPDATE visiting rows in ascending ID.
    const Changes* changes = nullptr;
    std::size_t next = 0;
};

// Advances the cursor to the row's ID. A row in the range with no entry raises an SQL error, which
// fails the UPDATE and so the whole correction rather than writing a wrong result.
void NewResultOf(sqlite3_context* context, int, sqlite3_value** args) {
    auto* results = static_cast<NewResults*>(sqlite3_user_data(context));
    const long long id = sqlite3_value_int64(args[0]);
    const Changes& changes = *results->changes;
    while (results->next < changes.size() && changes[results->next].first < id) ++results->next;
    if (results->next == changes.size() || changes[results->next].first != id) {
        sqlite3_result_error(context, "a row without its new result", -1);
        return;
    }
    const std::string& re = changes[results->next].second;
    // SQLITE_STATIC is enough because the string lives in changes, which outlives the step of the
    // UPDATE.
    sqlite3_result_text(context, re.data(), static_cast<int>(re.size()), SQLITE_STATIC);
}

// The range is the first to the last changed ID of one batch. These are consecutive rows of that
// batch, so every row in between has an entry. The pointer is cleared afterwards so the function
// never reads a list that has gone.
bool Write(sqlite3_stmt* writeRe, NewResults& results, const Changes& changes) {
    if (changes.empty()) return true;
    results.changes = &changes;
    results.next = 0;
    sqlite3_bind_int64(writeRe, 1, changes.front().first);
    sqlite3_bind_int64(writeRe, 2, changes.back().first);
    const bool ok = StepDone(writeRe);
    results.changes = nullptr;
    return ok;
}

// One correction from open to commit; it owns db_ and rolls back and closes it on any path that
// leaves it open.
class Correction {
public:
    explicit Correction(const CorrectionRequest& request) : request_(request) {}
    // Covers the paths that fail after BEGIN, for example a failed COMMIT or a Fail during Body,
    // and rolls back anything still pending before closing.
    ~Correction() {
        if (db_ != nullptr) {
            if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK;");
            sqlite3_close(db_);
        }
    }
    Correction(const Correction&) = delete;
    Correction& operator=(const Correction&) = delete;

    CorrectionOutcome Run() {
        // Armed before OpenTape, because the deadline is watched from the moment the connection is
        // opened.
        Arm(kOpeningDeadlineMs);
        detail::OpenedTape opened =
            detail::OpenTape(request_.path, detail::Access::Write, &deadline_, kBusyTimeoutMs);
        if (opened.db == nullptr) {
            CorrectionOutcome outcome;
            outcome.status = CorrectionOutcome::Status::Failed;
            outcome.message = opened.error;
            outcome.reason = FailureWords(opened.code);
            return outcome;
        }
        db_ = opened.db;
        Arm();
        // BEGIN IMMEDIATE takes the write lock before anything is read, so no other writer can
        // change the step between its check and its rewrite. Waiting for that lock is bounded by
        // the 5000 ms busy timeout.
        if (!Exec(db_, "PRAGMA synchronous=NORMAL") || !Exec(db_, "BEGIN IMMEDIATE;"))
            return Fail();
        CorrectionOutcome outcome = Body();
        if (outcome.status != CorrectionOutcome::Status::Done) {
            Exec(db_, "ROLLBACK;");
            return outcome;
        }
        // The commit writes what the cache still holds: the opening's bound.
        Arm(kOpeningDeadlineMs);
        if (!Exec(db_, "COMMIT;")) return Fail();
        return outcome;
    }

private:
    // Starts the deadline of the statements that follow.
    void Arm(int milliseconds = kStatementDeadlineMs) {
        // deadline_ is read through the pointer given to OpenTape, so each Arm moves the bound of
        // every statement after it. The class is not copyable, which keeps that address fixed.
        deadline_ = detail::Clock::now() + std::chrono::milliseconds(milliseconds);
    }

    CorrectionOutcome Fail() {
        CorrectionOutcome outcome;
        outcome.status = CorrectionOutcome::Status::Failed;
        // Prefers the extended code, so FailureWords can tell apart kinds of busy or I/O errors.
        outcome.message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        outcome.reason =
            FailureWords(db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_NOMEM);
        return outcome;
    }

    static CorrectionOutcome WithStatus(CorrectionOutcome::Status status) {
        CorrectionOutcome outcome;
        outcome.status = status;
        return outcome;
    }

    // The first recorded 结果清零 after the step, and whether one lies between
    // the row before it and the step (the step then starts its sum).
    bool ReadBounds(Statements& statements, long long previousId, calc::SumBounds& bounds) {
        // Without MyBreak the bounds keep their defaults. endBefore 0 means no break after the
        // step. Example: previous ID 4, step 7 and a break at 6 give a count of 1, so startsAtStep
        // is true.
        if (!detail::HasTable(db_, kBreakTable)) return true;
        sqlite3_stmt* after = statements.Prepare("SELECT min(ID) FROM MyBreak WHERE ID>?;");
        sqlite3_stmt* before =
            statements.Prepare("SELECT count(*) FROM MyBreak WHERE ID>? AND ID<=?;");
        if (!after || !before) return false;
        sqlite3_bind_int64(after, 1, request_.id);
        if (sqlite3_step(after) != SQLITE_ROW) return false;
        bounds.endBefore =
            sqlite3_column_type(after, 0) == SQLITE_NULL ? 0 : sqlite3_column_int64(after, 0);
        sqlite3_reset(after);
        sqlite3_bind_int64(before, 1, previousId);
        sqlite3_bind_int64(before, 2, request_.id);
        if (sqlite3_step(before) != SQLITE_ROW) return false;
        bounds.startsAtStep = sqlite3_column_int64(before, 0) > 0;
        sqlite3_reset(before);
        return true;
    }

    // Returns Done only when every write succeeded; any other status makes Run roll back.
    CorrectionOutcome Body() {
        Statements statements(db_);
        sqlite3_stmt* readStep = statements.Prepare("SELECT oP,mdata,re FROM MyData WHERE ID=?;");
        sqlite3_stmt* readPrevious = statements.Prepare(
            "SELECT ID,oP,mdata,re FROM MyData WHERE ID<? ORDER BY ID DESC LIMIT 1;");
        sqlite3_stmt* readLater =
            statements.Prepare("SELECT ID,oP,mdata,re FROM MyData WHERE ID>? ORDER BY ID LIMIT ?;");
        NewResults results;
        // Registered before writeRe is prepared, since preparing resolves the function name. The
        // function reads results, which lives in this frame.
        if (sqlite3_create_function_v2(db_, "ruvaro_new_re", 1, SQLITE_UTF8, &results, NewResultOf,
                                       nullptr, nullptr, nullptr) != SQLITE_OK) {
            return Fail();
        }
        sqlite3_stmt* writeRe =
            statements.Prepare("UPDATE MyData SET re=ruvaro_new_re(ID) WHERE ID BETWEEN ? AND ?;");
        if (!readStep || !readPrevious || !readLater || !writeRe) return Fail();

        calc::TapeStep step;
        step.id = request_.id;
        sqlite3_bind_int64(readStep, 1, request_.id);
        int rc = sqlite3_step(readStep);
        if (rc == SQLITE_ROW) {
            step.op = ColumnChar(readStep, 0);
            step.mdata = ColumnText(readStep, 1);
            step.re = ColumnText(readStep, 2);
        }
        sqlite3_reset(readStep);
        // No row at all means NotFound. A row that differs from what the window showed means
        // Changed, and nothing is written in either case.
        if (rc == SQLITE_DONE) return WithStatus(CorrectionOutcome::Status::NotFound);
        if (rc != SQLITE_ROW) return Fail();
        const ShownStep& shown = request_.shown;
        if (step.op != shown.op || step.mdata != shown.mdata || step.re != shown.re)
            return WithStatus(CorrectionOutcome::Status::Changed);

        calc::TapeStep previous;
        sqlite3_bind_int64(readPrevious, 1, request_.id);
        rc = sqlite3_step(readPrevious);
        const bool hasPrevious = rc == SQLITE_ROW;
        if (hasPrevious) {
            previous.id = sqlite3_column_int64(readPrevious, 0);
            previous.op = ColumnChar(readPrevious, 1);
            previous.mdata = ColumnText(readPrevious, 2);
            previous.re = ColumnText(readPrevious, 3);
        }
        sqlite3_reset(readPrevious);
        // SQLITE_DONE here means the step is the first row, and Recalculation then gets no
        // previous row.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail();

        calc::SumBounds bounds;
        if (!ReadBounds(statements, hasPrevious ? previous.id : 0, bounds)) return Fail();

        calc::Recalculation recalc(hasPrevious ? &previous : nullptr, step, request_.change,
                                   bounds);
        if (recalc.Refused()) {
            CorrectionOutcome outcome = WithStatus(CorrectionOutcome::Status::Refused);
            outcome.message = recalc.Refusal();
            return outcome;
        }
        bool changed = false;
        // WriteStep finding no matching row is reported as Changed, like a mismatch found on
        // reading.
        if (!WriteStep(statements, step, recalc.Corrected(), changed)) return Fail();
        if (!changed) return WithStatus(CorrectionOutcome::Status::Changed);

        // The later rows of the same sum, batch by batch. While one batch is
        // recalculated on a second thread, this one writes the results of
        // the batch before and reads the batch after: no row is changed
        // under a running read.
        CorrectionOutcome outcome = WithStatus(CorrectionOutcome::Status::Done);
        // The old result of the last row known to continue the sum, compared later with the main
        // window's shown result.
        std::string lastOldRe = step.re;
        bool sumEnds = false;  // a row that does not continue it, or the old sum met again
        bool lastBatch = false;
        std::vector<calc::TapeStep> batch;
        Arm();
        if (!ReadBatch(readLater, request_.id, batch, lastBatch)) return Fail();
        Changes pending;
        // pending holds the previous batch's results. They are written here while the worker
        // computes the current batch, so no row is rewritten while a read over it is running on
        // this connection.
        while (!batch.empty()) {
            auto computing = std::async(std::launch::async,
                                        [&recalc, &batch] { return Recalculate(recalc, batch); });
            Arm();
            const bool written = Write(writeRe, results, pending);
            outcome.rowsChanged += static_cast<long long>(pending.size());
            std::vector<calc::TapeStep> following;
            // After a short batch there is nothing more to read, so the read is skipped.
            const bool read =
                lastBatch || ReadBatch(readLater, batch.back().id, following, lastBatch);
            // The worker is always joined before a failure returns, so it never outlives batch or
            // recalc.
            Computed computed = computing.get();
            if (!written || !read) return Fail();
            pending = std::move(computed.changes);
            // The rows before the ending row are still in pending and are written after the loop.
            if (computed.sumEnds) {
                sumEnds = true;
                break;
            }
            // Moves forward only past whole batches that continued the sum; a batch that ends it
            // leaves the value of the batch before.
            lastOldRe = batch.back().re;
            batch = std::move(following);
        }
        Arm();
        if (!Write(writeRe, results, pending)) return Fail();
        outcome.rowsChanged += static_cast<long long>(pending.size());

        // The void is logged with an empty new op and data. ReadStep and LastCheckSql rely on that
        // empty oP to find where an ID was last voided.
        if (!WriteLog(statements, step, recalc.Corrected())) return Fail();
        if (request_.checkStatus != 0 && !WriteCheckMark(statements)) return Fail();
        if (request_.change.isVoid && !MoveBreaksAfterVoid(statements)) return Fail();

        // The main window's sum: it ran on from the tape's last row, no
        // 结果清零 came after the step, and that row is the end of the sum
        // just recalculated.
        if (!sumEnds && bounds.endBefore == 0 && request_.mainContinuesTape &&
            request_.mainResult == lastOldRe) {
            outcome.mainChanged = true;
            outcome.mainResult = recalc.ResultText();
            outcome.mainScale = recalc.ResultScale();
            // The new main result is recorded in resul with its scale, inside the same
            // transaction.
            sqlite3_stmt* line = statements.Prepare("INSERT INTO resul VALUES(?,?);");
            if (!line) return Fail();
            sqlite3_bind_int(line, 1, outcome.mainScale);
            BindText(line, 2, outcome.mainResult);
            if (!StepDone(line)) return Fail();
        }
        return outcome;
    }

    // Changes the step, in one statement, only while it holds what was read
    // (and shown): changed tells whether it did.
    bool WriteStep(Statements& statements, const calc::TapeStep& step,
                   const calc::StepOutcome& corrected, bool& changed) {
        // The WHERE repeats the old oP, mdata and re, so the change happens only to the row as it
        // was read.
        sqlite3_stmt* st = nullptr;
        int next = 1;
        if (request_.change.isVoid) {
            st = statements.Prepare("DELETE FROM MyData WHERE ID=? AND oP=? AND mdata=? AND re=?;");
            if (!st) return false;
        } else {
            st = statements.Prepare(
                "UPDATE MyData SET oP=?,fdata=?,mdata=?,re=? WHERE ID=? AND oP=? AND mdata=? AND "
                "re=?;");
            if (!st) return false;
            BindText(st, next++, std::string(1, corrected.op));
            BindEntryValue(st, next++, corrected.fdata);
            BindText(st, next++, corrected.mdata);
            BindText(st, next++, corrected.re);
        }
        // The key and old values follow the new values, so next continues the numbering of the
        // placeholders for both statements.
        sqlite3_bind_int64(st, next++, request_.id);
        BindText(st, next++, std::string(1, step.op));
        BindText(st, next++, step.mdata);
        BindText(st, next++, step.re);
        if (!StepDone(st)) return false;
        // Exactly one row must have been touched for the step to count as changed.
        changed = sqlite3_changes(db_) == 1;
        return true;
    }

    // The ID a 结果清零 recorded is the next step's. When the void takes the
    // last row away, the next step gets a lower ID: a record above it comes
    // down to it, so that the steps typed after the clear stay after it.
    bool MoveBreaksAfterVoid(Statements& statements) {
        // Example: voiding ID 10, the last row, leaves max ID 9, so a record at 11 comes down to
        // 10. If one was already at 10, the duplicate is then deleted, keeping the lowest rowid.
        // After a void of an inner row max(ID) stays the same, and only records above max+1 would
        // move.
        if (!detail::HasTable(db_, kBreakTable)) return true;
        sqlite3_stmt* lower = statements.Prepare(
            "UPDATE MyBreak SET ID=(SELECT coalesce(max(ID),0)+1 FROM MyData) WHERE "
            "ID>(SELECT coalesce(max(ID),0)+1 FROM MyData);");
        sqlite3_stmt* once = statements.Prepare(
            "DELETE FROM MyBreak WHERE rowid NOT IN (SELECT min(rowid) FROM MyBreak GROUP BY ID);");
        return lower && once && StepDone(lower) && StepDone(once);
    }

    // Creates MyCheck and its index with the tape's own texts when they are missing, so the schema
    // check keeps accepting the file.
    bool WriteCheckMark(Statements& statements) {
        if (!detail::HasTable(db_, "MyCheck") &&
            !(Exec(db_, kCreateMyCheck) && Exec(db_, kCreateMyCheckIndex)))
            return false;
        sqlite3_stmt* st = statements.Prepare("INSERT INTO MyCheck VALUES(?,?,?);");
        if (!st) return false;
        sqlite3_bind_int64(st, 1, request_.id);
        BindText(st, 2, request_.time.empty() ? LogTime() : request_.time);
        BindText(st, 3, std::string(1, request_.checkStatus));
        return StepDone(st);
    }

    bool WriteLog(Statements& statements, const calc::TapeStep& step,
                  const calc::StepOutcome& corrected) {
        // The table is made here on the first correction of a file; it is created in the open
        // transaction.
        if (!detail::HasTable(db_, "MyFix") && !Exec(db_, kCreateMyFix)) return false;
        sqlite3_stmt* st = statements.Prepare("INSERT INTO MyFix VALUES(?,?,?,?,?,?);");
        if (!st) return false;
        sqlite3_bind_int64(st, 1, step.id);
        BindText(st, 2, request_.time.empty() ? LogTime() : request_.time);
        BindText(st, 3, std::string(1, step.op));
        BindText(st, 4, step.mdata);
        BindText(st, 5, request_.change.isVoid ? std::string() : std::string(1, corrected.op));
        BindText(st, 6, request_.change.isVoid ? std::string() : corrected.mdata);
        return StepDone(st);
    }

    // Held by reference: the request must outlive the Correction, which ApplyCorrection's
    // temporary does.
    const CorrectionRequest& request_;
    sqlite3* db_ = nullptr;
    detail::Clock::time_point deadline_;
};

}  // namespace

std::string StepNotFoundMessage(long long id) {
    return "纸带上没有第 " + std::to_string(id) + " 步。";
}

// Done gives no message. Failed prefers the readable reason and falls back to SQLite's own
// message.
std::string OutcomeMessage(const CorrectionOutcome& outcome, long long id) {
    using Status = CorrectionOutcome::Status;
    switch (outcome.status) {
        case Status::Done:
            return {};
        case Status::Refused:
            return outcome.message;
        case Status::NotFound:
            return "纸带上没有第 " + std::to_string(id) + " 步，没有修改。";
        case Status::Changed:
            return kStepChanged;
        case Status::Failed:
            break;
    }
    return "无法修改纸带：\n" + (outcome.reason.empty() ? outcome.message : outcome.reason) +
           "\n\n纸带没有修改。";
}

// The Correction lives only for this call, so the connection is always closed before it returns.
CorrectionOutcome ApplyCorrection(const CorrectionRequest& request) {
    return Correction(request).Run();
}

// Reads the step and, when it has been corrected since its ID was last voided, what it first held.
StoredStep ReadStep(Tape& tape, long long id) {
    StoredStep step;
    Statement read{"SELECT oP,mdata,re FROM MyData WHERE ID=?;", {BoundValue::Integer(id)}};
    tape.ForEachRow(read, [&step](const std::vector<std::string>& cells) {
        step.found = true;
        step.op = cells[0].empty() ? '+' : cells[0][0];
        step.mdata = cells[1];
        step.re = cells[2];
    });
    // Example: log rows for ID 5 at rowid 3 (a void, newOp ''), 8 and 12; the query picks rowid 8,
    // the first correction after the void.
    if (!step.found) return step;
    // The log since the ID was last voided; no MyFix table (never corrected)
    // reads as no row.
    Statement first{
        "SELECT oldOp,oldData FROM MyFix WHERE ID=?1 AND rowid>coalesce((SELECT max(rowid) FROM "
        "MyFix WHERE ID=?1 AND newOp=''),0) ORDER BY rowid LIMIT 1;",
        {BoundValue::Integer(id)}};
    tape.ForEachRow(first, [&step](const std::vector<std::string>& cells) {
        step.corrected = true;
        step.firstOp = cells[0].empty() ? '+' : cells[0][0];
        step.firstData = cells[1];
    });
    step.check = tape.LastCheck(id);
    return step;
}

}  // namespace ruvaro::tape
