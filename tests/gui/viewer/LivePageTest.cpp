// The viewer's page kept up to date with the tape, and the marks beside its
// rows: a real tape file written through a second connection while the real
// viewer shows it, the view's place read back from the page.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "ViewerFixture.h"
#include "WebTestUtil.h"
#include "browser/WebBrowser.h"
#include "calc/Calculator.h"
#include "platform/MessageBox.h"
#include "tape/Correction.h"
#include "tape/Tape.h"
#include "tape/TapeReader.h"
#include "viewer/ViewerModule.h"
#include "viewer/text/QueryBuilder.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro {
namespace {

using test::CentreOf;
using test::Click;
using test::Eval;
using test::U;
using test::WaitFor;
using viewer::CD_FindR;
namespace seam = platform::seam;

bool Until(const std::function<bool()>& condition, int patienceMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > patienceMs) return false;
        QTest::qWait(10);
    }
    return true;
}

// The page's script: the first cell of the data row at the top of the view
// (the header and spacer rows skipped), and the view's place.
const char* kTopRow =
    "(function(){for(var y=1;y<80;y+=2){var e=document.elementFromPoint(innerWidth/2,y);"
    "while(e&&e.nodeName!=='TR')e=e.parentNode;"
    "if(e&&e.cells.length===3&&/^\\d+ [-+*]$/.test(e.cells[0].textContent))"
    "return e.cells[0].textContent+'@'+Math.round(e.getBoundingClientRect().top);}"
    "return '';})()";
const char* kAtEnd = "window.scrollY+innerHeight>=document.documentElement.scrollHeight-2";
// The first cell of the last data row the view shows whole.
const char* kLastShown =
    "(function(){var r=document.querySelectorAll('table.D tr'),last='';"
    "for(var i=0;i<r.length;i++){var b=r[i].getBoundingClientRect();"
    "if(r[i].cells.length===3&&b.top>=0&&b.bottom<=innerHeight&&"
    "/^\\d+ [-+*]$/.test(r[i].cells[0].textContent))last=r[i].cells[0].textContent;}"
    "return last;})()";

class LivePage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::OpenTape(dir, path, tape));
        calc.SetMode('z');
        seam::Enable(true);
        seam::Reset();
        seam::SetFailureHandler(
            [](const QString& what) { ADD_FAILURE() << "unexpected " << what.toStdString(); });
        viewer::g_strFinal.clear();
    }
    void TearDown() override {
        host.reset();
        EXPECT_EQ(seam::PendingAnswers(), 0);
        EXPECT_EQ(seam::PendingFileNames(), 0);
        seam::Reset();
    }
    // Steps as the window writes them.
    void Type(char op, const std::string& entry) {
        calc.SetOperator(op);
        const calc::StepOutcome out = calc.CommitEntry(entry);
        ASSERT_TRUE(tape->InsertStep(out.op, out.fdata, out.mdata, out.re, out.resultScale));
    }
    void Steps(int n, int from = 1) {
        for (int i = 0; i < n; ++i) Type('+', std::to_string(from + i));
    }
    void Open() { test::OpenViewer(tape.get(), nullptr, host, win); }
    void Show(const char* kind, int button) {
        win->KindList()->setCurrentIndex(win->KindList()->findText(U(kind)));
        browser::CWebBrowser2* b = win->Browser();
        QSignalSpy spy(b, &browser::CWebBrowser2::pageLoaded);
        QTest::mouseClick(win->ItemAs<QPushButton>(button), Qt::LeftButton);
        while (b->LoadedGeneration() != b->PageGeneration()) ASSERT_TRUE(spy.wait(60000));
        ASSERT_TRUE(WaitFor(*b, QStringLiteral("typeof ip1!=='undefined'&&ip1.value==='复制'")));
        win->FinishCount();
    }
    QString Js(const char* script) { return Eval(*win->Browser(), U(script)).toString(); }
    // Scrolls the page and waits until a data row is drawn at the top.
    void ScrollTo(int y) {
        Eval(*win->Browser(), QStringLiteral("window.scrollTo(0,%1)").arg(y));
        ASSERT_TRUE(Until([&] { return !Js(kTopRow).isEmpty(); }));
        QTest::qWait(150);  // the page's place reported
    }
    // Writes with write() and waits until the page shows the tape again;
    // returns the milliseconds that took.
    qint64 Live(const std::function<void()>& write, std::size_t rows) {
        const int before = win->LiveUpdates();
        QElapsedTimer t;
        t.start();
        write();
        EXPECT_TRUE(Until([&] {
            return win->LiveUpdates() > before && win->PageStepIds().size() == rows;
        })) << "rows "
            << win->PageStepIds().size();
        return t.elapsed();
    }

    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<tape::Tape> tape;
    calc::Calculator calc;
    std::unique_ptr<viewer::ViewerHost> host;
    CD_FindR* win = nullptr;
};

