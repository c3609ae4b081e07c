// The platform layer's pieces: key mapping, the narrow-text byte rule, dialog
// templates and data exchange, the filter's three outcomes, the seam, the lock.
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "XKeys.h"
#include "platform/Clipboard.h"
#include "platform/Dialog.h"
#include "platform/Ending.h"
#include "platform/Keyboard.h"
#include "platform/Message.h"
#include "platform/MessageBox.h"
#include "platform/NumberBox.h"
#include "platform/Opacity.h"
#include "platform/System.h"

namespace p = ruvaro::platform;
using namespace xkeys;

namespace {

// Built once as a function-local static, so every Probe shares one layout: edit boxes 10 and 11
// stacked at y 4 and 20 DLU, each 60 by 14, and at x 70 beside them the default OK button (id 1)
// and Cancel (id 2). The dialog itself is 100 by 40 DLU in the named font at size 12, which the
// geometry checks below convert to pixels.
const p::DialogTemplate& TestTemplate() {
    static const p::DialogTemplate t{
        900,
        "test",
        "宋体",
        12,
        0,
        0,
        100,
        40,
        p::DialogStyle::Visible | p::DialogStyle::SystemMenu,
        {
            {10, p::ControlKind::Edit, "", 4, 4, 60, 14, p::Style::Border | p::Style::TabStop},
            {11, p::ControlKind::Edit, "", 4, 20, 60, 14, p::Style::Border | p::Style::TabStop},
            {1, p::ControlKind::DefPushButton, "OK", 70, 4, 25, 14, p::Style::TabStop},
            {2, p::ControlKind::PushButton, "Cancel", 70, 20, 25, 14, p::Style::TabStop},
        },
        nullptr};
    return t;
}

// A dialog whose filter answers with a chosen outcome for box 10's key presses.
class Probe : public p::Dialog {
public:
    // Only hands over the template; the controls exist once Create is called, which every use
    // below does before touching an item.
    Probe() : p::Dialog(TestTemplate()) {}
    // What the filter returns for box 10's key presses. PassOn by default, so a Probe that never
    // sets it behaves like a plain dialog.
    p::Translate answer = p::Translate::PassOn;
    // Bound to box 10 and box 11 by DoDataExchange; they change only through UpdateData, never as
    // the user types.
    QString first;
    QString second;
    // Virtual-key codes the filter saw for box 10, in order, recorded before the answer is
    // applied, so swallowed keys appear too.
    std::vector<int> keyDowns;
    // Counters bumped by the OnOK and OnCancel overrides, so a check can tell whether Return or
    // Escape reached the dialog's own key handling.
    int ok = 0;
    int cancel = 0;
    // Ids passed to OnKillFocus in call order; a Tab from box 10 to box 11 should leave exactly
    // {10}.
    std::vector<int> killed;

protected:
    // One list serves both directions: UpdateData(false) copies first and second into the boxes,
    // and UpdateData(true) copies the boxes' text back.
    void DoDataExchange(p::DataExchange& dx) override {
        dx.Text(10, first);
        dx.Text(11, second);
    }
    // Only KeyDown messages for box 10 get the chosen answer; every other message, including those
    // for the buttons, passes on, which enterOnAButtonClicksIt relies on.
    p::Translate PreTranslateMessage(const p::Message& m) override {
        if (m.kind == p::MessageKind::KeyDown && m.id == 10) {
            keyDowns.push_back(m.vk);
            return answer;
        }
        return p::Translate::PassOn;
    }
    void OnOK() override { ++ok; }
    void OnCancel() override { ++cancel; }
    void OnKillFocus(int id) override { killed.push_back(id); }
};

}  // namespace

class PlatformTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a Qt key, its modifiers and a hardware scan code, with the virtual key
    // expected back. The rows show that the result follows the physical key and the keypad flag,
    // not the character produced: shifted 1 or an AZERTY & on scan 10 still give 0x31, while
    // keypad minus (0x6D) and main minus (0xBD) differ.
    void virtualKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("scan");
        QTest::addColumn<int>("vk");
        const int kp = Qt::KeypadModifier;
        QTest::newRow("KP_0") << int(Qt::Key_0) << kp << 90 << 0x60;
        QTest::newRow("KP_9") << int(Qt::Key_9) << kp << 81 << 0x69;
        QTest::newRow("KP_Add") << int(Qt::Key_Plus) << kp << 86 << 0x6B;
        QTest::newRow("KP_Subtract") << int(Qt::Key_Minus) << kp << 82 << 0x6D;
        QTest::newRow("KP_Multiply") << int(Qt::Key_Asterisk) << kp << 63 << 0x6A;
        QTest::newRow("KP_Divide") << int(Qt::Key_Slash) << kp << 106 << 0x6F;
        QTest::newRow("KP_Decimal") << int(Qt::Key_Period) << kp << 91 << 0x6E;
        // A keypad comma shares scan 91 with the decimal key and yields the same 0x6E, so either
        // separator maps to one code.
        QTest::newRow("KP_Separator as comma") << int(Qt::Key_Comma) << kp << 91 << 0x6E;
        QTest::newRow("KP_Enter") << int(Qt::Key_Enter) << kp << 104 << 0x0D;
        // With the keypad flag but Qt::Key_End, the result is 0x23, the navigation code, so the Qt
        // key, not the keypad flag alone, decides between digit and movement.
        QTest::newRow("KP_End, Num Lock off") << int(Qt::Key_End) << kp << 87 << 0x23;
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << 36 << 0x0D;
        QTest::newRow("main 1") << int(Qt::Key_1) << 0 << 10 << 0x31;
        QTest::newRow("main 0") << int(Qt::Key_0) << 0 << 19 << 0x30;
        QTest::newRow("shift 1 is still 1")
            << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << 10 << 0x31;
        QTest::newRow("AZERTY & on the 1 key") << int(Qt::Key_Ampersand) << 0 << 10 << 0x31;
        QTest::newRow("shift 0 is still 0")
            << int(Qt::Key_ParenRight) << int(Qt::ShiftModifier) << 19 << 0x30;
        QTest::newRow("main minus is not the keypad's") << int(Qt::Key_Minus) << 0 << 20 << 0xBD;
        QTest::newRow("main plus is not the keypad's")
            << int(Qt::Key_Plus) << int(Qt::ShiftModifier) << 21 << 0xBB;
        QTest::newRow("letter v") << int(Qt::Key_V) << int(Qt::ControlModifier) << 55 << 0x56;
        QTest::newRow("space") << int(Qt::Key_Space) << 0 << 65 << 0x20;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << 22 << 0x08;
        QTest::newRow("Num Lock") << int(Qt::Key_NumLock) << kp << 77 << 0x90;
        QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << 9 << 0x1B;
        QTest::newRow("left arrow") << int(Qt::Key_Left) << 0 << 113 << 0x25;
    }
    void virtualKeys() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(int, scan);
        QFETCH(int, vk);
        QCOMPARE(p::VirtualKey(key, Qt::KeyboardModifiers(mods), static_cast<quint32>(scan)), vk);
    }

    // Counts bytes the text would take in GBK: ASCII one each, CJK and full-width signs two. For
    // "共 1,234.50 元": 2 + 1 + 8 + 1 + 2 = 14. The emoji is two UTF-16 units in a QString yet
    // counts as one byte, since it has no GBK form.
    void gbkBytes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("ascii") << "12.50" << 5;
        QTest::newRow("chinese") << "合计" << 4;
        QTest::newRow("full-width sign") << "＋" << 2;
        QTest::newRow("mixed") << "共 1,234.50 元" << 14;
        QTest::newRow("no GBK form counts one") << "\U0001F600" << 1;
        QTest::newRow("empty") << "" << 0;
    }
    void gbkBytes() {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QCOMPARE(p::GbkByteLength(text), bytes);
    }

    // Keeps only ASCII digits, '.' and '-', wherever they occur: the thousands comma, CJK text,
    // letters and brackets all go, but the '-' inside "(a-b)" survives, giving "-1234.50-".
    // Full-width digits are not ASCII, so "１２" leaves an empty string.
    void numberCharacters() {
        QCOMPARE(p::KeepNumberCharacters(QStringLiteral("合计: -1,234.50 元 (a-b)")),
                 QStringLiteral("-1234.50-"));
        QCOMPARE(p::KeepNumberCharacters(QStringLiteral("１２")),
                 QString());  // full-width digits go
    }

    // The grid runs from 75 to 255 in steps of 5: 36 up-steps add 180, taking 75 to 255. Past
    // either end the position wraps to the other, a zero delta changes nothing, and off-grid
    // starts above 250 going up, or below 80 going down, land on 75.
    void opacityWheelStepsOnTheGrid() {
        int pos = 75;
        for (int i = 0; i < 36; ++i) pos = p::OpacityWheelStep(pos, 1);
        QCOMPARE(pos, 255);
        QCOMPARE(p::OpacityWheelStep(255, 1), 75);
        QCOMPARE(p::OpacityWheelStep(75, -1), 255);
        QCOMPARE(p::OpacityWheelStep(130, 0), 130);
        for (int start = 251; start <= 254; ++start) QCOMPARE(p::OpacityWheelStep(start, 1), 75);
        for (int start = 76; start <= 79; ++start) QCOMPARE(p::OpacityWheelStep(start, -1), 75);
    }

    // Create builds one widget per template control. Item returns null for an id the template
    // lacks, and ControlId gives 0 for a widget that is not a control, here the dialog itself. Box
    // 10's rectangle and the dialog's size must equal the template's DLU figures run through
    // DluToPixelsX and DluToPixelsY.
    void templateBuildsControlsInDialogUnits() {
        Probe d;
        d.Create();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.ItemAs<QLineEdit>(10) != nullptr);
        QCOMPARE(d.Item(99), nullptr);
        QCOMPARE(d.BaseUnitX() * 2, d.BaseUnitY());  // the named CJK font's half-width Latin
        QCOMPARE(d.Item(10)->geometry(), QRect(d.DluToPixelsX(4), d.DluToPixelsY(4),
                                               d.DluToPixelsX(60), d.DluToPixelsY(14)));
        QCOMPARE(d.size(), QSize(d.DluToPixelsX(100), d.DluToPixelsY(40)));
        QCOMPARE(d.ControlId(d.Item(11)), 11);
        QCOMPARE(d.ControlId(&d), 0);
    }

    // Checks both directions of DoDataExchange, then the selection calls: SetSel(10, 1, 2) must
    // read back as start 1, end 2.
    void dataExchangeBothWays() {
        Probe d;
        d.Create();
        d.first = QStringLiteral("abc");
        d.second = QStringLiteral("12");
        d.UpdateData(false);
        QCOMPARE(d.GetDlgItemText(10), QStringLiteral("abc"));
        d.SetDlgItemText(11, QStringLiteral("34"));
        d.UpdateData(true);
        QCOMPARE(d.second, QStringLiteral("34"));
        d.SetSel(10, 1, 2);
        int s = 0, e = 0;
        d.GetSel(10, s, e);
        QCOMPARE(s, 1);
        QCOMPARE(e, 2);
        d.SetSel(10, 3, 3);
        d.SetDlgItemText(10, QStringLiteral("abc"));  // same text: the caret stays
        d.GetSel(10, s, e);
        QCOMPARE(s, 3);
        // The caret at 3 alone proves little, since 3 is also the end of "abc" where a fresh text
        // would leave it; a caret at 0 that stays at 0 shows that the same text leaves the caret
        // where it was.
        d.SetSel(10, 0, 0);
        d.SetDlgItemText(10, QStringLiteral("abc"));
        d.GetSel(10, s, e);
        QCOMPARE(s, 0);
    }

    // Three rows, one per Translate value. Swallow leaves box 10 empty and never calls OnOK or
    // OnCancel. DispatchOnly lets the keypad 5 into the box, but Return and Escape miss the
    // dialog. PassOn lets the digit in and Return and Escape reach the dialog, one call each.
    void filterOutcomes_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("ok");
        QTest::addColumn<int>("cancel");
        QTest::newRow("swallow: nothing reaches the box or the dialog")
            << int(p::Translate::Swallow) << "" << 0 << 0;
        QTest::newRow("dispatch only: the box, not the dialog's keys")
            << int(p::Translate::DispatchOnly) << "5" << 0 << 0;
        QTest::newRow("pass on: the box and the dialog's keys")
            << int(p::Translate::PassOn) << "5" << 1 << 1;
    }
    // The xkeys helpers press a real keypad 5, Return, Escape and Tab while box 10 has focus.
    // Whatever the answer, the filter must see all four as 0x65, 0x0D, 0x1B and 0x09, since it
    // runs before the answer is applied.
    void filterOutcomes() {
        QFETCH(int, answer);
        QFETCH(QString, typed);
        QFETCH(int, ok);
        QFETCH(int, cancel);
        Probe d;
        d.answer = static_cast<p::Translate>(answer);
        d.Create();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.Item(10)->setFocus();
        // Focus changes arrive through the event loop, so this waits; a key pressed before box 10
        // has focus would carry another id and skip the filter.
        QTRY_COMPARE(QApplication::focusWidget(), d.Item(10));
        Press(KP[5]);
        Press(Return);
        Press(Escape);
        Press(Tab);
        QCOMPARE(d.GetDlgItemText(10), typed);
        QCOMPARE(d.ok, ok);
        QCOMPARE(d.cancel, cancel);
        QCOMPARE(d.keyDowns, (std::vector<int>{0x65, 0x0D, 0x1B, 0x09}));
        // Tab moves the focus only when the dialog's keys apply.
        QCOMPARE(QApplication::focusWidget() == d.Item(11), answer == int(p::Translate::PassOn));
        // Only under PassOn does Tab leave box 10, and that departure must report id 10 once to
        // OnKillFocus.
        if (answer == int(p::Translate::PassOn)) QCOMPARE(d.killed, std::vector<int>{10});
    }

    // Cancel has focus while OK is the template's default push button; Return must click the
    // focused button, so cancel counts 1 and ok stays 0.
    void enterOnAButtonClicksIt() {
        Probe d;
        d.Create();
        d.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.Item(2)->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), d.Item(2));
        Press(Return);
        QCOMPARE(d.cancel, 1);
        QCOMPARE(d.ok, 0);
    }

    // A real box: its text shown as it is (markup from a tape's numbers or a
    // file's name stays text), modal to its owner alone, with the default
    // the caller gave.
    void aBoxShowsItsTextLiterallyOverItsOwnWindow() {
        // The seam's prior state is saved and switched off so a real QMessageBox appears, then
        // restored at the end so later tests find it as they left it.
        const bool seamWas = p::seam::Enabled();
        p::seam::Enable(false);
        Probe owner;
        owner.Create();
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        // Bold, image and underline markup with a file-like ending; any rendering would change the
        // label's text or format, so equal text plus PlainText proves it is shown literally.
        const QString text = QStringLiteral("<b>x</b> <img src=\"/nonexistent.png\"> <u>a</u>.csv");
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        Qt::WindowModality modality = Qt::NonModal;
        QString defaultButton;
        // AppMessageBox blocks in the box's own event loop, so a 10 ms timer firing inside that
        // loop waits until the box is the active modal widget. It then reads the label through
        // Qt's internal object name, the modality and the default button's text, and clicks Yes to
        // close the box.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            poll.stop();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
                shown = label->text();
                format = label->textFormat();
            }
            modality = box->windowModality();
            if (box->defaultButton() != nullptr) defaultButton = box->defaultButton()->text();
            box->button(QMessageBox::Yes)->click();
        });
        poll.start();
        // IDNO is passed as the default, yet the click on Yes must come back as IDYES: the default
        // only picks the preselected button. Its label, checked below, is the Chinese No button's.
        QCOMPARE(p::AppMessageBox(text, p::Buttons::YesNo, p::Icon::Warning, &owner, p::IDNO),
                 p::IDYES);
        QCOMPARE(shown, text);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(modality, Qt::WindowModal);
        QCOMPARE(defaultButton, QStringLiteral("否(&N)"));
        // SetLiteralText, used on a plain label, must also force PlainText.
        QLabel notice;
        p::SetLiteralText(&notice, text);
        QCOMPARE(notice.textFormat(), Qt::PlainText);
        p::seam::Enable(seamWas);
    }

    // An end asked for while a box is open: the box closes with its cancel
    // answer, its caller resumes, and only then does the end run; a box asked
    // for in between is not shown.
    void theEndWaitsUntilTheBoxesHaveClosed() {
        // The timer fires inside the question box's loop and asks for the end there. "asked" is
        // appended right after RequestEnd returns, so it comes first only if the end is deferred
        // while the box is open.
        const bool seamWas = p::seam::Enabled();
        p::seam::Enable(false);
        Probe window;
        window.Create();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QStringList order;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget() == nullptr) return;
            poll.stop();
            p::RequestEnd(window, p::EndKind::Close, [&] { order << QStringLiteral("end"); });
            order << QStringLiteral("asked");
        });
        poll.start();
        const int answer = p::AppMessageBox(QStringLiteral("还有 3 笔没有复核。结束复核吗？"),
                                            p::Buttons::YesNo, p::Icon::Question, &window);
        order << QStringLiteral("answered");
        // The pending end closes the YesNo box with its cancel answer, IDNO, without anyone
        // clicking.
        QCOMPARE(answer, p::IDNO);
        QVERIFY(p::EndPending());
        // While the end is still pending, a new box is not shown and returns IDOK at once; with no
        // timer left to close it, a shown box would block here.
        QCOMPARE(p::AppMessageBox(QStringLiteral("a box after the request")), p::IDOK);
        // The deferred end runs later from the event loop, so this waits for the order asked,
        // answered, end and then for the pending flag to clear.
        QTRY_COMPARE(order, (QStringList{QStringLiteral("asked"), QStringLiteral("answered"),
                                         QStringLiteral("end")}));
        QVERIFY(!p::EndPending());
        // With no box open the end runs at once.
        p::RequestEnd(window, p::EndKind::Close, [&] { order << QStringLiteral("again"); });
        // Checked with no wait: with no box open, RequestEnd runs the callback before it returns.
        QCOMPARE(order.back(), QStringLiteral("again"));
        p::seam::Enable(seamWas);
    }

    // With the seam on, boxes are not shown but answered from a queue in push order, and each call
    // is logged. AppMessageBox's log entry takes the executable's base name as its title. With the
    // queue empty, the third box returns IDNO and reports one failure.
    void seamAnswersInOrderAndReportsTheUnexpected() {
        p::seam::Reset();
        p::seam::Enable(true);
        QStringList failures;
        p::seam::SetFailureHandler([&](const QString& what) { failures << what; });
        p::seam::PushAnswer(p::IDYES);
        p::seam::PushAnswer(p::IDNO);
        QCOMPARE(
            p::MessageBox(nullptr, QStringLiteral("a"), QStringLiteral("t"), p::Buttons::YesNo),
            p::IDYES);
        QCOMPARE(p::AppMessageBox(QStringLiteral("b"), p::Buttons::YesNo), p::IDNO);
        QCOMPARE(p::seam::Log().back().title, p::ExecutableBaseName());
        QVERIFY(failures.isEmpty());
        QCOMPARE(
            p::MessageBox(nullptr, QStringLiteral("c"), QStringLiteral("t"), p::Buttons::YesNo),
            p::IDNO);
        QCOMPARE(failures.size(), 1);
        // File names queue the same way, with the filter index to report: the queued path and
        // index 1 come back. A second call with nothing queued returns an empty string and is the
        // second reported failure.
        p::seam::PushFileName(QStringLiteral("/tmp/x.csv"), 1);
        int filter = -1;
        QCOMPARE(p::SaveFileName(nullptr, QStringLiteral("save"), QString(), QString(),
                                 {QStringLiteral("a"), QStringLiteral("b")}, &filter),
                 QStringLiteral("/tmp/x.csv"));
        QCOMPARE(filter, 1);
        QCOMPARE(p::SaveFileName(nullptr, QStringLiteral("save"), QString(), QString(), {}),
                 QString());
        QCOMPARE(failures.size(), 2);
        p::seam::SetFailureHandler(nullptr);
        p::seam::Enable(false);
    }

    // The real save dialog, typed into: the path is what the user meant,
    // without the spaces around the name, an absolute path as it is.
    void realSaveDialogTakesWhatWasTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");  // "@" stands for the test's folder
        QTest::newRow("leading space") << " name.csv"
                                       << "@/in/name.csv";
        QTest::newRow("trailing spaces") << "name.csv  "
                                         << "@/in/name.csv";
        QTest::newRow("absolute path after a space") << " @/other/x.html"
                                                     << "@/other/x.html";
        QTest::newRow("absolute path") << "@/other/y"
                                       << "@/other/y";
        QTest::newRow("full-width spaces")
            << QString::fromUtf8("\u3000z.txt\u3000") << "@/in/z.txt";
    }
    // With the seam off, a real save dialog opens in "in". A 50 ms timer finds it as the active
    // modal widget, fills its name field through Qt's internal object name, and presses Return.
    // The typedIn flag keeps the timer, which runs until SaveFileName returns, from typing twice.
    // With one filter offered, the index reported is 0.
    void realSaveDialogTakesWhatWasTyped() {
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("in")));
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("other")));
        typed.replace(QLatin1Char('@'), tmp.path());
        expected.replace(QLatin1Char('@'), tmp.path());
        p::seam::Enable(false);
        bool typedIn = false;
        QTimer poll;
        poll.setInterval(50);
        connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* edit =
                dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (edit == nullptr || typedIn) return;
            typedIn = true;
            edit->setText(typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        poll.start();
        int filter = -1;
        const QString chosen =
            p::SaveFileName(nullptr, QStringLiteral("save"), tmp.filePath(QStringLiteral("in")),
                            QString(), {QStringLiteral("a (*.a)")}, &filter);
        poll.stop();
        QVERIFY(typedIn);
        QCOMPARE(chosen, expected);
        QCOMPARE(filter, 0);
    }

    // XDG_RUNTIME_DIR points at a fresh QTemporaryDir, which Qt creates owner-only, so the lock
    // goes there. A second holder in the same process is refused while the first lives; once both
    // leave the block the lock is free again, and the file gives others neither read nor write.
    void singleInstanceLock() {
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        {
            p::SingleInstance first(QStringLiteral("probe.lock"));
            QCOMPARE(first.Acquire(), p::SingleInstance::State::Acquired);
            QVERIFY(first.LockPath().startsWith(runtime.path()));
            p::SingleInstance second(QStringLiteral("probe.lock"));
            QCOMPARE(second.Acquire(), p::SingleInstance::State::AlreadyRunning);
        }
        p::SingleInstance again(QStringLiteral("probe.lock"));
        QCOMPARE(again.Acquire(), p::SingleInstance::State::Acquired);
        QFile::Permissions perms = QFileInfo(again.LockPath()).permissions();
        QVERIFY(!(perms & (QFile::WriteOther | QFile::ReadOther)));
    }

    // A runtime folder others may write to is not used; a lock path that is
    // not a regular file of the user's own is not taken (and does not block).
    void singleInstanceRefusesWhatOthersControl() {
        QTemporaryDir home;
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
        QTemporaryDir runtime;
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        // A runtime folder others may write to sends the lock to XDG_CACHE_HOME/ruvaro instead.
        // Mask 0x0077 covers QFile's group and other bits, so the folder created there must be the
        // owner's alone.
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::WriteOther |
                                                          QFile::ReadOther | QFile::ExeOther));
        {
            p::SingleInstance shared(QStringLiteral("probe.lock"));
            QCOMPARE(shared.LockPath(), home.filePath(QStringLiteral("cache/ruvaro/probe.lock")));
            QCOMPARE(shared.Acquire(), p::SingleInstance::State::Acquired);
            QCOMPARE(
                QFileInfo(home.filePath(QStringLiteral("cache/ruvaro"))).permissions() & 0x0077,
                QFile::Permissions());
        }
        // The runtime folder goes back to owner-only, so each refusal below comes from the lock
        // path itself: a FIFO, a directory and a symbolic link to a missing file.
        QVERIFY(QFile::setPermissions(runtime.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray fifo = QFile::encodeName(runtime.filePath(QStringLiteral("fifo.lock")));
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        QVERIFY(QDir(runtime.path()).mkdir(QStringLiteral("dir.lock")));
        QVERIFY(QFile::link(home.filePath(QStringLiteral("elsewhere")),
                            runtime.filePath(QStringLiteral("link.lock"))));
        for (const char* name : {"fifo.lock", "dir.lock", "link.lock"}) {
            p::SingleInstance odd(QString::fromLatin1(name));
            QCOMPARE(odd.Acquire(), p::SingleInstance::State::Unavailable);
        }
        // The link's target still does not exist, so Acquire did not follow the link and create a
        // file at the other end.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("elsewhere"))));
        qunsetenv("XDG_CACHE_HOME");
    }

    // Runs only under X11, and switches Num Lock off and then on, checking the reported state
    // after each switch.
    void numLockBackOn() {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) QSKIP("needs X11");
        QVERIFY(p::SwitchNumLockOff());
        QVERIFY(!p::NumLockOn());
        QVERIFY(p::SwitchNumLockOn());
        QVERIFY(p::NumLockOn());
    }

    // A number box never takes an input method: it answers no to the input
    // method's question, also after being made read-only and editable again,
    // and text an input method sends anyway does not reach it. A plain line
    // edit says yes.
    void numberBoxTakesNoInputMethod() {
        QWidget window;
        auto* plain = new QLineEdit(&window);
        auto* box = new QLineEdit(&window);
        box->move(0, 30);
        new p::NumberBox(box, p::kEntryBoxRules, nullptr);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Sends the query an input method would send and reads back whether the widget accepts
        // input-method text.
        const auto imEnabled = [](QLineEdit* edit) {
            QInputMethodQueryEvent query(Qt::ImEnabled | Qt::ImHints);
            QCoreApplication::sendEvent(edit, &query);
            return query.value(Qt::ImEnabled).toBool();
        };
        QVERIFY(imEnabled(plain));
        QVERIFY(!imEnabled(box));
        QVERIFY(!box->testAttribute(Qt::WA_InputMethodEnabled));
        // Leaving read-only is a point where QLineEdit sets the input-method attribute again, so
        // both checks repeat after the toggle.
        box->setReadOnly(true);
        box->setReadOnly(false);
        QVERIFY(!imEnabled(box));
        QVERIFY(!box->testAttribute(Qt::WA_InputMethodEnabled));
        box->setFocus();
        QTRY_COMPARE(QGuiApplication::focusObject(), static_cast<QObject*>(box));
        box->setText(QStringLiteral("12"));
        // A preedit and then a commit string are sent straight to the focused box; the text must
        // still be "12" after both.
        QInputMethodEvent preedit(QStringLiteral("zeng"), {});
        QCoreApplication::sendEvent(box, &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("曾"));
        QCoreApplication::sendEvent(box, &commit);
        QCOMPARE(box->text(), QStringLiteral("12"));
    }

    // RUVARO_DATA_DIR names a folder that does not exist yet: DataDir returns that path and
    // creates it. With the variable unset, the executable's folder is used.
    void dataDirRule() {
        QTemporaryDir dir;
        qputenv("RUVARO_DATA_DIR", dir.filePath(QStringLiteral("x")).toLocal8Bit());
        QCOMPARE(p::DataDir(), dir.filePath(QStringLiteral("x")));
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("x"))).isDir());
        qunsetenv("RUVARO_DATA_DIR");
        QCOMPARE(p::DataDir(), p::ExecutableDir());  // the build folder is writable
    }
};

// QApplication is needed because the tests build real widgets and dialogs; qExec runs the private
// slots in the order they are declared.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    PlatformTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PlatformTest.moc"
