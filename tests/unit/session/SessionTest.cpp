// The tape session without a display: a real tape file in a temporary folder,
// a real full file system (a small tmpfs mounted here, when allowed), a real
// correction on its thread, and a real kill of a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "../tape/TapeTestSupport.h"
#include "calc/Calculator.h"
#include "session/CheckRun.h"
#include "session/Session.h"

namespace {

using ruvaro::session::QueuedItem;
using ruvaro::session::Session;
using ruvaro::tape::testing::Exec;
using ruvaro::tape::testing::Exists;
using ruvaro::tape::testing::Query;
using ruvaro::tape::testing::Rows;
using ruvaro::tape::testing::TempDir;
namespace calc = ruvaro::calc;
namespace tape = ruvaro::tape;

std::string g_self;  // this test program, for the child runs

bool WaitUntil(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// A typed step: operator and entry (fast mode unless the entry has a point).
struct Typed {
    char op;
    std::string entry;
};

// The rows the tape should hold for these steps typed from zero, as an
// independent calculator computes them: op|mdata|re.
std::vector<std::string> Model(const std::vector<Typed>& steps, const std::string& startResult = "",
                               int startScale = 0) {
    calc::Calculator c;
    if (!startResult.empty()) c.Restore(startScale, startResult);
    std::vector<std::string> rows;
    for (const Typed& t : steps) {
        c.SetOperator(t.op);
        const calc::StepOutcome out = c.CommitEntry(t.entry);
        if (out.kind == calc::StepOutcome::Kind::Accepted)
            rows.push_back(std::string(1, out.op) + "|" + out.mdata + "|" + out.re);
    }
    return rows;
}

// The result of the last of these rows.
std::string ResultOf(const std::vector<std::string>& rows) {
    return rows.back().substr(rows.back().rfind('|') + 1);
}

std::vector<std::string> TapeRows(const std::string& path, long long afterId = 0) {
    std::vector<std::string> out;
    for (const auto& r : Query(path, "SELECT oP,mdata,re FROM MyData WHERE ID>" +
                                         std::to_string(afterId) + " ORDER BY ID"))
        out.push_back(r[0] + "|" + r[1] + "|" + r[2]);
    return out;
}

// Every row's result follows from the row before it (the first from zero).
void ExpectChain(const std::string& path) {
    calc::Calculator c;
    c.SetMode('z');
    long long n = 0;
    for (const auto& r : Query(path, "SELECT oP,mdata,re FROM MyData ORDER BY ID")) {
        c.SetOperator(r[0][0]);
        const calc::StepOutcome out = c.CommitEntry(calc::EntryOfMdata(r[1]));
        ASSERT_EQ(out.re, r[2]) << "row " << n + 1 << " does not follow from the one before";
        ++n;
    }
}

std::vector<Typed> Steps(int from, int count, char op = '+') {
    std::vector<Typed> out;
    for (int i = from; i < from + count; ++i) out.push_back({op, std::to_string(i * 7 + 3)});
    return out;
}

// Step id as the viewer shows it.
tape::ShownStep Shown(Session& s, long long id) {
    return tape::ReadStep(s.Tape(), id).Shown();
}

void Type(Session& s, const std::vector<Typed>& steps) {
    for (const Typed& t : steps) {
        s.Calculator().SetOperator(t.op);
        ASSERT_EQ(s.Commit(t.entry).kind, calc::StepOutcome::Kind::Accepted);
    }
}

// A small tmpfs of its own, for a real full disk; none where mounting is not allowed.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& where, const char* size = "size=16m") : path_(where) {
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    // Fills what is left with a file, to the last byte.
    void Fill() {
        std::FILE* f = std::fopen((path_ + "/filler").c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::setvbuf(f, nullptr, _IONBF, 0);
        const std::string chunk(4096, 'x');
        while (std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size()) {
        }
        while (std::fwrite("x", 1, 1, f) == 1) {
        }
        std::fclose(f);
    }
    void Free() { ::unlink((path_ + "/filler").c_str()); }

private:
    std::string path_;
    bool mounted_ = false;
};

class SessionTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.File("MyPelmDb.db");

    std::unique_ptr<Session> Start(bool keep = true) {
        auto s = std::make_unique<Session>(path);
        s->StartUp(keep, [] { return false; });
        s->Open();
        return s;
    }
};

// ---------------------------------------------------------------- the queue

TEST_F(SessionTest, StepsGoToTheTapeAtOnceWhenNothingFails) {
    auto s = Start();
    const auto steps = Steps(1, 5);
    Type(*s, steps);
    EXPECT_TRUE(s->Empty());
    EXPECT_FALSE(s->Faulted());
    EXPECT_EQ(TapeRows(path), Model(steps));
    // The last result line is the last step's.
    EXPECT_EQ(Query(path, "SELECT resu FROM resul").back()[0], ResultOf(Model(steps)));
}

// A 结果清零 waits in the queue like a step and is recorded where it came:
// the next step starts a new sum.
TEST_F(SessionTest, AClearedResultIsRecordedInItsPlace) {
    SmallDisk disk(dir.Path());
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    auto s = Start();
    Type(*s, Steps(1, 2));
    disk.Fill();
    s->ClearResult();
    Type(*s, Steps(3, 1));
    ASSERT_EQ(s->Queue().front().kind, QueuedItem::Kind::ResultCleared);
    disk.Free();
    ASSERT_TRUE(s->Flush());
    EXPECT_EQ(Query(path, "SELECT ID FROM MyBreak"), (Rows{{"3"}}));
    const auto rows = TapeRows(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2], Model(Steps(3, 1))[0]);  // from zero
}

