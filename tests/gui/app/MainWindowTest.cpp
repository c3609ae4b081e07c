// The main window through its real widgets and message filter, with key
// events as X delivers them. Message boxes are answered through the seam; each
// test has its own tape folder.
#include <QtTest/qtestspontaneevent.h>
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <memory>

#include "AppResources.h"
#include "BoxMenu.h"
#include "XKeys.h"
#include "app/MyPelmV1Dlg.h"
#include "platform/Bell.h"
#include "platform/MessageBox.h"
#include "platform/Opacity.h"
#include "platform/System.h"
#include "session/CheckRun.h"
#include "session/Session.h"

using namespace xkeys;
using ruvaro::app::CMyPelmV1Dlg;
using ruvaro::app::MainWindowSetup;
namespace platform = ruvaro::platform;
namespace R = ruvaro::res;

namespace {

// Rows of a table of the tape file, read with the plain SQLite API.
QStringList Rows(const QString& dbPath, const char* sql) {
    // Opens the tape read-only so a test's read never locks or alters the file the window is
    // using; if the open fails, the empty list is returned and the test's own comparison reports
    // the mismatch.
    QStringList out;
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so the failure path still closes
    // it before returning.
    if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    sqlite3_stmt* st = nullptr;
    // A statement that fails to prepare leaves st null, which sqlite3_finalize accepts, so a bad
    // query yields an empty list instead of a crash.
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            QStringList cells;
            // Each row becomes one text with its cells joined by '|', e.g. a row of 1, '+', 123.45
            // reads "1|+|123.45", which is the form the tests compare against.
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // A NULL cell comes back as a null pointer and is turned into an empty cell, so
                // "a||b" means the middle column was NULL or empty.
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                cells << QString::fromUtf8(t != nullptr ? t : "");
            }
            out << cells.join(QLatin1Char('|'));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// The last row, or an empty text when there is none.
QString Last(const QStringList& rows) {
    // Used with queries whose last row is the newest line, such as the closing line of the result
    // table; with no rows the comparison sees an empty text.
    return rows.isEmpty() ? QString() : rows.last();
}

}  // namespace

// Each slot drives one real main window through key, mouse and wheel events, reads its boxes and
// the SQLite tape, and answers its message boxes by answers pushed beforehand into the platform
// seam.
class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // A fresh folder for each test, replaced in init, so every test starts with no tape file and
    // earlier tests leave nothing behind.
    std::unique_ptr<QTemporaryDir> dir_;
    // The window under test; Start creates it and CloseWindow closes and destroys it, which is
    // also when the closing line is written to the tape.
    std::unique_ptr<CMyPelmV1Dlg> w_;
    // Collects every message the seam reports through its failure handler; cleanup fails the test
    // if anything landed here.
    QStringList unexpected_;

    // The tape file name inside the test's folder; all Rows queries read this file.
    QString Db() const { return dir_->filePath(QStringLiteral("MyPelmDb.db")); }

    // Starts a main window on the test's folder and answers the keep/clear
    // prompt with a real key press (Return keeps, Escape clears).
    void Start(int promptKey = Qt::Key_Return) {
        // The window is built on the test folder; the second setup field is left empty here, while
        // missingViewerModuleIsReported passes a folder there.
        w_ = std::make_unique<CMyPelmV1Dlg>(MainWindowSetup{dir_->path(), QString()});
        // The keep/clear prompt is modal and opens inside Create, so the answer is queued before
        // Create and fires once the prompt's event loop runs; if no modal widget is up at that
        // moment, nothing is pressed.
        QTimer::singleShot(0, [promptKey]() {
            QWidget* prompt = QApplication::activeModalWidget();
            if (prompt == nullptr) return;
            // The key goes to the prompt's focused widget so it is handled as a real key press,
            // falling back to the prompt itself when nothing inside it has focus.
            QWidget* target = prompt->focusWidget() != nullptr ? prompt->focusWidget() : prompt;
            QTest::keyClick(target, static_cast<Qt::Key>(promptKey));
        });
        // Blocks while the prompt is open; the timer queued above is what lets it return.
        w_->Create();
        w_->activateWindow();
        // Key events sent later are delivered to the active window, so the test waits until the
        // window is really active before going on.
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        // QTRY_COMPARE polls until the entry box holds the focus, because the window hands the
        // focus to it after showing; every key helper relies on this.
        QTRY_COMPARE(QApplication::focusWidget(), Entry());
    }
    void CloseWindow() {
        // The close goes through the window's own close handling, which stores the closing line;
        // only then is the object destroyed.
        if (w_ && w_->isVisible()) w_->close();
        w_.reset();
    }

    // ItemAs casts the control with the given resource id; tests use it where they need widget API
    // such as selectedText or setFocus.
    QLineEdit* Entry() const { return w_->ItemAs<QLineEdit>(R::IDC_ENTRY); }
    // Text is read through GetDlgItemText, the same way the window itself reads its controls, so
    // the tests compare what the window sees.
    QString EntryText() const { return w_->GetDlgItemText(R::IDC_ENTRY); }
    QString ResultText() const { return w_->GetDlgItemText(R::IDC_RESULT); }
    QString OperatorText() const { return w_->GetDlgItemText(R::IDC_OPERATOR); }
    QSlider* Slider() const { return w_->ItemAs<QSlider>(R::IDC_SLIDER); }
    // A real press and release at the centre, so the widget's click and focus handling run as they
    // would for a user.
    void Click(int id) {
        QWidget* b = w_->Item(id);
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    }
    void FocusEntry() {
        // Needed where the window was made without Start, which otherwise does the focusing wait
        // itself.
        Entry()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), Entry());
    }
    // Maps the script characters '0'-'9', '.', '+' and '-' to keypad keys and holds them; any
    // other character is ignored and sends nothing.
    static void HoldKeypad(char c) {
        if (c >= '0' && c <= '9')
            Hold(KP[c - '0']);
        else if (c == '.')
            Hold(KP_Decimal);
        else if (c == '+')
            Hold(KP_Add);
        else if (c == '-')
            Hold(KP_Subtract);
    }

