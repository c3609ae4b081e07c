// Menu 语音 in the real main window, heard at a private PulseAudio server's
// null sink: silence and nothing loaded while both checks are off, keys and
// results heard, 朗读纸带 walking a sum, the checks kept across a restart, a
// desktop without a server or a Mandarin voice, 大写金额, and the names a
// screen reader says. Message boxes are answered through the seam.
#include <sqlite3.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "AppResources.h"
#include "PrivateSound.h"
#include "XKeys.h"
#include "app/MyPelmV1Dlg.h"
#include "app/VoiceMenu.h"
#include "platform/Bell.h"
#include "platform/MessageBox.h"
#include "platform/System.h"
#include "voice/Speaker.h"

using namespace xkeys;
using ruvaro::app::CMyPelmV1Dlg;
using ruvaro::app::MainWindowSetup;
using ruvaro::app::VoiceMenu;
using ruvaro::voice::Speaker;
using ruvaro::voice::testing::Clock;
namespace platform = ruvaro::platform;
namespace R = ruvaro::res;
namespace sound = ruvaro::voice::testing;
using std::chrono::milliseconds;

namespace {

// Opens the database read-only and returns the row count of MyData, or -1 when the file cannot be
// opened, the statement cannot be prepared or no row comes back, so a missing tape fails a
// comparison with a real count. The handle is closed on every path because sqlite3_open_v2 can
// hand back a handle even when opening fails.
int CountRows(const QString& dbPath) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(dbPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM MyData", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// Reads this process's /proc/self/maps, the list of files mapped into it, and looks for the
// library name as a plain substring; false also when the maps cannot be opened.
bool Loaded(const char* library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

}  // namespace

class VoiceTest : public QObject {
    Q_OBJECT

private:
    // A fresh temporary directory per test, made in init; it holds the tape folder and, through
    // XDG_CONFIG_HOME, the voice config.
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<CMyPelmV1Dlg> w_;
    // The server and its recording are made once by Sound and outlive single tests until
    // cleanupTestCase.
    std::unique_ptr<sound::PrivateServer> server_;
    std::unique_ptr<sound::Recording> recording_;
    // Failure messages the seam reports while a test runs; cleanup fails the test when any were
    // collected.
    QStringList unexpected_;

    // The zero timer fires inside Create's event processing and presses Return at whatever modal
    // prompt is open then; it fires once, so only a first prompt is answered.
    void Start() {
        w_ = std::make_unique<CMyPelmV1Dlg>(MainWindowSetup{dir_->filePath("tape"), QString()});
        QTimer::singleShot(0, [] {
            QWidget* prompt = QApplication::activeModalWidget();
            if (prompt == nullptr) return;
            QTest::keyClick(prompt->focusWidget() != nullptr ? prompt->focusWidget() : prompt,
                            Qt::Key_Return);
        });
        w_->Create();
        w_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w_.get()));
        QTRY_COMPARE(QApplication::focusWidget(), Entry());
        QCoreApplication::processEvents();  // the kept checks are applied
    }
    // Closing before reset lets the window's close handling run while it still exists;
    // theChecksSurviveARestart reads the config written after this.
    void CloseWindow() {
        if (w_ && w_->isVisible()) w_->close();
        w_.reset();
    }
    QLineEdit* Entry() const { return w_->ItemAs<QLineEdit>(R::IDC_ENTRY); }
    VoiceMenu* Voice() const { return w_->Voice(); }
    QString Db() const { return dir_->filePath("tape/MyPelmDb.db"); }

