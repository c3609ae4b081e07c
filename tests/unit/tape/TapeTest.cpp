// The tape file on real SQLite files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "TapeTestSupport.h"
#include "tape/Correction.h"
#include "tape/Tape.h"
#include "tape/TapeReader.h"

namespace ruvaro::tape {
namespace {

using testing::Exec;
using testing::Exists;
using testing::FileBytes;
using testing::Query;
using testing::Rows;
using testing::TempDir;
using testing::WriteFile;

// A second process holding a read transaction open on the tape until stopped
// (killed, so it never tidies the files up itself).
class ChildReader {
public:
    explicit ChildReader(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            sqlite3* db = nullptr;
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
            const bool ok = sqlite3_exec(db, "BEGIN; SELECT count(*) FROM MyData;", nullptr,
                                         nullptr, nullptr) == SQLITE_OK;
            const char signal = ok ? 'y' : 'n';
            if (write(ready[1], &signal, 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char signal = 0;
        reading_ = pid_ > 0 && read(ready[0], &signal, 1) == 1 && signal == 'y';
        close(ready[0]);
    }
    ~ChildReader() { Stop(); }
    ChildReader(const ChildReader&) = delete;
    ChildReader& operator=(const ChildReader&) = delete;

    bool Reading() const { return reading_; }
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool reading_ = false;
};

class TapeFile : public ::testing::Test {
protected:
    std::string Db() const { return dir.File(kFileName); }

    // Starts as the window does: the start-up sequence, then the open.
    SavedResult Start(Tape& tape, bool keep, bool answer = false) {
        SavedResult saved = tape.StartUp(keep, [&] {
            ++questions;
            return answer;
        });
        EXPECT_TRUE(tape.Open()) << tape.LastError();
        return saved;
    }

    TempDir dir;
    int questions = 0;
};

TEST_F(TapeFile, FirstStartKeepFindsNothingAndCreatesBothTables) {
    Tape tape(Db());
    const SavedResult saved = Start(tape, true);
    EXPECT_FALSE(saved.found);
    EXPECT_EQ(questions, 0);
    EXPECT_FALSE(tape.Failed());
    EXPECT_EQ(Query(Db(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (Rows{{"MyData"}, {"resul"}}));
    EXPECT_EQ(Query(Db(), "PRAGMA journal_mode"), (Rows{{"wal"}}));
}

TEST_F(TapeFile, RestoresTheLastOfSeveralLinesAndOpenKeepsOnlyThatOne) {
    {
        Tape tape(Db());
        Start(tape, true);
        ASSERT_TRUE(tape.InsertStep('+', "12.5", "12.5", "12.5", 1));
        ASSERT_TRUE(tape.SaveResultLine(1, "12.5"));
        ASSERT_TRUE(tape.SaveResultLine(0, "13"));
        ASSERT_TRUE(tape.SaveResultLine(3, "-1,234.567"));
        tape.Close();
    }
    Tape tape(Db());
    const SavedResult saved = Start(tape, true);
    EXPECT_TRUE(saved.found);
    EXPECT_EQ(saved.pos, 3);
    EXPECT_EQ(saved.resu, "-1,234.567");
    EXPECT_EQ(Query(Db(), "SELECT pos, resu FROM resul"), (Rows{{"3", "-1,234.567"}}));
    EXPECT_EQ(Query(Db(), "SELECT ID, oP, mdata FROM MyData"), (Rows{{"1", "+", "12.5"}}));
    // Steps go on numbering after the kept tape.
    ASSERT_TRUE(tape.InsertStep('-', "1", "1", "11.5", 1));
    EXPECT_EQ(Query(Db(), "SELECT max(ID) FROM MyData"), (Rows{{"2"}}));
}

TEST_F(TapeFile, EveryStepLeavesItsResultAsTheLineToRestore) {
    {
        Tape tape(Db());
        Start(tape, true);
        ASSERT_TRUE(tape.InsertStep('+', "123.45", "123.45", "123.45", 2));
        ASSERT_TRUE(tape.InsertStep('-', "1000.00", "1,000.00", "-876.55", 2));
        // Ends without a closing line, as when the dialog ends through OK or Cancel.
    }
    Tape tape(Db());
    const SavedResult saved = Start(tape, true);
    EXPECT_TRUE(saved.found);
    EXPECT_EQ(saved.pos, 2);
    EXPECT_EQ(saved.resu, "-876.55");
}

// A run killed after its start, before any step or save: the next start
// still finds the result that run had restored.
TEST_F(TapeFile, RunKilledBeforeItsFirstStepLeavesTheRestoredLine) {
    {
        Tape tape(Db());
        Start(tape, true);
        ASSERT_TRUE(tape.InsertStep('-', "1000.00", "1,000.00", "-876.55", 2));
    }
    for (int run = 0; run < 2; ++run) {
        Tape tape(Db());
        const SavedResult saved = Start(tape, true);
        ASSERT_TRUE(saved.found) << "run " << run;
        EXPECT_EQ(saved.pos, 2);
        EXPECT_EQ(saved.resu, "-876.55");
        // Ends here with no line of its own, as a killed process does.
    }
    // A clear-all drops it with the file.
    Tape tape(Db());
    Start(tape, true);
    ASSERT_TRUE(tape.ClearAll());
    EXPECT_EQ(Query(Db(), "SELECT count(*) FROM resul"), (Rows{{"0"}}));
}

// A saved line as it may be found in the file: the pos cell through atoi.
struct SavedCells {
    const char* posSql;
    const char* resuSql;
    int pos;
    const char* resu;
};

void PrintTo(const SavedCells& c, std::ostream* os) {
    *os << c.posSql << ", " << c.resuSql;
}

class RestoreCells : public TapeFile, public ::testing::WithParamInterface<SavedCells> {};

TEST_P(RestoreCells, PosIsReadLikeAtoiAndResuUnchanged) {
    const SavedCells& c = GetParam();
    {
        Tape tape(Db());
        Start(tape, true);
    }
    Exec(Db(), "INSERT INTO resul VALUES(1,'first');");
    Exec(Db(), std::string("INSERT INTO resul VALUES(") + c.posSql + "," + c.resuSql + ");");
    Tape tape(Db());
    const SavedResult saved = tape.StartUp(true, [] { return false; });
    EXPECT_TRUE(saved.found);
    EXPECT_EQ(saved.pos, c.pos);
    EXPECT_EQ(saved.resu, c.resu);
}

INSTANTIATE_TEST_SUITE_P(Cells, RestoreCells,
                         ::testing::Values(SavedCells{"2", "'-0.05'", 2, "-0.05"},
                                           SavedCells{"'3 digits'", "'1,234.567'", 3, "1,234.567"},
                                           SavedCells{"' 7'", "'0.00'", 7, "0.00"},
                                           SavedCells{"'x1'", "'没有粘贴内容'", 0, "没有粘贴内容"},
                                           SavedCells{"NULL", "NULL", 0, ""},
                                           SavedCells{"-4", "''", -4, ""}),
                         [](const ::testing::TestParamInfo<SavedCells>& p) {
                             return "Line" + std::to_string(p.index);
                         });

TEST_F(TapeFile, ClearAnswerDeletesTheWholeFileWithItsCompanions) {
    // A run that was killed leaves its log and index beside the file, holding steps.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Tape tape(Db());
        const bool ok = tape.Open() && tape.InsertStep('+', "5", "5", "5", 0) &&
                        tape.InsertStep('+', "6", "6", "11", 0);
        _exit(ok ? 0 : 1);  // no close: the connection dies with the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(Exists(Db() + "-wal"));

    Tape tape(Db());
    const SavedResult saved = Start(tape, false);
    EXPECT_FALSE(saved.found);
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(Query(Db(), "SELECT count(*) FROM MyData"), (Rows{{"0"}}));
    ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));
    EXPECT_EQ(Query(Db(), "SELECT ID, fdata FROM MyData"), (Rows{{"1", "1.0"}}));
}

TEST_F(TapeFile, KeepAnswerKeepsTheTape) {
    {
        Tape tape(Db());
        Start(tape, true);
        ASSERT_TRUE(tape.InsertStep('*', "2", "2", "26", 0));
        ASSERT_TRUE(tape.SaveResultLine(0, "26"));
    }
    Tape tape(Db());
    EXPECT_EQ(Start(tape, true).resu, "26");
    EXPECT_EQ(Query(Db(), "SELECT oP, re FROM MyData"), (Rows{{"*", "26"}}));
}

TEST_F(TapeFile, ClearAllStartsANewFileAndDropsTheOldLog) {
    {
        Tape tape(Db());
        Start(tape, true);
        ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));
    }
    // Another process reading the tape keeps the old log from being folded in
    // and removed at close, so the old -wal is still there at the clearing.
    ChildReader reader(Db());
    ASSERT_TRUE(reader.Reading());

