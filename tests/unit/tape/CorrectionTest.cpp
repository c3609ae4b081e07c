// Correcting a stored step: the rows, the log and the result line written
// together on a real tape file, and nothing at all when the change is refused;
// then a correction killed at random moments leaves the old or the new tape.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TapeTestSupport.h"
#include "calc/Calculator.h"
#include "tape/Correction.h"
#include "tape/Tape.h"

namespace ruvaro::tape {
namespace {

using testing::Query;
using testing::Rows;
using testing::TempDir;

struct Typed {
    char op;
    const char* entry;  // normal mode; "c" clears the result
};

// A tape written the way the window writes it; returns the running result text.
std::string Write(const std::string& path, const std::vector<Typed>& steps) {
    Tape tape(path);
    EXPECT_TRUE(tape.Open());
    calc::Calculator calc;
    calc.SetMode('z');
    for (const Typed& s : steps) {
        if (std::string(s.entry) == "c") {
            calc.ClearResult();
            continue;
        }
        calc.SetOperator(s.op);
        const calc::StepOutcome out = calc.CommitEntry(s.entry);
        EXPECT_TRUE(tape.InsertStep(out.op, out.fdata, out.mdata, out.re, out.resultScale));
    }
    return calc.ResultText();
}

// Everything a correction may touch, as one text.
std::string Dump(const std::string& path) {
    std::string dump;
    for (const char* sql : {"SELECT ID,oP,fdata,mdata,re FROM MyData ORDER BY ID",
                            "SELECT * FROM resul ORDER BY rowid",
                            "SELECT name FROM sqlite_master WHERE name='MyFix'"}) {
        for (const auto& row : Query(path, sql)) {
            for (const auto& cell : row) dump += cell + "|";
            dump += "\n";
        }
        dump += "--\n";
    }
    if (Query(path, "SELECT count(*) FROM sqlite_master WHERE name='MyFix'") == Rows{{"1"}}) {
        for (const auto& row : Query(path, "SELECT * FROM MyFix ORDER BY rowid")) {
            for (const auto& cell : row) dump += cell + "|";
            dump += "\n";
        }
    }
    return dump;
}

CorrectionRequest Request(const std::string& path, long long id, calc::StepChange change,
                          const std::string& mainResult = "", bool mainContinues = false) {
    CorrectionRequest request;
    request.path = path;
    request.id = id;
    request.change = std::move(change);
    request.mainContinuesTape = mainContinues;
    request.mainResult = mainResult;
    request.time = "2026-01-02 03:04:05";
    return request;
}

calc::StepChange To(char op, std::string entry) {
    return {false, op, std::move(entry)};
}
calc::StepChange Void() {
    return {true, '+', ""};
}

struct Correction : ::testing::Test {
    TempDir dir;
    std::string path = dir.File(kFileName);
};

TEST_F(Correction, RewritesTheStepAndItsSumAndLogsTheChange) {
    const std::string running = Write(path, {{'+', "10"}, {'+', "20"}, {'*', "3"}});
    ASSERT_EQ(running, "90");
    const CorrectionOutcome out =
        ApplyCorrection(Request(path, 2, To('-', "1234.5"), running, true));
    ASSERT_EQ(out.status, CorrectionOutcome::Status::Done) << out.message;
    EXPECT_EQ(out.rowsChanged, 1);
    EXPECT_TRUE(out.mainChanged);
    EXPECT_EQ(out.mainResult, "-3,673.5");
    EXPECT_EQ(out.mainScale, 1);
    EXPECT_EQ(Query(path, "SELECT ID,oP,typeof(fdata),fdata,mdata,re FROM MyData ORDER BY ID"),
              (Rows{{"1", "+", "real", "10.0", "10", "10"},
                    {"2", "-", "real", "1234.5", "1,234.5", "-1,224.5"},
                    {"3", "*", "real", "3.0", "3", "-3,673.5"}}));
    EXPECT_EQ(Query(path, "SELECT sql FROM sqlite_master WHERE name='MyFix'"),
              (Rows{{"CREATE TABLE MyFix(ID INTEGER,tm TEXT,oldOp CHAR(1),oldData TEXT,newOp "
                     "CHAR(1),newData TEXT)"}}));
    EXPECT_EQ(Query(path, "SELECT * FROM MyFix"),
              (Rows{{"2", "2026-01-02 03:04:05", "+", "20", "-", "1,234.5"}}));
    EXPECT_EQ(Query(path, "SELECT pos,resu FROM resul ORDER BY rowid DESC LIMIT 1"),
              (Rows{{"1", "-3,673.5"}}));

    // The program opens the file again, and the next start restores the new result.
    Tape tape(path);
    EXPECT_EQ(tape.StartUp(true, [] { return false; }).resu, "-3,673.5");
    EXPECT_TRUE(tape.Open()) << tape.LastError();
    const StoredStep step = ReadStep(tape, 2);
    EXPECT_TRUE(step.found && step.corrected);
    EXPECT_EQ(step.op, '-');
    EXPECT_EQ(step.mdata, "1,234.5");
    EXPECT_EQ(step.firstData, "20");
}

TEST_F(Correction, TheLogKeepsTheFirstValueOverSeveralCorrections) {
    Write(path, {{'+', "10"}, {'+', "20"}});
    ASSERT_EQ(ApplyCorrection(Request(path, 1, To('+', "11"))).status,
              CorrectionOutcome::Status::Done);
    ASSERT_EQ(ApplyCorrection(Request(path, 1, To('*', "12"))).status,
              CorrectionOutcome::Status::Done);
    Tape tape(path);
    ASSERT_TRUE(tape.Open());
    const StoredStep step = ReadStep(tape, 1);
    EXPECT_EQ(step.op, '*');
    EXPECT_EQ(step.mdata, "12");
    EXPECT_EQ(step.firstOp, '+');
    EXPECT_EQ(step.firstData, "10");
    EXPECT_FALSE(ReadStep(tape, 2).corrected);
    EXPECT_FALSE(ReadStep(tape, 3).found);
    EXPECT_EQ(Query(path, "SELECT re FROM MyData ORDER BY ID"), (Rows{{"0"}, {"20"}}));
}

TEST_F(Correction, AVoidRemovesTheRowAndLogsEmptyNewValues) {
    const std::string running = Write(path, {{'+', "10"}, {'+', "20"}, {'-', "5"}});
    const CorrectionOutcome out = ApplyCorrection(Request(path, 1, Void(), running, true));
    ASSERT_EQ(out.status, CorrectionOutcome::Status::Done);
    EXPECT_EQ(Query(path, "SELECT ID,re FROM MyData ORDER BY ID"),
              (Rows{{"2", "20"}, {"3", "15"}}));
    EXPECT_EQ(Query(path, "SELECT oldOp,oldData,newOp,newData FROM MyFix"),
              (Rows{{"+", "10", "", ""}}));
    EXPECT_EQ(out.mainResult, "15");
}

// Whether the main window's result is replaced: only when its sum is the one
// recalculated and it still stands at that sum's stored end.
TEST_F(Correction, TheMainResultChangesOnlyWhileItsSumIsTheOneRecalculated) {
    const struct {
        const char* name;
        std::vector<Typed> steps;
        long long id;
        bool mainContinues;
        bool changed;
    } cases[] = {
        {"running sum", {{'+', "1"}, {'+', "2"}}, 1, true, true},
        {"cleared after the last step", {{'+', "1"}, {'+', "2"}}, 1, false, false},
        {"a later sum follows a clear",
         {{'+', "1"}, {'+', "2"}, {'+', "c"}, {'+', "5"}},
         1,
         true,
         false},
        {"the later sum itself", {{'+', "1"}, {'+', "c"}, {'+', "5"}, {'+', "6"}}, 2, true, true},
        {"the sum meets the old one again", {{'+', "1"}, {'*', "0"}, {'+', "4"}}, 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        const std::string file = fresh.File(kFileName);
        const std::string running = Write(file, c.steps);
        const std::size_t lines = Query(file, "SELECT * FROM resul").size();
        const CorrectionOutcome out =
            ApplyCorrection(Request(file, c.id, To('+', "100"), running, c.mainContinues));
        ASSERT_EQ(out.status, CorrectionOutcome::Status::Done);
        EXPECT_EQ(out.mainChanged, c.changed);
        EXPECT_EQ(Query(file, "SELECT * FROM resul").size(), lines + (c.changed ? 1 : 0));
        if (c.changed) {
            EXPECT_EQ(Query(file, "SELECT re FROM MyData ORDER BY ID DESC LIMIT 1"),
                      (Rows{{out.mainResult}}));
        }
    }
}

TEST_F(Correction, RefusedOrMissingStepsLeaveTheFileAsItWas) {
    const std::string running = Write(path, {{'+', "10"}, {'+', "20"}});
    const std::string before = Dump(path);
    for (const char* entry :
         {"", ".5", "1.2.3", "5-", "1x", "99999999999999999999999999999999999999999"}) {
        const CorrectionOutcome out =
            ApplyCorrection(Request(path, 1, To('+', entry), running, true));
        EXPECT_EQ(out.status, CorrectionOutcome::Status::Refused) << entry;
        EXPECT_FALSE(out.mainChanged);
    }
    EXPECT_EQ(ApplyCorrection(Request(path, 7, Void(), running, true)).status,
              CorrectionOutcome::Status::NotFound);
    EXPECT_EQ(Dump(path), before);
}

// The correction killed at random moments: the file afterwards holds either
// the tape as it was or the tape as the correction makes it, never a mix.
TEST(CorrectionKill, LeavesTheWholeOldOrTheWholeNewTape) {
    TempDir dir;
    const std::string original = dir.File("original.db");
    const std::string path = dir.File(kFileName);
    {
        Tape tape(original);
        ASSERT_TRUE(tape.Open());
    }
    {
        // The rows as the window would store them, written in one go.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(original.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO MyData VALUES(NULL,?,?,?,?)", -1, &st, nullptr);
        calc::Calculator calc;
        calc.SetMode('z');
        for (int k = 1; k <= 30000; ++k) {
            calc.SetOperator(k % 7 == 0 ? '-' : '+');
            const calc::StepOutcome out = calc.CommitEntry(std::to_string(k % 1000) + ".25");
            sqlite3_bind_text(st, 1, &out.op, 1, SQLITE_TRANSIENT);
            sqlite3_bind_double(st, 2, std::stod(out.fdata));
            sqlite3_bind_text(st, 3, out.mdata.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 4, out.re.c_str(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    auto fresh = [&] {
        unlink((path + "-wal").c_str());
        unlink((path + "-shm").c_str());
        testing::WriteFile(path, testing::FileBytes(original));
    };
    const std::string running =
        Query(original, "SELECT re FROM MyData ORDER BY ID DESC LIMIT 1")[0][0];
    const CorrectionRequest request = Request(path, 3, To('*', "2"), running, true);

    fresh();
    const std::string oldTape = Dump(path);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(ApplyCorrection(request).status, CorrectionOutcome::Status::Done);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    const std::string newTape = Dump(path);
    ASSERT_NE(oldTape, newTape);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long long> delay(0, 3 * took.count());
    int olds = 0;
    int news = 0;
    for (int round = 0; round < 12; ++round) {
        fresh();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            _exit(ApplyCorrection(request).status == CorrectionOutcome::Status::Done ? 0 : 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(Query(path, "PRAGMA integrity_check"), (Rows{{"ok"}}));
        const std::string after = Dump(path);
        EXPECT_TRUE(after == oldTape || after == newTape) << "round " << round;
        (after == oldTape ? olds : news) += 1;
    }
    std::printf("correction took %lld us; killed: %d left the old tape, %d the new one\n",
                static_cast<long long>(took.count()), olds, news);
    RecordProperty("old_tapes", olds);
    RecordProperty("new_tapes", news);
}

}  // namespace
}  // namespace ruvaro::tape