TEST_F(SessionTest, DiskFullKeepsEveryStepAndWritesThemInOrderWhenSpaceComes) {
    SmallDisk disk(dir.Path());
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    auto s = Start();
    int bells = 0;
    std::vector<int> recovered;
    QObject::connect(s.get(), &Session::faultBegan, [&] { ++bells; });
    QObject::connect(s.get(), &Session::recovered, [&](int n) { recovered.push_back(n); });

    std::vector<Typed> all = Steps(1, 5);
    Type(*s, all);
    ASSERT_TRUE(s->Empty());
    disk.Fill();
    // Subtractions and products too: each waiting step keeps the result it produced.
    std::vector<Typed> more = Steps(6, 120);
    for (std::size_t i = 0; i < more.size(); i += 3) more[i].op = '-';
    more[10] = {'*', "2"};
    Type(*s, more);
    all.insert(all.end(), more.begin(), more.end());
    ASSERT_TRUE(s->Faulted());
    EXPECT_EQ(bells, 1);  // one bell for the whole run of failures
    EXPECT_EQ(s->Reason(), "磁盘已满");
    const int waiting = s->QueuedSteps();
    EXPECT_GT(waiting, 0);
    // The record of what waits is on the full disk too: the notice says the
    // steps are kept in memory alone.
    EXPECT_TRUE(s->RecordFailed());
    EXPECT_EQ(s->NoticeText(),
              "纸带没有写入：磁盘已满（" + std::to_string(waiting) + " 步只在内存里）");
    // The calculator went on: its result is the model's.
    EXPECT_EQ(s->Calculator().ResultText(), ResultOf(Model(all)));

    disk.Free();
    // The timer writes the queue without another keystroke.
    const bool ok = WaitUntil([&] { return s->Empty(); }, 8 * Session::kRetryMs);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(s->Faulted());
    EXPECT_EQ(s->NoticeText(), "");
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0], waiting);
    const auto after = Steps(126, 5);
    Type(*s, after);
    all.insert(all.end(), after.begin(), after.end());
    EXPECT_EQ(TapeRows(path), Model(all));
    ExpectChain(path);
    EXPECT_EQ(bells, 1);
}

TEST_F(SessionTest, ATapeThatCannotBeOpenedIsAFaultFromTheStartAndIsRetried) {
    // The tape's folder is missing at start and made later.
    path = dir.File("later/MyPelmDb.db");
    int bells = 0;
    auto s = std::make_unique<Session>(path);
    QObject::connect(s.get(), &Session::faultBegan, [&] { ++bells; });
    s->StartUp(true, [] { return false; });
    s->Open();
    EXPECT_TRUE(s->Faulted());
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(s->NoticeText(), "纸带没有写入：文件打不开（已暂存 0 步）");
    const auto steps = Steps(1, 3);
    Type(*s, steps);
    EXPECT_EQ(s->QueuedSteps(), 3);
    ASSERT_EQ(::mkdir(dir.File("later").c_str(), 0700), 0);
    ASSERT_TRUE(WaitUntil([&] { return s->Empty(); }, 3 * Session::kRetryMs + 5000));
    EXPECT_EQ(TapeRows(path), Model(steps));
}

// The tape's folder renamed while the program runs (a folder that went
// away): the steps wait with the reason, as on a full disk, and reach the
// tape in order when the folder is back.
TEST_F(SessionTest, StepsWaitWhileTheTapesFolderIsAway) {
    const std::string home = dir.File("tapes");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    path = home + "/MyPelmDb.db";
    auto s = Start();
    int bells = 0;
    QObject::connect(s.get(), &Session::faultBegan, [&] { ++bells; });
    std::vector<Typed> all = Steps(1, 3);
    Type(*s, all);
    ASSERT_TRUE(s->Empty());

    ASSERT_EQ(std::rename(home.c_str(), (home + "-away").c_str()), 0);
    const auto more = Steps(4, 4);
    Type(*s, more);
    all.insert(all.end(), more.begin(), more.end());
    EXPECT_TRUE(s->Faulted());
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(s->QueuedSteps(), 4);
    EXPECT_EQ(s->NoticeText(), "纸带没有写入：纸带文件已被移走或删除（4 步只在内存里）");
    EXPECT_EQ(TapeRows(home + "-away/MyPelmDb.db").size(), 3u);
    // The timer's tries (which open the tape afresh) find no folder, and say so.
    EXPECT_FALSE(WaitUntil([&] { return s->Empty(); }, Session::kRetryMs + 500));
    EXPECT_EQ(s->QueuedSteps(), 4);
    EXPECT_EQ(s->NoticeText(), "纸带没有写入：纸带文件已被移走或删除（4 步只在内存里）");

    ASSERT_EQ(std::rename((home + "-away").c_str(), home.c_str()), 0);
    ASSERT_TRUE(WaitUntil([&] { return s->Empty(); }, 3 * Session::kRetryMs + 5000));
    EXPECT_FALSE(s->Faulted());
    EXPECT_EQ(TapeRows(path), Model(all));
    ExpectChain(path);
}

