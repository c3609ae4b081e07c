// The tape viewer window through its real widgets, with a real tape file and
// the real browser view. Only the message boxes and the save dialog are
// answered through the platform's seam.
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <cctype>
#include <memory>
#include <string>

#include "BoxMenu.h"
#include "WebTestUtil.h"
#include "browser/WebBrowser.h"
#include "codec/Gbk.h"
#include "platform/Keyboard.h"
#include "platform/MessageBox.h"
#include "platform/Opacity.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro {
namespace {

using viewer::CD_FindR;
namespace seam = platform::seam;

// Drives the tape viewer window end to end: each test builds a temporary tape of four steps, opens
// the viewer through its host, then works the real widgets with QTest key, mouse and wheel events
// and reads the shown page back through JavaScript in the browser view. Message boxes and the save
// dialog never appear: answers and file names are queued on platform::seam before the action, its
// logs are checked afterwards, and TearDown requires every queued item to have been used. Most
// checks follow one order: choose a kind, set the filter, then ClickAndWaitForPage before reading
// ShownRows or viewer::g_strFinal. Parameterised suites cover the ways of hiding, the sort
// statements, export names and contents, the filter box's keys and its paste rules. Two exports
// are read back by python3 and by headless chromium.
QString U(const char* s) {
    return QString::fromUtf8(s);
}

// Every test gets a fresh temporary folder, tape and viewer host, so no state carries over between
// tests apart from the global g_strFinal, which SetUp clears.
class ViewerWindowTest : public ::testing::Test {
protected:
    // Any failure here stops the test before its body runs, because ASSERT inside SetUp returns
    // early and gtest skips a test whose SetUp failed.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        tape =
            std::make_unique<tape::Tape>(dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString());
        // The tape file lives in the temporary folder, so the cancelled-dialog test can list that
        // folder and find only the database and its side files.
        ASSERT_TRUE(tape->Open());
        // ID, operator, value, entry text, running result.
        ASSERT_TRUE(tape->InsertStep('+', "12", "12.00", "12.00", 2));          // 1: re = mdata
        ASSERT_TRUE(tape->InsertStep('+', "1000", "1,000.00", "1,012.00", 2));  // 2
        ASSERT_TRUE(tape->InsertStep('-', "2.5", "2.50", "1,009.50", 2));       // 3
        // By value (fdata) the steps order as 1000 > 12 > 2.5 > 2, so descending shows IDs 2,1,3,4
        // and ascending 4,3,1,2. The running results chain 12.00 → 1,012.00 → 1,009.50 → 2,019.00.
        ASSERT_TRUE(tape->InsertStep('*', "2", "2", "2,019.00", 2));            // 4
        // With the seam enabled and reset, a dialog that finds no queued answer calls the failure
        // handler below, which fails the current test with "unexpected" and the dialog's text.
        seam::Enable(true);
        seam::Reset();
        seam::SetFailureHandler(
            [](const QString& what) { ADD_FAILURE() << "unexpected " << what.toStdString(); });
        // g_strFinal is global and outlives a viewer; tests compare it against the last page's
        // final result, so a value left from an earlier test would leak in.
        viewer::g_strFinal.clear();
        host.reset(ruvaro_create_viewer(tape.get(), nullptr));
        host->Open();
        win = dynamic_cast<CD_FindR*>(host->Window());
        ASSERT_NE(win, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
        // The page starts out blank. Waiting for about:blank keeps later page loads from racing
        // the first one.
        ASSERT_TRUE(
            test::WaitFor(*win->Browser(), QStringLiteral("location.href==='about:blank'")));
        // Opening leaves the keyboard where it was; the user clicks into the viewer.
        win->activateWindow();
        // Keyboard tests need the viewer to be the active window, or key clicks reach no focused
        // widget.
        ASSERT_TRUE(QTest::qWaitForWindowActive(win));
    }
    void TearDown() override {
        // The host is destroyed first so that any dialog still coming out of the window is raised,
        // and consumes its queued answer, before the pending counts are checked.
        host.reset();
        // Both counts must be zero: an answer or file name pushed but never asked for means the
        // expected dialog did not appear.
        EXPECT_EQ(seam::PendingAnswers(), 0);
        EXPECT_EQ(seam::PendingFileNames(), 0);
        seam::Reset();
    }

    QPushButton* Button(int id) { return win->ItemAs<QPushButton>(id); }
    QLineEdit* Filter() { return win->ItemAs<QLineEdit>(viewer::IDC_FILTER); }
    // findText returns -1 for a kind the list lacks. The ASSERT stops the helper, though not the
    // calling test, before setCurrentIndex(-1) would clear the selection.
    void Choose(const char* kind) {
        const int i = win->KindList()->findText(U(kind));
        ASSERT_GE(i, 0) << kind;
        win->KindList()->setCurrentIndex(i);
    }
    // Clicks a sort button and waits for the page it shows.
    void ClickAndWaitForPage(int buttonId) {
        browser::CWebBrowser2* b = win->Browser();
        // Each sort click must raise the page generation by exactly one; the loop then waits until
        // the loaded generation catches up with it, since pageLoaded can also fire for older
        // pages.
        const int before = b->PageGeneration();
        QSignalSpy spy(b, &browser::CWebBrowser2::pageLoaded);
        QTest::mouseClick(Button(buttonId), Qt::LeftButton);
        ASSERT_EQ(b->PageGeneration(), before + 1);
        while (b->LoadedGeneration() != b->PageGeneration()) ASSERT_TRUE(spy.wait(60000));
    }
    // The first cells of the data rows shown, joined with '|'.
    QString ShownRows() {
        // Row 0 of table.D is the header and is skipped. Rows whose first cell is empty, such as
        // the final-result row, are filtered out, so "2 +|1 +" means the rows with IDs 2 and 1.
        return test::Eval(
                   *win->Browser(),
                   QStringLiteral("Array.from(document.querySelectorAll('table.D tr')).slice(1)"
                                  ".map(function(r){return r.cells[0].textContent;})"
                                  ".filter(function(s){return s!=='';}).join('|')"))
            .toString();
    }
    QString PageText() {
        return test::Eval(*win->Browser(), QStringLiteral("document.body.textContent")).toString();
    }

