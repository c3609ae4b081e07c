// The viewer window's page on paper and as PDF, and its page coming back
// after the page process was killed. Real tape files, the real view; the save
// and print dialogs answered by seams, the PDF files read back with poppler's
// pdftotext and pdfinfo.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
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
#include <cstdlib>
#include <memory>
#include <vector>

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

// The text of every sheet of a PDF file, in order, as lines (layout kept,
// empty lines left out).
std::vector<QStringList> PdfSheets(const QString& path) {
    std::vector<QStringList> sheets;
    for (const QString& sheet : PdfText(path).split(QLatin1Char('\f'))) {
        QStringList lines;
        for (const QString& line : sheet.split(QLatin1Char('\n'))) {
            if (!line.trimmed().isEmpty()) lines << line.trimmed();
        }
        if (!lines.isEmpty()) sheets.push_back(lines);
    }
    return sheets;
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
    // rows adding steps (step i adds i), then the rows of moreSql if given.
    void Open(int rows, const char* moreSql = nullptr) {
        ASSERT_TRUE(dir.isValid());
        const std::string path = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
        ASSERT_TRUE(bench::MakeTapeFile(path, rows));
        if (moreSql != nullptr) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, moreSql, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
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
        // The job's name, and the name print-to-file suggests: never the caption.
        EXPECT_EQ(printer->docName(), U("纸带"));
        EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A4);
        EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Portrait);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        return true;
    });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(browser::printseam::Asked(), 1);
    ASSERT_TRUE(WaitForFile(path));
    // Print to file gives the same vector PDF with text as the export.
    EXPECT_GE(PdfPages(path), 1);
    const QString text = PdfText(path);
    for (const char* word : {"纸带 · ", "小于 10 · 降序", "9 +", "1 +", "最终结果:"}) {
        EXPECT_TRUE(text.contains(U(word))) << word << " in\n" << text.toStdString();
    }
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

// ------------------------------------------------------------------ what a printed page says

// One table line of a sheet: a data row of the test tape, or the final row.
const QRegularExpression& DataRow() {
    static const QRegularExpression re(
        QStringLiteral("^(\\d+) \\+\\s+[\\d,]+\\.00\\s+[\\d,]+\\.00$"));
    return re;
}
const QRegularExpression& FinalRow() {
    static const QRegularExpression re(QStringLiteral("^最终结果:\\s+[\\d,.]+$"));
    return re;
}

struct SheetCase {
    const char* kind;
    const char* value;
    int button;
    const char* chosen;  // the filter and order in the title line
    int firstId;         // the rows listed: firstId, firstId + step, ...
    int step;
    int count;
    const char* sum;
};

class Sheets : public ViewerPrintTest, public ::testing::WithParamInterface<SheetCase> {};

TEST_P(Sheets, SayWhatTheyAreAndCutNoRow) {
    const SheetCase c = GetParam();
    Open(150);
    Choose(c.kind, c.value);
    ClickAndWaitForPage(c.button);
    const QString path = dir.filePath(QStringLiteral("sheets.pdf"));
    win->ExportPdf(path);
    ASSERT_TRUE(WaitForFile(path));
    const std::vector<QStringList> sheets = PdfSheets(path);
    const int pages = PdfPages(path);
    ASSERT_GT(pages, 1);
    ASSERT_EQ(static_cast<int>(sheets.size()), pages);
    const QRegularExpression title(
        QStringLiteral("^纸带 · \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d · %1$").arg(U(c.chosen)));
    int next = c.firstId;
    int rows = 0;
    int finalOn = -1;
    for (int k = 0; k < pages; ++k) {
        const QStringList& lines = sheets[static_cast<std::size_t>(k)];
        ASSERT_GE(lines.size(), 3) << "sheet " << k + 1;
        EXPECT_TRUE(title.match(lines.first()).hasMatch()) << lines.first().toStdString();
        // The header row at the top of every sheet.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^序号\\s+数据\\s+每步操作结果$"))
                        .match(lines[1])
                        .hasMatch())
            << lines[1].toStdString();
        EXPECT_EQ(lines.last(), QStringLiteral("第 %1 / %2 页 · 共 %3 行 · 加减合计 %4")
                                    .arg(k + 1)
                                    .arg(pages)
                                    .arg(c.count)
                                    .arg(U(c.sum)));
        // Between them only whole rows, in the page's order: a row cut at
        // the sheet's end would leave a line of one or two cells.
        for (int i = 2; i < lines.size() - 1; ++i) {
            const QRegularExpressionMatch row = DataRow().match(lines[i]);
            if (row.hasMatch() && finalOn < 0) {
                EXPECT_EQ(row.captured(1).toInt(), next) << lines[i].toStdString();
                next += c.step;
                ++rows;
            } else if (FinalRow().match(lines[i]).hasMatch() && finalOn < 0) {
                finalOn = k;
            } else {
                ADD_FAILURE() << "sheet " << k + 1 << ": " << lines[i].toStdString();
            }
        }
    }
    EXPECT_EQ(rows, c.count);
    EXPECT_EQ(finalOn, pages - 1);
}