TEST_F(SessionTest, ResultLinesWaitingCollapseIntoTheLastOne) {
    SmallDisk disk(dir.Path());
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    auto s = Start();
    Type(*s, Steps(1, 2));
    disk.Fill();
    Type(*s, Steps(3, 1));
    s->SaveResultLine(0, "1");
    s->SaveResultLine(0, "2");
    s->SaveResultLine(0, "3");
    ASSERT_FALSE(s->Empty());
    EXPECT_EQ(s->Queue().back().kind, QueuedItem::Kind::ResultLine);
    EXPECT_EQ(s->Queue().size(), 2u);
    disk.Free();
    ASSERT_TRUE(s->Flush());
    EXPECT_EQ(Query(path, "SELECT resu FROM resul").back()[0], "3");
}

TEST_F(SessionTest, UnwrittenStepsGoToAFileWithTheExportColumns) {
    SmallDisk disk(dir.Path());
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    auto s = Start();
    disk.Fill();
    s->Calculator().SetMode('z');
    Type(*s, {{'+', "1234.5"}, {'-', "0.5"}});
    ASSERT_EQ(s->QueuedSteps(), 2);
    TempDir out;
    // The full disk's folder first: the file goes to the next place.
    const std::string file = s->WriteUnwrittenFile({dir.File("sub"), out.Path()});
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.rfind(out.Path() + "/unwritten-", 0), 0u) << file;
    EXPECT_EQ(
        ruvaro::tape::testing::FileBytes(file),
        "序号,操作,数据,每一步结果\n,+,\"1,234.5\",\"1,234.5\"\n,-,\"0.5\",\"1,234\"\n,,最终结果:,"
        "\"1,234\",");
}

// ---------------------------------------------------------------- corrections

// A tape of n rows "+ 1", each result the row's ID: long enough for a
// correction of row 1 to take a while.
void CountingTape(const std::string& path, long long n) {
    tape::Tape t(path);
    ASSERT_TRUE(t.Open());
    t.Close();
    Exec(path, "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM k WHERE i<" +
                   std::to_string(n) +
                   ") INSERT INTO MyData SELECT i,'+',1,'1',printf('%,d',i) FROM k;"
                   "INSERT INTO resul VALUES(0,printf('%,d'," +
                   std::to_string(n) + "));");
}

TEST_F(SessionTest, StepsTypedDuringACorrectionFollowTheCorrectedSum) {
    CountingTape(path, 2000);
    auto s = Start();
    ASSERT_EQ(s->Calculator().ResultText(), "2,000");
    s->Calculator().SetMode('z');
    std::vector<std::string> done;
    ASSERT_EQ(
        s->StartCorrection(1, Shown(*s, 1), {false, '+', "11"},
                           [&](const tape::CorrectionOutcome& o) { done.push_back(o.message); }),
        "");
    EXPECT_TRUE(s->CorrectionRunning());
    EXPECT_FALSE(Exists(path + "-held")) << "nothing waits yet";
    // Typed meanwhile: shown on the old sum, held, and recorded.
    Type(*s, {{'+', "5"}, {'-', "2"}});
    EXPECT_TRUE(Exists(path + "-held"));
    EXPECT_EQ(s->Calculator().ResultText(), "2,003");
    // A second correction cannot start while this one runs.
    EXPECT_EQ(s->StartCorrection(2, Shown(*s, 2), {false, '+', "1"}, nullptr),
              ruvaro::session::text::kCorrectionRunning);
    ASSERT_TRUE(WaitUntil([&] { return !done.empty(); }));
    EXPECT_FALSE(s->CorrectionRunning());
    EXPECT_TRUE(s->Empty());
    EXPECT_FALSE(Exists(path + "-held"));
    EXPECT_EQ(s->Calculator().ResultText(), "2,013");
    EXPECT_EQ(TapeRows(path, 2000), (std::vector<std::string>{"+|5|2,015", "-|2|2,013"}));
    ExpectChain(path);
}