    QTemporaryDir dir;
    std::unique_ptr<tape::Tape> tape;
    std::unique_ptr<viewer::ViewerHost> host;
    CD_FindR* win = nullptr;
};

TEST_F(ViewerWindowTest, FirstOpeningShowsTheBlankViewerCentred) {
    EXPECT_EQ(win->windowTitle(), U("查  找"));
    // Right after opening, no query has run, so the body is empty. The optional check covers a
    // page that has no body yet.
    EXPECT_EQ(
        test::Eval(*win->Browser(), QStringLiteral("document.body?document.body.innerHTML:''"))
            .toString(),
        QString());
    QStringList items;
    for (int i = 0; i < win->KindList()->count(); ++i) items << win->KindList()->itemText(i);
    // The kinds come in this fixed order, with the all-kinds item 全 last, and the first opening
    // selects "<".
    EXPECT_EQ(items.join(QLatin1Char(' ')), U("* + - < = > 全"));
    EXPECT_EQ(win->KindList()->currentText(), U("<"));
    EXPECT_EQ(Filter()->text(), QString());
    // The slider spans 75..255 in steps of 5 in both step sizes, and the window's alpha follows
    // its value: 200 at start.
    EXPECT_EQ(win->Slider()->minimum(), 75);
    EXPECT_EQ(win->Slider()->maximum(), 255);
    EXPECT_EQ(win->Slider()->value(), 200);
    EXPECT_EQ(win->Slider()->singleStep(), 5);
    EXPECT_EQ(win->Slider()->pageStep(), 5);
    EXPECT_EQ(platform::Alpha(win), 200);
    EXPECT_EQ(win->Browser()->contextMenuPolicy(), Qt::NoContextMenu);
    // Centred in the work area of the primary screen (its corner is the screen's).
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = win->frameGeometry();
    // Centring is checked against the work area, not the whole screen, with a wider vertical
    // tolerance than horizontal.
    EXPECT_NEAR(frame.center().x(), area.center().x(), 12);
    EXPECT_NEAR(frame.center().y(), area.center().y(), 40);
    // The browser and the count line under it take the template's place: 5, 0,
    // 190 x 150 dialog units.
    const QRect place(win->DluToPixelsX(5), 0, win->DluToPixelsX(190), win->DluToPixelsY(150));
    ASSERT_NE(win->CountLine(), nullptr);
    EXPECT_EQ(win->Browser()->geometry().united(win->CountLine()->geometry()), place);
    // No gap and no overlap: the count line starts on the pixel row just below the browser.
    EXPECT_EQ(win->Browser()->geometry().bottom() + 1, win->CountLine()->geometry().top());
}

// The three ways out: Leave, Escape, the close box. Each hides the window and keeps it.
enum class Way { Leave, Escape, Close, EnterOnKindList, EnterOnSlider };
// Each Way value runs the same body; Enter on the kind list and on the slider must close the
// window just like Escape.
class Hiding : public ViewerWindowTest, public ::testing::WithParamInterface<Way> {};

TEST_P(Hiding, HidesAndReopensUnchanged) {
    // A state worth keeping is set first: kind ">", filter 10, a descending page and slider 150.
    // Each of these is checked after the window is reopened.
    Choose(">");
    Filter()->setText(QStringLiteral("10"));
    ClickAndWaitForPage(viewer::IDC_SORTDESC);
    win->Slider()->setValue(150);
    const QPoint where = win->pos();
    // After reopening, the page generation must be unchanged, which shows that reopening neither
    // queried the tape again nor reloaded the page.
    const int page = win->Browser()->PageGeneration();
    switch (GetParam()) {
        case Way::Leave:
            QTest::mouseClick(Button(viewer::IDC_LEAVE), Qt::LeftButton);
            break;
        case Way::Escape:
            win->KindList()->setFocus();
            QTest::keyClick(win->KindList(), Qt::Key_Escape);
            break;
        case Way::Close:
            win->close();
            break;
        case Way::EnterOnKindList:
            // A sort button that had the focus before does not become a default.
            win->KindList()->setFocus();
            QTest::keyClick(win->KindList(), Qt::Key_Return);
            break;
        case Way::EnterOnSlider:
            win->Slider()->setFocus();
            // Keypad Enter is a separate key from Return, so it is sent as Key_Enter with the
            // keypad modifier.
            QTest::keyClick(win->Slider(), Qt::Key_Enter, Qt::KeypadModifier);
            break;
    }
    EXPECT_FALSE(win->isVisible());
    CD_FindR* same = win;
    host->Open();
    // Open must show the same hidden window object again rather than build a new one, or the
    // position and the state checked below would be lost.
    ASSERT_EQ(host->Window(), same);  // not rebuilt
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
    EXPECT_EQ(win->pos(), where);
    EXPECT_EQ(win->KindList()->currentText(), U(">"));
    EXPECT_EQ(Filter()->text(), QStringLiteral("10"));
    EXPECT_EQ(win->Slider()->value(), 150);
    EXPECT_EQ(platform::Alpha(win), 150);
    EXPECT_EQ(win->Browser()->PageGeneration(), page);
    EXPECT_EQ(ShownRows(), QStringLiteral("2 +|1 +"));
}

INSTANTIATE_TEST_SUITE_P(Viewer, Hiding,
                         ::testing::Values(Way::Leave, Way::Escape, Way::Close,
                                           Way::EnterOnKindList, Way::EnterOnSlider));

struct SortCase {
    const char* kind;
    const char* filter;
    int button;
    const char* statement;
    const char* rows;   // first cells shown
    const char* final;  // final-result text
};
// One case per kind and sort button. The last row shown decides the final result, e.g. ">" with 10
// descending shows IDs 2 then 1, and row 1's running result 12.00 is the final.
class Sorting : public ViewerWindowTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(Sorting, ShowsTheRowsOfTheStatement) {
    // Cases that carry a filter the kind does not use (全 with "x", "+" with "5.") expect
    // statements with no value clause, so the box is ignored for them.
    const SortCase c = GetParam();
    Choose(c.kind);
    Filter()->setText(U(c.filter));
    ClickAndWaitForPage(c.button);
    EXPECT_EQ(win->LastStatementText(), c.statement);
    EXPECT_EQ(ShownRows(), U(c.rows));
    // "<" with an empty box builds an empty statement, shows no rows, and leaves the final at
    // "0.00".
    EXPECT_EQ(viewer::g_strFinal, c.final);
    EXPECT_TRUE(PageText().contains(U("最终结果:") + U(c.final)));
    // The focus is in the filter box with the caret at its end.
    EXPECT_EQ(QApplication::focusWidget(), Filter());
    EXPECT_EQ(Filter()->cursorPosition(), Filter()->text().size());
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, Sorting,
    ::testing::Values(
        SortCase{"全", "", viewer::IDC_SORTDESC,
                 "SELECT ID,oP,mdata,re FROM MyData  order by fdata Desc", "2 +|1 +|3 -|4 *",
                 "2,019.00"},
        SortCase{"全", "x", viewer::IDC_SORTASC,
                 "SELECT ID,oP,mdata,re FROM MyData  order By fdata Asc", "4 *|3 -|1 +|2 +",
                 "1,012.00"},
        SortCase{"+", "5.", viewer::IDC_SORTNONE, "SELECT ID,oP,mdata,re FROM MyData WHERE oP='+'",
                 "1 +|2 +", "1,012.00"},
        SortCase{">", "10", viewer::IDC_SORTDESC,
                 "SELECT ID,oP,mdata,re FROM MyData WHERE fdata>10  order by fdata Desc", "2 +|1 +",
                 "12.00"},
        SortCase{"=", "1000.00", viewer::IDC_SORTNONE,
                 "SELECT ID,oP,mdata,re FROM MyData WHERE mdata='1,000.00'", "2 +", "1,012.00"},
        SortCase{"<", "", viewer::IDC_SORTNONE, "", "", "0.00"}));

TEST_F(ViewerWindowTest, SecondSortButtonRightAfterTheFirstWins) {
    Choose("全");
    browser::CWebBrowser2* b = win->Browser();
    // The spy is created before either click, so no pageLoaded signal can be missed. Both pages
    // are requested before either loads.
    QSignalSpy spy(b, &browser::CWebBrowser2::pageLoaded);
    QTest::mouseClick(Button(viewer::IDC_SORTDESC), Qt::LeftButton);
    QTest::mouseClick(Button(viewer::IDC_SORTASC), Qt::LeftButton);
    while (b->LoadedGeneration() != b->PageGeneration()) ASSERT_TRUE(spy.wait(60000));
    EXPECT_EQ(ShownRows(), QStringLiteral("4 *|3 -|1 +|2 +"));
    EXPECT_EQ(viewer::g_strFinal, "1,012.00");
}

TEST_F(ViewerWindowTest, RefusedFilterShowsTheMessageAndNoRows) {
    Choose("<");
    Filter()->setText(QStringLiteral("1.2.3"));
    // One OK answer is queued for the warning the malformed "1.2.3" raises; TearDown fails the
    // test if it is not consumed.
    seam::PushAnswer(platform::IDOK);
    ClickAndWaitForPage(viewer::IDC_SORTASC);
    ASSERT_EQ(seam::Log().size(), 1u);
    EXPECT_EQ(seam::Log()[0].text, U("请检查数据是否合理。"));
    EXPECT_EQ(seam::Log()[0].icon, platform::Icon::Warning);  // like the main window's messages
    // A refused filter still loads a page: no data rows, the not-found text, final 0.00, and the
    // box keeps the bad text for correction.
    EXPECT_EQ(ShownRows(), QString());
    EXPECT_TRUE(PageText().contains(U("没有查找到！")));
    EXPECT_EQ(viewer::g_strFinal, "0.00");
    EXPECT_EQ(Filter()->text(), QStringLiteral("1.2.3"));
}

TEST_F(ViewerWindowTest, EnterOnAFocusedButtonPressesIt) {
    QPushButton* asc = Button(viewer::IDC_SORTASC);
    asc->setFocus();
    QSignalSpy spy(win->Browser(), &browser::CWebBrowser2::pageLoaded);
    // Return on a focused sort button presses that button and does not close the window; the page
    // generation goes from 0 to 1.
    QTest::keyClick(asc, Qt::Key_Return);
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(win->Browser()->PageGeneration(), 1);
    // With "<" and an empty box, no WHERE part is built, so the statement text is only the
    // ordering clause with its leading spaces.
    EXPECT_EQ(win->LastStatementText(),
              "  order By fdata Asc");  // "<" with an empty box: the clause alone
}

TEST_F(ViewerWindowTest, ChoosingAKindFocusesTheFilterAndRunsNothing) {
    // This first page gives a baseline generation; the kind change below must not raise it.
    ClickAndWaitForPage(viewer::IDC_SORTNONE);  // "<" with an empty box: no rows
    const int page = win->Browser()->PageGeneration();
    win->Slider()->setFocus();
    // Two characters are put in the box so that the caret position 2 checked below shows the caret
    // was placed at the end.
    Filter()->setText(QStringLiteral("12"));
    QComboBox* kinds = win->KindList();
    kinds->setFocus();
    QTest::keyClick(kinds, Qt::Key_Down);  // "=" via the keyboard: a selection change
    // Activation by the user is what reports the change; a popup-less key move does as well in Qt.
    emit kinds->activated(kinds->currentIndex());
    EXPECT_EQ(QApplication::focusWidget(), Filter());
    EXPECT_EQ(Filter()->cursorPosition(), 2);
    EXPECT_EQ(win->Browser()->PageGeneration(), page);
}

TEST_F(ViewerWindowTest, WheelOverTheFilterBoxStepsTheOpacity) {
    struct Step {
        int from, delta, to;
    };
    // One step is 5 per wheel notch, and the value wraps at both ends: 200+120→205, 255 up→75, 75
    // down→255, 252 up→75 (past the top), and 80 with a delta of only -1 still steps down to 75.
    for (const Step s : {Step{200, 120, 205}, Step{255, 120, 75}, Step{75, -120, 255},
                         Step{252, 120, 75}, Step{80, -1, 75}}) {
        win->Slider()->setValue(s.from);
        const QPoint at = Filter()->rect().center();
        QWheelEvent wheel(at, Filter()->mapToGlobal(at), QPoint(), QPoint(0, s.delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);  // as from the display server: it propagates
        // notify is called rather than sendEvent so the spontaneous event goes through the
        // application's normal delivery, where an unaccepted wheel event reaches the parents of
        // the box.
        QApplication::instance()->notify(Filter(), &wheel);
        EXPECT_EQ(win->Slider()->value(), s.to) << s.from << " " << s.delta;
        // The window's alpha must follow the slider on every step, including the wraps.
        EXPECT_EQ(platform::Alpha(win), s.to);
    }
}

// ------------------------------------------------------------------ export

class ExportTest : public ViewerWindowTest {
protected:
    // The name is made absolute in the temporary folder and queued with the type index the dialog
    // would report (0 page, 1 csv, 2 txt); the button then asks the seam instead of showing a
    // dialog.
    QByteArray ExportTo(const QString& name, int type) {
        const QString path = dir.filePath(name);
        seam::PushFileName(path, type);
        QTest::mouseClick(Button(viewer::IDC_EXPORTDATA), Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), Filter());
        // Right after a sort button the file is written once the page is read.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !win->WaitsForPage(); }, 30000));
        return Read(path);
    }
    QByteArray Read(const QString& path) {
        QFile f(path);
        // "(missing)" can never equal an expected export, so a file that was not written fails the
        // comparison with a readable value.
        if (!f.open(QIODevice::ReadOnly)) return "(missing)";
        return f.readAll();
    }
    static QByteArray Gbk(const char* utf8) {
        // Expected exports are GBK bytes, so the UTF-8 literals are converted the same way before
        // comparing.
        return QByteArray::fromStdString(codec::Utf8ToGbk(utf8));
    }
};

TEST_F(ExportTest, SortedPageThenCsvListsRowsUnsortedWithThatPagesFinal) {
    Choose("全");
    // The ascending page ends with ID 2, so its final is 1,012.00.
    ClickAndWaitForPage(viewer::IDC_SORTASC);  // final text 1,012.00
    const QByteArray bytes = ExportTo(QStringLiteral("tape.csv"), 1);
    // The CSV lists every row the kind selects in ID order, whatever order the page showed, while
    // the final line takes the final from that page. Values are quoted because they can contain
    // commas, and the final line has a trailing comma and no CRLF.
    EXPECT_EQ(bytes, Gbk("序号,操作,数据,每一步结果\r\n"
                         "1,+,\"12.00\",\"12.00\"\r\n"
                         "2,+,\"1,000.00\",\"1,012.00\"\r\n"
                         "3,-,\"2.50\",\"1,009.50\"\r\n"
                         "4,*,\"2\",\"2,019.00\"\r\n"
                         ",,最终结果:,\"1,012.00\","));
    EXPECT_EQ(win->windowTitle(), U("保存到：") + dir.filePath(QStringLiteral("tape.csv")));
    // The caption stays across Leave and a new opening.
    QTest::mouseClick(Button(viewer::IDC_LEAVE), Qt::LeftButton);
    // Reopening must not reset the caption to the plain title.
    host->Open();
    EXPECT_EQ(win->windowTitle(), U("保存到：") + dir.filePath(QStringLiteral("tape.csv")));
}

TEST_F(ExportTest, ExportRightAfterASortButtonUsesThatPagesFinal) {
    Choose("全");
    // Because the export follows without waiting, ExportTo's wait for the page is what lets the
    // final of the descending page (row 4: 2,019.00) reach the file.
    QTest::mouseClick(Button(viewer::IDC_SORTDESC), Qt::LeftButton);  // not waiting for the page
    const QByteArray bytes = ExportTo(QStringLiteral("quick.csv"), 1);
    EXPECT_TRUE(bytes.endsWith(Gbk(",,最终结果:,\"2,019.00\","))) << bytes.right(30).toStdString();
}

TEST_F(ExportTest, NameWithoutExtensionTakesTheChosenType) {
    Choose("*");
    // The name has no extension, so type 2 adds .txt. The content is the same CSV text, and the
    // final is empty because no sort has run since SetUp cleared it.
    ExportTo(QStringLiteral("plain"), 2);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("plain.txt"))));
    EXPECT_EQ(Read(dir.filePath(QStringLiteral("plain.txt"))),
              Gbk("序号,操作,数据,每一步结果\r\n4,*,\"2\",\"2,019.00\"\r\n,,最终结果:,\"\","));
    ExportTo(QStringLiteral("page"), 0);
    // Type 0 with a bare name gives .html, and the caption names the file with the added
    // extension.
    EXPECT_TRUE(Read(dir.filePath(QStringLiteral("page.html"))).startsWith("<html><head><style"));
    EXPECT_EQ(win->windowTitle(), U("保存到：") + dir.filePath(QStringLiteral("page.html")));
}