// Row i adds i: 150 rows sum to 11,325; rows 61 to 150 to 9,495.
INSTANTIATE_TEST_SUITE_P(Viewer, Sheets,
                         ::testing::Values(SheetCase{"全", "", viewer::IDC_SORTNONE,
                                                     "全部 · 不排序", 1, 1, 150, "11,325"},
                                           SheetCase{">", "60", viewer::IDC_SORTDESC,
                                                     "大于 60 · 降序", 150, -1, 90, "9,495"}));

TEST_F(ViewerPrintTest, EmptyPageSheetSaysNotFound) {
    Open(5);
    Choose(">", "99");
    ClickAndWaitForPage(viewer::IDC_SORTASC);
    const QString path = dir.filePath(QStringLiteral("none.pdf"));
    win->ExportPdf(path);
    ASSERT_TRUE(WaitForFile(path));
    const std::vector<QStringList> sheets = PdfSheets(path);
    ASSERT_EQ(sheets.size(), 1u);
    const QStringList& lines = sheets[0];
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[2].startsWith(U("最终结果:")) && lines[2].endsWith(QStringLiteral("0.00")));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^没有查\\s+找到！$")).match(lines[3]).hasMatch());
    EXPECT_EQ(lines[4], U("第 1 / 1 页 · 共 0 行 · 加减合计 0"));
}

// Pixels of a PDF's first sheet near a colour (rendered by poppler).
int PixelsNear(const QString& pdf, QRgb colour) {
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-f"), QStringLiteral("1"),
             QStringLiteral("-l"), QStringLiteral("1"), pdf});
    if (!p.waitForFinished(60000)) return -1;
    QImage image;
    if (!image.loadFromData(p.readAllStandardOutput(), "PPM")) return -1;
    int near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (std::abs(qRed(c) - qRed(colour)) <= 6 &&
                std::abs(qGreen(c) - qGreen(colour)) <= 6 &&
                std::abs(qBlue(c) - qBlue(colour)) <= 6)
                ++near;
        }
    }
    return near;
}