TEST_F(SessionTest, ClearAllWaitsForTheCorrectionAndDropsWhatWaited) {
    CountingTape(path, 2000);
    auto s = Start();
    int replaced = 0;
    QObject::connect(s.get(), &Session::tapeReplaced, [&] { ++replaced; });
    bool finished = false;
    ASSERT_EQ(s->StartCorrection(1, Shown(*s, 1), {false, '+', "11"},
                                 [&](const tape::CorrectionOutcome&) { finished = true; }),
              "");
    Type(*s, Steps(1, 2));
    const int generation = s->TapeGeneration();
    s->ClearAll();
    EXPECT_TRUE(finished);  // the correction ended first
    EXPECT_FALSE(s->CorrectionRunning());
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(s->TapeGeneration(), generation + 1);
    EXPECT_TRUE(s->Empty());
    EXPECT_TRUE(TapeRows(path).empty());
    EXPECT_FALSE(Exists(path + "-held"));
    const auto steps = Steps(10, 2);
    Type(*s, steps);
    EXPECT_EQ(TapeRows(path), Model(steps));
}

TEST_F(SessionTest, ACorrectionWaitsUntilTheQueueIsOnTheTape) {
    SmallDisk disk(dir.Path());
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    auto s = Start();
    Type(*s, Steps(1, 2));
    disk.Fill();
    Type(*s, Steps(3, 1));
    ASSERT_TRUE(s->Faulted());
    EXPECT_EQ(s->StartCorrection(1, Shown(*s, 1), {false, '+', "1"}, nullptr),
              "还有步骤没有写入纸带（磁盘已满），现在不能修改。");
    EXPECT_FALSE(s->CorrectionRunning());
    disk.Free();
    bool finished = false;
    EXPECT_EQ(s->StartCorrection(1, Shown(*s, 1), {false, '+', "1"},
                                 [&](const tape::CorrectionOutcome&) { finished = true; }),
              "");
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
    ExpectChain(path);
}

// ---------------------------------------------------------------- kills

// A run killed while its waiting steps were being written: the tape's mark
// says which are there; the next start writes only the rest, once each.
TEST_F(SessionTest, ARecordHalfWrittenIsFinishedWithoutRepeats) {
    {
        auto s = Start();
        Type(*s, Steps(1, 3));
    }
    calc::Calculator c;
    c.SetMode('k');
    const std::string baseResult = ResultOf(Model(Steps(1, 3)));
    ruvaro::session::HeldJournal j(path);
    const auto held = Steps(4, 3);
    for (const Typed& t : held) {
        ruvaro::session::HeldItem item;
        item.op = t.op;
        item.typed = t.entry;
        ASSERT_GT(j.Append(item), 0);
    }
    ASSERT_TRUE(j.SetBase(40));
    // The first waiting step reached the tape, with its mark, before the kill.
    {
        tape::Tape t(path);
        ASSERT_TRUE(t.Open());
        c.Restore(2, baseResult);
        const calc::StepOutcome out = c.CommitEntry(held[0].entry);
        ASSERT_TRUE(t.InsertStep(out.op, out.fdata, out.mdata, out.re, out.resultScale, 41));
        ASSERT_EQ(TapeRows(path).back(), Model(Steps(1, 4)).back());
        ASSERT_EQ(t.HeldMark(), 41);
    }
    auto s = Start();
    EXPECT_TRUE(s->Empty());
    EXPECT_FALSE(Exists(path + "-held"));
    EXPECT_EQ(TapeRows(path), Model(Steps(1, 6)));
    EXPECT_EQ(s->Calculator().ResultText(), ResultOf(Model(Steps(1, 6))));
}

// The child: starts a long correction of step 1, types steps meanwhile, says
// which, and waits to be killed.
int ChildCorrects(const std::string& path) {
    Session s(path);
    s.StartUp(true, [] { return false; });
    s.Open();
    s.Calculator().SetMode('z');
    if (!s.StartCorrection(1, Shown(s, 1), {false, '+', "1001"}, nullptr).empty()) return 2;
    for (int i = 1; i <= 5; ++i) {
        const calc::StepOutcome out = s.Commit(std::to_string(i));
        std::cout << "shown " << out.mdata << " " << out.re << std::endl;
    }
    std::cout << "ready" << std::endl;
    for (;;) QThread::msleep(100);
}