TEST_F(ExportTest, UpperCaseExtensionDecidesTheType) {
    Choose("-");
    // The page type 0 is chosen, but the typed .CSV extension wins, upper case included, and the
    // content is CSV.
    EXPECT_EQ(ExportTo(QStringLiteral("tape.CSV"), 0),
              Gbk("序号,操作,数据,每一步结果\r\n3,-,\"2.50\",\"1,009.50\"\r\n,,最终结果:,\"\","));
}

TEST_F(ExportTest, NoRowsGivesTheNotFoundLine) {
    Choose(">");
    Filter()->setText(QStringLiteral("1000000"));
    // With no rows, the final line carries the not-found text and, unlike a file with rows, ends
    // with a CRLF.
    EXPECT_EQ(ExportTo(QStringLiteral("none.csv"), 1),
              Gbk("序号,操作,数据,每一步结果\r\n,,最终结果:,\"\",没有查找到！,\r\n"));
}

// Replacing a file is asked once, in Chinese, about the file with its
// extension (the name as typed may have none); No leaves file and caption.
struct Replace {
    const char* name;
    const char* typed;
    int type;
    const char* existing;  // the file already there
    const char* written;   // the name the export goes to
    int answer;            // IDYES, IDNO, or 0 when nothing may be asked
};

void PrintTo(const Replace& r, std::ostream* os) {
    *os << r.name;
}

