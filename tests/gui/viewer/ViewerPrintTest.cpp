// The viewer window's page on paper and as PDF, and its page coming back
// after the page process was killed. Real tape files, the real view; the save and print dialogs
// answered by seams.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

#include "BenchTape.h"
#include "WebTestUtil.h"
#include "browser/PrintDialog.h"
#include "browser/WebBrowser.h"
#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro {
namespace {

using viewer::CD_FindR;
namespace seam = platform::seam;

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// The text of a PDF file, as pdftotext reads it (layout kept).
QString PdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    if (!p.waitForFinished(120000)) return QStringLiteral("(pdftotext did not finish)");
    return QString::fromUtf8(p.readAllStandardOutput());
}

int PdfPages(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {path});
    if (!p.waitForFinished(60000)) return -1;
    const QString info = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    // A4 is 595 x 842 points, portrait (give or take a point of rounding).
    if (!info.contains(
            QRegularExpression(QStringLiteral("Page size:\\s+59[4-6](\\.\\d+)? x 84[1-3]")))) {
        ADD_FAILURE() << "not A4 portrait: " << info.toStdString();
        return -2;
    }
    return pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

class ViewerPrintTest : public ::testing::Test {
protected:
    void Open(int rows) {
        ASSERT_TRUE(dir.isValid());
        const std::string path = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
        ASSERT_TRUE(bench::MakeTapeFile(path, rows));
        tape = std::make_unique<tape::Tape>(path);
        ASSERT_TRUE(tape->Open());
        seam::Enable(true);
        seam::Reset();
        seam::SetFailureHandler(
            [](const QString& what) { ADD_FAILURE() << "unexpected " << what.toStdString(); });
        viewer::g_strFinal.clear();
        host.reset(ruvaro_create_viewer(tape.get()));
        host->Open();
        win = dynamic_cast<CD_FindR*>(host->Window());
        ASSERT_NE(win, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
        ASSERT_TRUE(
            test::WaitFor(*win->Browser(), QStringLiteral("location.href==='about:blank'")));
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    }
    void TearDown() override {
        browser::printseam::SetAnswer({});
        host.reset();
        EXPECT_EQ(seam::PendingAnswers(), 0);
        EXPECT_EQ(seam::PendingFileNames(), 0);
        seam::Reset();
    }
    QPushButton* Button(int id) { return win->ItemAs<QPushButton>(id); }
    QLineEdit* Filter() { return win->ItemAs<QLineEdit>(viewer::IDC_FILTER); }
    void Choose(const char* kind, const char* value = "") {
        const int i = win->KindList()->findText(U(kind));
        ASSERT_GE(i, 0) << kind;
        win->KindList()->setCurrentIndex(i);
        Filter()->setText(U(value));
    }
    void ClickAndWaitForPage(int buttonId) {
        browser::CWebBrowser2* b = win->Browser();
        QSignalSpy spy(b, &browser::CWebBrowser2::pageLoaded);
        QTest::mouseClick(Button(buttonId), Qt::LeftButton);
        while (b->LoadedGeneration() != b->PageGeneration()) ASSERT_TRUE(spy.wait(120000));
    }
    int TableRows() {
        return test::Eval(*win->Browser(),
                          QStringLiteral("(function(){var t=document.querySelector('table.D');"
                                         "return t?t.rows.length:0;})()"))
            .toInt();
    }
    // Waits until the file exists and the window is no longer making it.
    bool WaitForFile(const QString& path, int patienceMs = 120000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < patienceMs) {
            if (QFile::exists(path) && !win->PrintBusy()) return true;
            QTest::qWait(50);
        }
        return false;
    }

    QTemporaryDir dir;
    std::unique_ptr<tape::Tape> tape;
    std::unique_ptr<viewer::ViewerHost> host;
    CD_FindR* win = nullptr;
};

// ------------------------------------------------------------------ PDF export

struct PdfCase {
    const char* kind;
    const char* value;
    int button;
    const char* name;          // as typed in the save dialog
    const char* expectedName;  // as written
    const char* firstRow;      // first data row, then the last one, in the text
    const char* lastRow;
    const char* finalValue;
    const char* absent;  // a row the filter leaves out
};

class PdfExport : public ViewerPrintTest, public ::testing::WithParamInterface<PdfCase> {};

TEST_P(PdfExport, WritesThePageAsShown) {
    const PdfCase c = GetParam();
    Open(40);
    Choose(c.kind, c.value);
    ClickAndWaitForPage(c.button);
    // The page's menu open when the export starts: it is not printed.
    test::Click(*win->Browser(), Qt::RightButton, {150, 60});
    ASSERT_TRUE(test::WaitFor(*win->Browser(), QStringLiteral("d[0].childNodes.length===3")));
    const QString path = dir.filePath(U(c.expectedName));
    seam::PushFileName(dir.filePath(U(c.name)), 3);
    QTest::mouseClick(Button(viewer::IDC_EXPORTDATA), Qt::LeftButton);
    ASSERT_TRUE(WaitForFile(path));
    EXPECT_EQ(win->windowTitle(), U("保存到：") + path);
    EXPECT_GT(PdfPages(path), 0);
    const QString text = PdfText(path);
    for (const char* word : {"序号", "数据", "每步操作结果", "最终结果:"}) {
        EXPECT_TRUE(text.contains(U(word))) << word << " in\n" << text.toStdString();
    }
    const qsizetype first = text.indexOf(U(c.firstRow));
    const qsizetype last = text.indexOf(U(c.lastRow));
    EXPECT_GE(first, 0) << c.firstRow << " in\n" << text.toStdString();
    EXPECT_GT(last, first) << c.lastRow << " after " << c.firstRow;
    EXPECT_TRUE(text.contains(U(c.finalValue))) << c.finalValue;
    EXPECT_FALSE(text.contains(U(c.absent))) << c.absent;
    EXPECT_FALSE(text.contains(U("复制"))) << text.toStdString();
    EXPECT_FALSE(text.contains(U("全选"))) << text.toStdString();
}