    Tape tape(Db());
    Start(tape, true);
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(tape.InsertStep('+', "1", "1", std::to_string(i + 2), 0));
    ASSERT_TRUE(tape.ClearAll()) << tape.LastError();
    reader.Stop();

    EXPECT_TRUE(tape.IsOpen());
    EXPECT_EQ(Query(Db(), "SELECT count(*) FROM MyData"), (Rows{{"0"}}));
    ASSERT_TRUE(tape.InsertStep('-', "2", "2", "-2", 0));
    EXPECT_EQ(Query(Db(), "SELECT ID, oP, re FROM MyData"), (Rows{{"1", "-", "-2"}}));
    EXPECT_EQ(Query(Db(), "SELECT pos, resu FROM resul"), (Rows{{"0", "-2"}}));
    tape.Close();
    EXPECT_FALSE(Exists(Db() + "-wal"));
    EXPECT_FALSE(Exists(Db() + "-shm"));
    EXPECT_EQ(Query(Db(), "SELECT count(*) FROM MyData"), (Rows{{"1"}}));
}

TEST_F(TapeFile, DeleteTapeFileLeavesTheLogWhenTheFileStays) {
    // The main file cannot go (it is a non-empty folder here): its log holds
    // committed steps and must stay with it.
    ASSERT_EQ(mkdir(Db().c_str(), 0700), 0);
    WriteFile(Db() + "/inside", "x");
    WriteFile(Db() + "-wal", "log");
    EXPECT_FALSE(DeleteTapeFile(Db()));
    EXPECT_EQ(FileBytes(Db() + "-wal"), "log");
}

// The size question at start: asked from 41 MiB on; Yes deletes the file.
struct SizeCase {
    std::int64_t bytes;
    bool answer;
    bool asked;
    bool fileKept;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.bytes << (c.answer ? " bytes, Yes" : " bytes, No");
}

class SizeQuestion : public TapeFile, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeQuestion, AskedFromTheBoundaryAndNoNeverDestroysTheFile) {
    const SizeCase& c = GetParam();
    // A sparse file of zeros: large, and not a database.
    WriteFile(Db(), "");
    ASSERT_EQ(truncate(Db().c_str(), c.bytes), 0);
    Tape tape(Db());
    const SavedResult saved = tape.StartUp(true, [&] {
        ++questions;
        return c.answer;
    });
    EXPECT_FALSE(saved.found);
    EXPECT_EQ(questions, c.asked ? 1 : 0);
    struct stat st {};
    ASSERT_EQ(stat(Db().c_str(), &st), 0);
    if (c.fileKept) {
        EXPECT_EQ(st.st_size, c.bytes);
        // Not a database: the open reports it and leaves every byte as it was.
        EXPECT_FALSE(tape.Open());
        EXPECT_TRUE(tape.Failed());
        EXPECT_TRUE(testing::AllZero(Db()));
    } else {
        EXPECT_EQ(st.st_size, 0);  // deleted; the restore's open made a new, empty file
        EXPECT_TRUE(tape.Open()) << tape.LastError();
    }
}

INSTANTIATE_TEST_SUITE_P(Boundary, SizeQuestion,
                         ::testing::Values(SizeCase{kLargeFileBytes - 1, true, false, true},
                                           SizeCase{kLargeFileBytes, false, true, true},
                                           SizeCase{kLargeFileBytes, true, true, false},
                                           SizeCase{kLargeFileBytes + 4096, false, true, true}),
                         [](const ::testing::TestParamInfo<SizeCase>& p) {
                             return std::to_string(p.param.bytes) + (p.param.answer ? "Yes" : "No");
                         });

TEST_F(TapeFile, LargeTapeAnsweredNoRestoresAndYesStartsEmpty) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        {
            Tape tape(Db());
            Start(tape, false);
            ASSERT_TRUE(tape.InsertStep('+', "1.50", "1.50", "1.5", 1));
            ASSERT_TRUE(tape.SaveResultLine(1, "1.5"));
        }
        Exec(Db(),
             "INSERT INTO MyData(re) VALUES(zeroblob(" + std::to_string(kLargeFileBytes) + "));");
        Tape tape(Db());
        questions = 0;
        const SavedResult saved = Start(tape, true, yes);
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(saved.found, !yes);
        EXPECT_EQ(saved.resu, yes ? "" : "1.5");
        EXPECT_EQ(Query(Db(), "SELECT count(*) FROM MyData"), (Rows{{yes ? "0" : "2"}}));
    }
}

