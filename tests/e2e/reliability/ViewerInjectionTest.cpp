// The tape viewer over a tampered tape file: rows whose cells hold markup,
// script, quotes and SQL. In the real web view no cell becomes an element or
// runs a script; the filter box cannot change a statement; the export writes
// exactly the chosen file and nothing beside it. Only the message boxes and
// the save dialog are answered through the seam.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>

#include "WebTestUtil.h"
#include "browser/WebBrowser.h"
#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro {
namespace {

namespace seam = platform::seam;
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// Cells a tampered file may hold (mdata and re of one row each).
const char* const kHostile[] = {
    "<script>window.__ruvaroHit='script'</script>",
    "<img src=x onerror=\"window.__ruvaroHit='img'\">",
    "\"'><svg onload=\"window.__ruvaroHit='svg'\">",
    "');DROP TABLE MyData;--",
    "</td></tr></table><iframe src=\"javascript:parent.__ruvaroHit='iframe'\"></iframe>",
    "&lt;b&gt; &amp; '1' \"2\"",
};

std::string Schema(const std::string& db) {
    sqlite3* h = nullptr;
    std::string out;
    sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h,
                           "SELECT group_concat(sql,'|') || '#' || (SELECT count(*) FROM MyData) "
                           "FROM sqlite_master",
                           -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}

class ViewerInjection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
        tape = std::make_unique<tape::Tape>(db);
        ASSERT_TRUE(tape->Open());
        ASSERT_TRUE(tape->InsertStep('+', "12", "12.00", "12.00", 2));
        // The tampered rows go in as another program would write them.
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(h, "INSERT INTO MyData VALUES(NULL, ?, 5, ?, ?)", -1, &st, nullptr),
            SQLITE_OK);
        for (const char* text : kHostile) {
            sqlite3_bind_text(st, 1, "<", -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 2, text, -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 3, text, -1, SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(h);
        schema = Schema(db);

        seam::Enable(true);
        seam::Reset();
        seam::SetFailureHandler(
            [](const QString& what) { ADD_FAILURE() << "unexpected " << what.toStdString(); });
        viewer::g_strFinal.clear();
        host.reset(ruvaro_create_viewer(tape.get(), nullptr));
        host->Open();
        win = dynamic_cast<viewer::CD_FindR*>(host->Window());
        ASSERT_NE(win, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
        ASSERT_TRUE(
            test::WaitFor(*win->Browser(), QStringLiteral("location.href==='about:blank'")));
    }
    void TearDown() override {
        host.reset();
        EXPECT_EQ(seam::PendingAnswers(), 0);
        EXPECT_EQ(seam::PendingFileNames(), 0);
        seam::Reset();
        EXPECT_EQ(Schema(db), schema) << "the tape's tables or rows changed";
    }

    void Choose(const char* kind) {
        const int i = win->KindList()->findText(U(kind));
        ASSERT_GE(i, 0) << kind;
        win->KindList()->setCurrentIndex(i);
    }
    QLineEdit* Filter() { return win->ItemAs<QLineEdit>(viewer::IDC_FILTER); }
    void ClickAndWaitForPage(int buttonId) {
        browser::CWebBrowser2* b = win->Browser();
        const int before = b->PageGeneration();
        QSignalSpy spy(b, &browser::CWebBrowser2::pageLoaded);
        QTest::mouseClick(win->ItemAs<QPushButton>(buttonId), Qt::LeftButton);
        ASSERT_EQ(b->PageGeneration(), before + 1);
        while (b->LoadedGeneration() != b->PageGeneration()) ASSERT_TRUE(spy.wait(60000));
    }
    QVariant Eval(const char* script) { return test::Eval(*win->Browser(), U(script)); }

    QTemporaryDir dir;
    std::string db;
    std::string schema;
    std::unique_ptr<tape::Tape> tape;
    std::unique_ptr<viewer::ViewerHost> host;
    viewer::CD_FindR* win = nullptr;
};

TEST_F(ViewerInjection, CellsShowAsTextAndRunNothing) {
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    QTest::qWait(300);  // time for an image error or a frame load, had one been made
    EXPECT_EQ(Eval("String(window.__ruvaroHit)").toString(), QStringLiteral("undefined"));
    EXPECT_EQ(Eval("document.querySelectorAll('img,svg,iframe,b').length").toInt(), 0);
    // Only the page's own table: one row per tape row, the header and the final row.
    EXPECT_EQ(Eval("document.querySelectorAll('table').length").toInt(), 1);
    // Each hostile cell reads back as exactly the text stored.
    const QStringList shown =
        Eval(
            "Array.from(document.querySelectorAll('table tr')).slice(2, -1)"
            ".map(function(r){return r.cells[1].textContent;}).join('\\u0001')")
            .toString()
            .split(QChar(1));
    QStringList stored;
    for (const char* text : kHostile) stored << U(text);
    EXPECT_EQ(shown, stored);
    EXPECT_EQ(Eval("Array.from(document.querySelectorAll('table tr'))[2].cells[0].textContent")
                  .toString(),
              QStringLiteral("2 <"));
}

// Text set into the filter box directly (a drop, an input method) passes the
// same checks as typed text: refused, and no statement runs with it.
TEST_F(ViewerInjection, FilterTextCannotReachTheStatement) {
    int taken = 0;
    for (const char* kind : {"=", "<", ">"}) {
        for (const char* text : {"1');DROP--", "1 OR 1=1", "0x10", "1e3", "12,00", "'5'"}) {
            Choose(kind);
            Filter()->clear();
            Filter()->setText(U(text));
            if (Filter()->text() != U(text)) continue;  // wider than the box: not taken at all
            ++taken;
            seam::PushAnswer(platform::IDOK);
            ClickAndWaitForPage(viewer::IDC_SORTDESC);
            ASSERT_FALSE(seam::Log().empty());
            EXPECT_EQ(seam::Log().back().text, U(viewer::text::kUnreasonableData))
                << kind << " " << text;
            EXPECT_EQ(Eval("document.querySelectorAll('table tr').length").toInt(), 3)
                << kind << " " << text;
        }
    }
    EXPECT_GE(taken, 12);
}

// The export goes to exactly the chosen name, however odd; nothing else is
// written, and no cell adds markup to the HTML file.
TEST_F(ViewerInjection, ExportWritesOnlyTheChosenFile) {
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    const QString sub = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString names[] = {QStringLiteral("a'b\"c;$(touch PWNED) `id`.html"),
                             QStringLiteral("-rf *.csv"), QStringLiteral("x|y&z>w.txt")};
    for (const QString& name : names) {
        seam::PushFileName(sub + QLatin1Char('/') + name, 0);
        QTest::mouseClick(win->ItemAs<QPushButton>(viewer::IDC_EXPORTDATA), Qt::LeftButton);
    }
    QStringList written = QDir(sub).entryList(QDir::Files | QDir::Hidden);
    written.sort();
    QStringList expected(std::begin(names), std::end(names));
    expected.sort();
    EXPECT_EQ(written, expected);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("PWNED")}, QDir::Files).size(), 0);
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("PWNED"))));

    QFile html(sub + QLatin1Char('/') + names[0]);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QByteArray bytes = html.readAll();
    for (const char* tag : {"<script", "<img", "<svg", "<iframe", "<b>"}) {
        EXPECT_FALSE(bytes.contains(tag)) << tag;
    }
    EXPECT_TRUE(bytes.contains("&lt;script&gt;"));
}

}  // namespace
}  // namespace ruvaro