// A step typed while an unsorted page of the whole tape is shown: it comes
// at the page's end; the view stays on the rows it showed, and follows the
// end only when it showed the end.
TEST_F(LivePage, ANewStepComesAtTheEndAndTheViewStaysWhereItWas) {
    Steps(300);
    Open();
    Show("全", viewer::IDC_SORTNONE);
    ASSERT_EQ(win->PageStepIds().size(), 300u);
    ScrollTo(3000);
    const QString top = Js(kTopRow);
    const QString y = Js("String(window.scrollY)");
    ASSERT_FALSE(top.isEmpty());

    const qint64 ms = Live([&] { Steps(1, 301); }, 301);
    RecordProperty("live_update_ms", static_cast<int>(ms));
    std::printf("live update after a step: %lld ms\n", static_cast<long long>(ms));
    EXPECT_EQ(Js(kTopRow), top);
    EXPECT_EQ(Js("String(window.scrollY)"), y);
    EXPECT_EQ(Js("String(document.querySelectorAll('table.D tr').length>0)"),
              QStringLiteral("true"));

    // At the end: the view follows the new steps.
    Eval(*win->Browser(), QStringLiteral("window.scrollTo(0,1e9)"));
    ASSERT_TRUE(WaitFor(*win->Browser(), U(kAtEnd)));
    ASSERT_TRUE(Until([&] { return Js(kLastShown) == U("301 +"); }));
    QTest::qWait(150);
    Live([&] { Steps(2, 302); }, 303);
    EXPECT_TRUE(WaitFor(*win->Browser(), U(kAtEnd)));
    EXPECT_TRUE(Until([&] { return Js(kLastShown) == U("303 +"); }))
        << Js(kLastShown).toStdString();
    // The final row and the export's final text are the new last step's.
    EXPECT_EQ(viewer::g_strFinal, calc.ResultText());
}

// A short page written whole takes new rows as well; one scrolled to its
// top stays there once it is longer than the view.
TEST_F(LivePage, AShortPageGrowsInPlace) {
    Steps(3);
    Open();
    Show("全", viewer::IDC_SORTNONE);
    Live([&] { Steps(1, 4); }, 4);
    EXPECT_TRUE(Until([&] { return Js(kLastShown) == U("4 +"); }))
        << Js(kLastShown).toStdString() << " / "
        << Js("Array.prototype.map.call(document.querySelectorAll('table.D tr'),function(r){return "
              "r.cells[0].textContent+':'+Math.round(r.getBoundingClientRect().top)+':'+"
              "Math.round(r.getBoundingClientRect().height);}).join('|')+' '+innerHeight")
               .toStdString();
    // A page the view showed whole showed its end: the view follows it.
    Live([&] { Steps(60, 5); }, 64);
    EXPECT_TRUE(Until([&] { return Js(kLastShown) == U("64 +"); })) << Js(kLastShown).toStdString();
    EXPECT_TRUE(WaitFor(*win->Browser(), U(kAtEnd)));
    // Scrolled back to its top, it stays there.
    ScrollTo(0);
    const QString top = Js(kTopRow);
    EXPECT_TRUE(top.startsWith(U("1 +@"))) << top.toStdString();
    Live([&] { Steps(1, 65); }, 65);
    EXPECT_EQ(Js(kTopRow), top);
}