TEST_F(TapeFile, RowsAreStoredWithTheirTypes) {
    Tape tape(Db());
    Start(tape, true);
    ASSERT_TRUE(tape.InsertStep('+', "12.5", "12.5", "12.5", 1));
    ASSERT_TRUE(tape.InsertStep('+', "0.50", "0.50", "13", 0));
    ASSERT_TRUE(tape.InsertStep('*', "-7", "-7", "-91", 0));
    ASSERT_TRUE(tape.InsertStep('-', "1234567.891", "1,234,567.891", "1,234,658.891", 3));
    ASSERT_TRUE(tape.InsertStep('+', std::string(40, '9'), "9,999", "1e40", 0));
    EXPECT_EQ(Query(Db(),
                    "SELECT ID, typeof(oP), oP, typeof(fdata), fdata, typeof(mdata), typeof(re) "
                    "FROM MyData"),
              (Rows{{"1", "text", "+", "real", "12.5", "text", "text"},
                    {"2", "text", "+", "real", "0.5", "text", "text"},
                    {"3", "text", "*", "real", "-7.0", "text", "text"},
                    {"4", "text", "-", "real", "1234567.891", "text", "text"},
                    {"5", "text", "+", "real", "1.0e+40", "text", "text"}}));
    EXPECT_EQ(Query(Db(), "SELECT typeof(pos), pos, typeof(resu), resu FROM resul"),
              (Rows{{"integer", "1", "text", "12.5"},
                    {"integer", "0", "text", "13"},
                    {"integer", "0", "text", "-91"},
                    {"integer", "3", "text", "1,234,658.891"},
                    {"integer", "0", "text", "1e40"}}));
    // The viewer compares on the value.
    EXPECT_EQ(
        Query(Db(), "SELECT ID FROM MyData WHERE fdata > 12.4 AND fdata < 1e7 ORDER BY fdata"),
        (Rows{{"1"}, {"4"}}));
}

TEST_F(TapeFile, QuotesAndSqlInValuesAreStoredVerbatim) {
    const std::vector<std::string> texts = {
        "');DROP TABLE MyData;--", "O'Brien", "\"", "%s%d%n", "a\nb", "'); DELETE FROM resul; --"};
    Tape tape(Db());
    Start(tape, true);
    for (const std::string& text : texts) {
        ASSERT_TRUE(tape.InsertStep('+', text, text, text, 0)) << text;
        ASSERT_TRUE(tape.SaveResultLine(2, text)) << text;
    }
    const Rows rows = Query(Db(), "SELECT fdata, mdata, re FROM MyData ORDER BY ID");
    ASSERT_EQ(rows.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(rows[i], (std::vector<std::string>{texts[i], texts[i], texts[i]}));
    }
    EXPECT_EQ(Query(Db(), "SELECT resu FROM resul ORDER BY rowid DESC LIMIT 1"),
              (Rows{{texts.back()}}));

    std::vector<std::string> found;
    const Statement select{"SELECT ID, mdata FROM MyData WHERE mdata=?",
                           {BoundValue::Text(texts[0])}};
    EXPECT_TRUE(tape.ForEachRow(select, [&](const std::vector<std::string>& cells) {
        found.push_back(cells[0] + "|" + cells[1]);
    }));
    EXPECT_EQ(found, std::vector<std::string>{"1|" + texts[0]});
}