TEST_F(SessionTest, StepsHeldDuringACorrectionSurviveAKill) {
    CountingTape(path, 400000);
    QProcess child;
    child.start(QString::fromStdString(g_self),
                {QStringLiteral("--child-corrects"), QString::fromStdString(path)});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray said;
    ASSERT_TRUE(WaitUntil(
        [&] {
            child.waitForReadyRead(50);
            said += child.readAllStandardOutput();
            return said.contains("ready") || child.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(said.contains("ready")) << said.toStdString();
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished();

    auto s = Start();
    EXPECT_TRUE(s->Empty());
    EXPECT_FALSE(Exists(path + "-held"));
    // Every step shown is on the tape once, after the old rows, in order, and
    // the whole chain holds (on the corrected sum when the correction had
    // committed, on the old one when the kill undid it).
    std::vector<std::string> entries;
    for (const auto& r : Query(path, "SELECT mdata FROM MyData WHERE ID>400000 ORDER BY ID"))
        entries.push_back(r[0]);
    EXPECT_EQ(entries, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    ExpectChain(path);
}

}  // namespace

// ---------------------------------------------------------------- a check

// The sum checked is the one the window's result was built from: after the
// last 结果清零, none when the result was cleared after the last step.
TEST_F(SessionTest, TheCheckedSumStartsAtTheLastClearedResult) {
    auto s = Start();
    std::vector<calc::TapeStep> steps;
    std::string why;
    ASSERT_TRUE(s->ReadCurrentSum(steps, why));
    EXPECT_TRUE(steps.empty());  // an empty tape
    Type(*s, Steps(1, 3));
    s->ClearResult();
    ASSERT_TRUE(s->ReadCurrentSum(steps, why));
    EXPECT_TRUE(steps.empty()) << "the result was cleared after the last step";
    Type(*s, {{'+', "100"}, {'-', "25"}});
    ASSERT_TRUE(s->ReadCurrentSum(steps, why));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].id, 4);
    EXPECT_EQ(steps[1].op, '-');
    EXPECT_EQ(steps[1].mdata, "0.25");
    EXPECT_EQ(steps[1].re, "0.75");
    // A restart that keeps the tape checks the same sum.
    s->Close();
    s.reset();
    s = Start();
    ASSERT_TRUE(s->ReadCurrentSum(steps, why));
    EXPECT_EQ(steps.size(), 2u);
}

// A whole check on the tape: equal steps get 'Y', a correction and a void go
// through the step correction (later results, MyFix) and then get 'C' and 'D';
// the window's result follows the corrected sum.
TEST_F(SessionTest, ACheckWritesItsDecisionsThroughTheCorrection) {
    auto s = Start();
    // Five invoices typed with one transposition and one doubled step.
    Type(*s, {{'+', "123450"},
              {'+', "8600"},
              {'+', "40275"},
              {'+', "1990"},
              {'+', "1990"},
              {'+', "30500"}});
    std::vector<calc::TapeStep> steps;
    std::string why;
    ASSERT_TRUE(s->ReadCurrentSum(steps, why));
    std::vector<std::string> failures;
    ruvaro::session::CheckRun run(*s, std::move(steps),
                                  [&failures](const std::string& f) { failures.push_back(f); });
    using Kind = ruvaro::check::Outcome::Kind;
    EXPECT_EQ(run.Enter("123450").kind, Kind::Equal);
    EXPECT_EQ(run.Enter("8600").kind, Kind::Equal);
    EXPECT_EQ(run.Enter("42075").kind, Kind::Different);
    run.Choose('*');  // step 3 becomes 420.75
    EXPECT_EQ(run.Enter("1990").kind, Kind::Equal);
    EXPECT_EQ(run.Enter("30500").kind, Kind::Missing);
    run.Choose('*');  // step 5 is voided; 305.00 matches step 6
    EXPECT_TRUE(run.Over());
    const auto summary = run.Finish();
    EXPECT_TRUE(failures.empty()) << failures.front();
    ASSERT_TRUE(WaitUntil([&] { return s->Empty(); }));
    EXPECT_EQ(summary.tapeResult, "2,066.15");
    EXPECT_EQ(TapeRows(path), (std::vector<std::string>{"+|1,234.50|1,234.5", "+|86.00|1,320.5",
                                                        "+|420.75|1,741.25", "+|19.90|1,761.15",
                                                        "+|305.00|2,066.15"}));
    EXPECT_EQ(Query(path, "SELECT ID,oldData,newData FROM MyFix ORDER BY rowid"),
              (Rows{{"3", "402.75", "420.75"}, {"5", "19.90", ""}}));
    EXPECT_EQ(Query(path, "SELECT ID,st FROM MyCheck ORDER BY ID"),
              (Rows{{"1", "Y"}, {"2", "Y"}, {"3", "C"}, {"4", "Y"}, {"5", "D"}, {"6", "Y"}}));
    EXPECT_EQ(s->Calculator().ResultText(), "2,066.15");
    ExpectChain(path);
}

// A step changed on the tape after the check read it (a correction from the
// viewer) is not overwritten by the check's choice.
TEST_F(SessionTest, ACheckLeavesAStepChangedSinceItWasRead) {
    auto s = Start();
    Type(*s, {{'+', "100"}, {'+', "200"}});
    std::vector<calc::TapeStep> steps;
    std::string why;
    ASSERT_TRUE(s->ReadCurrentSum(steps, why));
    std::vector<std::string> failures;
    ruvaro::session::CheckRun run(*s, std::move(steps),
                                  [&failures](const std::string& f) { failures.push_back(f); });
    Exec(path, "UPDATE MyData SET mdata='3.00' WHERE ID=2");
    EXPECT_EQ(run.Enter("100").kind, ruvaro::check::Outcome::Kind::Equal);
    EXPECT_EQ(run.Enter("250").kind, ruvaro::check::Outcome::Kind::Different);
    run.Choose('*');
    run.Finish();
    EXPECT_EQ(failures, std::vector<std::string>{tape::kStepChanged});
    EXPECT_EQ(Query(path, "SELECT mdata FROM MyData WHERE ID=2"), (Rows{{"3.00"}}));
    EXPECT_EQ(Query(path, "SELECT ID,st FROM MyCheck"), (Rows{{"1", "Y"}}));
}

// ---------------------------------------------------------------- faults met in use

namespace {

// A second program holding the tape's write lock.
class Locker {
public:
    explicit Locker(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~Locker() { Release(); }
    bool Locked() const { return locked_; }
    void Release() {
        if (!db_) return;
        sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }

private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

std::unique_ptr<Session> HeldStart(const std::string& path) {
    auto s = std::make_unique<Session>(path);
    s->HoldCorrectionsForTest();
    s->StartUp(true, [] { return false; });
    s->Open();
    return s;
}

}  // namespace

// A correction with nothing typed meanwhile, then a restart: the next step
// continues the corrected result (the record is not left behind).
TEST_F(SessionTest, ACorrectionThenARestartKeepsTheCorrectedResult) {
    auto s = HeldStart(path);
    s->Calculator().SetMode('z');
    Type(*s, {{'+', "100"}, {'+', "200"}});
    ASSERT_EQ(s->StartCorrection(1, Shown(*s, 1), {false, '+', "150"}, nullptr), "");
    ASSERT_TRUE(s->HandBackCorrection());
    EXPECT_EQ(s->Calculator().ResultText(), "350");
    Type(*s, {{'+', "1"}});
    EXPECT_EQ(s->Calculator().ResultText(), "351");
    EXPECT_FALSE(Exists(path + "-held"));
    s->Close();
    s.reset();
    s = HeldStart(path);
    EXPECT_EQ(s->Calculator().ResultText(), "351");
    s->Calculator().SetMode('z');
    Type(*s, {{'+', "1"}});
    EXPECT_EQ(TapeRows(path).back(), "+|1|352");
    ExpectChain(path);
}

// Steps held during a correction and a kill; the next start finds the tape
// locked by another program: they are written once the lock goes, once each.
TEST_F(SessionTest, HeldStepsWaitForATapeLockedAtTheNextStart) {
    {
        auto s = HeldStart(path);
        s->Calculator().SetMode('z');
        Type(*s, {{'+', "100"}, {'+', "200"}});
        ASSERT_EQ(s->StartCorrection(1, Shown(*s, 1), {false, '+', "150"}, nullptr), "");
        Type(*s, {{'+', "5"}, {'+', "6"}});
        ASSERT_TRUE(Exists(path + "-held"));
        // Killed: dropped with the correction never handed back.
    }
    Locker lock(path);
    ASSERT_TRUE(lock.Locked());
    auto s = HeldStart(path);
    EXPECT_EQ(s->Calculator().ResultText(), "311") << "the held steps shown again";
    EXPECT_TRUE(s->Faulted());
    EXPECT_EQ(s->QueuedSteps(), 2);
    // A correction cannot truncate the record meanwhile.
    EXPECT_NE(s->StartCorrection(1, Shown(*s, 1), {false, '+', "1"}, nullptr), "");
    s->Calculator().SetMode('z');
    Type(*s, {{'+', "7"}});
    lock.Release();
    s->Retry();
    EXPECT_TRUE(s->Empty());
    EXPECT_FALSE(Exists(path + "-held"));
    EXPECT_EQ(TapeRows(path), (std::vector<std::string>{"+|100|100", "+|200|300", "+|5|305",
                                                        "+|6|311", "+|7|318"}));
    s->Close();
    s.reset();
    s = HeldStart(path);
    EXPECT_EQ(s->Calculator().ResultText(), "318");
    EXPECT_EQ(TapeRows(path).size(), 5u);
}

// Quitting while the tape is locked: what waits stays in the record, no
// file of unwritten steps is made, and the next start writes it once.
TEST_F(SessionTest, QuittingWhileLockedLeavesEachStepInOnePlace) {
    auto s = HeldStart(path);
    s->Calculator().SetMode('z');
    Type(*s, {{'+', "100"}, {'+', "200"}});
    ASSERT_EQ(s->StartCorrection(1, Shown(*s, 1), {false, '+', "150"}, nullptr), "");
    Type(*s, {{'+', "5"}, {'+', "6"}});
    {
        Locker lock(path);
        s->HandBackCorrection();  // the correction waits for the lock, then gives up
        Type(*s, {{'+', "7"}});
        s->ClearResult();
        EXPECT_FALSE(s->Empty());
        EXPECT_EQ(s->CloseQuestion(),
                  "还有 3 步、1 次结果清零没有写入纸带（文件正被别的程序使用）。\n"
                  "下次启动时会写入纸带。仍要退出吗？");
        TempDir out;
        EXPECT_EQ(s->Quit({out.Path()}), "没有写入纸带的 3 步、1 次结果清零下次启动时会写入纸带。");
        EXPECT_TRUE(std::filesystem::is_empty(out.Path())) << "no file of unwritten steps";
        s->Close();
        s.reset();
    }
    s = HeldStart(path);
    EXPECT_TRUE(s->Empty());
    EXPECT_EQ(TapeRows(path), (std::vector<std::string>{"+|100|100", "+|200|300", "+|5|305",
                                                        "+|6|311", "+|7|318"}));
    EXPECT_EQ(s->Calculator().ResultText(), "0");
    EXPECT_EQ(Query(path, "SELECT resu FROM resul").back()[0], "0.00");
}

// 结果清零 then a kill: the start restores zero, and the next step starts from it.
TEST_F(SessionTest, AClearedResultSurvivesAKill) {
    {
        auto s = HeldStart(path);
        s->Calculator().SetMode('z');
        Type(*s, {{'+', "100"}, {'+', "200"}});
        s->ClearResult();
    }
    auto s = HeldStart(path);
    EXPECT_EQ(s->Calculator().ResultText(), "0");
    s->Calculator().SetMode('z');
    Type(*s, {{'+', "5"}});
    EXPECT_EQ(TapeRows(path).back(), "+|5|5");
    std::vector<calc::TapeStep> steps;
    std::string why;
    ASSERT_TRUE(s->ReadCurrentSum(steps, why));
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].re, "5");
}

// A check whose decisions fail (the step changed or voided on the tape since
// it was read): reported, counted as not written, named, no mark on them; the
// tape total is the tape's.
TEST_F(SessionTest, ACheckCountsWhatWasWritten) {
    auto s = HeldStart(path);
    s->Calculator().SetMode('z');
    Type(*s, {{'+', "100"}, {'+', "200"}, {'+', "3"}, {'+', "4"}});
    std::vector<calc::TapeStep> steps;
    std::string why;
    ASSERT_TRUE(s->ReadCurrentSum(steps, why));
    std::vector<std::string> failures;
    ruvaro::session::CheckRun run(*s, std::move(steps),
                                  [&failures](const std::string& f) { failures.push_back(f); });
    // The viewer changes step 2 and voids step 3 meanwhile.
    Exec(path,
         "UPDATE MyData SET mdata='2',fdata=2,re='102' WHERE ID=2;"
         "DELETE FROM MyData WHERE ID=3; UPDATE MyData SET re='106' WHERE ID=4;");
    using Kind = ruvaro::check::Outcome::Kind;
    EXPECT_EQ(run.Enter("100").kind, Kind::Equal);
    EXPECT_EQ(run.Enter("250").kind, Kind::Different);
    run.Choose('*');                              // fails: step 2 changed
    EXPECT_EQ(run.Enter("3").kind, Kind::Equal);  // its mark fails: step 3 is gone
    EXPECT_EQ(run.Enter("5").kind, Kind::Different);
    run.Choose('/');  // kept, with the keyed value
    const auto summary = run.Finish();
    EXPECT_EQ(failures,
              (std::vector<std::string>{tape::kStepChanged, "这一步已经变了，没有记下复核结果。"}));
    EXPECT_EQ(summary.corrected, 0u);
    EXPECT_EQ(summary.failed, 2u);
    EXPECT_EQ(summary.tapeResult, "106");
    EXPECT_EQ(summary.text,
              "复核完成：4 笔，一致 1 笔，改正 0 笔，保留 1 笔，没有写入 2 笔；纸带合计 106，"
              "复核合计 358\n"
              "保留：第 4 步 4（复核 5）\n"
              "没有写入纸带：第 2 步 200 改为 250（这一步已经变了，没有修改。）、第 3 步 3 "
              "一致（这一步已经变了，没有记下复核结果。）");
    EXPECT_EQ(Query(path, "SELECT ID,st FROM MyCheck ORDER BY ID"),
              (Rows{{"1", "Y"}, {"4", "K+5"}}));
    // A step typed now takes ID 3 again, and shows no mark.
    Type(*s, {{'+', "9"}});
    EXPECT_FALSE(s->Tape().LastCheck(4 + 1).found);
    EXPECT_FALSE(s->Tape().LastCheck(3).found);
}

// A correction waited for, and another begun: the first one's hand-back,
// arriving late, does not finish (nor wait for) the second.
TEST_F(SessionTest, ALateHandBackIsNotTheNextCorrections) {
    CountingTape(path, 300000);
    auto s = Start();
    ASSERT_EQ(s->StartCorrection(300000, Shown(*s, 300000), {false, '+', "2"}, nullptr), "");
    s->WaitForCorrection();
    ASSERT_EQ(s->StartCorrection(1, Shown(*s, 1), {false, '+', "2"}, nullptr), "");
    QCoreApplication::sendPostedEvents();  // the first one's hand-back
    EXPECT_TRUE(s->CorrectionRunning());
    s->WaitForCorrection();
    ExpectChain(path);
}

// A start while the tape's folder is away begins at zero; closed without a
// step, its zero is not written over the tape's sum once the folder is back
// (the window's last line on leaving the entry, then at the close).
TEST_F(SessionTest, AStartThatCouldNotReadTheTapeLeavesItsSumAlone) {
    const std::string home = dir.File("tapes");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    path = home + "/MyPelmDb.db";
    auto s = Start();
    s->Calculator().SetMode('z');
    Type(*s, {{'+', "100"}, {'-', "3.25"}});
    const std::string result = s->Calculator().ResultText();
    s->SaveResultLine(s->Calculator().ResultScale(), result);
    s->Close();
    s.reset();

    ASSERT_EQ(std::rename(home.c_str(), (home + "-away").c_str()), 0);
    s = Start();
    EXPECT_EQ(s->Calculator().ResultText(), "0");
    ASSERT_EQ(std::rename((home + "-away").c_str(), home.c_str()), 0);
    s->SaveResultLine(s->Calculator().ResultScale(), s->Calculator().ResultText());
    ASSERT_TRUE(WaitUntil([&] { return s->Empty(); }, 3 * Session::kRetryMs + 5000));
    s->Close();
    s.reset();

    s = Start();
    EXPECT_EQ(s->Calculator().ResultText(), result);
    s->Calculator().SetMode('z');
    Type(*s, {{'+', "1"}});
    EXPECT_EQ(TapeRows(path).back(), "+|1|97.75");
    ExpectChain(path);
}

// 全部清除 while the tape's folder is away: nothing is cleared, and why is
// said; once the folder is back it clears, and the sum after it is there to
// check.
TEST_F(SessionTest, AClearAllThatCannotBeDoneNowChangesNothing) {
    const std::string home = dir.File("tapes");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    path = home + "/MyPelmDb.db";
    auto s = Start();
    Type(*s, Steps(1, 3));
    const std::string result = s->Calculator().ResultText();
    ASSERT_EQ(std::rename(home.c_str(), (home + "-away").c_str()), 0);
    EXPECT_EQ(s->ClearAll(), "纸带现在不能清除（纸带文件已被移走或删除），没有清除。");
    EXPECT_EQ(s->Calculator().ResultText(), result);
    ASSERT_EQ(std::rename((home + "-away").c_str(), home.c_str()), 0);
    EXPECT_EQ(TapeRows(path).size(), 3u);
    EXPECT_EQ(s->ClearAll(), "");
    Type(*s, Steps(4, 2));
    ASSERT_TRUE(s->Empty());
    std::vector<calc::TapeStep> steps;
    std::string why;
    ASSERT_TRUE(s->ReadCurrentSum(steps, why));
    EXPECT_EQ(steps.size(), 2u);
}

// The record of what waits cannot be written (its name is taken by a
// folder): the user is told, and quitting puts every item in the file.
TEST_F(SessionTest, ARecordThatCannotBeWrittenIsSaid) {
    auto s = HeldStart(path);
    ASSERT_EQ(::mkdir((path + "-held").c_str(), 0700), 0);
    s->Calculator().SetMode('z');
    Type(*s, {{'+', "100"}});
    ASSERT_EQ(s->StartCorrection(1, Shown(*s, 1), {false, '+', "150"}, nullptr), "");
    Type(*s, {{'+', "5"}});
    EXPECT_TRUE(s->RecordFailed());
    EXPECT_EQ(s->NoticeText(), "纸带没有写入：暂存文件写不进去（1 步只在内存里）");
    EXPECT_EQ(s->CloseQuestion(),
              "还有 1 步没有写入纸带（写入出错）。\n退出时会保存到一个文件里。仍要退出吗？");
    TempDir out;
    const std::string told = s->Quit({out.Path()});
    EXPECT_EQ(told.rfind("没有写入纸带的 1 步已保存到：\n" + out.Path() + "/unwritten-", 0), 0u)
        << told;
}

// The tape file alone holds every row a few seconds after the last write.
TEST_F(SessionTest, TheTapeFileIsWholeWhenIdle) {
    auto s = Start();
    Type(*s, Steps(1, 72));
    const auto copyHolds = [&] {
        const std::string copy = dir.File("copy.db");
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        try {
            return Query(copy, "SELECT count(*) FROM MyData") == Rows{{"72"}};
        } catch (const std::exception&) {
            return false;
        }
    };
    EXPECT_FALSE(copyHolds()) << "right after the writes the rows are in the log";
    EXPECT_TRUE(WaitUntil(copyHolds, Session::kIdleMs + 3000));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath().toStdString();
    if (argc == 3 && std::string(argv[1]) == "--child-corrects") return ChildCorrects(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