// A sorted page is read again: the step at the top of the view stays there
// though a new step sorts before it; a voided step's row goes.
TEST_F(LivePage, ASortedPageKeepsItsTopStep) {
    Steps(300);
    Open();
    Show("全", viewer::IDC_SORTDESC);
    ScrollTo(2500);
    const QString top = Js(kTopRow);
    ASSERT_FALSE(top.isEmpty());
    Live([&] { Type('+', "100000"); }, 301);
    EXPECT_EQ(Js(kTopRow), top);
    EXPECT_EQ(win->PageStepIds()[0], 301);

    // The top step voided: the one after it takes its place.
    const std::int64_t topId = QStringView(top).left(top.indexOf(QLatin1Char(' '))).toLongLong();
    tape::CorrectionRequest request;
    request.path = path;
    request.id = topId;
    const tape::StoredStep stored = tape::ReadStep(*tape, topId);
    request.shown = {stored.op, stored.mdata, stored.re};
    request.change = {true, '+', ""};
    Live(
        [&] {
            ASSERT_EQ(tape::ApplyCorrection(request).status, tape::CorrectionOutcome::Status::Done);
        },
        300);
    const QString now = Js(kTopRow);
    EXPECT_EQ(now.section(QLatin1Char('@'), 1), top.section(QLatin1Char('@'), 1));
    EXPECT_NE(now, top);
}

// A sorted, filtered page scrolled into its middle takes each new step in
// its place in the page's order (after the rows of the same number), leaves
// out a step its filter does not list, and keeps the view on its rows.
TEST_F(LivePage, ASortedFilteredPageTakesNewStepsInTheirPlaces) {
    Steps(300);
    Open();
    win->ItemAs<QLineEdit>(viewer::IDC_FILTER)->setText(QStringLiteral("100"));
    Show(">", viewer::IDC_SORTASC);
    ASSERT_EQ(win->PageStepIds().size(), 200u);
    ScrollTo(2500);
    const QString top = Js(kTopRow);
    ASSERT_FALSE(top.isEmpty());
    const tape::Statement ids =
        viewer::IdList(viewer::BuildQuery(std::string(">"), "100", viewer::Order::Asc).statement);
    struct Step {
        const char* entry;
        std::size_t rows;
    };
    // Before the view's rows (and a tie), left out, after them, at the end.
    for (const Step& step : {Step{"150", 201}, Step{"50", 201}, Step{"2000", 202}, Step{"250", 203},
                             Step{"301", 204}}) {
        SCOPED_TRACE(step.entry);
        Live([&] { Type('+', step.entry); }, step.rows);
        std::vector<std::int64_t> want;
        tape::TapeReader reader(path);
        ASSERT_TRUE(reader.ReadIds(ids, want));
        std::vector<std::int64_t> shown;
        win->PageStepIds().CopyOut(0, win->PageStepIds().size(), shown);
        EXPECT_EQ(shown, want);
        EXPECT_EQ(Js(kTopRow), top);
    }
}

// ------------------------------------------------------------------ marks

// A tape corrected, voided, cleared and checked, and the same rows without
// any of it: the marked page shows its marks, and its text, the copy and
// the exports are those of the plain tape byte for byte.
class PageMarks : public LivePage {
protected:
    struct Seen {
        QString copied;
        QByteArray html;
        QByteArray csv;
        QString count;
    };
    Seen Look(const QString& name) {
        Seen seen;
        Open();
        Show("全", viewer::IDC_SORTNONE);
        browser::CWebBrowser2& v = *win->Browser();
        seen.count = win->CountLine()->text();
        // 全选, then 复制, from the page's own menu.
        Click(v, Qt::RightButton, {30, 60});
        EXPECT_TRUE(WaitFor(v, QStringLiteral("d[0].childNodes.length===3")));
        Click(v, Qt::LeftButton, CentreOf(v, QStringLiteral("ip")));
        EXPECT_TRUE(WaitFor(v, QStringLiteral("d[0].childNodes.length===0")));
        QClipboard* cb = QGuiApplication::clipboard();
        cb->setText(QStringLiteral("before"));
        Click(v, Qt::RightButton, {30, 60});
        EXPECT_TRUE(WaitFor(v, QStringLiteral("d[0].childNodes.length===3")));
        Click(v, Qt::LeftButton, CentreOf(v, QStringLiteral("ip1")));
        Until([&] { return cb->text() != QStringLiteral("before"); }, 10000);
        seen.copied = cb->text();
        for (const char* ext : {".html", ".csv"}) {
            const QString file = dir.filePath(name + QLatin1String(ext));
            seam::PushFileName(file, 0);
            QTest::mouseClick(win->ItemAs<QPushButton>(viewer::IDC_EXPORTDATA), Qt::LeftButton);
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
            (std::string(ext) == ".html" ? seen.html : seen.csv) = f.readAll();
        }
        return seen;
    }
};