class ExportReplace : public ExportTest, public ::testing::WithParamInterface<Replace> {};

// The file already there holds 5000 'x' bytes, so both a kept and a replaced file can be
// recognised byte for byte.
TEST_P(ExportReplace, AsksAboutTheFinalNameOnce) {
    const Replace& r = GetParam();
    const QString existing = dir.filePath(U(r.existing));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    f.close();
    // An answer is queued only for cases that expect the question; for the others, an unexpected
    // question has no answer and fails the test.
    if (r.answer != 0) seam::PushAnswer(r.answer);
    Choose("*");
    ExportTo(U(r.typed), r.type);
    const QString finalPath = dir.filePath(U(r.written));
    if (r.answer == 0) {
        EXPECT_TRUE(seam::Log().empty());
    } else {
        ASSERT_EQ(seam::Log().size(), 1u);
        // The question names the final path, with the extension added when the typed name had
        // none, e.g. "old" typed as type 1 asks about old.csv.
        EXPECT_EQ(seam::Log()[0].text, U("%1 已存在。\n要替换它吗？").arg(finalPath));
        EXPECT_EQ(seam::Log()[0].buttons, platform::Buttons::YesNo);
        // Its 是 overwrites the file: Enter answers 否.
        EXPECT_EQ(seam::Log()[0].defaultAnswer, platform::IDNO);
    }
    // On No, nothing is written: the old bytes stay and the caption stays the plain title.
    if (r.answer == platform::IDNO) {
        EXPECT_EQ(Read(existing), QByteArray(5000, 'x'));
        EXPECT_EQ(win->windowTitle(), U("查  找"));
    } else {
        EXPECT_EQ(Read(finalPath),
                  Gbk("序号,操作,数据,每一步结果\r\n4,*,\"2\",\"2,019.00\"\r\n,,最终结果:,\"\","));
        EXPECT_EQ(win->windowTitle(), U("保存到：") + finalPath);
        // When the export goes to another name (other vs other.csv), the file of the bare name
        // must stay untouched.
        if (finalPath != existing) {
            EXPECT_EQ(Read(existing), QByteArray(5000, 'x'));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ExportReplace,
    ::testing::Values(
        Replace{"TypedWithExtensionYes", "old.csv", 1, "old.csv", "old.csv", platform::IDYES},
        Replace{"TypedWithExtensionNo", "old.csv", 1, "old.csv", "old.csv", platform::IDNO},
        Replace{"ExtensionAddedYes", "old", 1, "old.csv", "old.csv", platform::IDYES},
        Replace{"ExtensionAddedNo", "old", 2, "old.txt", "old.txt", platform::IDNO},
        // A file of the typed name without the extension is not replaced.
        Replace{"OnlyTheBareNameExists", "other", 1, "other", "other.csv", 0}),
    [](const auto& p) { return std::string(p.param.name); });

// A failed export says why in Chinese; the caption stays, and so does the
// old file.
TEST_F(ExportTest, UnwritableFileIsReportedAndTheCaptionStays) {
    // The folder is never created, so the write must fail; the one OK answer is for the error
    // message.
    const QString path = dir.filePath(QStringLiteral("no-such-folder/tape.csv"));
    seam::PushFileName(path, 1);
    seam::PushAnswer(platform::IDOK);
    QTest::mouseClick(Button(viewer::IDC_EXPORTDATA), Qt::LeftButton);
    ASSERT_EQ(seam::Log().size(), 1u);
    EXPECT_EQ(seam::Log()[0].text, U("无法写入文件：") + path + U("\n文件夹不存在。"));
    // The caption changes only after a successful write.
    EXPECT_EQ(win->windowTitle(), U("查  找"));
}

TEST_F(ExportTest, CancelledDialogWritesNothing) {
    // An empty name is how the seam reports a cancelled dialog.
    seam::PushFileName(QString(), 0);
    QTest::mouseClick(Button(viewer::IDC_EXPORTDATA), Qt::LeftButton);
    EXPECT_EQ(win->windowTitle(), U("查  找"));
    // The folder may hold only the tape file plus any MyPelmDb.db-* side files the database keeps;
    // any export file would make the lists differ.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{QStringLiteral("MyPelmDb.db")} +
                  QDir(dir.path()).entryList({QStringLiteral("MyPelmDb.db-*")}, QDir::Files));
}

// Other programs read the files back: Python's csv module and headless Chromium.
TEST_F(ExportTest, CsvReadsBackWithPythonsCsvModule) {
    Choose("全");
    // The descending page ends with row 4, so the file's final is 2,019.00.
    ClickAndWaitForPage(viewer::IDC_SORTDESC);
    ExportTo(QStringLiteral("back.csv"), 1);
    QProcess py;
    py.start(QStringLiteral("python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import csv,sys\n"
                             "rows=list(csv.reader(open(sys.argv[1],encoding='gbk',newline='')))\n"
                             "print('|'.join('/'.join(r) for r in rows))"),
              dir.filePath(QStringLiteral("back.csv"))});
    ASSERT_TRUE(py.waitForFinished(30000));
    // Rows are joined with '|' and cells with '/'. Quoting must keep "1,000.00" as one cell, and
    // the last row is two empty cells, the label, the value and the empty cell after the trailing
    // comma.
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
              U("序号/操作/数据/每一步结果|1/+/12.00/12.00|2/+/1,000.00/1,012.00|3/-/2.50/1,009.50|"
                "4/*/2/2,019.00|//最终结果:/2,019.00/"));
}