private slots:
    void init() {
        // QTemporaryDir removes its folder when replaced, so the previous test's tape is gone
        // before this test starts.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        unexpected_.clear();
        // The seam keeps its log, pushed answers and bell count across tests unless reset here;
        // without this, counts such as BellsRung would carry over.
        platform::seam::Reset();
        platform::seam::ResetBells();
        platform::seam::Enable(true);
        // Any message box the seam shows with no pushed answer, or any other mishap it reports, is
        // recorded here instead of blocking the run.
        platform::seam::SetFailureHandler([this](const QString& what) { unexpected_ << what; });
        // Several tests check that the clipboard stays untouched or that an empty clipboard pastes
        // nothing, so each starts from an empty one.
        QGuiApplication::clipboard()->clear();
    }
    void cleanup() {
        // Closing first lets the window's own close handling run while the test's folder still
        // exists.
        CloseWindow();
        // Fails the test with every recorded message, one per line, if the seam saw anything not
        // provided for.
        QVERIFY2(unexpected_.isEmpty(), qPrintable(unexpected_.join(QLatin1Char('\n'))));
        // A pushed answer left over means an expected message box never appeared.
        QCOMPARE(platform::seam::PendingAnswers(), 0);
    }

    // ---------------------------------------------------------------- start-up

    void firstStartShowsZeroAndCreatesTheTape() {
        // With no tape yet, Start still answers a prompt; the timer does nothing if none shows.
        Start();
        QCOMPARE(ResultText(), QStringLiteral("0.00"));
        QCOMPARE(OperatorText(), QStringLiteral("＋"));
        QVERIFY(w_->ItemAs<QRadioButton>(R::IDC_FAST)->isChecked());
        // The slider's value and the window's opacity are checked separately to see that the start
        // value 200 reaches the window itself.
        QCOMPARE(Slider()->value(), 200);
        QCOMPARE(platform::Alpha(w_.get()), 200);
        // The tape file exists right after start, before any step is entered.
        QVERIFY(QFile::exists(Db()));
        QVERIFY(!w_->Item(R::IDC_LASTENTRY)->isVisible());
    }

    void placementAtTheTopRight() {
        Start();
        // The live screen is checked against the same function the window uses, then the function
        // is checked on fixed rectangles.
        const int width = QGuiApplication::primaryScreen()->geometry().width();
        QCOMPARE(w_->pos(),
                 ruvaro::app::MainWindowPos(QGuiApplication::primaryScreen()->geometry()));
        // The x offset is added to the screen's own left edge, so the window lands on the primary
        // screen even when it does not start at 0.
        QCOMPARE(w_->pos().x(), QGuiApplication::primaryScreen()->geometry().x() +
                                    ruvaro::app::MainWindowX(width));
        // On the primary screen's own origin, wherever it lies among the screens.
        QCOMPARE(ruvaro::app::MainWindowPos(QRect(0, 0, 1280, 1024)), QPoint(925, 1));
        QCOMPARE(ruvaro::app::MainWindowPos(QRect(1280, 0, 1024, 768)), QPoint(1949, 1));
        // A screen left of the origin: x = -1024 + 669 = -355 and y = 200 + 1 = 201.
        QCOMPARE(ruvaro::app::MainWindowPos(QRect(-1024, 200, 1024, 768)), QPoint(-355, 201));
        // A screen no wider than 355 pixels gives 0 instead of a negative offset, as the 320 case
        // shows.
        QCOMPARE(ruvaro::app::MainWindowPos(QRect(0, 0, 320, 240)), QPoint(0, 1));
        QCOMPARE(ruvaro::app::MainWindowX(1280), 925);
        QCOMPARE(ruvaro::app::MainWindowX(1024), 669);
        QCOMPARE(ruvaro::app::MainWindowX(355), 0);
        QCOMPARE(ruvaro::app::MainWindowX(320), 0);
    }

    void pasteWithNoTextOnTheClipboard() {
        Start();
        // In fast mode "12" stays as typed in the entry until Enter.
        TypeKeypad("12");
        // Cleared again after the typing, so the Ctrl+V below meets no text at all.
        QGuiApplication::clipboard()->clear();
        Press(Letter('v', Qt::ControlModifier));
        // With nothing to paste, neither the entry nor the result changes.
        QCOMPARE(EntryText(), QStringLiteral("12"));
        QCOMPARE(ResultText(), QStringLiteral("0.00"));
    }

    void keepRestoresAndEscClears() {
        Start();
        // In fast mode the last two digits are the cents: "12345" commits as 123.45.
        TypeKeypad("12345E");
        QCOMPARE(ResultText(), QStringLiteral("123.45"));
        CloseWindow();

        // Return answers the keep/clear prompt with "keep", so the stored result comes back.
        Start(Qt::Key_Return);
        QCOMPARE(ResultText(), QStringLiteral("123.45"));
        TypeKeypad("5E");  // computes from the restored value
        // "5" in fast mode is 0.05, added to the restored 123.45, giving 123.5.
        QCOMPARE(ResultText(), QStringLiteral("123.5"));
        // Two steps on the tape: the one from the first run and the one from this run.
        QCOMPARE(Rows(Db(), "SELECT count(*) FROM MyData"), QStringList{"2"});
        CloseWindow();

        // Escape answers the prompt with "clear", which empties the steps table as well as the
        // result.
        Start(Qt::Key_Escape);
        QCOMPARE(ResultText(), QStringLiteral("0.00"));
        QCOMPARE(Rows(Db(), "SELECT count(*) FROM MyData"), QStringList{"0"});
    }

    void sizeQuestion_data() {
        // Each row resizes the closed tape to the given size and checks whether start-up asks
        // about it.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("answer");  // 0: no question expected
        QTest::addColumn<QString>("shown");
        // 42991616 is 41 × 1024 × 1024, so the first row sits one byte under the size that brings
        // the question and the other two exactly on it.
        QTest::newRow("one byte below 41 MiB: no question") << qint64(42991615) << 0 << "12.34";
        // Answering No keeps the data, so the 12.34 typed before restarting is still shown.
        QTest::newRow("41 MiB, keep it") << qint64(42991616) << platform::IDNO << "12.34";
        QTest::newRow("41 MiB, clear it") << qint64(42991616) << platform::IDYES << "0.00";
    }
    void sizeQuestion() {
        QFETCH(qint64, bytes);
        QFETCH(int, answer);
        QFETCH(QString, shown);
        Start();
        TypeKeypad("1234E");
        CloseWindow();
        // The side files of the write-ahead log are removed so only the resized main file is
        // measured on the next start.
        QFile::remove(Db() + QStringLiteral("-wal"));
        QFile::remove(Db() + QStringLiteral("-shm"));
        // Growing the file adds zero bytes past the database's own pages; SQLite ignores them, so
        // the tape still opens.
        QVERIFY(QFile::resize(Db(), bytes));  // trailing pages past the tape's own stay unused
        // Only the rows that expect a question push an answer; a stray question would then be
        // reported through the failure handler.
        if (answer != 0) platform::seam::PushAnswer(answer);
        const std::size_t before = platform::seam::Log().size();
        Start();
        // Exactly one message box more on the rows that expect the question, none on the row below
        // the size.
        QCOMPARE(platform::seam::Log().size(), before + (answer != 0 ? 1 : 0));
        if (answer != 0) {
            const auto& q = platform::seam::Log().back();
            QCOMPARE(q.text,
                     QStringLiteral(
                         "保存的数据太多可能会导致运行\n本软件时速度变慢\n是否清除前期的数据！"));
            QCOMPARE(q.buttons, platform::Buttons::YesNo);
            QCOMPARE(q.icon, platform::Icon::Information);
            // The question carries the application's title, the same one the other message boxes
            // use.
            QCOMPARE(q.title, platform::AppTitle());
        }
        // 12.34 when the data is kept, 0.00 when the answer clears it.
        QCOMPARE(ResultText(), shown);
    }

    void promptComesBeforeTheWindowShows() {
        // Starts true so that a prompt that never shows cannot pass the check on visibility.
        bool mainVisible = true;
        bool promptSeen = false;
        w_ = std::make_unique<CMyPelmV1Dlg>(MainWindowSetup{dir_->path(), QString()});
        // Runs while the prompt is modal and records the main window's visibility at that moment
        // before answering with Return.
        QTimer::singleShot(0, [&]() {
            QWidget* prompt = QApplication::activeModalWidget();
            if (prompt == nullptr) return;
            promptSeen = prompt->windowTitle() == QStringLiteral("选择操作方式");
            mainVisible = w_->isVisible();
            QTest::keyClick(prompt, Qt::Key_Return);
        });
        w_->Create();
        // The modal that appeared had the prompt's title; without it promptSeen stays false.
        QVERIFY(promptSeen);
        // The main window was still hidden while the prompt waited.
        QVERIFY(!mainVisible);
        // Once Create returns, the window is shown.
        QVERIFY(w_->isVisible());
    }

    // ---------------------------------------------------------------- keys

    void entryKeys_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("entry");
        // Script letters: digits/'.'/'+'/'-' on the keypad, 'm1' main-row 1,
        // '!1' Shift+1, 'B' backspace, 'L' left, 'R' right, 'Z' mode, 'T' tab,
        // 'X' escape, 'a' a letter, '*' '/' keypad, 'D' Delete, 'H' Home,
        // 'h' and a keypad character: that key held (three auto-repeats).
        QTest::newRow("keypad digits") << "123"
                                       << "123";
        // 'm' takes the next script character as a main-row digit, so "m1m2m0" types 1, 2 and 0
        // from the top row.
        QTest::newRow("main-row digits") << "m1m2m0"
                                         << "120";
        // Shift with a main-row digit sends that key's shifted symbol, which the entry does not
        // take; only the plain 3 lands.
        QTest::newRow("shift + main-row digit types nothing") << "!1!2m3"
                                                              << "3";
        QTest::newRow("letters are swallowed") << "1a2"
                                               << "12";
        QTest::newRow("keypad * and / are swallowed") << "1*/2"
                                                      << "12";
        QTest::newRow("escape and tab are swallowed") << "1XT2"
                                                      << "12";
        // Left moves the cursor between 1 and 2, Delete and Home are dropped, so the cursor is
        // still there and the 3 goes in as "132".
        QTest::newRow("delete and home are swallowed") << "12LDH3"
                                                       << "132";
        QTest::newRow("backspace edits") << "123B"
                                         << "12";
        QTest::newRow("left then a digit inserts") << "12L3"
                                                   << "132";
        QTest::newRow("right after left") << "12LR3"
                                          << "123";
        // Fast mode adds its own point on commit, so the keypad point is dropped and "1.5" becomes
        // "15".
        QTest::newRow("fast mode: keypad point does nothing") << "1.5"
                                                              << "15";
        // 'Z' switches to normal mode, where the first point is taken and the second is dropped:
        // "1.52".
        QTest::newRow("normal mode: one point") << "Z1.5.2"
                                                << "1.52";
        // Keypad '+' replaces the digit before the cursor by that many zeros: "53" becomes "5"
        // plus three zeros, 5000.
        QTest::newRow("zero expansion 5 3 +") << "53+"
                                              << "5000";
        QTest::newRow("zero expansion 1 6 +") << "16+"
                                              << "1000000";
        // A 0 before the cursor gives no zeros, so "20" stays as it is.
        QTest::newRow("no expansion after 0") << "20+"
                                              << "20";
        QTest::newRow("no expansion on empty entry") << "+"
                                                     << "";
        QTest::newRow("no expansion after the point") << "Z1.+"
                                                      << "1.";
        // "91" with the cursor moved before the 1: the 9 is replaced by nine zeros, giving
        // "0000000001".
        QTest::newRow("expansion in the middle") << "91L+"
                                                 << "0000000001";
        QTest::newRow("sign on empty") << "-"
                                       << "-";
        // Keypad '-' toggles a leading sign, so pressing it twice on an empty entry leaves it
        // empty.
        QTest::newRow("sign twice") << "--"
                                    << "";
        // The sign goes in front of the number wherever the cursor is: "12" and '-' give "-12".
        QTest::newRow("sign in front of digits") << "12-"
                                                 << "-12";
        QTest::newRow("sign then more digits") << "12-3"
                                               << "-123";
        // One press plus three auto-repeats of the held key: four 5s.
        QTest::newRow("held keypad digit repeats") << "h5"
                                                   << "5555";
        // Auto-repeats of the sign key are not acted on, so the sign toggles once instead of four
        // times.
        QTest::newRow("held sign toggles once") << "12h-"
                                                << "-12";
        QTest::newRow("held zero expansion expands once") << "53h+"
                                                          << "5000";
        // A held point gives one point, then the 5 follows: "1.5".
        QTest::newRow("held point types one") << "Z1h.5"
                                              << "1.5";
    }
    // Runs one script from the table through the real key events and checks the entry text and
    // that the focus stayed on the entry box.
    void entryKeys() {
        QFETCH(QString, script);
        QFETCH(QString, entry);
        Start();
        // The letters 'm', '!' and 'h' take the next character too, so the index is moved past it
        // inside the loop.
        for (int i = 0; i < script.size(); ++i) {
            const QChar c = script.at(i);
            if (c == QLatin1Char('m'))
                Press(Digit(script.at(++i).digitValue()));
            else if (c == QLatin1Char('!'))
                Press(ShiftDigit(script.at(++i).digitValue()));
            else if (c == QLatin1Char('B'))
                Press(BackSpace);
            else if (c == QLatin1Char('L'))
                Press(Left);
            else if (c == QLatin1Char('R'))
                Press(Right);
            else if (c == QLatin1Char('Z'))
                Press(Letter('z'));
            else if (c == QLatin1Char('T'))
                Press(Tab);
            else if (c == QLatin1Char('X'))
                Press(Escape);
            else if (c == QLatin1Char('a'))
                Press(Letter('a'));
            else if (c == QLatin1Char('*'))
                Press(KP_Multiply);
            else if (c == QLatin1Char('/'))
                Press(KP_Divide);
            else if (c == QLatin1Char('D'))
                Press(Delete);
            else if (c == QLatin1Char('H'))
                Press(Home);
            else if (c == QLatin1Char('h'))
                HoldKeypad(script.at(++i).toLatin1());
            else
                TypeKeypad(QString(c).toLatin1().constData());
        }
        // Checked after the whole script, since keys are applied in order and earlier ones move
        // the cursor for later ones.
        QCOMPARE(EntryText(), entry);
        QVERIFY(w_->isVisible());  // Escape never closes the window from the entry box
        // None of the swallowed keys, Tab included, may move the focus off the entry box.
        QCOMPARE(QApplication::focusWidget(), Entry());
    }

    void enterCommitsAndStoresTheStep() {
        Start();
        // Fast mode: "12345" commits as 123.45.
        TypeKeypad("12345E");
        QCOMPARE(ResultText(), QStringLiteral("123.45"));
        // Enter empties the entry box for the next amount.
        QCOMPARE(EntryText(), QString());
        // The committed amount is also shown in the last-entry box, which stays hidden until
        // hover.
        QCOMPARE(w_->GetDlgItemText(R::IDC_LASTENTRY), QStringLiteral("123.45"));
        // The step is on the tape but the result line is saved only later, when the focus leaves
        // or the window closes.
        QVERIFY(w_->PendingCommit());
        Press(KP[5]);
        // The main-row Enter commits just as the keypad Enter: 123.45 + 0.05 = 123.5.
        Press(Return);  // the main Enter key does the same
        QCOMPARE(ResultText(), QStringLiteral("123.5"));
        // Space toggles the operator from + to -, so the next amount is subtracted.
        Press(Space);
        TypeKeypad("100000E");
        // "100000" in fast mode is 1000.00, and 123.5 - 1000 = -876.5.
        QCOMPARE(ResultText(), QStringLiteral("-876.5"));
        // Each step row holds its number, operator, raw amount, grouped amount and running result.
        QCOMPARE(Rows(Db(), "SELECT ID,oP,fdata,mdata,re FROM MyData"),
                 (QStringList{"1|+|123.45|123.45|123.45", "2|+|0.05|0.05|123.5",
                              "3|-|1000.0|1,000.00|-876.5"}));
    }

    void refusedEntryShowsItsMessageAndKeepsTheText() {
        Start();
        // Normal mode, so a point typed by hand would stay.
        Press(Letter('z'));
        TypeKeypad("5-");  // "-5": fine; make "5-" by moving the sign
        QCOMPARE(EntryText(), QStringLiteral("-5"));
        // Set straight into the box because the keys never let a second point in.
        Entry()->setText(QStringLiteral("1.2.3"));
        // The refusal shows an OK box, whose answer is pushed before Enter so the seam does not
        // report it.
        platform::seam::PushAnswer(platform::IDOK);
        Press(KP_Enter);
        QCOMPARE(platform::seam::Log().back().text, QStringLiteral("小数点太多，请检查！"));
        QCOMPARE(platform::seam::Log().back().title, platform::AppTitle());
        // A refused amount stays in the box for the user to correct, and nothing reaches the tape
        // or the result.
        QCOMPARE(EntryText(), QStringLiteral("1.2.3"));
        QCOMPARE(ResultText(), QStringLiteral("0.00"));
        QCOMPARE(Rows(Db(), "SELECT count(*) FROM MyData"), QStringList{"0"});
    }

    // A refusal rings the bell, and the whole entry is selected when its box
    // closes: the next amount typed replaces what was refused.
    void refusalIsHeardAndTheNextAmountReplacesTheEntry() {
        Start();
        // A lone sign is allowed in the box but refused on Enter.
        TypeKeypad("-");
        QCOMPARE(EntryText(), QStringLiteral("-"));
        platform::seam::PushAnswer(platform::IDOK);
        Press(KP_Enter);
        QCOMPARE(platform::seam::Log().back().text, QStringLiteral("负号位置不正确，请检查！"));
        // One bell for the refusal, counted by the seam.
        QCOMPARE(platform::seam::BellsRung(), 1);
        // The whole text is selected after the box closes, so the next keys replace it.
        QCOMPARE(Entry()->selectedText(), QStringLiteral("-"));
        TypeKeypad("67890E");
        // Fast mode: "67890" is 678.90, shown as 678.9; the refused "-" left no trace.
        QCOMPARE(ResultText(), QStringLiteral("678.9"));
        // Only one step on the tape: the refused attempt wrote nothing.
        QCOMPARE(Rows(Db(), "SELECT oP||' '||mdata FROM MyData"), QStringList{"+ 678.90"});
    }

    void emptyEnterDoesNothing() {
        Start();
        // Enter with an empty box is ignored: no step, no message box, nothing pending.
        Press(KP_Enter);
        QCOMPARE(ResultText(), QStringLiteral("0.00"));
        QVERIFY(!w_->PendingCommit());
        QCOMPARE(Rows(Db(), "SELECT count(*) FROM MyData"), QStringList{"0"});
    }

    void operatorButtonCyclesAndSpaceToggles() {
        Start();
        // The button cycles + to - to × and back to +.
        Click(R::IDC_OPERATOR);
        QCOMPARE(OperatorText(), QStringLiteral("－"));
        Click(R::IDC_OPERATOR);
        QCOMPARE(OperatorText(), QStringLiteral("×"));
        // The calculator holds the operator as a plain character; the box shows its wide form.
        QCOMPARE(w_->Calculator().Operator(), '*');
        QCOMPARE(QApplication::focusWidget(), Entry());  // the handler gives the focus back
        Press(Space);                                    // from '*' the space bar goes to '+'
        QCOMPARE(OperatorText(), QStringLiteral("＋"));
        Press(Space);
        QCOMPARE(OperatorText(), QStringLiteral("－"));
        // From - two clicks pass × and come back to +, so the button's cycle has three steps.
        Click(R::IDC_OPERATOR);
        Click(R::IDC_OPERATOR);
        QCOMPARE(OperatorText(), QStringLiteral("＋"));
    }

    // Held command keys act once, on the real release.
    void heldCommandKeysActOnce_data() {
        QTest::addColumn<QChar>("key");  // ' ' space, or a letter
        QTest::addColumn<QString>("operatorText");
        QTest::addColumn<char>("mode");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("memory");
        // Space held five times from + acts once, giving -; mode stays fast.
        QTest::newRow("space") << QChar(' ') << "－" << 'k' << ""
                               << "";
        // z held acts once, switching to normal; a second act would bring fast mode back.
        QTest::newRow("z") << QChar('z') << "＋" << 'z' << ""
                           << "";
    }
    // Commits 500 first so the entry and memory can be checked to be untouched by the held key.
    void heldCommandKeysActOnce() {
        QFETCH(QChar, key);
        QFETCH(QString, operatorText);
        QFETCH(char, mode);
        QFETCH(QString, entry);
        QFETCH(QString, memory);
        Start();
        TypeKeypad("500E");
        // Hold with a count of 5 sends auto-repeated presses and one final release; the command
        // acts on that release only.
        Hold(key == QLatin1Char(' ') ? Space : Letter(key.toLatin1()), 5);
        QCOMPARE(OperatorText(), operatorText);
        QCOMPARE(w_->Calculator().Mode(), mode);
        QCOMPARE(EntryText(), entry);
        QCOMPARE(w_->MemoryText(), memory);
    }

    // The command letters with Alt are the window manager's keys; with Ctrl
    // or Shift they still act.
    void commandLettersWithModifiers_data() {
        QTest::addColumn<char>("letter");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<char>("mode");
        QTest::addColumn<QString>("memory");
        QTest::addColumn<QString>("entry");
        const int alt = Qt::AltModifier;
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        // With Alt the letter belongs to the window manager, so mode, memory and entry are
        // unchanged.
        QTest::newRow("alt z") << 'z' << alt << 'k' << ""
                               << "";
        QTest::newRow("alt c") << 'c' << alt << 'k' << ""
                               << "";
        QTest::newRow("alt q") << 'q' << alt << 'k' << ""
                               << "";
        QTest::newRow("alt f") << 'f' << alt << 'k' << ""
                               << "";
        // Ctrl+Z still switches to normal mode.
        QTest::newRow("ctrl z") << 'z' << ctrl << 'z' << ""
                                << "";
        // 500 committed in fast mode is 5, which Ctrl+C stores.
        QTest::newRow("ctrl c") << 'c' << ctrl << 'k' << "5"
                                << "";
        QTest::newRow("shift c") << 'c' << shift << 'k' << "5"
                                 << "";
        // Ctrl+Q recalls an empty memory, which in fast mode gives "00".
        QTest::newRow("ctrl q") << 'q' << ctrl << 'k' << ""
                                << "00";
    }
    void commandLettersWithModifiers() {
        QFETCH(char, letter);
        QFETCH(int, modifiers);
        QFETCH(char, mode);
        QFETCH(QString, memory);
        QFETCH(QString, entry);
        Start();
        TypeKeypad("500E");
        // The int from the table is turned back into modifier flags for the key event.
        Press(Letter(letter, Qt::KeyboardModifiers(modifiers)));
        QCOMPARE(w_->Calculator().Mode(), mode);
        QCOMPARE(w_->MemoryText(), memory);
        QCOMPARE(EntryText(), entry);
        // Even Alt+F, the letter that opens the viewer, must open nothing.
        QCOMPARE(w_->Viewer(), nullptr);  // Alt+F opens no viewer
    }

    void modeSwitchByZAndRadios() {
        Start();
        Press(Letter('z'));
        QVERIFY(w_->ItemAs<QRadioButton>(R::IDC_NORMAL)->isChecked());
        QVERIFY(!w_->ItemAs<QRadioButton>(R::IDC_FAST)->isChecked());
        // Normal mode keeps the typed point.
        TypeKeypad("12.5");
        QCOMPARE(EntryText(), QStringLiteral("12.5"));
        Press(Letter('z'));  // to fast mode: the point goes
        QVERIFY(w_->ItemAs<QRadioButton>(R::IDC_FAST)->isChecked());
        // Switching to fast mode drops the point from the entry: "12.5" becomes "125".
        QCOMPARE(EntryText(), QStringLiteral("125"));
        // Shift+Z acts like z and switches back to normal; the entry is left as it is.
        Press(Letter('z', Qt::ShiftModifier));  // letters act with Shift held too
        QCOMPARE(w_->Calculator().Mode(), 'z');
        QCOMPARE(EntryText(), QStringLiteral("125"));
        Press(KP_Enter);
        // Normal mode commits "125" as typed, with no implied cents.
        QCOMPARE(ResultText(), QStringLiteral("125"));
        // The radio button switches the mode too and gives the focus back to the entry.
        Click(R::IDC_FAST);
        QCOMPARE(w_->Calculator().Mode(), 'k');
        QCOMPARE(QApplication::focusWidget(), Entry());
    }

    // ---------------------------------------------------------------- memory

    void storeAndRecall_data() {
        QTest::addColumn<QString>("steps");  // normal-mode keypad script
        QTest::addColumn<char>("recallMode");
        QTest::addColumn<QString>("memory");
        QTest::addColumn<QString>("recalled");
        // Typed in normal mode; memory shows the grouped form, recall the plain one.
        QTest::newRow("negative with point, normal") << "1234.5- E" << 'z' << "-1,234.5"
                                                     << "-1234.5";
        QTest::newRow("negative with point, fast") << "1234.5- E" << 'k' << "-1,234.5"
                                                   << "-1234.5";
        // Fast mode recalls an integer with "00" added, because its last two digits are cents: 13
        // recalls as "1300".
        QTest::newRow("integer, fast adds 00") << "13E" << 'k' << "13"
                                               << "1300";
        QTest::newRow("integer, normal") << "13E" << 'z' << "13"
                                         << "13";
        QTest::newRow("grouped integer, fast") << "1234567E" << 'k' << "1,234,567"
                                               << "123456700";
    }
    void storeAndRecall() {
        QFETCH(QString, steps);
        QFETCH(char, recallMode);
        QFETCH(QString, memory);
        QFETCH(QString, recalled);
        Start();
        // Every row types in normal mode so the points and signs stay as written.
        Press(Letter('z'));
        // "1234.5- E": the sign key after typing, then the space is an operator
        // toggle; toggle it back with a second space.
        for (const QChar c : steps) {
            // In "1234.5- E" the space is typed after the sign; one Space toggles the operator, a
            // second returns it to +, so only the amount is changed.
            if (c == QLatin1Char(' ')) {
                Press(Space);
                Press(Space);
            } else {
                TypeKeypad(QString(c).toLatin1().constData());
            }
        }
        // 'c' stores the committed value into memory.
        Press(Letter('c'));
        QCOMPARE(w_->MemoryText(), memory);
        // Switching to fast mode happens after the store, so only the recall sees fast mode.
        if (recallMode == 'k') Press(Letter('z'));
        QCOMPARE(w_->Calculator().Mode(), recallMode);
        // 'q' recalls into the entry box and leaves the focus there.
        Press(Letter('q'));
        QCOMPARE(EntryText(), recalled);
        QCOMPARE(QApplication::focusWidget(), Entry());
    }

    void recallBeforeStore() {
        Start();
        Click(R::IDC_RECALL);
        // With nothing stored, fast mode recalls "00".
        QCOMPARE(EntryText(), QStringLiteral("00"));  // fast mode
        Press(Letter('z'));
        Press(Letter('q'));
        // In normal mode the same recall gives an empty entry.
        QCOMPARE(EntryText(), QString());
    }

    void storeWhileANoticeStandsKeepsTheMemory() {
        Start();
        // 500 committed in fast mode is 5.
        TypeKeypad("500E");
        Click(R::IDC_STORE);
        QCOMPARE(w_->MemoryText(), QStringLiteral("5"));
        // 120 characters, over the paste limit.
        QGuiApplication::clipboard()->setText(QString(120, QLatin1Char('9')));
        Press(Letter('v', Qt::ControlModifier));
        // The notice replaces the result text.
        QCOMPARE(ResultText(), QStringLiteral("粘贴的内容太长"));
        // A store while the notice stands must not store the notice; memory keeps 5.
        Click(R::IDC_STORE);
        QCOMPARE(w_->MemoryText(), QStringLiteral("5"));
    }

    // ---------------------------------------------------------------- paste

    // Each paste inserts the number characters of the clipboard text; the
    // clipboard keeps what the user copied. A text of 100 bytes or more
    // pastes nothing and shows its notice; pasted again, the same text gives
    // the neutral value of the operation it was first pasted under.
    void pasteFilter_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<char>("op");
        QTest::addColumn<char>("mode");
        QTest::addColumn<QString>("entry");   // after Ctrl+V
        QTest::addColumn<QString>("again");   // after a second Ctrl+V
        QTest::addColumn<QString>("result");  // result box afterwards
        // "12.5" plus 95 spaces is 99 bytes, one under the limit; n100 adds one more space to
        // reach it.
        const QString n99 = QStringLiteral("12.5") + QString(95, QLatin1Char(' '));
        const QString n100 = n99 + QLatin1Char(' ');
        // Chinese characters are two bytes each in the narrow code page.
        const QString cjk99 = QString(49, QChar(0x5143)) + QLatin1Char('7');  // 49 x "元" + 7
        // 50 two-byte characters make 100 bytes, refused although only 50 characters long.
        const QString cjk100 = QString(50, QChar(0x5143));
        // Only digits, points and signs are kept: "1,234.50" loses its comma, and the second paste
        // appends the same text again.
        QTest::newRow("number between words") << "合计: 1,234.50 元" << '+' << 'k' << "1234.50"
                                              << "1234.501234.50"
                                              << "0.00";
        QTest::newRow("contract number and sum")
            << "合同号 HT-2026-118 金额 3,450.00" << '+' << 'z' << "-2026-1183450.00"
            << "-2026-1183450.00-2026-1183450.00"
            << "0.00";
        QTest::newRow("signs and points stay") << "1-2.3.4" << '+' << 'z' << "1-2.3.4"
                                               << "1-2.3.41-2.3.4"
                                               << "0.00";
        QTest::newRow("99 bytes pasted") << n99 << '+' << 'k' << "12.5"
                                         << "12.512.5"
                                         << "0.00";
        QTest::newRow("99 GBK bytes pasted") << cjk99 << '+' << 'k' << "7"
                                             << "77"
                                             << "0.00";
        QTest::newRow("100 bytes, +") << n100 << '+' << 'k' << ""
                                      << "0"
                                      << "粘贴的内容太长";
        QTest::newRow("100 bytes, -") << n100 << '-' << 'z' << ""
                                      << "0"
                                      << "粘贴的内容太长";
        // The neutral value for × is 1; fast mode writes it as "100" because its last two digits
        // are cents.
        QTest::newRow("100 bytes, * fast") << n100 << '*' << 'k' << ""
                                           << "100"
                                           << "粘贴的内容太长";
        // In normal mode the neutral value for × is "1".
        QTest::newRow("100 bytes, * normal") << n100 << '*' << 'z' << ""
                                             << "1"
                                             << "粘贴的内容太长";
        QTest::newRow("100 GBK bytes in 50 characters") << cjk100 << '+' << 'k' << ""
                                                        << "0"
                                                        << "粘贴的内容太长";
    }
    void pasteFilter() {
        QFETCH(QString, clipboard);
        QFETCH(char, op);
        QFETCH(char, mode);
        QFETCH(QString, entry);
        QFETCH(QString, again);
        QFETCH(QString, result);
        Start();
        // Tests start in fast mode; only the normal-mode rows switch.
        if (mode == 'z') Press(Letter('z'));
        while (w_->Calculator().Operator() != op) Click(R::IDC_OPERATOR);
        QGuiApplication::clipboard()->setText(clipboard);
        Press(Letter('v', Qt::ControlModifier));
        QCOMPARE(EntryText(), entry);
        // The clipboard keeps the user's text after the paste, whether the paste was taken or
        // refused.
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        QCOMPARE(ResultText(), result);
        Press(Letter('v', Qt::ControlModifier));
        QCOMPARE(EntryText(), again);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
        // Only refused rows: their second paste inserted the neutral value, which is checked to
        // stick.
        if (entry.isEmpty()) {
            // The neutral value stays that of the first paste; a new text is
            // judged afresh.
            Click(R::IDC_OPERATOR);
            Press(Letter('v', Qt::ControlModifier));
            // E.g. the "100 bytes, +" row: "0" then "0" again gives "00".
            QCOMPARE(EntryText(), again + again);
            // A different text, still over the limit, is refused afresh: entry unchanged and the
            // notice shown.
            QGuiApplication::clipboard()->setText(clipboard + QLatin1Char('x'));
            Press(Letter('v', Qt::ControlModifier));
            QCOMPARE(EntryText(), again + again);
            QCOMPARE(ResultText(), result);
        }
    }

    void vWithoutCtrlTypesNothingAndLeavesTheClipboard() {
        Start();
        QGuiApplication::clipboard()->setText(QStringLiteral("abc 42"));
        // Plain v is a letter and types nothing, but it does not empty the clipboard.
        Press(Letter('v'));
        QCOMPARE(EntryText(), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("abc 42"));
        // A long text: the notice, and the neutral value on the next Ctrl+V.
        const QString letter(149, QLatin1Char('x'));
        QGuiApplication::clipboard()->setText(letter);
        Press(Letter('v'));
        QCOMPARE(ResultText(), QStringLiteral("粘贴的内容太长"));
        QCOMPARE(QGuiApplication::clipboard()->text(), letter);
        // The next Ctrl+V gives the neutral value of +, which is "0".
        Press(Letter('v', Qt::ControlModifier));
        QCOMPARE(EntryText(), QStringLiteral("0"));
    }

    void rightClickWithLongTextOpensNoMenu() {
        Start();
        // 200 characters, over the limit.
        const QString text(200, QLatin1Char('1'));
        QGuiApplication::clipboard()->setText(text);
        // A right-click with such a text shows the notice and no menu.
        QTest::mousePress(Entry(), Qt::RightButton, Qt::NoModifier, Entry()->rect().center());
        QTest::mouseRelease(Entry(), Qt::RightButton, Qt::NoModifier, Entry()->rect().center());
        QCOMPARE(ResultText(), QStringLiteral("粘贴的内容太长"));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        // No popup came up for the long text.
        QVERIFY(QApplication::activePopupWidget() == nullptr);
    }

    // Text also comes by the middle button (the selection), by a drop and by
    // the Menu key's context menu: each road goes through the paste filter.
    void middleClickPastesTheFilteredSelection_data() {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("again");  // after a second middle-click
        QTest::addColumn<QString>("result");
        // The selection is filtered like the clipboard: only the number characters are pasted.
        QTest::newRow("number between words") << "合计: 1,234.50 元"
                                              << "1234.50"
                                              << "1234.501234.50"
                                              << "0.00";
        // 100 bytes of digits: refused, notice shown, and the second middle-click gives the
        // neutral value.
        QTest::newRow("100 bytes") << QString(100, QLatin1Char('9')) << ""
                                   << "0"
                                   << "粘贴的内容太长";
    }
    void middleClickPastesTheFilteredSelection() {
        QFETCH(QString, selection);
        QFETCH(QString, entry);
        QFETCH(QString, again);
        QFETCH(QString, result);
        Start();
        QClipboard* clipboard = QGuiApplication::clipboard();
        // The selection exists only on systems that have one; elsewhere the test is skipped.
        if (!clipboard->supportsSelection()) QSKIP("no selection on this platform");
        // A different text on the clipboard shows that the middle click reads the selection and
        // not the clipboard.
        clipboard->setText(QStringLiteral("on the clipboard 5"));
        clipboard->setText(selection, QClipboard::Selection);
        QTest::mouseClick(Entry(), Qt::MiddleButton, Qt::NoModifier, Entry()->rect().center());
        QCOMPARE(EntryText(), entry);
        QCOMPARE(ResultText(), result);
        QTest::mouseClick(Entry(), Qt::MiddleButton, Qt::NoModifier, Entry()->rect().center());
        QCOMPARE(EntryText(), again);
        // Neither the selection nor the clipboard is changed by the pastes.
        QCOMPARE(clipboard->text(QClipboard::Selection), selection);
        QCOMPARE(clipboard->text(), QStringLiteral("on the clipboard 5"));
    }

    void dropIsRefused() {
        Start();
        TypeKeypad("12");
        QMimeData mime;
        mime.setText(QStringLiteral("合计: 99"));
        const QPoint at = Entry()->rect().center();
        // A drag-enter then a drop, sent straight to the entry box as a drag would deliver them.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Entry(), &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Entry(), &drop);
        QCOMPARE(EntryText(), QStringLiteral("12"));
        // The box itself refuses drops, so the text is unchanged.
        QVERIFY(!Entry()->acceptDrops());
    }

    void menuKeyMenuFiltersTheClipboardFirst() {
        Start();
        const QPoint at = Entry()->rect().center();
        const QString tooLong(120, QLatin1Char('7'));
        QGuiApplication::clipboard()->setText(tooLong);
        // A context-menu event of the keyboard kind, as the Menu key sends; a long clipboard shows
        // the notice and no menu.
        QContextMenuEvent refused(QContextMenuEvent::Keyboard, at, Entry()->mapToGlobal(at));
        QCoreApplication::sendEvent(Entry(), &refused);
        QCOMPARE(QGuiApplication::clipboard()->text(), tooLong);
        QCOMPARE(ResultText(), QStringLiteral("粘贴的内容太长"));
        QVERIFY(QApplication::activePopupWidget() == nullptr);
        // Short: the box's own menu comes, and its Paste inserts the cleaned text.
        QGuiApplication::clipboard()->setText(QStringLiteral("共 12.5 元"));
        bool pasted = false;
        // The menu is modal while shown, so its Paste is chosen from a timer set before the event
        // is sent.
        ruvaro::test::ChoosePasteSoon(&pasted);
        QContextMenuEvent fits(QContextMenuEvent::Keyboard, at, Entry()->mapToGlobal(at));
        QCoreApplication::sendEvent(Entry(), &fits);
        // QTRY_VERIFY waits for the timer; without the menu's Paste having run, pasted stays
        // false.
        QTRY_VERIFY(pasted);
        QCOMPARE(EntryText(), QStringLiteral("12.5"));
        // The clipboard still holds the unfiltered text.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("共 12.5 元"));
    }

    // ---------------------------------------------------------------- clearing

    void clearResult_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << platform::IDYES;
        QTest::newRow("no") << platform::IDNO;
    }
    void clearResult() {
        QFETCH(int, answer);
        Start();
        // 1000 in fast mode commits as 10.
        TypeKeypad("1000E");
        // The answer is pushed before the action, since the question box opens inside trigger.
        platform::seam::PushAnswer(answer);
        w_->MenuAction(R::ID_CLEARRESULT)->trigger();
        const auto& shown = platform::seam::Log().back();
        QCOMPARE(shown.title, QStringLiteral("提示"));
        QCOMPARE(shown.buttons, platform::Buttons::YesNo);
        QCOMPARE(shown.icon, platform::Icon::Information);
        // The question took the focus: the pending step was saved first.
        QVERIFY(!w_->PendingCommit());
        // The saved line holds 10.
        QCOMPARE(Last(Rows(Db(), "SELECT resu FROM resul")), QStringLiteral("10"));
        if (answer == platform::IDYES) {
            QCOMPARE(ResultText(), QStringLiteral("0.00"));
            Press(Letter('z'));
            // Normal mode, so "12.5" commits as typed.
            TypeKeypad("12.5E");
            QCOMPARE(ResultText(), QStringLiteral("12.5"));
            // Clearing the result keeps the tape: the earlier step plus the new one make two.
            QCOMPARE(Rows(Db(), "SELECT count(*) FROM MyData"), QStringList{"2"});
        } else {
            QCOMPARE(ResultText(), QStringLiteral("10"));
            TypeKeypad("5E");
            // With the result kept, "5" is 0.05 in fast mode: 10 + 0.05 = 10.05.
            QCOMPARE(ResultText(), QStringLiteral("10.05"));
        }
    }

    void clearResultThenCloseSavesZero() {
        Start();
        TypeKeypad("1234E");
        platform::seam::PushAnswer(platform::IDYES);
        // Clearing the result and then closing writes a closing line for the cleared value.
        w_->MenuAction(R::ID_CLEARRESULT)->trigger();
        CloseWindow();
        // The closing line holds the cleared value, 0.00.
        QCOMPARE(Last(Rows(Db(), "SELECT pos,resu FROM resul")), QStringLiteral("0|0.00"));
    }

    void clearAll_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << platform::IDYES;
        QTest::newRow("no") << platform::IDNO;
    }
    void clearAll() {
        QFETCH(int, answer);
        Start();
        // 100 is 1 and 200 is 2, so the result is 3.
        TypeKeypad("100E200E");
        platform::seam::PushAnswer(answer);
        w_->MenuAction(R::ID_CLEARALL)->trigger();
        // Clearing everything asks with a warning icon.
        QCOMPARE(platform::seam::Log().back().icon, platform::Icon::Warning);
        QCOMPARE(QApplication::focusWidget(), Entry());
        if (answer == platform::IDYES) {
            QCOMPARE(ResultText(), QStringLiteral("0.00"));
            QVERIFY(!w_->PendingCommit());
            QCOMPARE(Rows(Db(), "SELECT count(*) FROM MyData"), QStringList{"0"});
            TypeKeypad("7E");
            // After a full clear the tape starts over at ID 1: "7" is 0.07.
            QCOMPARE(Rows(Db(), "SELECT ID,re FROM MyData"), QStringList{"1|0.07"});
        } else {
            QCOMPARE(ResultText(), QStringLiteral("3"));
            // With No the two steps stay.
            QCOMPARE(Rows(Db(), "SELECT count(*) FROM MyData"), QStringList{"2"});
        }
    }

    // ---------------------------------------------------------------- saving and closing

    void focusLossSavesOnceAfterASteps() {
        Start();
        // 250 in fast mode is 2.5.
        TypeKeypad("250E");
        // The number of result lines before the focus leaves.
        const int before = Last(Rows(Db(), "SELECT count(*) FROM resul")).toInt();
        // Clicking the store button takes the focus from the entry, which saves the pending line
        // once.
        Click(R::IDC_STORE);  // the click takes the focus from the entry box
        QVERIFY(!w_->PendingCommit());
        QCOMPARE(w_->MemoryText(), QStringLiteral("2.5"));
        QCOMPARE(QApplication::focusWidget(), Entry());
        const QStringList lines = Rows(Db(), "SELECT pos,resu FROM resul");
        QCOMPARE(lines.size(), before + 1);
        // The new line holds 2.5; the handler then gives the focus back to the entry.
        QCOMPARE(lines.last(), QStringLiteral("1|2.5"));
        // With no pending step, losing the focus again writes no line.
        Click(R::IDC_STORE);  // nothing pending: no further line
        QCOMPARE(Last(Rows(Db(), "SELECT count(*) FROM resul")).toInt(), before + 1);
    }

    void closeSavesTheLastResult() {
        Start();
        // Three steps of 0.01, 0.02 and 0.03 add to 0.06.
        TypeKeypad("1E2E3E");
        CloseWindow();
        QCOMPARE(Rows(Db(), "SELECT count(*) FROM MyData"), QStringList{"3"});
        // The closing line holds the final result.
        QCOMPARE(Last(Rows(Db(), "SELECT pos,resu FROM resul")), QStringLiteral("2|0.06"));
        Start();
        // Restarting with the kept answer shows the saved 0.06.
        QCOMPARE(ResultText(), QStringLiteral("0.06"));
    }

    void closeWithoutStepsKeepsTheRestoredValue() {
        Start();
        // "-999999" in fast mode is -9999.99.
        TypeKeypad("-999999E");
        CloseWindow();
        Start();
        // A run with no steps still writes a closing line.
        CloseWindow();
        // The restored value is saved again in its grouped form, not lost or reset.
        QCOMPARE(Last(Rows(Db(), "SELECT pos,resu FROM resul")), QStringLiteral("2|-9,999.99"));
        Start();
        QCOMPARE(ResultText(), QStringLiteral("-9,999.99"));
    }

    void aPasteNoticeIsNeverSavedAsAResult() {
        Start();
        // 4200 in fast mode is 42.
        TypeKeypad("4200E");
        QGuiApplication::clipboard()->setText(QString(100, QLatin1Char('x')));
        Press(Letter('v', Qt::ControlModifier));
        // The result box now shows the notice, not a number.
        QCOMPARE(ResultText(), QStringLiteral("粘贴的内容太长"));
        CloseWindow();
        // Closing saves the last value, 42, not the notice.
        QCOMPARE(Last(Rows(Db(), "SELECT pos,resu FROM resul")), QStringLiteral("0|42"));
        Start();
        QCOMPARE(ResultText(), QStringLiteral("42"));
    }

    void escapeOnTheSliderEndsWithoutAClosingLine() {
        Start();
        TypeKeypad("300E");
        // Moving the focus to the slider saves the pending line.
        Slider()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Slider()));
        const QStringList before = Rows(Db(), "SELECT pos,resu FROM resul");
        // Escape on the slider ends the dialog by rejection, result 2.
        Press(Escape);
        QVERIFY(!w_->isVisible());
        QCOMPARE(w_->result(), 2);
        // No further line is written on this ending.
        QCOMPARE(Rows(Db(), "SELECT pos,resu FROM resul"), before);
        // Already closed by Escape, so only the object is destroyed here.
        w_.reset();
        Start();
        // Restarting shows 3, the line saved when the focus left the entry.
        QCOMPARE(ResultText(), QStringLiteral("3"));
    }

    // ---------------------------------------------------------------- opacity, hover

    void wheelStepsTheOpacity_data() {
        QTest::addColumn<int>("over");
        QTest::addColumn<int>("start");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("end");
        const int entry = R::IDC_ENTRY;
        const int slider = R::IDC_SLIDER;
        const int result = R::IDC_RESULT;
        // Each wheel step moves the opacity by 5; past 255 it wraps to 75.
        QTest::newRow("255 up wraps to 75") << entry << 255 << QPoint(0, 120) << 1 << 75;
        // Below 75 it wraps to 255.
        QTest::newRow("75 down wraps to 255") << entry << 75 << QPoint(0, -120) << 1 << 255;
        // 200 plus five steps of 5 is 225.
        QTest::newRow("200 five up") << entry << 200 << QPoint(0, 120) << 5 << 225;
        // 80 minus 5 stops at 75 without wrapping.
        QTest::newRow("80 down") << entry << 80 << QPoint(0, -120) << 1 << 75;
        // 252 plus 5 passes 255, so it wraps to 75.
        QTest::newRow("252 dragged, up lands on 75") << entry << 252 << QPoint(0, 120) << 1 << 75;
        // 77 minus 5 is 72, below 75, so it stops at 75.
        QTest::newRow("77 dragged, down lands on 75") << entry << 77 << QPoint(0, -120) << 1 << 75;
        // Each event steps 5 whatever its size: 100 + 2 × 5 = 110.
        QTest::newRow("small deltas still step 5") << entry << 100 << QPoint(0, 15) << 2 << 110;
        QTest::newRow("over the slider: 255 up wraps to 75")
            << slider << 255 << QPoint(0, 120) << 1 << 75;
        QTest::newRow("over the slider: 75 down wraps to 255")
            << slider << 75 << QPoint(0, -120) << 1 << 255;
        QTest::newRow("over the slider: 200 two up") << slider << 200 << QPoint(0, 120) << 2 << 210;
        QTest::newRow("over the result box: 200 up") << result << 200 << QPoint(0, 120) << 1 << 205;
        QTest::newRow("over a button: 200 down")
            << int(R::IDC_STORE) << 200 << QPoint(0, -120) << 1 << 195;
        // A sideways tilt changes nothing.
        QTest::newRow("sideways tilt does nothing") << entry << 200 << QPoint(120, 0) << 3 << 200;
        QTest::newRow("sideways tilt over the slider")
            << slider << 200 << QPoint(-120, 0) << 3 << 200;
    }
    void wheelStepsTheOpacity() {
        QFETCH(int, over);
        QFETCH(int, start);
        QFETCH(QPoint, delta);
        QFETCH(int, steps);
        QFETCH(int, end);
        Start();
        // Setting the slider sets the window's opacity, checked right below.
        Slider()->setValue(start);
        QCOMPARE(platform::Alpha(w_.get()), start);
        auto* resultBox = w_->ItemAs<QTextEdit>(R::IDC_RESULT);
        // Eight lines give the result box room to scroll, so a wheel that scrolled it would change
        // its bar.
        resultBox->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));  // room to scroll
        // The scroll position before the wheel; it must stay.
        const int scrolled = resultBox->verticalScrollBar()->value();
        QWidget* target = w_->Item(over);
        // The result box's own viewport gets the wheel, as it would under the pointer.
        if (over == R::IDC_RESULT) target = resultBox->viewport();
        for (int i = 0; i < steps; ++i) {
            // Where the display server delivers it: the widget under the pointer.
            const QPointF at = target->rect().center();
            QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // A spontaneous event travels up to the parents as a real one would, so the window can
            // handle it from any child.
            QSpontaneKeyEvent::setSpontaneous(&wheel);  // as from the display server: it propagates
            QApplication::instance()->notify(target, &wheel);
        }
        // The slider and the window's opacity both reach the expected value.
        QCOMPARE(Slider()->value(), end);
        QCOMPARE(platform::Alpha(w_.get()), end);
        // The result box did not scroll.
        QCOMPARE(resultBox->verticalScrollBar()->value(), scrolled);
    }

    void hoverShowsTheLastEntryAndTheTip() {
        Start();
        // "1234567" in fast mode is 12,345.67.
        TypeKeypad("1234567E");
        QWidget* viewLast = w_->Item(R::IDC_VIEWLAST);
        QTest::mouseMove(viewLast, viewLast->rect().center());
        // Hovering over the view-last control shows the last-entry box with the last amount.
        QTRY_VERIFY(w_->Item(R::IDC_LASTENTRY)->isVisible());
        QCOMPARE(w_->GetDlgItemText(R::IDC_LASTENTRY), QStringLiteral("12,345.67"));
        QTest::mouseMove(Entry(), Entry()->rect().center());
        // Moving away hides it again.
        QTRY_VERIFY(!w_->Item(R::IDC_LASTENTRY)->isVisible());

        QWidget* op = w_->Item(R::IDC_OPERATOR);
        // The tip's delay is 150 milliseconds.
        QCOMPARE(w_->ToolTip().DelayTime(), 150);
        QTest::mouseMove(op, op->rect().center());
        QTRY_COMPARE(w_->ToolTip().ShownText(), QStringLiteral("点击我或用空格切换运算符"));
        QCOMPARE(w_->ToolTip().TextColor(), QColor(0, 0, 0));
        QCOMPARE(w_->ToolTip().BackgroundColor(), QColor(255, 255, 255));
        // Shown for ten times the delay, then hidden while the pointer stays.
        QCOMPARE(w_->ToolTip().AutoPopTime(), 1500);
        QTRY_VERIFY(QToolTip::isVisible());
        // The tip hides by itself while the pointer stays over the button; 4 seconds gives room
        // for its shown time.
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 4000);
    }

    // ---------------------------------------------------------------- focus and Enter

    void aClickGivesTheKeyboardBackToTheEntry_data() {
        QTest::addColumn<int>("id");
        // Each row clicks one control; afterwards the focus is back on the entry.
        QTest::newRow("查 找") << int(R::IDC_FIND);
        QTest::newRow("导 出") << int(R::IDC_EXPORT);
        QTest::newRow("operator") << int(R::IDC_OPERATOR);
        QTest::newRow("看上次数据") << int(R::IDC_VIEWLAST);
        QTest::newRow("存") << int(R::IDC_STORE);
        QTest::newRow("取") << int(R::IDC_RECALL);
        QTest::newRow("=") << int(R::IDC_EQUALS);
        QTest::newRow("快速") << int(R::IDC_FAST);
        QTest::newRow("正常") << int(R::IDC_NORMAL);
    }
    void aClickGivesTheKeyboardBackToTheEntry() {
        QFETCH(int, id);
        Start();
        // A click takes the focus off the entry; the handler gives it back.
        Click(id);
        QTRY_COMPARE(QApplication::focusWidget(), Entry());
        // The keys go on reaching the entry box, and Enter commits there.
        const qsizetype rows = Rows(Db(), "SELECT ID FROM MyData").size();
        TypeKeypad("12E");
        QCOMPARE(EntryText(), QString());
        // Enter committed one new step.
        QCOMPARE(Rows(Db(), "SELECT ID FROM MyData").size(), rows + 1);
        QVERIFY(w_->isVisible());
    }

    void enterOffTheButtonsEndsByTheDefaultOk_data() {
        QTest::addColumn<int>("id");
        QTest::newRow("slider") << int(R::IDC_SLIDER);
        QTest::newRow("radio") << int(R::IDC_FAST);
        QTest::newRow("result box") << int(R::IDC_RESULT);
    }
    void enterOffTheButtonsEndsByTheDefaultOk() {
        QFETCH(int, id);
        Start();
        // 300 is 3 in fast mode.
        TypeKeypad("300E");
        // A button clicked first must not become Enter's button.
        Click(R::IDC_OPERATOR);
        QTRY_COMPARE(OperatorText(), QStringLiteral("－"));
        QTRY_COMPARE(QApplication::focusWidget(), Entry());
        // Moves the focus by Tab reason to the control from the table.
        w_->Item(id)->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), w_->Item(id));
        const QStringList lines = Rows(Db(), "SELECT pos,resu FROM resul");
        // Enter off the entry ends the dialog through its default OK.
        Press(Return);
        // The operator stays -: the operator button did not take the Enter.
        QCOMPARE(OperatorText(), QStringLiteral("－"));
        QVERIFY(!w_->isVisible());
        // Accepted, result 1.
        QCOMPARE(w_->result(), 1);
        // The default OK road: no closing line.
        QCOMPARE(Rows(Db(), "SELECT pos,resu FROM resul"), lines);
    }

    // With no calculator among the desktop files, the menu item says so.
    void noDesktopCalculatorIsSaid() {
        // An empty folder stands for the data folders, so no calculator is found.
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        // The old values are kept so they can be put back after the action.
        const QByteArray home = qgetenv("XDG_DATA_HOME");
        const QByteArray dirs = qgetenv("XDG_DATA_DIRS");
        // Both the user and system data folders point at the empty folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(empty.path()));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(empty.path()));
        Start();
        // The notice is an OK box, answered before trigger.
        platform::seam::PushAnswer(platform::IDOK);
        const std::size_t before = platform::seam::Log().size();
        w_->MenuAction(R::ID_SYSTEMCALC)->trigger();
        // isNull tells an unset variable from one set to an empty text, so the original state
        // comes back in either case.
        home.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", home);
        dirs.isNull() ? qunsetenv("XDG_DATA_DIRS") : qputenv("XDG_DATA_DIRS", dirs);
        // Exactly one box for the missing calculator.
        QCOMPARE(platform::seam::Log().size(), before + 1);
        QCOMPARE(platform::seam::Log().back().text, QStringLiteral("没有找到系统计算器。"));
        QCOMPARE(platform::seam::Log().back().title, platform::AppTitle());
    }

    // ---------------------------------------------------------------- Qt's own texts

    void qtsOwnTextsAreChinese() {
        Start();
        // Installed while the prompt waited; an edit box's menu and the file
        // dialog's button read in Chinese.
        QTRY_COMPARE(QCoreApplication::translate("QFileDialog", "&Save"),
                     QStringLiteral("保存(&S)"));
        // The entry box's own menu, made here and deleted when the pointer goes.
        std::unique_ptr<QMenu> menu(Entry()->createStandardContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions()) {
            // Separators have no text and are skipped.
            if (!a->isSeparator()) texts << a->text();
        }
        QVERIFY2(!texts.isEmpty(), "no context menu");
        // Every menu text holds at least one character in the range 0x4E00–0x9FFF of the CJK
        // block.
        for (const QString& t : texts) {
            QVERIFY2(
                std::any_of(t.begin(), t.end(),
                            [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; }),
                qPrintable(t));
        }
    }

    // ---------------------------------------------------------------- 复核

    QString LastBoxText() const {
        // An empty text when no box has been shown yet.
        return platform::seam::Log().empty() ? QString() : platform::seam::Log().back().text;
    }

    // R starts a check of the running sum; Enter compares instead of
    // committing; a difference rings, keeps the entry selected and says what
    // differs; keypad '/' keeps the tape's value; the last step ends the check
    // with its summary, and the window is as before.
    void aCheckComparesEnterAndEndsWithItsSummary() {
        Start();
        // 100 + 200 + 300 = 600.
        TypeKeypad("10000E20000E30000E");
        QCOMPARE(ResultText(), QStringLiteral("600"));
        const QString caption = w_->windowTitle();
        // 'r' starts the check; the title shows the step count.
        Press(Letter('r'));
        QVERIFY(w_->Check() != nullptr);
        // The title counts steps done out of the total.
        QCOMPARE(w_->windowTitle(), caption + QStringLiteral(" — 复核 0 / 3"));
        // The result box shows the running sum of the check, starting at 0.
        QCOMPARE(ResultText(), QStringLiteral("0"));

        // The first re-keyed amount matches: no bell and no notice.
        TypeKeypad("10000E");
        QCOMPARE(w_->windowTitle(), caption + QStringLiteral(" — 复核 1 / 3"));
        QCOMPARE(ResultText(), QStringLiteral("100"));
        QCOMPARE(EntryText(), QString());
        QCOMPARE(platform::seam::BellsRung(), 0);
        QCOMPARE(w_->NoticeText(), QString());

        // 20.00 for 200.00.
        TypeKeypad("2000E");
        // The difference rings once.
        QCOMPARE(platform::seam::BellsRung(), 1);
        QVERIFY2(w_->NoticeText().startsWith(
                     QStringLiteral("第 2 步：纸带 200.00，复核 20.00 — 小数点位置不同；")),
                 qPrintable(w_->NoticeText()));
        // The entry keeps the re-keyed text selected for a retry.
        QCOMPARE(Entry()->selectedText(), QStringLiteral("2000"));
        // The step counter does not move while the step differs.
        QCOMPARE(w_->windowTitle(), caption + QStringLiteral(" — 复核 1 / 3"));
        // Keypad '/' keeps the tape's value and moves on.
        Press(KP_Divide);  // the tape's value stays
        QCOMPARE(w_->windowTitle(), caption + QStringLiteral(" — 复核 2 / 3"));
        // The kept 200 joins the running sum: 100 + 200 = 300.
        QCOMPARE(ResultText(), QStringLiteral("300"));
        QCOMPARE(w_->NoticeText(), QString());
        QCOMPARE(EntryText(), QString());

        // The last step ends the check with a summary box.
        platform::seam::PushAnswer(platform::IDOK);
        TypeKeypad("30000E");
        // The check object is gone after the last step.
        QVERIFY(w_->Check() == nullptr);
        QCOMPARE(LastBoxText(), QStringLiteral("复核完成：3 笔，一致 2 笔，改正 0 笔，保留 1 笔；"
                                               "纸带合计 600，复核合计 600"));
        // The window title goes back to the caption.
        QCOMPARE(w_->windowTitle(), caption);
        QCOMPARE(ResultText(), QStringLiteral("600"));
        // The tape keeps its three steps.
        QCOMPARE(Rows(Db(), "SELECT count(*) FROM MyData"), QStringList{"3"});
        // Marks per step: Y agreed, K kept.
        QCOMPARE(Rows(Db(), "SELECT ID||st FROM MyCheck ORDER BY ID"),
                 (QStringList{"1Y", "2K", "3Y"}));
        // Enter commits again.
        TypeKeypad("100E");
        // Enter commits again: 600 + 1 = 601.
        QCOMPARE(ResultText(), QStringLiteral("601"));
    }

    // The re-keyed value replaces the stored one at once; the running result
    // follows once the check ends.
    void takingTheRekeyedValueCorrectsTheStep() {
        Start();
        // 100 + 402.75.
        TypeKeypad("10000E40275E");
        Press(Letter('r'));
        // 420.75 re-keyed for 402.75: two digits swapped.
        TypeKeypad("10000E42075E");
        // The notice names the swap.
        QVERIFY2(w_->NoticeText().contains(QStringLiteral("可能两位数字颠倒")),
                 qPrintable(w_->NoticeText()));
        platform::seam::PushAnswer(platform::IDOK);
        // Keypad '*' takes the re-keyed value and, as the last step, ends the check.
        Press(KP_Multiply);
        QVERIFY(w_->Check() == nullptr);
        QCOMPARE(LastBoxText(), QStringLiteral("复核完成：2 笔，一致 1 笔，改正 1 笔，保留 0 笔；"
                                               "纸带合计 520.75，复核合计 520.75"));
        // 100 + 420.75 = 520.75.
        QCOMPARE(ResultText(), QStringLiteral("520.75"));
        // The stored amount and the running result are both corrected.
        QCOMPARE(Rows(Db(), "SELECT mdata||'|'||re FROM MyData ORDER BY ID"),
                 (QStringList{"100.00|100", "420.75|520.75"}));
        // The correction record holds the step, the old amount and the new one.
        QCOMPARE(Rows(Db(), "SELECT ID||oldData||newData FROM MyFix"),
                 QStringList{"2402.75420.75"});
        // Marks per step: Y agreed, C corrected.
        QCOMPARE(Rows(Db(), "SELECT ID||st FROM MyCheck ORDER BY ID"), (QStringList{"1Y", "2C"}));
    }

    // Nothing to check: an empty tape, or a result cleared since the last
    // step. While checking, Esc asks before ending early (否 by default), the
    // clearing commands wait, and the menu item ends the check too.
    void startingAndEndingACheck() {
        Start();
        platform::seam::PushAnswer(platform::IDOK);
        // An empty tape: a box says there is nothing to check.
        Press(Letter('r'));
        QCOMPARE(LastBoxText(), QStringLiteral("没有可以复核的数据。"));
        QVERIFY(w_->Check() == nullptr);
        TypeKeypad("500E");
        // Clears the result; a check right after has nothing to check either.
        platform::seam::PushAnswer(platform::IDYES);
        w_->MenuAction(R::ID_CLEARRESULT)->trigger();
        platform::seam::PushAnswer(platform::IDOK);
        Press(Letter('r'));
        QCOMPARE(LastBoxText(), QStringLiteral("没有可以复核的数据。"));

        // 7 + 8 = 15.
        TypeKeypad("700E800E");
        // The menu item starts the check too.
        w_->MenuAction(R::ID_RECHECK)->trigger();
        QVERIFY(w_->Check() != nullptr);
        QCOMPARE(w_->Check()->Check().Total(), 2U);
        platform::seam::PushAnswer(platform::IDOK);
        // Clearing during a check is refused with a box; the check goes on.
        w_->MenuAction(R::ID_CLEARALL)->trigger();
        QCOMPARE(LastBoxText(), QStringLiteral("正在复核。请先按 R 或 Esc 结束复核。"));
        QVERIFY(w_->Check() != nullptr);
        platform::seam::PushAnswer(platform::IDNO);
        // Escape asks before ending early; No keeps the check.
        Press(Escape);
        QCOMPARE(LastBoxText(), QStringLiteral("还有 2 笔没有复核。结束复核吗？"));
        // The question's default answer is No.
        QCOMPARE(platform::seam::Log().back().defaultAnswer, platform::IDNO);
        QVERIFY(w_->Check() != nullptr);
        // Two answers: Yes to end early, then OK for the summary.
        platform::seam::PushAnswer(platform::IDYES);
        platform::seam::PushAnswer(platform::IDOK);
        w_->MenuAction(R::ID_RECHECK)->trigger();
        QVERIFY(w_->Check() == nullptr);
        QCOMPARE(LastBoxText(), QStringLiteral("复核完成：2 笔，一致 0 笔，改正 0 笔，保留 0 笔，"
                                               "未复核 2 笔；纸带合计 15，复核合计 0"));
        // The result goes back to the tape's 15.
        QCOMPARE(ResultText(), QStringLiteral("15"));
        // No step was decided: the table of marks is not even made.
        QCOMPARE(Rows(Db(), "SELECT name FROM sqlite_master WHERE name='MyCheck'"), QStringList{});
    }

    void menuHoldsTheCommands() {
        Start();
        // The top-level menu holds six items in this order.
        const QList<QAction*> top = w_->MenuBar()->actions();
        QStringList texts;
        for (QAction* a : top) texts << a->text();
        QCOMPARE(texts,
                 (QStringList{"使用说明", "系统计算器", "关于作者", "清除数据", "复核", "语音"}));
        QVERIFY(w_->MenuAction(R::ID_CLEARRESULT) != nullptr);
        QCOMPARE(w_->MenuAction(R::ID_CLEARALL)->text(), QStringLiteral("全部清除"));
    }

    void aboutBoxFromMenuAndSystemCommand() {
        Start();
        // Both roads open the same modal box; it is read and closed with Enter.
        for (int road = 0; road < 2; ++road) {
            QString caption;
            QStringList texts;
            // The box is modal, so it is read and closed from a timer set before it opens.
            QTimer::singleShot(0, [&]() {
                QWidget* box = QApplication::activeModalWidget();
                if (box == nullptr) return;
                caption = box->windowTitle();
                for (QLabel* l : box->findChildren<QLabel*>()) {
                    // Empty labels are skipped.
                    if (!l->text().isEmpty()) texts << l->text();
                }
                QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box,
                                Qt::Key_Return);
            });
            if (road == 0)
                w_->MenuAction(R::ID_ABOUTAUTHOR)->trigger();
            else
                w_->OnSysCommand(R::IDM_ABOUTBOX);
            // Both roads give the same caption and three non-empty labels.
            QCOMPARE(caption, QStringLiteral("关于 MyPelmV4"));
            QVERIFY(texts.contains(QStringLiteral("Ruvaro4.0 版")));
            QCOMPARE(texts.size(), 3);
        }
        // The resource text for the system menu item.
        QCOMPARE(R::LoadString(R::IDS_ABOUTBOX), QStringLiteral("关于 MyPelmV4(&A)..."));
    }

    void missingViewerModuleIsReported() {
        QTemporaryDir empty;
        // The second setup field points at an empty folder, so the viewer module cannot load.
        w_ = std::make_unique<CMyPelmV1Dlg>(MainWindowSetup{dir_->path(), empty.path()});
        // The prompt is answered with Return, as Start does.
        QTimer::singleShot(0, []() {
            if (QWidget* prompt = QApplication::activeModalWidget())
                QTest::keyClick(prompt, Qt::Key_Return);
        });
        w_->Create();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        // Start is not used here, so the focus is set by hand.
        FocusEntry();
        platform::seam::PushAnswer(platform::IDOK);
        // 'f' tries to open the viewer, and a box says it failed.
        Press(Letter('f'));
        QVERIFY(
            platform::seam::Log().back().text.startsWith(QStringLiteral("无法载入查找窗口模块")));
        QCOMPARE(w_->Viewer(), nullptr);
        // The calculator keeps working: 0.05 in fast mode.
        TypeKeypad("5E");  // the calculator goes on
        QCOMPARE(ResultText(), QStringLiteral("0.05"));
    }

    void tapeThatCannotBeStoredIsReportedOnce() {
        // The data folder is a file: nothing can be stored there.
        QFile blocker(dir_->filePath(QStringLiteral("blocked")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        w_ = std::make_unique<CMyPelmV1Dlg>(
            MainWindowSetup{dir_->filePath(QStringLiteral("blocked/sub")), QString()});
        QTimer::singleShot(0, []() {
            if (QWidget* prompt = QApplication::activeModalWidget())
                QTest::keyClick(prompt, Qt::Key_Return);
        });
        // The failure box opens inside Create, so its answer is pushed first.
        platform::seam::PushAnswer(platform::IDOK);
        w_->Create();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        // Only one box for the failure.
        QCOMPARE(platform::seam::Log().size(), std::size_t{1});
        QVERIFY(platform::seam::Log().front().text.startsWith(QStringLiteral("无法保存纸带数据")));
        FocusEntry();
        // 0.05 + 0.06 = 0.11; the later steps bring no more boxes.
        TypeKeypad("5E6E");  // the calculator goes on, and says nothing more
        QCOMPARE(ResultText(), QStringLiteral("0.11"));
        QCOMPARE(platform::seam::Log().size(), std::size_t{1});
        // The notice line says why and how many wait; one bell for it all.
        QCOMPARE(w_->NoticeText(), QStringLiteral("纸带没有写入：文件打不开（已暂存 2 步）"));
        // One bell for the whole failure.
        QCOMPARE(platform::seam::BellsRung(), 1);

        // Closing asks; 否 keeps the window and what waits.
        QTemporaryDir data;
        // The data folder for the saved file points at a temporary folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        // No keeps the window open with its queued steps.
        platform::seam::PushAnswer(platform::IDNO);
        w_->close();
        QCOMPARE(platform::seam::Log().back().text,
                 QStringLiteral("还有 2 步没有写入纸带（文件打不开）。仍要退出吗？"));
        QVERIFY(w_->isVisible());
        // The two steps still wait.
        QCOMPARE(w_->Session().QueuedSteps(), 2);
        // 是 writes them to a file in the data folder and names it.
        platform::seam::PushAnswer(platform::IDYES);
        platform::seam::PushAnswer(platform::IDOK);
        w_->close();
        QVERIFY(!w_->isVisible());
        // One file matches the unwritten-*.csv pattern in the data folder.
        const QStringList files = QDir(data.filePath(QStringLiteral("ruvaro")))
                                      .entryList({QStringLiteral("unwritten-*.csv")});
        QCOMPARE(files.size(), 1);
        const QString file = data.filePath(QStringLiteral("ruvaro/") + files.front());
        QCOMPARE(platform::seam::Log().back().text,
                 QStringLiteral("没有写入纸带的步骤已保存到：\n") + file);
        QFile csv(file);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // The file holds a header, one line per step, and the final result.
        QCOMPARE(
            QString::fromUtf8(csv.readAll()),
            QStringLiteral("序号,操作,数据,每一步结果\n,+,\"0.05\",\"0.05\"\n,+,\"0.06\",\"0.11\"\n"
                           ",,最终结果:,\"0.11\","));
        // The variable is removed rather than put back as it was.
        qunsetenv("XDG_DATA_HOME");
    }
};

int main(int argc, char** argv) {
    // Set before the QApplication is made.
    ruvaro::platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    // Closing a test's window must not end the application between tests.
    QApplication::setQuitOnLastWindowClosed(false);
    MainWindowTest test;
    // QTest runs every slot in order, init and cleanup around each.
    return QTest::qExec(&test, argc, argv);
}

#include "MainWindowTest.moc"