void Exec(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(PageMarks, AreDrawnBesideTheRowsAndNeverInTheirText) {
    // 1..3, 结果清零, 4..7; step 2 corrected, step 5 voided; checks of 1, 3, 4.
    Steps(3);
    ASSERT_TRUE(tape->RecordBreak());
    calc.ClearResult();
    Steps(4, 4);
    for (const auto& [id, change] : std::vector<std::pair<long long, calc::StepChange>>{
             {2, {false, '+', "20"}}, {5, {true, '+', ""}}}) {
        tape::CorrectionRequest request;
        request.path = path;
        request.id = id;
        const tape::StoredStep stored = tape::ReadStep(*tape, id);
        request.shown = {stored.op, stored.mdata, stored.re};
        request.change = change;
        ASSERT_EQ(tape::ApplyCorrection(request).status, tape::CorrectionOutcome::Status::Done);
    }
    Exec(path,
         "CREATE TABLE MyCheck(ID INTEGER,tm TEXT,st CHAR(1));"
         "CREATE INDEX MyCheck_ID ON MyCheck(ID);"
         "INSERT INTO MyCheck VALUES(1,'2026-01-02 03:04:05','Y'),(3,'2026-01-02 03:04:05','K'),"
         "(4,'2026-01-02 03:04:05','C');");
    const std::string plain = dir.filePath(QStringLiteral("plain.db")).toStdString();
    Exec(path, "VACUUM INTO '" + plain + "';");
    Exec(plain, "DROP TABLE MyFix; DROP TABLE MyBreak; DROP TABLE MyCheck;");

    const Seen marked = Look(QStringLiteral("marked"));
    browser::CWebBrowser2& v = *win->Browser();
    // Each row's classes, and what the style draws beside it.
    EXPECT_EQ(Js("Array.prototype.map.call(document.querySelectorAll('table.D tr'),"
                 "function(r){return r.className;}).join('|')"),
              QStringLiteral("|m-Y|m-fix|m-K|m-C m-sum|m-gap||"));
    const auto before = [&](int row) {
        return Eval(v, QStringLiteral("getComputedStyle(document.querySelectorAll('table.D tr')"
                                      "[%1].cells[0],'::before').content")
                           .arg(row))
            .toString();
    };
    EXPECT_EQ(before(1), U("\"✓\""));
    EXPECT_EQ(before(3), U("\"≠\""));
    EXPECT_EQ(before(4), U("\"↺\""));
    EXPECT_EQ(before(2), QStringLiteral("none"));
    EXPECT_EQ(Js("getComputedStyle(document.querySelectorAll('table.D tr')[2].cells[2],'::after')"
                 ".content"),
              U("\"✎\""));
    // No mark changes a row's height.
    EXPECT_EQ(Js("(function(){var r=document.querySelectorAll('table.D tr'),h={};"
                 "for(var i=1;i<r.length;i++)if(/^\\d+ /.test(r[i].cells[0].textContent))"
                 "h[Math.round(r[i].getBoundingClientRect().height)]=1;"
                 "return String(Object.keys(h).length);})()"),
              QStringLiteral("1"));
    const QString innerMarked = Js("document.body.innerText");
    EXPECT_TRUE(marked.count.startsWith(U("2 段，共 6 行；"))) << marked.count.toStdString();
    // Sorted, the rows are counted without their sums.
    Show("全", viewer::IDC_SORTDESC);
    EXPECT_TRUE(win->CountLine()->text().startsWith(U("共 6 行；")));
    host.reset();

    tape = std::make_unique<tape::Tape>(plain);
    ASSERT_TRUE(tape->Open());
    const Seen unmarked = Look(QStringLiteral("plain"));
    EXPECT_EQ(Js("document.querySelectorAll('tr[class]').length"), QStringLiteral("0"));
    EXPECT_EQ(innerMarked, Js("document.body.innerText"));
    EXPECT_FALSE(marked.copied.isEmpty());
    EXPECT_EQ(marked.copied, unmarked.copied);
    EXPECT_EQ(marked.html, unmarked.html);
    EXPECT_EQ(marked.csv, unmarked.csv);
    EXPECT_TRUE(unmarked.count.startsWith(U("1 段，共 6 行；"))) << unmarked.count.toStdString();
}

}  // namespace
}  // namespace ruvaro