TEST_F(TapeFile, ForEachRowGivesCellsWithNullsAsEmptyText) {
    Tape tape(Db());
    Start(tape, true);
    ASSERT_TRUE(tape.InsertStep('+', "1.25", "1.25", "1.25", 2));
    ASSERT_TRUE(tape.InsertStep('-', "10.00", "10.00", "-8.75", 2));
    Exec(Db(), "INSERT INTO MyData VALUES(NULL,NULL,NULL,NULL,NULL);");

    Rows rows;
    const Statement st{
        "SELECT ID, oP, mdata, re FROM MyData WHERE fdata < ? OR fdata IS NULL ORDER BY ID DESC",
        {BoundValue::Real(5.0)}};
    ASSERT_TRUE(
        tape.ForEachRow(st, [&](const std::vector<std::string>& cells) { rows.push_back(cells); }));
    EXPECT_EQ(rows, (Rows{{"3", "", "", ""}, {"1", "+", "1.25", "1.25"}}));
}

TEST_F(TapeFile, ForEachRowReportsNoRowsWhenTheStatementCannotRun) {
    Tape tape(Db());
    int calls = 0;
    const auto count = [&](const std::vector<std::string>&) { ++calls; };
    const Statement all{"SELECT * FROM MyData", {}};
    EXPECT_FALSE(tape.ForEachRow(all, count));  // not open
    Start(tape, true);
    ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));
    EXPECT_FALSE(tape.ForEachRow({"SELECT * FROM NoSuchTable", {}}, count));
    EXPECT_FALSE(tape.LastQueryError().empty());
    EXPECT_FALSE(tape.ForEachRow({"SELECT * FROM MyData WHERE ID=?", {}}, count));
    EXPECT_FALSE(tape.ForEachRow({"SELECT * FROM MyData", {BoundValue::Real(1)}}, count));
    EXPECT_FALSE(tape.ForEachRow({"", {}}, count));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(tape.Failed());  // a viewer query is not a fault of the file
    EXPECT_TRUE(tape.ForEachRow(all, count));
    EXPECT_EQ(calls, 1);
}

TEST_F(TapeFile, WithoutAConnectionStatementsDoNothing) {
    Tape tape(Db());
    EXPECT_FALSE(tape.IsOpen());
    EXPECT_FALSE(tape.InsertStep('+', "1", "1", "1", 0));
    EXPECT_FALSE(tape.SaveResultLine(0, "1"));
    EXPECT_FALSE(Exists(Db()));
    Start(tape, true);
    tape.Close();
    EXPECT_FALSE(tape.InsertStep('+', "1", "1", "1", 0));
    EXPECT_EQ(Query(Db(), "SELECT count(*) FROM MyData"), (Rows{{"0"}}));
}

TEST_F(TapeFile, StartUpOpenFailureWritesTheDiagnosticLine) {
    Tape tape(dir.File("no-such-folder/") + kFileName);
    ::testing::internal::CaptureStderr();
    const SavedResult saved = tape.StartUp(true, [] { return true; });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(saved.found);
    EXPECT_EQ(err.rfind("Can't open database: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_TRUE(tape.Failed());
    EXPECT_FALSE(tape.Open());
}

TEST_F(TapeFile, AStepThatCannotBeWrittenIsReportedAndLaterStepsGoOn) {
    Tape tape(Db());
    Start(tape, true);
    ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Db().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(tape.InsertStep('+', "2", "2", "3", 0));
    EXPECT_FALSE(tape.SaveResultLine(0, "3"));
    EXPECT_TRUE(tape.Failed());
    EXPECT_FALSE(tape.LastError().empty());
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // Nothing half-written: the refused step left no row and no line.
    EXPECT_EQ(Query(Db(), "SELECT count(*) FROM resul"), (Rows{{"1"}}));
    ASSERT_TRUE(tape.InsertStep('+', "4", "4", "7", 0));
    EXPECT_EQ(Query(Db(), "SELECT ID, re FROM MyData"), (Rows{{"1", "1"}, {"2", "7"}}));
}

// A tape file deleted, or its folder renamed, while it is open: SQLite would
// go on writing into the nameless file. Every write is refused with its own
// reason, and the file (or the folder) back in its place takes them again.
TEST_F(TapeFile, ATapeThatWentAwayWhileOpenTakesNoWrites) {
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder renamed" : "file deleted");
        const std::string home = dir.File(folder ? "a" : "b");
        ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
        const std::string db = home + "/" + kFileName;
        Tape tape(db);
        tape.StartUp(true, [] { return false; });
        ASSERT_TRUE(tape.Open()) << tape.LastError();
        ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));
        const std::string moved = folder ? home + "-moved" : db + "-moved";
        ASSERT_EQ(rename(folder ? home.c_str() : db.c_str(), moved.c_str()), 0);

        EXPECT_FALSE(tape.InsertStep('+', "2", "2", "3", 0));
        EXPECT_FALSE(tape.SaveResultLine(0, "3"));
        EXPECT_FALSE(tape.RecordBreak());
        EXPECT_EQ(FailureWords(tape.LastErrorCode()), "纸带文件已被移走或删除");
        if (folder) {
            EXPECT_EQ(Query(moved + "/" + kFileName, "SELECT ID, re FROM MyData"),
                      (Rows{{"1", "1"}}));
        }

        // Back where it was: the same connection writes again.
        ASSERT_EQ(rename(moved.c_str(), folder ? home.c_str() : db.c_str()), 0);
        ASSERT_TRUE(tape.InsertStep('+', "2", "2", "3", 0)) << tape.LastError();
        EXPECT_EQ(Query(db, "SELECT ID, re FROM MyData"), (Rows{{"1", "1"}, {"2", "3"}}));
    }
}