// The marks beside the rows are on paper as on the screen: the checks on the
// left of their rows, the corrected step's sign on the right, the line over
// a new sum on an unsorted page only; the text of the rows stays as it was.
TEST_F(ViewerPrintTest, PdfShowsTheMarksBesideTheRows) {
    const std::string more = std::string(tape::kCreateMyFix) + tape::kCreateMyBreak +
                             tape::kCreateMyCheck + tape::kCreateMyCheckIndex +
                             "INSERT INTO MyCheck VALUES(2,'2026-01-02 03:04:05','Y');"
                             "INSERT INTO MyCheck VALUES(3,'2026-01-02 03:04:05','C');"
                             "INSERT INTO MyCheck VALUES(4,'2026-01-02 03:04:05','K');"
                             "INSERT INTO MyFix VALUES(5,'2026-01-02 03:04:05','+','1','+','5');"
                             "INSERT INTO MyBreak VALUES(7);"
                             "INSERT INTO MyFix VALUES(9,'2026-01-02 03:04:05','+','9','','');"
                             "DELETE FROM MyData WHERE ID=9;";
    Open(12, more.c_str());
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    // The page shows them (its rows carry the marks' classes).
    EXPECT_EQ(test::Eval(*win->Browser(),
                         QStringLiteral("Array.from(document.querySelectorAll('tr[class]'))"
                                        ".map(function(r){return r.className}).join('|')"))
                  .toString(),
              QStringLiteral("m-Y|m-C|m-K|m-fix|m-sum|m-gap"));
    const QString path = dir.filePath(QStringLiteral("marks.pdf"));
    win->ExportPdf(path);
    ASSERT_TRUE(WaitForFile(path));
    const std::vector<QStringList> sheets = PdfSheets(path);
    ASSERT_EQ(sheets.size(), 1u);
    const QStringList& lines = sheets[0];
    const auto rowLine = [&](int id) {
        for (const QString& line : lines) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^(\\S+\\s+)?%1 \\+\\s").arg(id)).match(line);
            if (m.hasMatch()) return line;
        }
        return QString();
    };
    struct Expected {
        int id;
        const char* left;   // the sign before the row, or ""
        const char* right;  // after it, or ""
    };
    const Expected expected[] = {{1, "", ""},  {2, "✓", ""}, {3, "↺", ""}, {4, "≠", ""},
                                 {5, "", "✎"}, {6, "", ""},  {7, "", ""},  {10, "", ""}};
    for (const Expected& e : expected) {
        const QString line = rowLine(e.id);
        SCOPED_TRACE(line.toStdString());
        ASSERT_FALSE(line.isEmpty()) << "row " << e.id << " in\n"
                                     << lines.join(QLatin1Char('\n')).toStdString();
        const QString left = line.section(QLatin1Char(' '), 0, 0);
        EXPECT_EQ(left == U(e.left), *e.left != 0) << "row " << e.id;
        EXPECT_EQ(line.endsWith(U(e.right)) && *e.right != 0, *e.right != 0) << "row " << e.id;
        if (*e.left == 0) {
            EXPECT_EQ(left, QString::number(e.id));
        }
    }
    EXPECT_EQ(PdfText(path).count(U("✎")), 1);
    const QRgb newSum = qRgb(0xD0, 0x3C, 0x3C);
    // The line runs over the whole row: hundreds of pixels at 150 dpi; a
    // sign's edge may come near its colour in a few.
    const int line = PixelsNear(path, newSum);
    EXPECT_GT(line, 300);

    // A sorted page has no sums to start: no line; the checks stay.
    ClickAndWaitForPage(viewer::IDC_SORTDESC);
    const QString sorted = dir.filePath(QStringLiteral("sorted.pdf"));
    win->ExportPdf(sorted);
    ASSERT_TRUE(WaitForFile(sorted));
    EXPECT_LT(PixelsNear(sorted, newSum), 10) << line;
    EXPECT_TRUE(PdfText(sorted).contains(U("✓")));
}