    // A private server, once per process; the recording of its sink.
    bool Sound() {
        // A recording means both were started before; if the server or the recording fails,
        // recording_ stays empty and the next call tries again with a new server.
        if (recording_) return true;
        server_ = std::make_unique<sound::PrivateServer>();
        if (!server_->Start()) return false;
        recording_ = std::make_unique<sound::Recording>();
        if (!recording_->Start()) return false;
        // Gives the recording time to begin before anything is measured against it.
        QTest::qWait(200);
        return true;
    }
    // Waits until speech is done, then a little for the sink.
    void Settle() {
        // A failing QVERIFY here returns from Settle only; the calling test still records the
        // failure but carries on.
        QVERIFY(Speaker::Instance().WaitIdle(10000));
        QTest::qWait(150);
    }
    // Milliseconds of loud sound recorded at the sink between from and now.
    int LoudSince(Clock::time_point from) { return recording_->LoudMs(from, Clock::now()); }

private slots:
    // XDG_CONFIG_HOME is pointed into this test's directory, so VoiceConfigPath lands there and
    // nothing carries over from an earlier test; the seam is reset and enabled, and its failures
    // are collected.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QDir().mkpath(dir_->filePath("tape"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->filePath("config")));
        unexpected_.clear();
        platform::seam::Reset();
        platform::seam::ResetBells();
        platform::seam::Enable(true);
        platform::seam::SetFailureHandler([this](const QString& what) { unexpected_ << what; });
    }
    // The window is closed first so prompts raised on closing are counted; an unanswered prompt or
    // an answer left queued fails the test.
    void cleanup() {
        CloseWindow();
        QVERIFY2(unexpected_.isEmpty(), qPrintable(unexpected_.join(QLatin1Char('\n'))));
        QCOMPARE(platform::seam::PendingAnswers(), 0);
    }

    // First in the process: nothing of speech has been loaded yet.
    void bothOffIsSilentAndLoadsNothing() {
        // Speaker is a process-wide instance; once an earlier test has started it, neither silence
        // nor an unloaded library can be shown.
        if (Speaker::Instance().Ready()) QSKIP("speech was started earlier in this process");
        if (!Sound()) QSKIP("pulseaudio cannot run here");
        Start();
        QVERIFY(!Voice()->KeysOn());
        QVERIFY(!Voice()->ResultOn());
        QVERIFY(!Voice()->KeysAction()->isChecked());
        const Clock::time_point from = Clock::now();
        // The digits count as hundredths: 12345 is 123.45, then 6 is 0.06, and their sum 123.45 +
        // 0.06 gives 123.51.
        TypeKeypad("12345E6E");
        QCOMPARE(w_->GetDlgItemText(R::IDC_RESULT), QStringLiteral("123.51"));
        QTest::qWait(600);
        QCOMPARE(LoudSince(from), 0);
        // (The test's own recording uses libpulse-simple; the voice is the program's alone.)
        QVERIFY(!Loaded("libespeak-ng"));
        // Nothing was toggled, so no voice config may have been written.
        QVERIFY(!QFile::exists(ruvaro::app::VoiceConfigPath()));
    }

    void keysAndTheResultAreHeard() {
        if (!Sound()) QSKIP("pulseaudio cannot run here");
        Start();
        Voice()->KeysAction()->trigger();
        // Triggering does not turn the check on when no Mandarin voice is found; the test is
        // skipped then.
        if (!Voice()->KeysOn()) QSKIP("no Mandarin voice here");
        // Waits up to ten seconds on the speaker's WaitClips before any key is measured.
        QVERIFY(Speaker::Instance().WaitClips(10000));
        Settle();

        // A digit, the point (normal mode), the zeros key, the sign key, Backspace.
        for (const XKey& key : {KP[5], KP_Add, KP_Subtract, BackSpace}) {
            const Clock::time_point from = Clock::now();
            Press(key);
            Clock::time_point heard;
            QVERIFY2(recording_->FirstLoudAfter(from, heard), key.text);
            Settle();
        }
        // The four keys together leave -0000 in the entry.
        QCOMPARE(Entry()->text(), QStringLiteral("-0000"));
        // The operator, when it changes.
        Clock::time_point from = Clock::now();
        Press(Space);
        Clock::time_point heard;
        QVERIFY(recording_->FirstLoudAfter(from, heard));
        Settle();
        Press(Space);
        Settle();

        // Enter alone says 等于; with 结果播报 the result follows it.
        TypeKeypad("1");
        Settle();
        from = Clock::now();
        TypeKeypad("E");
        Settle();
        // The sound of Enter alone, kept as the baseline for Enter with the result spoken.
        const int equalsOnly = LoudSince(from);
        Voice()->ResultAction()->trigger();
        QVERIFY(Voice()->ResultOn());
        // 1234567 is 12,345.67; added to the earlier -0.01 it gives 12,345.66.
        TypeKeypad("1234567");
        Settle();
        from = Clock::now();
        TypeKeypad("E");
        Settle();
        QCOMPARE(w_->GetDlgItemText(R::IDC_RESULT), QStringLiteral("12,345.66"));  // -0.01 before
        // The spoken result must add more than half a second over the baseline.
        QVERIFY2(LoudSince(from) > equalsOnly + 500,
                 qPrintable(QStringLiteral("%1 vs %2").arg(LoudSince(from)).arg(equalsOnly)));

        // Both off: silence again.
        Voice()->KeysAction()->trigger();
        Voice()->ResultAction()->trigger();
        from = Clock::now();
        TypeKeypad("5E");
        QTest::qWait(600);
        QCOMPARE(LoudSince(from), 0);
    }

    void readTapeWalksTheSumAndItsTotal() {
        if (!Sound()) QSKIP("pulseaudio cannot run here");
        Start();
        // 100.00 plus 200.00, then Space turns the operator to minus and 50.00 is taken off: 250
        // with three rows written.
        TypeKeypad("10000E20000E 5000E");
        QCOMPARE(w_->GetDlgItemText(R::IDC_RESULT), QStringLiteral("250"));
        QCOMPARE(CountRows(Db()), 3);
        const QString caption = w_->windowTitle();

        // The l key starts a reading of the three steps; the caption counts the position as k / 3.
        Press(Letter('l'));
        if (!Voice()->Reading()) QSKIP("no Mandarin voice here");
        QCOMPARE(w_->windowTitle(), caption + QStringLiteral(" — 朗读 0 / 3"));
        for (int k = 1; k <= 3; ++k) {
            const Clock::time_point from = Clock::now();
            Press(KP_Enter);
            QCOMPARE(w_->windowTitle(), caption + QStringLiteral(" — 朗读 %1 / 3").arg(k));
            Clock::time_point heard;
            QVERIFY(recording_->FirstLoudAfter(from, heard));
            Settle();
        }
        // Keypad − reads the step before again.
        Press(KP_Subtract);
        QCOMPARE(Voice()->ReadPosition(), 2);
        Settle();
        Press(KP_Enter);
        QCOMPARE(Voice()->ReadPosition(), 3);
        Settle();
        // The total, then the reading is over.
        const Clock::time_point from = Clock::now();
        // Enter at the last step says the total and ends the reading, restoring the caption.
        Press(KP_Enter);
        QVERIFY(!Voice()->Reading());
        QCOMPARE(w_->windowTitle(), caption);
        Clock::time_point heard;
        QVERIFY(recording_->FirstLoudAfter(from, heard));
        Settle();
        // Nothing was written or typed.
        QCOMPARE(CountRows(Db()), 3);
        QCOMPARE(Entry()->text(), QString());
        QCOMPARE(w_->GetDlgItemText(R::IDC_RESULT), QStringLiteral("250"));

        // Esc ends a reading early.
        Voice()->ReadTapeAction()->trigger();
        QVERIFY(Voice()->Reading());
        Press(KP_Enter);
        Press(Escape);
        QVERIFY(!Voice()->Reading());
        QCOMPARE(w_->windowTitle(), caption);
        // After Esc, typing works again and a fourth row is written.
        TypeKeypad("100E");
        QCOMPARE(CountRows(Db()), 4);
    }

    // 复核 with 结果播报: each entry's outcome is said (一致, or the hint).
    void aCheckSaysItsOutcome() {
        if (!Sound()) QSKIP("pulseaudio cannot run here");
        Start();
        TypeKeypad("10000E20000E");
        Voice()->ResultAction()->trigger();
        if (!Voice()->ResultOn()) QSKIP("no Mandarin voice here");
        Settle();
        // The r key starts a check of the tape; Check() is null when no check runs.
        Press(Letter('r'));
        QVERIFY(w_->Check() != nullptr);
        Clock::time_point from = Clock::now();
        TypeKeypad("10000E");  // equal
        Clock::time_point heard;
        QVERIFY(recording_->FirstLoudAfter(from, heard));
        Settle();
        from = Clock::now();
        // Entered as 20.00 against the tape's 200.00, which the notice names as a different
        // decimal point position.
        TypeKeypad("2000E");  // 20.00 for 200.00
        QVERIFY(w_->NoticeText().contains(QStringLiteral("小数点位置不同")));
        QVERIFY(recording_->FirstLoudAfter(from, heard));
        Settle();
        // Over 300 ms of sound means the hint was spoken rather than a short beep.
        QVERIFY(LoudSince(from) > 300);  // the hint, not a beep
        // Answers for the prompts that Esc brings up, taken in this order; cleanup requires both
        // to be used.
        platform::seam::PushAnswer(platform::IDYES);
        platform::seam::PushAnswer(platform::IDOK);
        Press(Escape);
        QVERIFY(w_->Check() == nullptr);
    }

    void theChecksSurviveARestart() {
        if (!Sound()) QSKIP("pulseaudio cannot run here");
        Start();
        Voice()->ResultAction()->trigger();
        if (!Voice()->ResultOn()) QSKIP("no Mandarin voice here");
        // Closing writes the kept checks, read back directly below.
        CloseWindow();
        {
            QSettings conf(ruvaro::app::VoiceConfigPath(), QSettings::IniFormat);
            // Both values are compared as the strings false and true.
            QCOMPARE(conf.value("voice/keys").toString(), QStringLiteral("false"));
            QCOMPARE(conf.value("voice/result").toString(), QStringLiteral("true"));
        }
        // The config lives under the XDG_CONFIG_HOME that init set.
        QVERIFY(ruvaro::app::VoiceConfigPath().startsWith(dir_->filePath("config/ruvaro/")));
        Start();
        // The kept checks are applied after Start, so this polls instead of reading once.
        QTRY_VERIFY(Voice()->ResultOn());
        QVERIFY(Voice()->ResultAction()->isChecked());
        QVERIFY(!Voice()->KeysOn());
        // Turned off and closed again, the next start must leave the result check off.
        Voice()->ResultAction()->trigger();
        CloseWindow();
        Start();
        QTest::qWait(50);
        QVERIFY(!Voice()->ResultOn());
    }

    void capitalFiguresOnTheClipboardAndInTheNotice() {
        // Runs without the private server; only text, clipboard and notice are checked.
        Start();
        QCOMPARE(QString::fromUtf8(ruvaro::app::voicetext::kMenu), Voice()->Menu()->title());
        // 12,345.67, then d puts its capital-figure text on the clipboard and in the notice and
        // clears the entry.
        TypeKeypad("1234567E");
        Press(Letter('d'));
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("壹万贰仟叁佰肆拾伍元陆角柒分"));
        QCOMPARE(w_->NoticeText(),
                 QStringLiteral("大写金额：壹万贰仟叁佰肆拾伍元陆角柒分（已复制）"));
        QCOMPARE(Entry()->text(), QString());
        // Normal mode and a product: three decimals, rounded.
        Press(Letter('z'));
        Press(Letter('d'));
        TypeKeypad("1.005");
        // Two presses go from plus through minus to times.
        w_->OnOperatorButton();
        w_->OnOperatorButton();  // ×
        TypeKeypad("E");
        // 12,345.67 × 1.005 = 12,407.39835, shown with its five decimals.
        QCOMPARE(w_->GetDlgItemText(R::IDC_RESULT), QStringLiteral("12,407.39835"));
        // Rounded to cents, 12,407.40, so the figures end at 肆角整 and the notice mentions the
        // rounding.
        Voice()->CapitalAction()->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("壹万贰仟肆佰零柒元肆角整"));
        QCOMPARE(w_->NoticeText(),
                 QStringLiteral("大写金额：壹万贰仟肆佰零柒元肆角整（已四舍五入到分，已复制）"));
    }

    void controlsHaveNamesAScreenReaderSays() {
        Start();
        QCOMPARE(Entry()->accessibleName(), QStringLiteral("输入"));
        QCOMPARE(w_->Item(R::IDC_RESULT)->accessibleName(), QStringLiteral("结果"));
        QCOMPARE(w_->Item(R::IDC_SLIDER)->accessibleName(), QStringLiteral("透明度"));
        // The operator button by its operation, whatever changed it.
        const auto operatorName = [this] {
            return QAccessible::queryAccessibleInterface(w_->Item(R::IDC_OPERATOR))
                ->text(QAccessible::Name);
        };
        // Space, the button's own handler and a mouse click each move the operation along: 加, 减,
        // 乘, back to 加.
        QCOMPARE(operatorName(), QStringLiteral("加"));
        Press(Space);
        QCOMPARE(operatorName(), QStringLiteral("减"));
        w_->OnOperatorButton();
        QCOMPARE(operatorName(), QStringLiteral("乘"));
        QTest::mouseClick(w_->Item(R::IDC_OPERATOR), Qt::LeftButton);
        QCOMPARE(operatorName(), QStringLiteral("加"));
        // Pressed through its accessible action, as a screen reader does.
        QAccessible::queryAccessibleInterface(w_->Item(R::IDC_OPERATOR))
            ->actionInterface()
            ->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(w_->GetDlgItemText(R::IDC_OPERATOR), QStringLiteral("－"));
        QCOMPARE(operatorName(), QStringLiteral("减"));
        // The notice line: an alert named by what it says.
        TypeKeypad("500E");
        Press(Letter('d'));
        QLabel* notice = nullptr;
        // The visible label showing the notice text; if several match, the last one is kept.
        for (QLabel* l : w_->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == w_->NoticeText()) notice = l;
        QVERIFY(notice != nullptr);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(notice);
        QVERIFY(a != nullptr);
        QCOMPARE(a->role(), QAccessible::AlertMessage);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("大写金额：负伍元整（已复制）"));
    }

    // Run alone, in a process of its own (see CMakeLists.txt): a desktop
    // where the sound server does not answer.
    void withoutASoundServerTypingGoesOn() {
        if (Speaker::Instance().Ready()) QSKIP("speech was started earlier in this process");
        // PULSE_SERVER names a socket that does not exist in the test directory, so no sound
        // server answers.
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(dir_->filePath("nothing-here")));
        Start();
        // One OK for the message box the failed start raises.
        platform::seam::PushAnswer(platform::IDOK);
        Voice()->KeysAction()->trigger();
        QVERIFY(!Voice()->KeysOn());
        QVERIFY(!Voice()->KeysAction()->isChecked());
        QVERIFY(!platform::seam::Log().empty());
        // Which message appears depends on which lack is found first, so either passes.
        const QString said = platform::seam::Log().back().text;
        QVERIFY2(said == QStringLiteral("没有可用的声音输出。") ||
                     said == QStringLiteral("没有找到中文语音。"),
                 qPrintable(said));
        QTRY_COMPARE(QApplication::focusWidget(), Entry());
        TypeKeypad("100E");
        // 100 is 1.00, shown as 1, and one row is written.
        QCOMPARE(w_->GetDlgItemText(R::IDC_RESULT), QStringLiteral("1"));
        QCOMPARE(CountRows(Db()), 1);
    }

    // Run alone with ESPEAK_DATA_PATH naming data without Chinese.
    void withoutAMandarinVoiceTypingGoesOn() {
        // Without ESPEAK_DATA_PATH this is not its own run and the missing voice cannot be
        // arranged.
        if (qEnvironmentVariableIsEmpty("ESPEAK_DATA_PATH")) QSKIP("run by its own test");
        if (Speaker::Instance().Ready()) QSKIP("speech was started earlier in this process");
        Start();
        platform::seam::PushAnswer(platform::IDOK);
        Voice()->ResultAction()->trigger();
        QVERIFY(!Voice()->ResultOn());
        QCOMPARE(platform::seam::Log().back().text, QStringLiteral("没有找到中文语音。"));
        QTRY_COMPARE(QApplication::focusWidget(), Entry());
        TypeKeypad("100E");
        QCOMPARE(w_->GetDlgItemText(R::IDC_RESULT), QStringLiteral("1"));
    }

    // The recording is stopped before the server it records from.
    void cleanupTestCase() {
        recording_.reset();
        server_.reset();
    }
};

int main(int argc, char** argv) {
    ruvaro::platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    // CloseWindow between restarts closes the only window; without this the application would
    // quit.
    QApplication::setQuitOnLastWindowClosed(false);
    VoiceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "VoiceTest.moc"