TEST_F(ExportTest, HtmlReadsBackInHeadlessChromium) {
    Choose("全");
    ClickAndWaitForPage(viewer::IDC_SORTNONE);
    ExportTo(QStringLiteral("back.html"), 0);
    // The file carries no character set: tell Chromium it is GBK by a copy
    // with a meta line in front, as a reader of the export would.
    QByteArray bytes = Read(dir.filePath(QStringLiteral("back.html")));
    QFile copy(dir.filePath(QStringLiteral("read.html")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    // Only the copy gets the charset line; the export itself is compared unchanged elsewhere.
    copy.write("<meta charset='gbk'>" + bytes);
    copy.close();
    QProcess chromium;
    chromium.start(QStringLiteral("chromium"),
                   {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                    QStringLiteral("--disable-gpu"), QStringLiteral("--dump-dom"),
                    QUrl::fromLocalFile(copy.fileName()).toString()});
    ASSERT_TRUE(chromium.waitForFinished(60000));
    const QString dom = QString::fromUtf8(chromium.readAllStandardOutput());
    QStringList cells;
    // Only cells without nested tags are matched. The empty first cell of the final row shows up
    // as the empty field between "||".
    QRegularExpression td(QStringLiteral("<td[^>]*>([^<]*)</td>"));
    for (auto it = td.globalMatch(dom); it.hasNext();) cells << it.next().captured(1);
    EXPECT_EQ(cells.join(QLatin1Char('|')),
              U("序号|数据|每步操作结果|1 +|12.00|12.00|2 +|1,000.00|1,012.00|3 -|2.50|1,009.50|"
                "4 *|2|2,019.00||最终结果:|2,019.00"));
}

// ------------------------------------------------------------------ keys of the filter box

struct KeyCase {
    const char* name;
    const char* start;  // box text before
    const char* keys;   // d: digit 1, 5: digit 5, p: keypad point, m: keypad minus,
                        // !: Shift+1, a: letter a, r: Enter, e: Escape, h: Home, x: Delete,
                        // M: keypad minus held, F: keypad 5 held (three auto-repeats)
    const char* after;  // box text after
};

class FilterKeys : public ViewerWindowTest, public ::testing::WithParamInterface<KeyCase> {
protected:
    // A keypad key held down: X repeats it as release/press pairs marked
    // auto-repeat, then sends the real release.
    static void Hold(QWidget* box, Qt::Key key, const QString& text) {
        // Each event is made spontaneous and sent through notify, like the wheel test, so the box
        // handles it as input from the display server.
        auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent e(type, key, Qt::KeypadModifier, text, repeat);
            QSpontaneKeyEvent::setSpontaneous(&e);
            QApplication::instance()->notify(box, &e);
        };
        // One first press, three auto-repeated release/press pairs, then the real release: a held
        // digit therefore types four times ("F" gives "5555"), while a minus acting on release
        // toggles once.
        send(QEvent::KeyPress, false);
        for (int i = 0; i < 3; ++i) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
    }
};

TEST_P(FilterKeys, BoxTakesOnlyANumber) {
    const KeyCase c = GetParam();
    QLineEdit* box = Filter();
    box->setText(U(c.start));
    // FocusFilter is called after setText, so the caret starts at the end of the starting text.
    win->FocusFilter();
    for (const char* k = c.keys; *k; ++k) {
        switch (*k) {
            case '1':
                QTest::keyClick(box, Qt::Key_1);
                break;
            case '5':
                QTest::keyClick(box, Qt::Key_5, Qt::KeypadModifier);
                break;
            case 'p':
                QTest::keyClick(box, Qt::Key_Period, Qt::KeypadModifier);
                break;
            case 'm':
                QTest::keyClick(box, Qt::Key_Minus, Qt::KeypadModifier);
                break;
            case '!':
                QTest::keyClick(box, Qt::Key_Exclam, Qt::ShiftModifier);
                break;
            case 'a':
                QTest::keyClick(box, Qt::Key_A);
                break;
            case 'r':
                QTest::keyClick(box, Qt::Key_Return);
                break;
            case 'e':
                QTest::keyClick(box, Qt::Key_Escape);
                break;
            case 'h':
                QTest::keyClick(box, Qt::Key_Home);
                break;
            case 'x':
                QTest::keyClick(box, Qt::Key_Backspace);
                break;
            // '.' and '-' are the main-row keys, sent without the keypad modifier, unlike 'p' and
            // 'm'.
            case '.':
                QTest::keyClick(box, Qt::Key_Period);
                break;
            case '-':
                QTest::keyClick(box, Qt::Key_Minus);
                break;
            case 'M':
                Hold(box, Qt::Key_Minus, QStringLiteral("-"));
                break;
            case 'F':
                Hold(box, Qt::Key_5, QStringLiteral("5"));
                break;
            default:
                // FAIL returns only from this test, so a misspelled key string stops the case
                // instead of being skipped.
                FAIL() << "bad key " << *k;
        }
    }
    EXPECT_EQ(box->text(), U(c.after)) << c.name;
    EXPECT_TRUE(win->isVisible()) << c.name;  // Enter and Escape stay in the box
    // Whatever the keys did, the caret ends after the last character, even after Home.
    EXPECT_EQ(box->cursorPosition(), box->text().size()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, FilterKeys,
    ::testing::Values(KeyCase{"one point only", "", "1p5p", "1.5"},
                      KeyCase{"keypad minus toggles on release", "12.5", "m", "-12.5"},
                      KeyCase{"and back", "-12.5", "m", "12.5"},
                      KeyCase{"lone minus", "", "m", "-"},
                      KeyCase{"shifted digit types nothing", "7", "!", "7"},
                      KeyCase{"letters, main-row point and minus do nothing", "7", "a.-", "7"},
                      KeyCase{"enter and escape are swallowed", "7", "re", "7"},
                      KeyCase{"home does nothing, backspace works", "78", "hx", "7"},
                      KeyCase{"held keypad minus toggles once", "12", "M", "-12"},
                      KeyCase{"held keypad digit repeats", "", "F", "5555"}),
    [](const ::testing::TestParamInfo<KeyCase>& p) {
        // gtest accepts only letters, digits and underscores in parameter names, so "one point
        // only" becomes "one_point_only".
        std::string n = p.param.name;
        for (char& ch : n) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

TEST_F(ViewerWindowTest, FilterTextCannotGrowWiderThanTheBox) {
    QLineEdit* box = Filter();
    box->clear();
    win->FocusFilter();
    // Eighty keypad 8s are more than fit; the box stops accepting digits once the text would be
    // wider than the box.
    for (int i = 0; i < 80; ++i) QTest::keyClick(box, Qt::Key_8, Qt::KeypadModifier);
    const int kept = static_cast<int>(box->text().size());
    // Between 5 and 80 characters must be kept, all of them 8s, and their pixel width must not
    // exceed the box's.
    EXPECT_GT(kept, 5);
    EXPECT_LT(kept, 80);
    EXPECT_EQ(box->text(), QString(kept, QLatin1Char('8')));
    EXPECT_LE(box->fontMetrics().horizontalAdvance(box->text()), box->width());
    // The keypad minus writes by program: the full box still takes the sign.
    QTest::keyClick(box, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(box->text(), QLatin1Char('-') + QString(kept, QLatin1Char('8')));
    QTest::keyClick(box, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(box->text(), QString(kept, QLatin1Char('8')));
    // Room comes back when a digit goes.
    QTest::keyClick(box, Qt::Key_Backspace);
    // Deleting one 8 frees room for exactly one digit, so the 1 goes in after kept-1 eights.
    QTest::keyClick(box, Qt::Key_1, Qt::KeypadModifier);
    EXPECT_EQ(box->text(), QString(kept - 1, QLatin1Char('8')) + QLatin1Char('1'));
}

TEST_F(ViewerWindowTest, NumLockTurnedOffInTheFilterBoxComesBackOn) {
    // The test is skipped, not failed, when Num Lock cannot be switched off on this display.
    if (!platform::SwitchNumLockOff()) GTEST_SKIP() << "the display server does not lock Num Lock";
    win->FocusFilter();
    // Releasing Num Lock while the filter has the focus must switch it back on.
    QTest::keyRelease(Filter(), Qt::Key_NumLock);
    EXPECT_TRUE(platform::NumLockOn());
    // With the focus elsewhere in the viewer, Num Lock is left alone.
    ASSERT_TRUE(platform::SwitchNumLockOff());
    win->Slider()->setFocus();
    QTest::keyRelease(win->Slider(), Qt::Key_NumLock);
    EXPECT_FALSE(platform::NumLockOn());
    // Num Lock is switched back on at the end so the tests that follow type keypad digits.
    platform::SwitchNumLockOn();
}

TEST_F(ViewerWindowTest, RightButtonInTheFilterBoxJudgesTheClipboardFirst) {
    QLineEdit* box = Filter();
    box->clear();
    win->FocusFilter();
    const QPoint at = box->rect().center();
    // Too long: the press goes no further (no menu); the clipboard is kept.
    const QString tooLong(120, QLatin1Char('7'));
    QGuiApplication::clipboard()->setText(tooLong);
    QTest::mousePress(box, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(box, Qt::RightButton, Qt::NoModifier, at);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), tooLong);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Short: the box's own menu comes; its Paste inserts the cleaned text.
    QGuiApplication::clipboard()->setText(QStringLiteral("共 12.5 元"));
    bool pasted = false;
    // The flag handed to test::ChoosePasteSoon is what the wait below polls; it is set up before
    // the menu is requested.
    test::ChoosePasteSoon(&pasted);
    QTest::mousePress(box, Qt::RightButton, Qt::NoModifier, at);
    // The menu request is sent as its own event after the press; with short clipboard text the
    // box's menu opens, and its Paste inserts only "12.5".
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, box->mapToGlobal(at));
    QCoreApplication::sendEvent(box, &menuEvent);
    ASSERT_TRUE(QTest::qWaitFor([&pasted] { return pasted; }, 5000));
    EXPECT_EQ(box->text(), QStringLiteral("12.5"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("共 12.5 元"));
}

TEST_F(ViewerWindowTest, PasteThatDoesNotFitKeepsThePartThatFits) {
    QLineEdit* box = Filter();
    box->setText(QStringLiteral("12"));
    win->FocusFilter();
    QString digits;
    // The digits run 3,4,…,9,0,1,… so the kept part can be checked to be a prefix of what was
    // pasted.
    for (int i = 0; i < 90; ++i) digits += QChar(u'0' + (i + 3) % 10);  // 90 bytes: pasted
    QGuiApplication::clipboard()->setText(digits);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    const QString kept = box->text();
    ASSERT_GT(kept.size(), 2);
    // With "12" already in the box, at most 92 characters could result; fewer must be kept because
    // the box's width limits them.
    ASSERT_LT(kept.size(), 92);
    EXPECT_EQ(kept, QStringLiteral("12") + digits.left(kept.size() - 2));
    EXPECT_EQ(box->cursorPosition(), kept.size());
    // The part kept is the most that fits: one more digit does not.
    QTest::keyClick(box, Qt::Key_1, Qt::KeypadModifier);
    // One more digit being refused shows that the paste kept as much as fits, not less.
    EXPECT_EQ(box->text(), kept);
}

// The middle button's selection, a drop and the Menu key's context menu go
// through the same paste filter as Ctrl+V.
TEST_F(ViewerWindowTest, EveryOtherRoadIntoTheFilterBoxIsFiltered) {
    QLineEdit* box = Filter();
    box->clear();
    win->FocusFilter();
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QPoint at = box->rect().center();
    // The middle-button selection exists only where the clipboard supports it, so that part is
    // skipped elsewhere.
    if (clipboard->supportsSelection()) {
        clipboard->setText(U("合计: -1,234.50 元"), QClipboard::Selection);
        QTest::mouseClick(box, Qt::MiddleButton, Qt::NoModifier, at);
        // Cleaning keeps the sign, digits and point: "合计: -1,234.50 元" becomes "-1234.50", and the
        // selection itself is unchanged.
        EXPECT_EQ(box->text(), QStringLiteral("-1234.50"));
        EXPECT_EQ(clipboard->text(QClipboard::Selection), U("合计: -1,234.50 元"));
        box->clear();
        const QString tooLong(120, QLatin1Char('7'));
        clipboard->setText(tooLong, QClipboard::Selection);
        QTest::mouseClick(box, Qt::MiddleButton, Qt::NoModifier, at);
        EXPECT_EQ(box->text(), QString());
        // A selection of 100 bytes or more pastes nothing the first time and "0" the second, the
        // same rule FilterPaste checks for Ctrl+V.
        QTest::mouseClick(box, Qt::MiddleButton, Qt::NoModifier, at);
        EXPECT_EQ(box->text(), QStringLiteral("0"));
        EXPECT_EQ(clipboard->text(QClipboard::Selection), tooLong);
        box->clear();
    }
    QMimeData mime;
    mime.setText(QStringLiteral("99"));
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &drop);
    // The drop of "99" inserts nothing into the box.
    EXPECT_EQ(box->text(), QString());
    const QString tooLong(120, QLatin1Char('7'));
    clipboard->setText(tooLong);
    // The Menu key's request is judged like the right press: too long a clipboard opens no menu
    // and stays as copied.
    QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, at, box->mapToGlobal(at));
    QCoreApplication::sendEvent(box, &menuKey);
    EXPECT_EQ(clipboard->text(), tooLong);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

// V pastes the cleaned text with Ctrl and nothing without it; a text of 100
// bytes or more pastes nothing at first and "0" when pasted again. The
// clipboard keeps what the user copied.
struct PasteCase {
    // Held as std::string so lengths can be built from repeated 'x' characters; its length is
    // counted in GBK bytes.
    std::string clipboard;
    bool ctrl;
    // The box text after the first V press, with or without Ctrl as the case says.
    const char* boxAfter;
    const char* boxAgain;  // after a second Ctrl+V
};
class FilterPaste : public ViewerWindowTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(FilterPaste, ClipboardStaysTheUsers) {
    const PasteCase c = GetParam();
    const QString copied = QString::fromStdString(c.clipboard);
    QGuiApplication::clipboard()->setText(copied);
    QLineEdit* box = Filter();
    box->clear();
    win->FocusFilter();
    // Without Ctrl, V types nothing; the Ctrl+V that follows then does the first real paste, which
    // is why the two no-Ctrl cases expect the first paste's result in boxAgain.
    QTest::keyClick(box, Qt::Key_V, c.ctrl ? Qt::ControlModifier : Qt::NoModifier);
    EXPECT_EQ(box->text(), U(c.boxAfter));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->text(), U(c.boxAgain));
    // Cleaning works on a copy; the clipboard keeps exactly what the user copied.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
}

// Byte counts decide the limit: 97 'x' plus "12" is 99 and pastes "12", 98 plus "12" is 100 and
// pastes nothing then "0"; 94 'x', two Chinese characters of 2 bytes each and "7" make 99.
INSTANTIATE_TEST_SUITE_P(
    Viewer, FilterPaste,
    ::testing::Values(PasteCase{"合计: -1,234.50 元", true, "-1234.50", "-1234.50-1234.50"},
                      PasteCase{"合计: -1,234.50 元", false, "", "-1234.50"},
                      PasteCase{std::string(97, 'x') + "12", true, "12", "1212"},  // 99 bytes
                      PasteCase{std::string(98, 'x') + "12", true, "", "0"},       // 100 bytes
                      PasteCase{std::string(98, 'x') + "12", false, "", "0"},      // 100 bytes
                      // Counted in GBK bytes: a Chinese character is two.
                      PasteCase{std::string(94, 'x') + "元元" + "7", true, "7", "77"},  // 99 bytes
                      PasteCase{std::string(96, 'x') + "元元", true, "", "0"}));        // 100 bytes

}  // namespace
}  // namespace ruvaro