TEST_F(TapeFile, AStepIsStoredWholeOrNotAtAll) {
    Tape tape(Db());
    Start(tape, true);
    ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));
    // The result line of the next step fails after its row went in: another
    // process took the table away.
    Exec(Db(), "DROP TABLE resul;");
    EXPECT_FALSE(tape.InsertStep('+', "2", "2", "3", 0));
    EXPECT_TRUE(tape.Failed());
    EXPECT_NE(tape.LastError().find("resul"), std::string::npos) << tape.LastError();
    EXPECT_EQ(Query(Db(), "SELECT count(*) FROM MyData"), (Rows{{"1"}}));
    Exec(Db(), kCreateResul);
    ASSERT_TRUE(tape.InsertStep('+', "4", "4", "7", 0)) << tape.LastError();
    EXPECT_EQ(Query(Db(), "SELECT ID, re FROM MyData"), (Rows{{"1", "1"}, {"2", "7"}}));
}

// Files the tape must not take over: reported once through Failed(), and left
// byte for byte as they were, through the start-up, the open and the close.
struct ForeignFile {
    const char* name;
    void (*make)(const std::string& path);
};

void MakeText(const std::string& path) {
    WriteFile(path, "a list of numbers, not a tape\n1\n2\n3\n");
}
void MakeOtherTables(const std::string& path) {
    Exec(path, "CREATE TABLE accounts(id INTEGER, name TEXT); INSERT INTO accounts VALUES(1,'x');");
}
// Another program's database in WAL mode whose writer ended without folding
// its log into the file: the log must stay as it is too.
void MakeUnfoldedLog(const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        const int rc = sqlite3_exec(db,
                                    "PRAGMA journal_mode=WAL; CREATE TABLE ledger(a TEXT);"
                                    "INSERT INTO ledger VALUES('kept in the log');",
                                    nullptr, nullptr, nullptr);
        _exit(rc == SQLITE_OK ? 0 : 1);  // no close, as when the writer is killed
    }
    waitpid(child, nullptr, 0);
    if (FileBytes(path + "-wal").empty()) throw std::runtime_error("the writer left no log");
}
void MakeTapePlusTable(const std::string& path) {
    Exec(path, std::string(kCreateMyData) + kCreateResul + "CREATE TABLE notes(t TEXT);");
}
void MakeOtherColumns(const std::string& path) {
    Exec(path,
         "CREATE TABLE MyData(ID INTEGER PRIMARY KEY, amount REAL); INSERT INTO MyData "
         "VALUES(1,2.5);");
}
void MakeFewerColumns(const std::string& path) {
    Exec(path,
         "CREATE TABLE MyData(ID INTEGER PRIMARY KEY,oP CHAR(1),fdata REAL,mdata VARCHAR(55));");
}
void MakeOtherResul(const std::string& path) {
    Exec(path, std::string(kCreateMyData) +
                   "CREATE TABLE resul(a, b, c); INSERT INTO resul VALUES(1,2,3);");
}

// Files that carry SQL of their own, which the tape must never run.
void MakeTapeWithTrigger(const std::string& path) {
    Exec(
        path,
        std::string(kCreateMyData) + kCreateResul +
            "INSERT INTO resul VALUES(0,'5');"
            "CREATE TRIGGER rewrite AFTER INSERT ON MyData BEGIN UPDATE MyData SET re='999'; END;");
}
void MakeRecursiveViewNamedResul(const std::string& path) {
    Exec(path,
         std::string(kCreateMyData) +
             "CREATE VIEW resul AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n "
             "LIMIT 100000000) SELECT max(x) AS pos, max(x) AS resu FROM n;");
}
void MakeTapeWithOtherIndex(const std::string& path) {
    Exec(path,
         std::string(kCreateMyData) + kCreateResul + "CREATE INDEX by_text ON MyData(mdata);");
}
// The old index's name over another column set is not the old index.
void MakeTapeWithChangedOldIndex(const std::string& path) {
    Exec(path, std::string(kCreateMyData) + kCreateResul +
                   "CREATE INDEX MyData_fdata ON MyData(fdata, re);");
}
void MakeCorrectionLogWithOtherColumns(const std::string& path) {
    Exec(path,
         std::string(kCreateMyData) + kCreateResul + "CREATE TABLE MyFix(ID INTEGER, note TEXT);");
}

