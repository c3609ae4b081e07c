// Correcting a stored step: the rows, the log and the result line written
// together on a real tape file, and nothing at all when the change is refused;
// then a correction killed at random moments leaves the old or the new tape.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "tape/TapeReader.h"

namespace ruvaro::tape {
namespace {

using testing::Exec;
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
            EXPECT_TRUE(tape.RecordBreak());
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
    // The step as the dialog shows it: as the file holds it now.
    const Rows shown = Query(path, "SELECT oP,mdata,re FROM MyData WHERE ID=" + std::to_string(id));
    if (!shown.empty()) request.shown = {shown[0][0][0], shown[0][1], shown[0][2]};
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

// A sum ends exactly where the user cleared the result, whatever the result
// was then: the recalculation stops there, later sums keep their rows, and
// the main window's result is replaced only when its own sum was recalculated.
TEST_F(Correction, ASumEndsWhereTheResultWasCleared) {
    const struct {
        const char* name;
        std::vector<Typed> steps;
        long long id;
        calc::StepChange change;
        std::vector<const char*> results;  // every row's result afterwards
        const char* mainResult;            // "" when the main window keeps its own
    } cases[] = {
        {"cleared at zero",
         {{'+', "5"}, {'-', "5"}, {'+', "c"}, {'+', "3"}, {'+', "4"}},
         1,
         To('+', "6"),
         {"6", "1", "3", "7"},
         ""},
        {"cleared at another result",
         {{'+', "5"}, {'-', "2"}, {'+', "c"}, {'+', "3"}, {'+', "4"}},
         2,
         To('+', "2"),
         {"5", "7", "3", "7"},
         ""},
        {"the first step after a clear at zero starts from zero",
         {{'+', "5"}, {'-', "5"}, {'+', "c"}, {'+', "3"}, {'+', "4"}},
         3,
         To('+', "10"),
         {"5", "0", "10", "14"},
         "14"},
        {"voiding the first step after a clear",
         {{'+', "1"}, {'+', "c"}, {'+', "5"}, {'+', "6"}},
         2,
         Void(),
         {"1", "6"},
         "6"},
        {"a sum between two clears",
         {{'+', "1"}, {'+', "c"}, {'+', "2"}, {'*', "3"}, {'+', "c"}, {'+', "4"}},
         2,
         To('+', "5"),
         {"1", "5", "15", "4"},
         ""},
        {"a clear before any step",
         {{'+', "c"}, {'+', "2"}, {'+', "3"}},
         1,
         To('-', "2"),
         {"-2", "1"},
         "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        const std::string file = fresh.File(kFileName);
        const std::string running = Write(file, c.steps);
        const CorrectionOutcome out = ApplyCorrection(Request(file, c.id, c.change, running, true));
        ASSERT_EQ(out.status, CorrectionOutcome::Status::Done) << out.message;
        Rows expected;
        for (const char* re : c.results) expected.push_back({re});
        EXPECT_EQ(Query(file, "SELECT re FROM MyData ORDER BY ID"), expected);
        EXPECT_EQ(out.mainChanged, *c.mainResult != '\0');
        if (out.mainChanged) {
            EXPECT_EQ(out.mainResult, c.mainResult);
        }
    }
}

// Each 结果清零 is recorded as the ID the next step gets, in a table made at
// the first one; two in a row make one record. The running sum starts there.
TEST_F(Correction, ClearsAreRecordedWhereTheNextStepStarts) {
    Tape tape(path);
    ASSERT_TRUE(tape.Open());
    EXPECT_EQ(tape.CurrentSumStart(), 1);
    EXPECT_TRUE(Query(path, "SELECT name FROM sqlite_master WHERE name='MyBreak'").empty());
    ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));
    ASSERT_TRUE(tape.InsertStep('+', "2", "2", "3", 0));
    ASSERT_TRUE(tape.RecordBreak());
    ASSERT_TRUE(tape.RecordBreak());
    EXPECT_EQ(Query(path, "SELECT sql FROM sqlite_master WHERE name='MyBreak'"),
              (Rows{{"CREATE TABLE MyBreak(ID INTEGER)"}}));
    EXPECT_EQ(Query(path, "SELECT ID FROM MyBreak"), (Rows{{"3"}}));
    EXPECT_EQ(tape.CurrentSumStart(), 3);
    ASSERT_TRUE(tape.InsertStep('+', "4", "4", "4", 0));
    ASSERT_TRUE(tape.RecordBreak());
    EXPECT_EQ(tape.CurrentSumStart(), 4);
    tape.Close();
    EXPECT_EQ(tape.CurrentSumStart(), 0);  // nothing to read
    EXPECT_FALSE(tape.RecordBreak());
}

// A void of the last row gives its ID to the next step: a clear recorded
// after that row moves down with it, so the step typed after the clear still
// starts a new sum and a correction before it leaves it alone.
TEST_F(Correction, AClearAfterAVoidedLastRowStaysBeforeTheNextStep) {
    const std::string running = Write(path, {{'+', "1"}, {'+', "2"}, {'+', "c"}});
    ASSERT_EQ(ApplyCorrection(Request(path, 2, Void(), "0", false)).status,
              CorrectionOutcome::Status::Done);
    EXPECT_EQ(Query(path, "SELECT ID FROM MyBreak"), (Rows{{"2"}}));
    {
        Tape tape(path);
        ASSERT_TRUE(tape.Open());
        ASSERT_TRUE(tape.InsertStep('+', "7", "7", "7", 0));
        EXPECT_EQ(tape.CurrentSumStart(), 2);
    }
    const CorrectionOutcome out = ApplyCorrection(Request(path, 1, To('+', "10"), "7", true));
    ASSERT_EQ(out.status, CorrectionOutcome::Status::Done);
    EXPECT_FALSE(out.mainChanged);
    EXPECT_EQ(Query(path, "SELECT ID,re FROM MyData ORDER BY ID"), (Rows{{"1", "10"}, {"2", "7"}}));
}

// A step number given again after a void starts with no history: neither the
// corrections nor the check marks of the step that had it before.
TEST_F(Correction, AReusedStepNumberStartsWithoutHistory) {
    Write(path, {{'+', "10"}, {'+', "20"}});
    {
        Tape tape(path);
        ASSERT_TRUE(tape.Open());
        ASSERT_TRUE(tape.RecordCheck(2, kCheckKept, "2026-01-02 03:00:00"));
    }
    ASSERT_EQ(ApplyCorrection(Request(path, 2, To('+', "25"))).status,
              CorrectionOutcome::Status::Done);
    ASSERT_EQ(ApplyCorrection(Request(path, 2, Void())).status, CorrectionOutcome::Status::Done);
    Tape tape(path);
    ASSERT_TRUE(tape.Open());
    ASSERT_TRUE(tape.InsertStep('+', "7", "7", "17", 0));
    StoredStep step = ReadStep(tape, 2);
    ASSERT_TRUE(step.found);
    EXPECT_FALSE(step.corrected);
    EXPECT_FALSE(step.check.found);
    tape.Close();

    // Its own history is kept from then on.
    CorrectionRequest again = Request(path, 2, To('+', "8"));
    again.time = "2026-01-02 03:10:00";
    ASSERT_EQ(ApplyCorrection(again).status, CorrectionOutcome::Status::Done);
    ASSERT_TRUE(tape.Open());
    ASSERT_TRUE(tape.RecordCheck(2, kCheckEqual, "2026-01-02 03:11:00"));
    step = ReadStep(tape, 2);
    EXPECT_TRUE(step.corrected);
    EXPECT_EQ(step.firstData, "7");
    EXPECT_TRUE(step.check.found);
    EXPECT_EQ(step.check.status, kCheckEqual);
    EXPECT_EQ(step.check.time, "2026-01-02 03:11:00");
}

// Check marks: a table (with its index) made at the first one, the last mark
// of a step read back, a status the check does not know refused, and a step
// voided in a check reads as unmarked.
TEST_F(Correction, CheckMarksAreRecordedAndTheLastOneIsRead) {
    Write(path, {{'+', "1"}, {'+', "2"}, {'+', "3"}});
    Tape tape(path);
    ASSERT_TRUE(tape.Open());
    EXPECT_FALSE(tape.LastCheck(1).found);
    EXPECT_FALSE(tape.RecordCheck(1, 'X'));
    EXPECT_TRUE(Query(path, "SELECT name FROM sqlite_master WHERE name LIKE 'MyCheck%'").empty());
    ASSERT_TRUE(tape.RecordCheck(1, kCheckKept, "2026-01-02 03:00:00"));
    ASSERT_TRUE(tape.RecordCheck(1, kCheckCorrected, "2026-01-02 03:01:00"));
    ASSERT_TRUE(tape.RecordCheck(2, kCheckEqual));
    ASSERT_TRUE(tape.RecordCheck(3, kCheckVoided, "2026-01-02 03:02:00"));
    EXPECT_EQ(Query(path,
                    "SELECT type,sql FROM sqlite_master WHERE name LIKE 'MyCheck%' ORDER BY "
                    "type DESC"),
              (Rows{{"table", "CREATE TABLE MyCheck(ID INTEGER,tm TEXT,st CHAR(1))"},
                    {"index", "CREATE INDEX MyCheck_ID ON MyCheck(ID)"}}));
    const CheckMark first = tape.LastCheck(1);
    EXPECT_TRUE(first.found);
    EXPECT_EQ(first.status, kCheckCorrected);
    EXPECT_EQ(first.time, "2026-01-02 03:01:00");
    const CheckMark second = tape.LastCheck(2);
    EXPECT_EQ(second.status, kCheckEqual);
    EXPECT_EQ(second.time.size(), std::string("2026-01-02 03:00:00").size());
    EXPECT_FALSE(tape.LastCheck(3).found);
    // The file stays a tape for every connection.
    tape.Close();
    EXPECT_TRUE(tape.Open()) << tape.LastError();
}

// The step is changed only while it holds what the user was shown: a step
// changed meanwhile, in any of its shown parts, or gone, leaves the file as
// it was, and each outcome has its message.
TEST_F(Correction, AStepThatChangedSinceItWasShownIsLeftAlone) {
    const std::string running = Write(path, {{'+', "10"}, {'+', "20"}, {'-', "5"}});
    const std::string before = Dump(path);
    const struct {
        const char* name;
        ShownStep shown;
    } cases[] = {
        {"operator", {'-', "20", "30"}},
        {"entry", {'+', "2", "30"}},
        {"result", {'+', "20", "20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const calc::StepChange& change : {To('+', "21"), Void()}) {
            CorrectionRequest request = Request(path, 2, change, running, true);
            request.shown = c.shown;
            const CorrectionOutcome out = ApplyCorrection(request);
            EXPECT_EQ(out.status, CorrectionOutcome::Status::Changed);
            EXPECT_EQ(OutcomeMessage(out, 2), "这一步已经变了，没有修改。");
        }
    }
    const CorrectionOutcome gone = ApplyCorrection(Request(path, 9, To('+', "1"), running, true));
    EXPECT_EQ(gone.status, CorrectionOutcome::Status::NotFound);
    EXPECT_EQ(OutcomeMessage(gone, 9), "纸带上没有第 9 步，没有修改。");
    EXPECT_EQ(StepNotFoundMessage(9), "纸带上没有第 9 步。");
    EXPECT_EQ(Dump(path), before);

    // The step as shown is corrected.
    const CorrectionOutcome done = ApplyCorrection(Request(path, 2, To('+', "21"), running, true));
    EXPECT_EQ(done.status, CorrectionOutcome::Status::Done);
    EXPECT_EQ(OutcomeMessage(done, 2), "");
}

// A correction that cannot be written says why in the user's words.
TEST_F(Correction, AFailedCorrectionSaysWhy) {
    Exec(path,
         "CREATE TABLE MyData(ID INTEGER PRIMARY KEY,oP CHAR(1) CHECK(oP<>'+'),fdata REAL,mdata "
         "VARCHAR(55),re TEXT);INSERT INTO MyData VALUES(NULL,'-',1,'1','-1');");
    CorrectionRequest request = Request(path, 1, To('+', "1"));
    const CorrectionOutcome out = ApplyCorrection(request);
    ASSERT_EQ(out.status, CorrectionOutcome::Status::Failed);
    EXPECT_EQ(OutcomeMessage(out, 1), "无法修改纸带：\n文件不是纸带\n\n纸带没有修改。");
    EXPECT_EQ(Query(path, "SELECT oP,re FROM MyData"), (Rows{{"-", "-1"}}));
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
    fresh();
    const CorrectionRequest request = Request(path, 3, To('*', "2"), running, true);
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

// ---------------------------------------------------------------- marks

// The viewer's marks as the reader gives them, for a tape that was corrected,
// voided, cleared and checked the ways the program does it.
TEST_F(Correction, TheReaderGivesEachStepsMarks) {
    // 1..3, 结果清零, 4..6.
    Write(path,
          {{'+', "10"}, {'+', "20"}, {'+', "5"}, {'+', "c"}, {'+', "7"}, {'+', "1"}, {'+', "2"}});
    {
        Tape tape(path);
        ASSERT_TRUE(tape.Open());
        ASSERT_TRUE(tape.RecordCheck(1, kCheckEqual, "2026-01-02 03:04:00"));
        ASSERT_TRUE(tape.RecordCheck(3, kCheckKept, "2026-01-02 03:04:00"));
        ASSERT_TRUE(tape.RecordCheck(4, kCheckCorrected, "2026-01-02 03:04:00"));
        // A mark of the step that had ID 6 before it was voided.
        ASSERT_TRUE(tape.RecordCheck(6, kCheckEqual, "2026-01-02 03:04:00"));
    }
    ASSERT_EQ(ApplyCorrection(Request(path, 2, To('+', "25"))).status,
              CorrectionOutcome::Status::Done);
    ASSERT_EQ(ApplyCorrection(Request(path, 6, Void())).status, CorrectionOutcome::Status::Done);
    {
        // The next step gets ID 6 again: the old step's marks are not its own.
        Tape tape(path);
        ASSERT_TRUE(tape.Open());
        ASSERT_TRUE(tape.InsertStep('+', "3", "3", "11", 0));
    }
    ASSERT_EQ(ApplyCorrection(Request(path, 5, Void())).status, CorrectionOutcome::Status::Done);
    ASSERT_EQ(Query(path, "SELECT group_concat(ID) FROM MyData"), Rows{{"1,2,3,4,6"}});

    TapeReader reader(path);
    ASSERT_TRUE(reader.IsOpen());
    const std::vector<std::int64_t> ids = {6, 1, 2, 3, 4};  // any order
    std::vector<StepMarks> marks;
    ASSERT_TRUE(reader.ReadMarks(ids.data(), ids.size(), marks)) << reader.Error();
    ASSERT_EQ(marks.size(), ids.size());
    struct Expected {
        bool corrected;
        char check;
        bool newSum;
        bool voidBefore;
    };
    const Expected expected[] = {
        {false, 0, false, true},               // 6: two voided steps stood before it
        {false, kCheckEqual, false, false},    // 1: the first step starts no new sum
        {true, 0, false, false},               // 2: corrected
        {false, kCheckKept, false, false},     // 3
        {false, kCheckCorrected, true, false}  // 4: the first after 结果清零
    };
    for (std::size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(ids[i]));
        EXPECT_EQ(marks[i].corrected, expected[i].corrected);
        EXPECT_EQ(marks[i].check, expected[i].check);
        EXPECT_EQ(marks[i].newSum, expected[i].newSum);
        EXPECT_EQ(marks[i].voidBefore, expected[i].voidBefore);
    }
    EXPECT_EQ(reader.CountSums(), 2);
    // What a page of the whole tape takes when no step was voided since.
    EXPECT_EQ(reader.CountVoids(), 2);
    std::vector<std::int64_t> after = {1};
    ASSERT_TRUE(reader.ReadIdsAfter(3, after));
    EXPECT_EQ(after, (std::vector<std::int64_t>{1, 4, 6}));
}

// The marks of a block come from one statement over the block. On a tape
// with a long correction log (corrections, voids, an ID given again after
// its void, checks before and after voids, 结果清零 in gaps) every block,
// in tape order and shuffled, with repeats and IDs no longer on the tape,
// gives what the marks of each step read alone by their definition give.
TEST_F(Correction, TheBlockReadGivesEachStepsMarksOnALongLog) {
    Write(path, {{'+', "1"}});
    std::mt19937 rng(20261218);
    const int steps = 1200;
    std::string sql = "BEGIN;" + std::string(kCreateMyFix) + kCreateMyBreak + kCreateMyCheck +
                      kCreateMyCheckIndex + "DELETE FROM MyData;";
    for (int id = 1; id <= steps; ++id)
        sql += "INSERT INTO MyData VALUES(" + std::to_string(id) + ",'+',1,'1','1');";
    std::uniform_int_distribution<int> anyId(1, steps + 20);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> second(0, 59);
    for (int n = 0; n < 10000; ++n) {
        const std::string id = std::to_string(anyId(rng));
        // Times rise with the log, a few in the same second as the row before.
        const std::string tm = "'2026-01-02 " + std::to_string(10 + n / 3600) + ":" +
                               std::to_string(n / 60 % 60) + ":" + std::to_string(second(rng)) +
                               "'";
        const int k = kind(rng);
        if (k < 5) {
            sql += "INSERT INTO MyFix VALUES(" + id + "," + tm + ",'+','1','-','2');";
        } else if (k < 7) {
            // A void; most voided steps leave the tape, some come back (an ID
            // given again to the next step).
            sql += "INSERT INTO MyFix VALUES(" + id + "," + tm + ",'+','1','','');";
            sql += "INSERT INTO MyCheck VALUES(" + id + "," + tm + ",'D');";
            if (kind(rng) < 2) sql += "DELETE FROM MyData WHERE ID=" + id + ";";
        } else if (k < 9) {
            const char* st[] = {"Y", "C", "K"};
            sql += "INSERT INTO MyCheck VALUES(" + id + "," + tm + ",'" + st[kind(rng) % 3] + "');";
        } else {
            sql += "INSERT INTO MyBreak VALUES(" + id + ");";
        }
    }
    Exec(path, sql + "COMMIT;");

    // A step's marks read alone, as the viewer read them one row at a time.
    const auto alone = [&](std::int64_t id) {
        const std::string i = std::to_string(id);
        StepMarks m;
        if (Query(path, "SELECT count(*) FROM MyData WHERE ID=" + i) == Rows{{"0"}}) return m;
        const std::string before = "(SELECT max(ID) FROM MyData WHERE ID<" + i + ")";
        const Rows r = Query(
            path,
            "SELECT EXISTS(SELECT 1 FROM MyFix WHERE ID=" + i +
                " AND newOp<>'' AND rowid>coalesce((SELECT max(rowid) FROM MyFix WHERE ID=" + i +
                " AND newOp=''),0)),(SELECT st FROM MyCheck WHERE ID=" + i +
                " AND st<>'D' AND rowid>coalesce((SELECT max(rowid) FROM MyCheck WHERE ID=" + i +
                " AND st='D'),0) AND tm>coalesce((SELECT max(tm) FROM MyFix WHERE ID=" + i +
                " AND newOp=''),'') ORDER BY rowid DESC LIMIT 1),EXISTS(SELECT 1 FROM " +
                "MyBreak WHERE ID<=" + i + " AND ID>" + before +
                "),EXISTS(SELECT 1 FROM MyFix WHERE newOp='' AND ID<=" + i + " AND ID>coalesce(" +
                before + ",0))");
        m.corrected = r.at(0).at(0) == "1";
        m.check = r[0][1] == "<null>" ? 0 : r[0][1][0];
        m.newSum = r[0][2] == "1";
        m.voidBefore = r[0][3] == "1";
        return m;
    };
    std::vector<std::int64_t> all;
    for (int id = 1; id <= steps + 20; ++id) all.push_back(id);
    std::vector<StepMarks> expected;
    for (std::int64_t id : all) expected.push_back(alone(id));
    // The log is long enough to give every kind of mark.
    int kinds[4] = {};
    for (const StepMarks& m : expected) {
        kinds[0] += m.corrected;
        kinds[1] += m.check != 0;
        kinds[2] += m.newSum;
        kinds[3] += m.voidBefore;
    }
    for (int k : kinds) ASSERT_GT(k, 10);

    std::vector<std::int64_t> shuffled = all;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    TapeReader reader(path);
    ASSERT_TRUE(reader.IsOpen());
    for (const auto* order : {&all, &shuffled}) {
        for (std::size_t first = 0; first < order->size(); first += 97) {
            const std::size_t n = std::min<std::size_t>(97, order->size() - first);
            std::vector<std::int64_t> block(order->begin() + static_cast<long>(first),
                                            order->begin() + static_cast<long>(first + n));
            block.push_back(block.front());                                     // a repeat
            std::vector<StepMarks> marks = {StepMarks{true, 'Y', true, true}};  // appended to
            ASSERT_TRUE(reader.ReadMarks(block.data(), block.size(), marks)) << reader.Error();
            ASSERT_EQ(marks.size(), block.size() + 1);
            for (std::size_t i = 0; i < block.size(); ++i) {
                ASSERT_EQ(marks[i + 1], expected[static_cast<std::size_t>(block[i] - 1)])
                    << "step " << block[i];
            }
        }
    }
}

// Sums counted as the page shows them: a 结果清零 before the first step or
// after the last starts none, nor does a second one with no step between.
TEST_F(Correction, TheReaderCountsTheSums) {
    {
        Tape tape(path);
        ASSERT_TRUE(tape.Open());
        TapeReader reader(path);
        EXPECT_EQ(reader.CountSums(), 0);
        std::vector<StepMarks> marks;
        const std::int64_t none = 1;
        ASSERT_TRUE(reader.ReadMarks(&none, 1, marks));
        EXPECT_EQ(marks.at(0), StepMarks());
    }
    Write(path, {{'+', "c"},
                 {'+', "1"},
                 {'+', "2"},
                 {'+', "c"},
                 {'+', "3"},
                 {'+', "c"},
                 {'+', "4"},
                 {'+', "c"}});
    TapeReader reader(path);
    EXPECT_EQ(reader.CountSums(), 3);
    // 结果清零 twice with a step voided between: one new sum.
    ASSERT_EQ(ApplyCorrection(Request(path, 3, Void())).status, CorrectionOutcome::Status::Done);
    EXPECT_EQ(reader.CountSums(), 2);
}

// The reader sees when another connection wrote, and only then.
TEST_F(Correction, TheReadersDataVersionChangesWithEveryWrite) {
    Tape tape(path);
    ASSERT_TRUE(tape.Open());
    TapeReader reader(path);
    const long long v0 = reader.DataVersion();
    EXPECT_EQ(reader.DataVersion(), v0);
    ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));
    const long long v1 = reader.DataVersion();
    EXPECT_NE(v1, v0);
    EXPECT_EQ(reader.DataVersion(), v1);
    ASSERT_TRUE(tape.RecordBreak());
    EXPECT_NE(reader.DataVersion(), v1);
}

}  // namespace
}  // namespace ruvaro::tape