TEST_F(ViewerPrintTest, NothingToPrintBeforeTheFirstPage) {
    Open(3);
    browser::printseam::SetAnswer([](QPrinter*) { return true; });
    seam::PushAnswer(platform::IDOK);
    QTest::keyClick(Filter(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(browser::printseam::Asked(), 0);
    ASSERT_FALSE(seam::Log().empty());
    EXPECT_EQ(seam::Log().back().text, U("还没有显示纸带，请先按一个排序按钮。"));
    EXPECT_FALSE(win->PrintBusy());
}

// ------------------------------------------------------------------ the count line

struct CountCase {
    const char* kind;
    const char* value;
    int button;
    const char* line;
};

class CountLine : public ViewerPrintTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountLine, SaysWhatTheListedRowsComeTo) {
    const CountCase c = GetParam();
    // Ten adding steps, two subtracting ones (one of a negative entry) and a factor.
    Open(10,
         "INSERT INTO MyData(oP,fdata,mdata,re) VALUES('-',2.5,'2.50','52.5');"
         "INSERT INTO MyData(oP,fdata,mdata,re) VALUES('*',3,'3','157.5');"
         "INSERT INTO MyData(oP,fdata,mdata,re) VALUES('-',-1.25,'-1.25','158.75');");
    Choose(c.kind, c.value);
    ClickAndWaitForPage(c.button);
    QLabel* line = win->CountLine();
    ASSERT_NE(line, nullptr);
    // QtTest's QTRY macros return silently under gtest: wait, then check.
    (void)QTest::qWaitFor([&] { return line->text() == U(c.line); }, 60000);
    EXPECT_EQ(line->text().toStdString(), c.line);
    // A line of the window under the view, not of the page.
    EXPECT_TRUE(line->isVisible());
    EXPECT_GE(line->geometry().top(), win->Browser()->geometry().bottom());
    EXPECT_FALSE(test::Eval(*win->Browser(),
                            QStringLiteral("document.body.textContent.indexOf('加减合计')>=0"))
                     .toBool());
}

// 1 + ... + 10 = 55; 55 - 2.50 + 1.25 = 53.75 exactly.
INSTANTIATE_TEST_SUITE_P(
    Viewer, CountLine,
    ::testing::Values(
        // The whole tape in its order: its one sum counted as well.
        CountCase{"全", "", viewer::IDC_SORTNONE,
                  "1 段，共 13 行；加 10 笔、减 2 笔，加减合计 53.75；乘 1 笔（不计入合计）"},
        CountCase{"全", "", viewer::IDC_SORTDESC,
                  "共 13 行；加 10 笔、减 2 笔，加减合计 53.75；乘 1 笔（不计入合计）"},
        CountCase{">", "5", viewer::IDC_SORTASC,
                  "共 5 行；加 5 笔、减 0 笔，加减合计 40；乘 0 笔（不计入合计）"},
        CountCase{"-", "", viewer::IDC_SORTNONE,
                  "共 2 行；加 0 笔、减 2 笔，加减合计 -1.25；乘 0 笔（不计入合计）"},
        CountCase{"<", "-5", viewer::IDC_SORTNONE,
                  "共 0 行；加 0 笔、减 0 笔，加减合计 0；乘 0 笔（不计入合计）"}));

// ------------------------------------------------------------------ a long page asks first

TEST_F(ViewerPrintTest, PageOfFiveThousandRowsDoesNotAsk) {
    Open(5000);
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    browser::printseam::SetAnswer([](QPrinter*) { return false; });
    QTest::keyClick(Filter(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(browser::printseam::Asked(), 1);
    EXPECT_TRUE(seam::Log().empty());
}

TEST_F(ViewerPrintTest, LongPageAsksAndNoIsTheDefault) {
    Open(5001);
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    // 否: no print dialog, no file.
    browser::printseam::SetAnswer([](QPrinter*) { return false; });
    seam::PushAnswer(platform::IDNO);
    QTest::keyClick(Filter(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(browser::printseam::Asked(), 0);
    ASSERT_EQ(seam::Log().size(), 1u);
    const seam::Shown asked = seam::Log().back();
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^这一页有 5,001 行，约 (\\d+) 页纸，要继续吗？$"))
            .match(asked.text);
    ASSERT_TRUE(m.hasMatch()) << asked.text.toStdString();
    EXPECT_EQ(asked.buttons, platform::Buttons::YesNo);
    EXPECT_EQ(asked.defaultAnswer, platform::IDNO);
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    seam::PushAnswer(platform::IDNO);
    win->ExportPdf(path);
    EXPECT_FALSE(win->PrintBusy());
    EXPECT_FALSE(QFile::exists(path));
    // 是: the whole page, on as many sheets as the question said.
    seam::PushAnswer(platform::IDYES);
    win->ExportPdf(path);
    ASSERT_TRUE(WaitForFile(path));
    EXPECT_EQ(PdfPages(path), m.captured(1).toInt());
    const QString text = PdfText(path);
    EXPECT_TRUE(text.contains(QStringLiteral("5001 +")));
    EXPECT_TRUE(text.contains(U("共 5,001 行 · 加减合计 12,507,501")));
}

// ------------------------------------------------------------------ what the user does meanwhile

TEST_F(ViewerPrintTest, SortDuringPdfFinishesTheFileAndSaysSo) {
    Open(9000);
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    const QString path = dir.filePath(QStringLiteral("during.pdf"));
    seam::PushAnswer(platform::IDYES);  // the long-page question
    win->ExportPdf(path);
    ASSERT_TRUE(win->PrintBusy());
    // The page goes while its PDF is being drawn.
    seam::PushAnswer(platform::IDOK);
    ClickAndWaitForPage(viewer::IDC_SORTDESC);
    ASSERT_TRUE(WaitForFile(path));
    EXPECT_EQ(win->windowTitle(), U("保存到：") + path);
    ASSERT_FALSE(seam::Log().empty());
    EXPECT_EQ(seam::Log().back().text,
              U("PDF 文件已写好，但生成时页面换了：%1 里是开始生成时的那一页。").arg(path));
    // The file holds the page it was asked for: unsorted, every row.
    const std::vector<QStringList> sheets = PdfSheets(path);
    ASSERT_FALSE(sheets.empty());
    EXPECT_TRUE(sheets.front()[2].startsWith(QStringLiteral("1 +")));
    EXPECT_TRUE(sheets.back().join(QLatin1Char('\n')).contains(QStringLiteral("9000 +")));
    // The next PDF is made as usual, of the page shown now.
    const QString again = dir.filePath(QStringLiteral("again.pdf"));
    seam::PushAnswer(platform::IDYES);
    win->ExportPdf(again);
    ASSERT_TRUE(WaitForFile(again));
    EXPECT_TRUE(PdfSheets(again).front()[2].startsWith(QStringLiteral("9000 +")));
    for (const seam::Shown& shown : seam::Log())
        EXPECT_NE(shown.text, U("上一个 PDF 文件还在生成，请稍候再试。"));
}

TEST_F(ViewerPrintTest, HiddenViewerKeepsItsPrintGoing) {
    Open(9000);
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    const QString path = dir.filePath(QStringLiteral("hidden.pdf"));
    browser::printseam::SetAnswer([&](QPrinter* printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(path);
        return true;
    });
    seam::PushAnswer(platform::IDYES);
    QTest::keyClick(Filter(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(win->PrintBusy());
    // The close box and Leave hide the window; the job goes on.
    QTest::mouseClick(Button(viewer::IDC_LEAVE), Qt::LeftButton);
    EXPECT_FALSE(win->isVisible());
    ASSERT_TRUE(WaitForFile(path));
    EXPECT_TRUE(PdfText(path).contains(QStringLiteral("9000 +")));
}

struct CloseCase {
    bool pdf;      // a PDF export, else print to file
    int answer;    // to "wait for it?"
    bool written;  // the file is there afterwards, whole
};

class CloseDuringJob : public ViewerPrintTest, public ::testing::WithParamInterface<CloseCase> {};

// The program closing (the main window destroys the viewer's window) while a
// job runs: the user is asked; 是 waits for the whole file, 否 stops the job
// and leaves no file. Either way nothing is destroyed under the job.
TEST_P(CloseDuringJob, AsksThenWaitsOrStops) {
    const CloseCase c = GetParam();
    Open(20000);
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    const QString path = dir.filePath(QStringLiteral("closing.pdf"));
    seam::PushAnswer(platform::IDYES);  // the long-page question
    if (c.pdf) {
        win->ExportPdf(path);
    } else {
        browser::printseam::SetAnswer([&](QPrinter* printer) {
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(path);
            return true;
        });
        QTest::keyClick(Filter(), Qt::Key_P, Qt::ControlModifier);
    }
    ASSERT_TRUE(win->PrintBusy());
    seam::PushAnswer(c.answer);
    host->DestroyWindow();
    ASSERT_EQ(seam::Log().size(), 2u);
    const QString asked = seam::Log().back().text;
    EXPECT_TRUE(asked.startsWith(c.pdf ? U("PDF 文件还在生成（第 ") : U("纸带还在打印（第 ")))
        << asked.toStdString();
    EXPECT_EQ(seam::Log().back().defaultAnswer, platform::IDYES);
    if (c.written) {
        ASSERT_TRUE(QFile::exists(path));
        const QString text = PdfText(path);
        EXPECT_TRUE(text.contains(QStringLiteral("20000 +")));
        EXPECT_TRUE(text.contains(U("共 20,000 行")));
    } else {
        EXPECT_FALSE(QFile::exists(path));
    }
    // No temporary file is left beside it either.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.pdf*")}, QDir::Files).size(),
              c.written ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Viewer, CloseDuringJob,
                         ::testing::Values(CloseCase{true, platform::IDYES, true},
                                           CloseCase{true, platform::IDNO, false},
                                           CloseCase{false, platform::IDYES, true},
                                           CloseCase{false, platform::IDNO, false}));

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