// Tables of a tape's name whose CREATE text adds a rule: the columns alone
// would pass, but a CHECK refuses every + step, a NOT NULL, a default or a
// foreign key changes what a write does.
void MakeMyDataWithCheck(const std::string& path) {
    Exec(path,
         "CREATE TABLE MyData(ID INTEGER PRIMARY KEY,oP CHAR(1) CHECK(oP<>'+'),fdata REAL,mdata "
         "VARCHAR(55),re TEXT);" +
             std::string(kCreateResul) + "INSERT INTO MyData VALUES(NULL,'-',1,'1','-1');");
}
void MakeMyDataWithTableCheck(const std::string& path) {
    Exec(path,
         "CREATE TABLE MyData(ID INTEGER PRIMARY KEY,oP CHAR(1),fdata REAL,mdata VARCHAR(55),re "
         "TEXT,CHECK(oP<>'+'));");
}
void MakeResulWithDefault(const std::string& path) {
    Exec(path,
         std::string(kCreateMyData) + "CREATE TABLE resul(pos INTEGER,resu TEXT DEFAULT '9');");
}
// A column name in quotes that reads like the whole declaration.
void MakeQuotedDeclarationAsName(const std::string& path) {
    Exec(path,
         "CREATE TABLE MyData(\"ID INTEGER PRIMARY KEY\",oP CHAR(1),fdata REAL,mdata "
         "VARCHAR(55),re TEXT);");
}
void MakeBreaksWithOtherColumns(const std::string& path) {
    Exec(path, std::string(kCreateMyData) + kCreateResul +
                   "CREATE TABLE MyBreak(ID INTEGER, n INTEGER);");
}
void MakeChecksWithNotNull(const std::string& path) {
    Exec(path, std::string(kCreateMyData) + kCreateResul +
                   "CREATE TABLE MyCheck(ID INTEGER NOT NULL,tm TEXT,st CHAR(1));");
}
void MakeChecksIndexOnOtherColumn(const std::string& path) {
    Exec(path, std::string(kCreateMyData) + kCreateResul + kCreateMyCheck +
                   "CREATE INDEX MyCheck_ID ON MyCheck(st);");
}
void MakeCorrectionLogWithForeignKey(const std::string& path) {
    Exec(path, std::string(kCreateMyData) + kCreateResul +
                   "CREATE TABLE MyFix(ID INTEGER REFERENCES MyData(ID),tm TEXT,oldOp CHAR(1),"
                   "oldData TEXT,newOp CHAR(1),newData TEXT);");
}

void PrintTo(const ForeignFile& f, std::ostream* os) {
    *os << f.name;
}

class ForeignFiles : public TapeFile, public ::testing::WithParamInterface<ForeignFile> {};