// Step i adds i: row i has the entry i.00 and the result i(i+1)/2.
INSTANTIATE_TEST_SUITE_P(Viewer, PdfExport,
                         ::testing::Values(PdfCase{"全", "", viewer::IDC_SORTNONE, "all.pdf",
                                                   "all.pdf", "1 +", "40 +", "820.00", "41 +"},
                                           PdfCase{"全", "", viewer::IDC_SORTDESC, "desc",
                                                   "desc.pdf", "40 +", "1 +", "1.00", "41 +"},
                                           PdfCase{">", "30", viewer::IDC_SORTASC, "above.pdf",
                                                   "above.pdf", "31 +", "40 +", "820.00", "29 +"}));

TEST_F(ViewerPrintTest, PdfOverAnExistingFileReplacesIt) {
    Open(5);
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    const QString path = dir.filePath(QStringLiteral("again.pdf"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents");
    }
    // Asked once about the file that would be replaced, like every export.
    seam::PushFileName(path, 3);
    seam::PushAnswer(platform::IDYES);
    QTest::mouseClick(Button(viewer::IDC_EXPORTDATA), Qt::LeftButton);
    for (int i = 0; i < 2400 && win->windowTitle() != U("保存到：") + path; ++i) QTest::qWait(50);
    EXPECT_EQ(win->windowTitle(), U("保存到：") + path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF-"));
    EXPECT_TRUE(PdfText(path).contains(QStringLiteral("15.00")));
}

// ------------------------------------------------------------------ Ctrl+P

enum class Focus { FilterBox, Page, Button, KindList };

class CtrlP : public ViewerPrintTest, public ::testing::WithParamInterface<Focus> {};

TEST_P(CtrlP, OpensThePrintDialogForThePageWhereverTheFocusIs) {
    Open(12);
    Choose("<", "10");
    ClickAndWaitForPage(viewer::IDC_SORTDESC);
    QWidget* focus = nullptr;
    switch (GetParam()) {
        case Focus::FilterBox:
            focus = Filter();
            break;
        case Focus::Page:
            focus = test::InputWidget(*win->Browser());
            break;
        case Focus::Button:
            focus = Button(viewer::IDC_SORTASC);
            break;
        case Focus::KindList:
            focus = win->KindList();
            break;
    }
    focus->setFocus(Qt::OtherFocusReason);
    QTest::qWait(100);
    const QString path = dir.filePath(QStringLiteral("printed.pdf"));
    // The user picks "print to file" in the dialog.
    browser::printseam::SetAnswer([&](QPrinter* printer) {
        EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A4);
        EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        return true;
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(browser::printseam::Asked(), 1);
    ASSERT_TRUE(WaitForFile(path));
    // The printer gets the page as pictures of its sheets: A4, at least one.
    EXPECT_GE(PdfPages(path), 1);
    // The filter box took no letter.
    EXPECT_EQ(Filter()->text(), QStringLiteral("10"));
}

INSTANTIATE_TEST_SUITE_P(Viewer, CtrlP,
                         ::testing::Values(Focus::FilterBox, Focus::Page, Focus::Button,
                                           Focus::KindList));

TEST_F(ViewerPrintTest, CancelledPrintDialogPrintsNothing) {
    Open(3);
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    Filter()->setFocus(Qt::OtherFocusReason);
    browser::printseam::SetAnswer([](QPrinter*) { return false; });
    QTest::keyClick(Filter(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(browser::printseam::Asked(), 1);
    EXPECT_FALSE(win->PrintBusy());
    // A second Ctrl+P asks again.
    QTest::keyClick(Filter(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(browser::printseam::Asked(), 2);
}

// ------------------------------------------------------------------ a long page

// ------------------------------------------------------------------ page process killed

TEST_F(ViewerPrintTest, KilledPageProcessThenSortButtonShowsTheRows) {
    Open(6);
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    ASSERT_EQ(TableRows(), 8);
    const qint64 pid = win->Browser()->page()->renderProcessPid();
    ASSERT_GT(pid, 0);
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    QTest::qWait(300);
    ClickAndWaitForPage(viewer::IDC_SORTDESC);
    EXPECT_EQ(TableRows(), 8);
    EXPECT_EQ(
        test::Eval(*win->Browser(),
                   QStringLiteral("document.querySelector('table.D').rows[1].cells[0].textContent"))
            .toString(),
        QStringLiteral("6 +"));
    EXPECT_TRUE(test::Eval(*win->Browser(), QStringLiteral("document.body.textContent"))
                    .toString()
                    .contains(U("最终结果:")));
}

}  // namespace
}  // namespace ruvaro
