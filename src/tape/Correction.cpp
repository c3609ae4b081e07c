#include "tape/Correction.h"

#include <sqlite3.h>

#include <charconv>
#include <ctime>
#include <future>
#include <utility>
#include <vector>

#include "tape/Tape.h"

namespace ruvaro::tape {

namespace {

// The main window holds its steps back while a correction runs; only a
// viewer page read or a second program can keep the file busy, briefly.
constexpr int kBusyTimeoutMs = 5000;
// Later rows are read and rewritten in batches of this many.
constexpr int kBatchRows = 8192;

std::string ColumnText(sqlite3_stmt* st, int column) {
    const unsigned char* text = sqlite3_column_text(st, column);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(st, column))};
}

char ColumnChar(sqlite3_stmt* st, int column) {
    const std::string text = ColumnText(st, column);
    return text.empty() ? '+' : text[0];
}

void BindText(sqlite3_stmt* st, int index, const std::string& text) {
    sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The entry as the tape stores it in fdata: a number where it reads as one.
void BindEntryValue(sqlite3_stmt* st, int index, const std::string& fdata) {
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
    explicit Statements(sqlite3* db) : db_(db) {}
    ~Statements() {
        for (sqlite3_stmt* st : all_) sqlite3_finalize(st);
    }
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;

    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return nullptr;
        all_.push_back(st);
        return st;
    }

private:
    sqlite3* db_;
    std::vector<sqlite3_stmt*> all_;
};

bool Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool StepDone(sqlite3_stmt* st) {
    const int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

using Changes = std::vector<std::pair<long long, std::string>>;

struct Computed {
    Changes changes;       // rows whose result changes, with the new result
    bool sumEnds = false;  // a row of the batch ended the sum
};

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
    return rc == SQLITE_DONE;
}

// The new results of one batch go in with one UPDATE over the batch's ID
// range: the table is walked once in ID order, and the SQL function
// ruvaro_new_re hands each row its new result from the list.
struct NewResults {
    const Changes* changes = nullptr;
    std::size_t next = 0;
};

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
    sqlite3_result_text(context, re.data(), static_cast<int>(re.size()), SQLITE_STATIC);
}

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

class Correction {
public:
    explicit Correction(const CorrectionRequest& request) : request_(request) {}
    ~Correction() {
        if (db_ != nullptr) {
            if (!sqlite3_get_autocommit(db_)) Exec(db_, "ROLLBACK;");
            sqlite3_close(db_);
        }
    }
    Correction(const Correction&) = delete;
    Correction& operator=(const Correction&) = delete;