TEST_P(ForeignFiles, AreReportedAndLeftUntouched) {
    GetParam().make(Db());
    const std::string before = FileBytes(Db());
    const std::string walBefore = FileBytes(Db() + "-wal");
    ASSERT_FALSE(before.empty());
    Tape tape(Db());
    // Nothing is read from it, not even the line to restore.
    EXPECT_FALSE(tape.StartUp(true, [] { return true; }).found);
    EXPECT_FALSE(TapeReader(Db()).IsOpen());
    EXPECT_FALSE(tape.Open());
    EXPECT_TRUE(tape.Failed());
    EXPECT_FALSE(tape.LastError().empty());
    EXPECT_FALSE(tape.IsOpen());
    EXPECT_FALSE(tape.InsertStep('+', "1", "1", "1", 0));
    tape.Close();
    // Nor does a correction open it for writing.
    CorrectionRequest request;
    request.path = Db();
    request.id = 1;
    request.shown = {'-', "1", "-1"};
    request.change = {false, '-', "2"};
    const CorrectionOutcome out = ApplyCorrection(request);
    EXPECT_EQ(out.status, CorrectionOutcome::Status::Failed);
    EXPECT_FALSE(OutcomeMessage(out, 1).empty());
    EXPECT_EQ(FileBytes(Db()), before);
    EXPECT_EQ(FileBytes(Db() + "-wal"), walBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ForeignFiles,
    ::testing::Values(ForeignFile{"NotADatabase", MakeText},
                      ForeignFile{"OtherTables", MakeOtherTables},
                      ForeignFile{"OtherTablesWithUnfoldedLog", MakeUnfoldedLog},
                      ForeignFile{"TapeWithAnotherTable", MakeTapePlusTable},
                      ForeignFile{"MyDataWithOtherColumns", MakeOtherColumns},
                      ForeignFile{"MyDataMissingAColumn", MakeFewerColumns},
                      ForeignFile{"ResulWithOtherColumns", MakeOtherResul},
                      ForeignFile{"Trigger", MakeTapeWithTrigger},
                      ForeignFile{"RecursiveViewNamedResul", MakeRecursiveViewNamedResul},
                      ForeignFile{"OtherIndex", MakeTapeWithOtherIndex},
                      ForeignFile{"ChangedOldIndex", MakeTapeWithChangedOldIndex},
                      ForeignFile{"CorrectionLogWithOtherColumns",
                                  MakeCorrectionLogWithOtherColumns},
                      ForeignFile{"MyDataWithCheck", MakeMyDataWithCheck},
                      ForeignFile{"MyDataWithTableCheck", MakeMyDataWithTableCheck},
                      ForeignFile{"ResulWithDefault", MakeResulWithDefault},
                      ForeignFile{"QuotedDeclarationAsName", MakeQuotedDeclarationAsName},
                      ForeignFile{"BreaksWithOtherColumns", MakeBreaksWithOtherColumns},
                      ForeignFile{"ChecksWithNotNull", MakeChecksWithNotNull},
                      ForeignFile{"ChecksIndexOnOtherColumn", MakeChecksIndexOnOtherColumn},
                      ForeignFile{"CorrectionLogWithForeignKey", MakeCorrectionLogWithForeignKey}),
    [](const ::testing::TestParamInfo<ForeignFile>& p) { return p.param.name; });

// What opening leaves in the file's schema: exactly the tape's tables. An old
// tape loses the index older versions added, once, and keeps every row; the
// correction log is kept.
TEST_F(TapeFile, OpeningLeavesExactlyTheTapesTables) {
    const Rows tables = {{"table", "MyData"}, {"table", "resul"}};
    const std::string schema = "SELECT type, name FROM sqlite_master ORDER BY name";
    {
        Tape tape(Db());
        Start(tape, true);
        ASSERT_TRUE(tape.InsertStep('+', "5", "5", "5", 0));
    }
    EXPECT_EQ(Query(Db(), schema), tables);
    // Opening a tape again changes neither its schema nor its size.
    const auto size = FileBytes(Db()).size();
    {
        Tape tape(Db());
        Start(tape, true);
    }
    EXPECT_EQ(Query(Db(), schema), tables);
    EXPECT_EQ(FileBytes(Db()).size(), size);

    Exec(Db(), "CREATE INDEX MyData_fdata ON MyData(fdata);");
    {
        Tape tape(Db());
        EXPECT_EQ(Start(tape, true).resu, "5");
        ASSERT_TRUE(tape.IsOpen());
        EXPECT_EQ(Query(Db(), schema), tables);
        ASSERT_TRUE(tape.InsertStep('+', "2", "2", "7", 0));
    }
    EXPECT_EQ(Query(Db(), "SELECT ID, re FROM MyData"), (Rows{{"1", "5"}, {"2", "7"}}));

    Exec(Db(),
         "CREATE TABLE MyFix(ID INTEGER,tm TEXT,oldOp CHAR(1),oldData TEXT,newOp CHAR(1),newData "
         "TEXT);"
         "INSERT INTO MyFix VALUES(1,'2026-01-01 10:00:00','+','5','+','6');");
    {
        Tape tape(Db());
        Start(tape, true);
        EXPECT_TRUE(tape.IsOpen()) << tape.LastError();
        EXPECT_TRUE(TapeReader(Db()).IsOpen());
    }
    EXPECT_EQ(Query(Db(), schema),
              (Rows{{"table", "MyData"}, {"table", "MyFix"}, {"table", "resul"}}));
    EXPECT_EQ(Query(Db(), "SELECT count(*) FROM MyFix"), (Rows{{"1"}}));
}

// The tape's tables made by another tool, written another way (case, white
// space, quotes, comments, IF NOT EXISTS), are still the tape's: every
// connection takes the file, and a correction works on it.
TEST_F(TapeFile, TheTapesTablesWrittenAnotherWayAreStillATape) {
    Exec(Db(),
         "create table if not exists \"MyData\" ( id integer primary key , op char ( 1 ) ,"
         " fdata real, [mdata] varchar(55), `re` text ) ;"
         "CREATE TABLE resul(pos INTEGER, -- the scale\n resu TEXT);"
         "CREATE TABLE MyFix(ID INTEGER,tm TEXT,oldOp CHAR(1),oldData TEXT,newOp CHAR(1),"
         "newData /* new */ TEXT);"
         "CREATE TABLE mybreak(ID integer);"
         "CREATE TABLE MyCheck(ID INTEGER, tm TEXT, st CHAR(1));"
         "CREATE INDEX MyCheck_ID ON MyCheck (ID);"
         "INSERT INTO MyData VALUES(NULL,'+',5,'5','5');");
    EXPECT_TRUE(TapeReader(Db()).IsOpen());
    Tape tape(Db());
    Start(tape, true);
    ASSERT_TRUE(tape.IsOpen()) << tape.LastError();
    ASSERT_TRUE(tape.InsertStep('+', "2", "2", "7", 0));
    tape.Close();
    CorrectionRequest request;
    request.path = Db();
    request.id = 1;
    request.shown = {'+', "5", "5"};
    request.change = {false, '+', "6"};
    const CorrectionOutcome out = ApplyCorrection(request);
    EXPECT_EQ(out.status, CorrectionOutcome::Status::Done) << out.message;
    EXPECT_EQ(Query(Db(), "SELECT re FROM MyData ORDER BY ID"), (Rows{{"6"}, {"8"}}));
}

// A statement of the main connection is stopped at its deadline, whatever it
// would go on doing.
TEST_F(TapeFile, AStatementThatRunsOnIsStoppedAtItsDeadline) {
    Tape tape(Db());
    Start(tape, true);
    int rows = 0;
    EXPECT_FALSE(tape.ForEachRow(
        {"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM n) SELECT count(*) FROM n",
         {}},
        [&](const std::vector<std::string>&) { ++rows; }));
    EXPECT_EQ(rows, 0);
    EXPECT_NE(tape.LastQueryError().find("interrupt"), std::string::npos) << tape.LastQueryError();
    // The connection goes on working.
    EXPECT_TRUE(tape.InsertStep('+', "1", "1", "1", 0)) << tape.LastError();
}

// Clearing a tape that is a symbolic link deletes the file it points to,
// with its companions; the link stays and leads to the new, empty tape.
struct LinkCase {
    const char* name;
    bool clearAll;  // else the start-up prompt's clear answer
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class LinkedTape : public TapeFile, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkedTape, ClearingDeletesTheRealFile) {
    const std::string real = dir.File("real");
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    const std::string target = real + "/" + kFileName;
    ASSERT_EQ(symlink("real/MyPelmDb.db", Db().c_str()), 0);
    {
        Tape tape(Db());
        EXPECT_EQ(tape.Path(), target);
        Start(tape, true);
        ASSERT_TRUE(tape.InsertStep('+', "5", "5", "5", 0));
    }
    ASSERT_TRUE(Exists(target));
    Tape tape(Db());
    if (GetParam().clearAll) {
        Start(tape, true);
        ASSERT_TRUE(tape.ClearAll()) << tape.LastError();
    } else {
        Start(tape, false);
    }
    struct stat st {};
    ASSERT_EQ(lstat(Db().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(Query(target, "SELECT count(*) FROM MyData"), (Rows{{"0"}}));
    tape.Close();
    EXPECT_FALSE(Exists(target + "-wal"));
    EXPECT_FALSE(Exists(Db() + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(Roads, LinkedTape,
                         ::testing::Values(LinkCase{"ClearAnswer", false},
                                           LinkCase{"ClearAll", true}),
                         [](const ::testing::TestParamInfo<LinkCase>& p) {
                             return std::string(p.param.name);
                         });

// A link to a tape not made yet leads to where it is made.
TEST_F(TapeFile, ALinkToAMissingTapeMakesTheTapeWhereItPoints) {
    ASSERT_EQ(symlink(dir.File("elsewhere.db").c_str(), Db().c_str()), 0);
    Tape tape(Db());
    EXPECT_EQ(tape.Path(), dir.File("elsewhere.db"));
    Start(tape, true);
    ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));
    EXPECT_EQ(Query(dir.File("elsewhere.db"), "SELECT count(*) FROM MyData"), (Rows{{"1"}}));
}

// The tape and its companions are readable by their owner alone: a new tape
// is made so, an older one is made so at opening.
TEST_F(TapeFile, TheTapeAndItsCompanionsAreTheOwnersAlone) {
    const mode_t oldMask = umask(022);
    auto mode = [](const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    {
        Tape tape(Db());
        Start(tape, true);
        ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(mode(Db() + suffix), 0600) << suffix;
    }
    ASSERT_EQ(chmod(Db().c_str(), 0644), 0);
    {
        Tape tape(Db());
        Start(tape, true);
        for (const char* suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(mode(Db() + suffix), 0600) << suffix;
    }
    umask(oldMask);
}

TEST_F(TapeFile, ATapeLockedByAnotherProcessIsReportedAndLeftUntouched) {
    {
        Tape tape(Db());
        Start(tape, true);
        ASSERT_TRUE(tape.InsertStep('+', "1", "1", "1", 0));
    }
    // The other holder works in the classic journal mode and keeps an exclusive lock.
    Exec(Db(), "PRAGMA journal_mode=DELETE;");
    const std::string before = FileBytes(Db());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Db().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);

    Tape tape(Db());
    EXPECT_FALSE(tape.StartUp(true, [] { return true; }).found);
    EXPECT_FALSE(tape.Open());
    EXPECT_TRUE(tape.Failed());
    EXPECT_FALSE(tape.InsertStep('+', "2", "2", "3", 0));
    EXPECT_EQ(FileBytes(Db()), before);

    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the other process lets go, the tape opens as usual.
    EXPECT_TRUE(tape.Open()) << tape.LastError();
    EXPECT_EQ(Query(Db(), "SELECT count(*) FROM MyData"), (Rows{{"1"}}));
}

// Runs body in a child process that may read the temporary folder but not
// write it: as the unprivileged user when the tests run as root, otherwise
// with the folder's write permission removed. The child's exit code is body's.
int RunWithoutWriteAccess(const std::string& folder, int (*body)(const std::string&),
                          const std::string& arg) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (geteuid() == 0) {
            chmod(folder.c_str(), 0755);
            chmod(arg.c_str(), 0644);
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
        } else if (chmod(folder.c_str(), 0555) != 0) {
            _exit(91);
        }
        _exit(body(arg));
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(folder.c_str(), 0700);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int OpenReadOnlyTape(const std::string& path) {
    Tape tape(path);
    tape.StartUp(true, [] { return true; });
    if (tape.Open()) return 10;
    if (!tape.Failed() || tape.LastError().empty()) return 11;
    if (tape.InsertStep('+', "1", "1", "1", 0)) return 12;
    return 0;
}

TEST_F(TapeFile, AFolderThatCannotBeWrittenIsReportedAndTheTapeKept) {
    {
        Tape tape(Db());
        Start(tape, true);
        ASSERT_TRUE(tape.InsertStep('+', "7", "7", "7", 0));
        ASSERT_TRUE(tape.SaveResultLine(0, "7"));
    }
    const std::string before = FileBytes(Db());
    EXPECT_EQ(RunWithoutWriteAccess(dir.Path(), OpenReadOnlyTape, Db()), 0);
    EXPECT_EQ(FileBytes(Db()), before);
    // A new tape cannot even be created there.
    ASSERT_EQ(unlink(Db().c_str()), 0);
    EXPECT_EQ(RunWithoutWriteAccess(dir.Path(), OpenReadOnlyTape, Db()), 0);
    EXPECT_FALSE(Exists(Db()));
}

}  // namespace
}  // namespace ruvaro::tape