    CorrectionOutcome Run() {
        if (sqlite3_open_v2(request_.path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            return Fail();
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        if (!Exec(db_, "PRAGMA synchronous=NORMAL") || !Exec(db_, "BEGIN IMMEDIATE;"))
            return Fail();
        CorrectionOutcome outcome = Body();
        if (outcome.status != CorrectionOutcome::Status::Done) {
            Exec(db_, "ROLLBACK;");
            return outcome;
        }
        if (!Exec(db_, "COMMIT;")) return Fail();
        return outcome;
    }

private:
    CorrectionOutcome Fail() {
        CorrectionOutcome outcome;
        outcome.status = CorrectionOutcome::Status::Failed;
        outcome.message = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
        return outcome;
    }

    CorrectionOutcome Body() {
        Statements statements(db_);
        sqlite3_stmt* readStep = statements.Prepare("SELECT oP,mdata,re FROM MyData WHERE ID=?;");
        sqlite3_stmt* readPrevious = statements.Prepare(
            "SELECT ID,oP,mdata,re FROM MyData WHERE ID<? ORDER BY ID DESC LIMIT 1;");
        sqlite3_stmt* readLater =
            statements.Prepare("SELECT ID,oP,mdata,re FROM MyData WHERE ID>? ORDER BY ID LIMIT ?;");
        NewResults results;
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
        if (rc == SQLITE_DONE) {
            CorrectionOutcome outcome;
            outcome.status = CorrectionOutcome::Status::NotFound;
            return outcome;
        }
        if (rc != SQLITE_ROW) return Fail();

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
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Fail();

        calc::Recalculation recalc(hasPrevious ? &previous : nullptr, step, request_.change);
        if (recalc.Refused()) {
            CorrectionOutcome outcome;
            outcome.status = CorrectionOutcome::Status::Refused;
            outcome.message = recalc.Refusal();
            return outcome;
        }
        if (!WriteStep(statements, recalc.Corrected())) return Fail();

        // The later rows of the same sum, batch by batch. While one batch is
        // recalculated on a second thread, this one writes the results of
        // the batch before and reads the batch after: no row is changed
        // under a running read.
        CorrectionOutcome outcome;
        outcome.status = CorrectionOutcome::Status::Done;
        std::string lastOldRe = step.re;
        bool sumEnds = false;  // a row that does not continue it, or the old sum met again
        bool lastBatch = false;
        std::vector<calc::TapeStep> batch;
        if (!ReadBatch(readLater, request_.id, batch, lastBatch)) return Fail();
        Changes pending;
        while (!batch.empty()) {
            auto computing = std::async(std::launch::async,
                                        [&recalc, &batch] { return Recalculate(recalc, batch); });
            const bool written = Write(writeRe, results, pending);
            outcome.rowsChanged += static_cast<long long>(pending.size());
            std::vector<calc::TapeStep> following;
            const bool read =
                lastBatch || ReadBatch(readLater, batch.back().id, following, lastBatch);
            Computed computed = computing.get();
            if (!written || !read) return Fail();
            pending = std::move(computed.changes);
            if (computed.sumEnds) {
                sumEnds = true;
                break;
            }
            lastOldRe = batch.back().re;
            batch = std::move(following);
        }
        if (!Write(writeRe, results, pending)) return Fail();
        outcome.rowsChanged += static_cast<long long>(pending.size());

        if (!WriteLog(statements, step, recalc.Corrected())) return Fail();

        // The main window's sum: it ran on from the tape's last row, and that
        // row is the end of the sum just recalculated.
        if (!sumEnds && request_.mainContinuesTape && request_.mainResult == lastOldRe) {
            outcome.mainChanged = true;
            outcome.mainResult = recalc.ResultText();
            outcome.mainScale = recalc.ResultScale();
            sqlite3_stmt* line = statements.Prepare("INSERT INTO resul VALUES(?,?);");
            if (!line) return Fail();
            sqlite3_bind_int(line, 1, outcome.mainScale);
            BindText(line, 2, outcome.mainResult);
            if (!StepDone(line)) return Fail();
        }
        return outcome;
    }

    bool WriteStep(Statements& statements, const calc::StepOutcome& corrected) {
        sqlite3_stmt* st = nullptr;
        if (request_.change.isVoid) {
            st = statements.Prepare("DELETE FROM MyData WHERE ID=?;");
            if (!st) return false;
            sqlite3_bind_int64(st, 1, request_.id);
        } else {
            st = statements.Prepare("UPDATE MyData SET oP=?,fdata=?,mdata=?,re=? WHERE ID=?;");
            if (!st) return false;
            BindText(st, 1, std::string(1, corrected.op));
            BindEntryValue(st, 2, corrected.fdata);
            BindText(st, 3, corrected.mdata);
            BindText(st, 4, corrected.re);
            sqlite3_bind_int64(st, 5, request_.id);
        }
        return StepDone(st);
    }

    bool WriteLog(Statements& statements, const calc::TapeStep& step,
                  const calc::StepOutcome& corrected) {
        sqlite3_stmt* probe = statements.Prepare(
            "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='MyFix';");
        if (!probe || sqlite3_step(probe) != SQLITE_ROW) return false;
        const bool exists = sqlite3_column_int(probe, 0) > 0;
        sqlite3_reset(probe);
        if (!exists && !Exec(db_, kCreateMyFix)) return false;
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

    const CorrectionRequest& request_;
    sqlite3* db_ = nullptr;
};

}  // namespace

std::string LogTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

CorrectionOutcome ApplyCorrection(const CorrectionRequest& request) {
    return Correction(request).Run();
}

StoredStep ReadStep(Tape& tape, long long id) {
    StoredStep step;
    const std::string key = std::to_string(id);
    Statement read{"SELECT oP,mdata,re FROM MyData WHERE ID=CAST(? AS INTEGER);",
                   {BoundValue::Text(key)}};
    tape.ForEachRow(read, [&step](const std::vector<std::string>& cells) {
        step.found = true;
        step.op = cells[0].empty() ? '+' : cells[0][0];
        step.mdata = cells[1];
        step.re = cells[2];
    });
    if (!step.found) return step;
    // No MyFix table (never corrected) reads as no row.
    Statement first{
        "SELECT oldOp,oldData FROM MyFix WHERE ID=CAST(? AS INTEGER) ORDER BY rowid LIMIT 1;",
        {BoundValue::Text(key)}};
    tape.ForEachRow(first, [&step](const std::vector<std::string>& cells) {
        step.corrected = true;
        step.firstOp = cells[0].empty() ? '+' : cells[0][0];
        step.firstData = cells[1];
    });
    return step;
}

}  // namespace ruvaro::tape
