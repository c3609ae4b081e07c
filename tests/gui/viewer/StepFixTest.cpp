// Correcting a step from the viewer, with the real window, the real web view
// and a real tape file: a double-click on a row (real X pointer events from
// xdotool) opens the step's dialog, other rows open nothing; the dialog's
// entry box takes its keys; a chosen change rewrites the tape and the page
// shows it again. Only the dialog's modal run and message boxes are answered
// through seams.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ViewerFixture.h"
#include "WebTestUtil.h"
#include "XKeys.h"
#include "browser/WebBrowser.h"
#include "calc/Calculator.h"
#include "platform/Keyboard.h"
#include "platform/MessageBox.h"
#include "tape/Correction.h"
#include "tape/Tape.h"
#include "viewer/MainWindowLink.h"
#include "viewer/ViewerModule.h"
#include "viewer/window/D_FindR.h"
#include "viewer/window/FixStepDlg.h"
#include "viewer/window/StepCorrector.h"
#include "viewer/window/ViewerTemplate.h"

namespace ruvaro {
namespace {

using test::U;
using viewer::CD_FindR;
using viewer::CFixStepDlg;
namespace seam = platform::seam;

// The main window's side, as the viewer sees it: what it was asked and told.
// It writes the correction itself, at once, and answers on the next turn of
// the event loop as the session does.
struct RecordingLink : viewer::MainWindowLink {
    std::string path;
    bool continues = true;
    std::string running;
    int holds = 0;
    std::vector<std::string> released;  // "-" when no new result came
    std::string CorrectStep(long long id, const tape::ShownStep& shown,
                            const calc::StepChange& change, CorrectionDone done) override {
        ++holds;
        tape::CorrectionRequest request;
        request.path = path;
        request.id = id;
        request.shown = shown;
        request.change = change;
        request.mainContinuesTape = continues;
        request.mainResult = running;
        const tape::CorrectionOutcome out = tape::ApplyCorrection(request);
        const bool changed = out.status == tape::CorrectionOutcome::Status::Done && out.mainChanged;
        released.push_back(changed ? out.mainResult + "@" + std::to_string(out.mainScale) : "-");
        QTimer::singleShot(0, [done, out] { done(out); });
        return {};
    }
    bool correcting = false;
    int generation = 0;
    bool CorrectionRunning() const override { return correcting; }
    int TapeGeneration() const override { return generation; }
    bool fast = false;
    bool FastMode() const override { return fast; }
};

class StepFixTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test::OpenTape(dir, path, tape));
        calc::Calculator calc;
        calc.SetMode('z');
        for (const auto& [op, entry] : std::vector<std::pair<char, const char*>>{
                 {'+', "12"}, {'+', "1000"}, {'-', "2.5"}, {'*', "2"}}) {
            calc.SetOperator(op);
            const calc::StepOutcome out = calc.CommitEntry(entry);
            ASSERT_TRUE(tape->InsertStep(out.op, out.fdata, out.mdata, out.re, out.resultScale));
        }
        link.path = path;
        link.running = calc.ResultText();  // "2,019"
        seam::Enable(true);
        seam::Reset();
        seam::SetFailureHandler(
            [](const QString& what) { ADD_FAILURE() << "unexpected " << what.toStdString(); });
        host.reset(ruvaro_create_viewer(tape.get(), &link));
        host->Open();
        win = dynamic_cast<CD_FindR*>(host->Window());
        ASSERT_NE(win, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
        ASSERT_TRUE(
            test::WaitFor(*win->Browser(), QStringLiteral("location.href==='about:blank'")));
        win->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(win));
        // The dialog's modal run: what it showed is kept, and it is answered.
        win->Corrector()->SetDialogRunner([this](CFixStepDlg& dialog) {
            dialog.Create();
            captions.push_back(dialog.windowTitle());
            lines.push_back(dialog.StoredLine());
            checked.push_back(dialog.GetDlgItemText(viewer::IDC_FIX_CHECKED));
            entries.push_back(dialog.GetDlgItemText(viewer::IDC_FIX_ENTRY));
            return answer ? answer(dialog) : platform::IDCANCEL;
        });
        ShowPage();
    }
    void TearDown() override {
        host.reset();
        EXPECT_EQ(seam::PendingAnswers(), 0);
        seam::Reset();
    }

    void ShowPage() {
        browser::CWebBrowser2* b = win->Browser();
        if (win->ItemAs<QLineEdit>(viewer::IDC_FILTER)->text().isEmpty()) {
            win->KindList()->setCurrentIndex(win->KindList()->findText(U("全")));
        }
        QSignalSpy spy(b, &browser::CWebBrowser2::pageLoaded);
        QTest::mouseClick(win->ItemAs<QPushButton>(viewer::IDC_SORTNONE), Qt::LeftButton);
        while (b->LoadedGeneration() != b->PageGeneration()) ASSERT_TRUE(spy.wait(60000));
    }

    // A real double-click of the X pointer on cell `cell` of table row `row`
    // (0 is the header); true when the view reported a step.
    bool DoubleClickRow(int row, int cell) {
        // Clicks close to the last ones would count on as a third and fourth.
        QTest::qWait(700);
        browser::CWebBrowser2* b = win->Browser();
        const QPoint at = test::CentreOf(
            *b, QStringLiteral("document.querySelectorAll('table.D tr')[%1].cells[%2]")
                    .arg(row)
                    .arg(cell));
        const QPoint global = b->mapToGlobal(at);
        QSignalSpy spy(b, &browser::CWebBrowser2::stepDoubleClicked);
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        EXPECT_FALSE(xdotool.isEmpty());
        QProcess::execute(
            xdotool,
            {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
        // A double-click that reports nothing is awaited a while before it counts as none.
        return spy.wait(3000) || !spy.isEmpty();
    }

    // A double-click that opens the step's dialog: true once the dialog ran.
    bool OpenStep(int row, int cell) {
        const auto before = captions.size();
        return DoubleClickRow(row, cell) &&
               QTest::qWaitFor([&] { return captions.size() > before; }, 10000);
    }

    // The dialog shown as the viewer shows it (modal for the viewer), with the
    // keyboard in its entry box.
    void ShowDialog(CFixStepDlg& dialog) {
        dialog.setWindowModality(Qt::WindowModal);
        dialog.Create();
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        auto* box = dialog.ItemAs<QLineEdit>(viewer::IDC_FIX_ENTRY);
        // The window manager's focus comes a moment after Qt's.
        static_cast<void>(QTest::qWaitFor([&] { return dialog.isActiveWindow(); }, 5000));
        ASSERT_EQ(QApplication::focusWidget(), box)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "none")
            << " in "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->window()->windowTitle().toStdString()
                    : "")
            << " active "
            << (QApplication::activeWindow()
                    ? QApplication::activeWindow()->windowTitle().toStdString()
                    : "none")
            << " dialog active " << dialog.isActiveWindow() << " dialog focus "
            << (dialog.focusWidget() ? dialog.focusWidget()->metaObject()->className() : "none");
    }

    // Dialogs run as the viewer runs them: shown modal for the viewer and
    // answered later; open follows the one shown.
    void RunDialogsAsTheViewerDoes(QPointer<CFixStepDlg>& open) {
        win->Corrector()->SetDialogRunner([this, &open](CFixStepDlg& dialog) {
            dialog.setWindowModality(Qt::WindowModal);
            dialog.Create();
            dialog.open();
            open = &dialog;
            captions.push_back(dialog.windowTitle());
            return viewer::StepCorrector::kPending;
        });
    }

    // Real X key events (xdotool) to the window that has the keyboard.
    static void RealKeys(const QStringList& keys) {
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        ASSERT_FALSE(xdotool.isEmpty());
        ASSERT_EQ(QProcess::execute(xdotool, QStringList{QStringLiteral("key")} + keys), 0);
    }

    // A real click of the X pointer in the middle of a widget.
    static void RealClick(QWidget* widget) {
        const QPoint global = widget->mapToGlobal(widget->rect().center());
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        ASSERT_FALSE(xdotool.isEmpty());
        ASSERT_EQ(
            QProcess::execute(xdotool, {QStringLiteral("mousemove"), QString::number(global.x()),
                                        QString::number(global.y()), QStringLiteral("click"),
                                        QStringLiteral("1")}),
            0);
    }

    QString Rows() {
        return test::Eval(
                   *win->Browser(),
                   QStringLiteral(
                       "Array.from(document.querySelectorAll('table.D tr')).slice(1)"
                       ".map(function(r){return r.cells[0].textContent+' '+r.cells[1].textContent"
                       "+' '+r.cells[2].textContent;}).join('|')"))
            .toString();
    }

    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<tape::Tape> tape;
    RecordingLink link;
    std::unique_ptr<viewer::ViewerHost> host;
    CD_FindR* win = nullptr;
    std::function<int(CFixStepDlg&)> answer;
    QStringList captions;
    QStringList lines;
    QStringList checked;  // the line of the step's last check mark
    QStringList entries;
};

TEST_F(StepFixTest, DoubleClickOnADataRowOpensItsStepAndOtherRowsNothing) {
    struct Case {
        int row;
        int cell;
        bool opens;
        const char* caption;
    };
    // Steps 2 and 4 were checked by keying the sum again; step 3 never.
    ASSERT_TRUE(tape->RecordCheck(2, tape::kCheckKept, "2026-12-14 09:00:00"));
    ASSERT_TRUE(tape->RecordCheck(2, tape::kCheckEqual, "2026-12-15 10:31:07"));
    ASSERT_TRUE(tape->RecordCheck(4, tape::kCheckKept, "2026-12-15 10:32:00"));
    // The live page shows the checks' marks; the page the dialogs leave as
    // it was is that one.
    ASSERT_TRUE(test::WaitFor(
        *win->Browser(), QStringLiteral("(function () {"
                                        "  var r = document.querySelectorAll('table.D tr');"
                                        "  return r.length > 4 && /m-Y/.test(r[2].className) &&"
                                        "         /m-K/.test(r[4].className);"
                                        "})()")));
    const QString pageBefore =
        test::Eval(*win->Browser(), QStringLiteral("document.body.innerHTML")).toString();
    const Case cases[] = {
        {3, 0, true, "修改第 3 步"},  // the ID cell
        {2, 2, true, "修改第 2 步"},  // the result cell
        {4, 1, true, "修改第 4 步"},  // the entry cell
        {0, 1, false, ""},            // header
        {5, 2, false, ""},            // final result
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " cell " + std::to_string(c.cell));
        captions.clear();
        EXPECT_EQ(c.opens ? OpenStep(c.row, c.cell) : DoubleClickRow(c.row, c.cell), c.opens);
        QTest::qWait(50);
        if (c.opens) {
            ASSERT_EQ(captions.size(), 1);
            EXPECT_EQ(captions[0], U(c.caption));
        } else {
            EXPECT_TRUE(captions.isEmpty());
        }
    }
    EXPECT_EQ(lines.value(0), U("现为 - 2.5"));
    EXPECT_EQ(checked, (QStringList{U("未复核"), U("复核一致 2026-12-15 10:31"),
                                    U("复核不同，保留 2026-12-15 10:32")}));
    EXPECT_EQ(entries.value(1), U("1000"));  // without its separator
    // Cancelled every time: the page and the tape are as they were.
    EXPECT_EQ(test::Eval(*win->Browser(), QStringLiteral("document.body.innerHTML")).toString(),
              pageBefore);
    EXPECT_EQ(link.holds, 0);
}

TEST_F(StepFixTest, NotFoundRowOpensNothing) {
    win->ItemAs<QLineEdit>(viewer::IDC_FILTER)->setText(QStringLiteral("99999"));
    win->KindList()->setCurrentIndex(win->KindList()->findText(QStringLiteral(">")));
    ShowPage();
    ASSERT_TRUE(Rows().contains(U("没有查")));
    EXPECT_FALSE(DoubleClickRow(2, 1));  // the not-found row
    EXPECT_TRUE(captions.isEmpty());
}

TEST_F(StepFixTest, AChangeRewritesTheTapeTellsTheMainWindowAndShowsThePageAgain) {
    answer = [](CFixStepDlg& dialog) {
        dialog.SetDlgItemText(viewer::IDC_FIX_ENTRY, QStringLiteral("20"));
        dialog.OnApply();
        return dialog.result();
    };
    QSignalSpy corrected(win->Corrector(), &viewer::StepCorrector::corrected);
    ASSERT_TRUE(OpenStep(1, 0));
    ASSERT_TRUE(corrected.wait(30000));
    EXPECT_EQ(link.holds, 1);
    ASSERT_EQ(link.released.size(), 1u);
    EXPECT_EQ(link.released[0], "2,035@0");  // (20 + 1000 - 2.5) * 2
    browser::CWebBrowser2* b = win->Browser();
    QSignalSpy loaded(b, &browser::CWebBrowser2::pageLoaded);
    while (b->LoadedGeneration() != b->PageGeneration()) ASSERT_TRUE(loaded.wait(60000));
    EXPECT_EQ(Rows(), U("1 + 20 20|2 + 1,000 1,020|3 - 2.5 1,017.5|4 * 2 2,035| 最终结果: 2,035"));

    // The second correction of the step shows its first value.
    answer = nullptr;
    ASSERT_TRUE(OpenStep(1, 2));
    EXPECT_EQ(lines.last(), U("现为 + 20，原为 + 12"));
}

TEST_F(StepFixTest, TheMainWindowKeepsItsResultWhenItsSumWasCleared) {
    link.continues = false;
    answer = [](CFixStepDlg& dialog) {
        seam::PushAnswer(platform::IDYES);  // "删除第 4 步？"
        dialog.OnVoid();
        return dialog.result();
    };
    QSignalSpy corrected(win->Corrector(), &viewer::StepCorrector::corrected);
    ASSERT_TRUE(OpenStep(4, 1));
    ASSERT_TRUE(corrected.wait(30000));
    ASSERT_EQ(link.released.size(), 1u);
    EXPECT_EQ(link.released[0], "-");
    EXPECT_EQ(tape::ReadStep(*tape, 4).found, false);
}

// The dialog as the viewer runs it: shown, answered later. Whatever ends its
// owner (the viewer destroyed as the main window closes, a "全部清除") ends
// the dialog cleanly and corrects nothing.
TEST_F(StepFixTest, TheOpenDialogGoesWithWhatItWorksOn) {
    QPointer<CFixStepDlg> open;
    RunDialogsAsTheViewerDoes(open);
    // "全部清除" while it is open: closed, the page shown again.
    ASSERT_TRUE(OpenStep(3, 0));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(win->Corrector()->Dialog(), open.data());
    host->TapeReplaced();
    EXPECT_EQ(win->Corrector()->Dialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open == nullptr; }, 5000));
    ShowPage();
    // The viewer destroyed under an open dialog (the main window's close).
    ASSERT_TRUE(OpenStep(3, 0));
    ASSERT_NE(open, nullptr);
    host.reset();
    EXPECT_EQ(open, nullptr);
    EXPECT_EQ(link.holds, 0);
}

// "全部清除" while the dialog's own box stands (its question whether to void
// the step), with the box's own loop running: the box closes with its "no",
// the dialog goes only once the box's call has returned (not under it), and
// nothing is corrected.
TEST_F(StepFixTest, ClearAllUnderTheDialogsOwnBoxClosesBoth) {
    QPointer<CFixStepDlg> open;
    RunDialogsAsTheViewerDoes(open);
    ASSERT_TRUE(OpenStep(3, 0));
    ASSERT_NE(open, nullptr);
    const tape::StoredStep before = tape::ReadStep(*tape, 3);

    // A real box this time: the clear comes from inside its loop.
    seam::Enable(false);
    bool boxCame = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == open.data()) return;
        poll.stop();
        boxCame = true;
        host->TapeReplaced();
    });
    poll.start(20);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != open.data()) {
            modal->close();
        }
    });
    giveUp.start(10000);
    open->OnVoid();
    seam::Enable(true);
    EXPECT_TRUE(giveUp.isActive()) << "the box stayed";
    ASSERT_TRUE(boxCame);
    EXPECT_EQ(win->Corrector()->Dialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return open == nullptr; }, 5000));
    const tape::StoredStep after = tape::ReadStep(*tape, 3);
    EXPECT_TRUE(after.found);
    EXPECT_EQ(after.mdata, before.mdata);
    EXPECT_EQ(link.holds, 0);
    ShowPage();
}

// A double-click says why no dialog opens: a correction is being written, or
// the page is older than the tape (shown again then).
TEST_F(StepFixTest, ADoubleClickThatCannotOpenSaysWhy) {
    link.correcting = true;
    seam::PushAnswer(platform::IDOK);
    ASSERT_TRUE(DoubleClickRow(2, 0));
    ASSERT_TRUE(QTest::qWaitFor([] { return !seam::Log().empty(); }, 10000));
    EXPECT_EQ(seam::Log().back().text, U(viewer::text::kCorrectionBusy));
    link.correcting = false;
    link.generation = 1;  // a "全部清除" since the page was read
    seam::PushAnswer(platform::IDOK);
    browser::CWebBrowser2* b = win->Browser();
    const int before = b->PageGeneration();
    ASSERT_TRUE(DoubleClickRow(2, 0));
    ASSERT_TRUE(QTest::qWaitFor([] { return seam::Log().size() == 2; }, 10000));
    EXPECT_EQ(seam::Log().back().text, U(viewer::text::kPageOutdated));
    EXPECT_GT(b->PageGeneration(), before);
    EXPECT_TRUE(captions.isEmpty());
    EXPECT_EQ(link.holds, 0);
}

// The dialog's entry box, key by key, as X delivers the keys.
TEST_F(StepFixTest, DialogEntryKeys) {
    tape::StoredStep step;
    step.found = true;
    step.op = '+';
    step.mdata = "1,234.5";
    struct Case {
        const char* name;
        std::vector<xkeys::XKey> keys;
        const char* entry;
    };
    const std::vector<Case> cases = {
        {"stored entry, all selected: a digit replaces it", {xkeys::KP[7]}, "7"},
        {"keypad digits after End", {xkeys::Right, xkeys::KP[6]}, "1234.56"},
        {"a second point is refused", {xkeys::Right, xkeys::KP_Decimal, xkeys::KP[1]}, "1234.51"},
        {"one point in a new entry", {xkeys::KP[2], xkeys::KP_Decimal, xkeys::KP[5]}, "2.5"},
        {"keypad minus toggles the sign", {xkeys::KP_Subtract}, "-1234.5"},
        {"twice is the entry again", {xkeys::KP_Subtract, xkeys::KP_Subtract}, "1234.5"},
        {"keypad plus expands the digit before the caret",
         {xkeys::KP[5], xkeys::KP[3], xkeys::KP_Add},
         "5000"},
        {"a zero before the caret is kept", {xkeys::KP[2], xkeys::KP[0], xkeys::KP_Add}, "20"},
        {"Backspace", {xkeys::Right, xkeys::BackSpace, xkeys::BackSpace}, "1234"},
        {"Left then a digit", {xkeys::KP[1], xkeys::KP[2], xkeys::Left, xkeys::KP[9]}, "192"},
        {"main-row digits type", {xkeys::Digit(4), xkeys::Digit(2)}, "42"},
        {"shifted digits do not", {xkeys::ShiftDigit(4)}, "1234.5"},
        {"letters, the space bar (the operator) and the keypad's other keys type nothing",
         {xkeys::Letter('a'), xkeys::Space, xkeys::KP_Multiply, xkeys::KP_Delete},
         "1234.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFixStepDlg dialog(7, step, win);
        ASSERT_NO_FATAL_FAILURE(ShowDialog(dialog));
        auto* box = dialog.ItemAs<QLineEdit>(viewer::IDC_FIX_ENTRY);
        EXPECT_EQ(box->selectedText(), U("1234.5"));
        for (const xkeys::XKey& k : c.keys) xkeys::Press(k);
        EXPECT_EQ(box->text(), U(c.entry));
        EXPECT_TRUE(dialog.isVisible());
    }

    // The operator button cycles like the main window's, from the stored one.
    CFixStepDlg dialog(7, step, win);
    dialog.Create();
    QStringList shown;
    for (int i = 0; i < 4; ++i) {
        dialog.OnOperatorButton();
        shown << dialog.GetDlgItemText(viewer::IDC_FIX_OPERATOR);
    }
    EXPECT_EQ(shown.join(QLatin1Char(' ')), U("－ × ＋ －"));

    // Enter applies, Delete voids (once the question is answered 是), Esc cancels.
    struct Ending {
        xkeys::XKey key;
        int result;
    };
    for (const Ending& e :
         {Ending{xkeys::Return, CFixStepDlg::kChanged}, Ending{xkeys::Delete, CFixStepDlg::kVoided},
          Ending{xkeys::Escape, platform::IDCANCEL}}) {
        CFixStepDlg d(7, step, win);
        d.setWindowModality(Qt::WindowModal);
        d.Create();
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        static_cast<void>(QTest::qWaitFor([&] { return d.isActiveWindow(); }, 5000));
        if (e.result == CFixStepDlg::kVoided) seam::PushAnswer(platform::IDYES);
        xkeys::Press(e.key);
        EXPECT_EQ(d.result(), e.result) << e.key.key;
        EXPECT_EQ(d.Change().isVoid, e.result == CFixStepDlg::kVoided);
    }
}

// Text reaches the dialog's entry box only through the paste filter: Ctrl+V
// and the middle button paste the number characters of a short text; a text
// of 100 bytes or more leaves the box as it is, and the same text pasted again
// gives the value neutral for the operator; the clipboard and the selection
// keep what the user copied; a drop is refused. A held keypad '-' toggles the
// sign once, on its real release.
TEST_F(StepFixTest, DialogEntryTakesTextOnlyThroughThePasteFilter) {
    enum class Road { CtrlV, MiddleButton, Drop, HeldMinus };
    struct Case {
        const char* name;
        char op;
        Road road;
        std::vector<xkeys::XKey> before;  // keys typed first
        QString text;                     // on the clipboard (or selection, or dropped)
        const char* entry;
        const char* again;  // after the same paste once more; null: not tried
    };
    const QString number = U("合计: 1,234.50 元");
    const QString long100(100, QLatin1Char('9'));
    const std::vector<Case> cases = {
        {"Ctrl+V: the number of a text", '+', Road::CtrlV, {}, number, "1234.50", "1234.501234.50"},
        {"Ctrl+V: 100 bytes under +", '+', Road::CtrlV, {}, long100, "1234.5", "0"},
        {"Ctrl+V: 100 bytes under ×", '*', Road::CtrlV, {}, long100, "1234.5", "1"},
        {"Ctrl+V: 100 GBK bytes in 50 characters",
         '-',
         Road::CtrlV,
         {},
         QString(50, QChar(0x5143)),
         "1234.5",
         "0"},
        {"middle button: the number of a text",
         '+',
         Road::MiddleButton,
         {xkeys::BackSpace},
         number,
         "1234.50",
         nullptr},
        {"middle button: 100 bytes", '+', Road::MiddleButton, {xkeys::BackSpace}, long100, "", "0"},
        {"a drop", '+', Road::Drop, {xkeys::KP[1], xkeys::KP[2]}, number, "12", nullptr},
        {"held keypad minus toggles once", '+', Road::HeldMinus, {}, {}, "-1234.5", nullptr},
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tape::StoredStep step;
        step.found = true;
        step.op = c.op;
        step.mdata = "1,234.5";
        CFixStepDlg dialog(7, step, win);
        ASSERT_NO_FATAL_FAILURE(ShowDialog(dialog));
        auto* box = dialog.ItemAs<QLineEdit>(viewer::IDC_FIX_ENTRY);
        for (const xkeys::XKey& k : c.before) xkeys::Press(k);
        const QPoint at = box->rect().center();
        QClipboard::Mode mode = QClipboard::Clipboard;
        std::function<void()> paste;
        switch (c.road) {
            case Road::CtrlV:
                clipboard->setText(c.text);
                paste = [] { xkeys::Press(xkeys::Letter('v', Qt::ControlModifier)); };
                break;
            case Road::MiddleButton:
                if (!clipboard->supportsSelection()) continue;
                mode = QClipboard::Selection;
                clipboard->setText(c.text, mode);
                paste = [box, at] { QTest::mouseClick(box, Qt::MiddleButton, Qt::NoModifier, at); };
                break;
            case Road::Drop: {
                QMimeData mime;
                mime.setText(c.text);
                QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(box, &enter);
                QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(box, &drop);
                EXPECT_FALSE(box->acceptDrops());
                break;
            }
            case Road::HeldMinus:
                xkeys::Hold(xkeys::KP_Subtract);
                break;
        }
        if (paste) paste();
        EXPECT_EQ(box->text().toStdString(), c.entry);
        if (c.again != nullptr) {
            paste();
            EXPECT_EQ(box->text().toStdString(), c.again);
        }
        if (paste) {
            EXPECT_EQ(clipboard->text(mode).toStdString(), c.text.toStdString());
        }
        EXPECT_TRUE(dialog.isVisible());
    }
}

// A refused entry shows the commit's message, keeps the dialog open and
// changes nothing on the tape.
TEST_F(StepFixTest, RefusedEntriesChangeNothing) {
    const QString before = Rows();
    const struct {
        const char* entry;
        const char* message;
    } cases[] = {
        {".5", calc::msg::kPointPosition},
        {"1.2.3", calc::msg::kTooManyPoints},
        {"5-", calc::msg::kMinusPosition},
        {"12a", calc::msg::kNotANumber},
        {"12345678901234567890123456789012345678901", calc::msg::kTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        answer = [&c](CFixStepDlg& dialog) {
            seam::PushAnswer(platform::IDOK);
            dialog.SetDlgItemText(viewer::IDC_FIX_ENTRY, QString::fromUtf8(c.entry));
            dialog.OnApply();
            EXPECT_TRUE(!seam::Log().empty() &&
                        seam::Log().back().text == QString::fromUtf8(c.message));
            EXPECT_FALSE(dialog.result() == CFixStepDlg::kChanged && !dialog.isHidden());
            return platform::IDCANCEL;
        };
        ASSERT_TRUE(OpenStep(2, 1));
    }
    EXPECT_EQ(link.holds, 0);
    ShowPage();
    EXPECT_EQ(Rows(), before);
    EXPECT_FALSE(tape::ReadStep(*tape, 2).corrected);
}

// Voiding is deliberate: the keypad's point with Num Lock off (X sends
// KP_Delete) does nothing; the Delete key of the main block and the button ask
// "删除第 N 步？" with 否 as the default, and only 是 voids. Num Lock is on as
// soon as the dialog opens. Real X keys and clicks.
TEST_F(StepFixTest, VoidingIsDeliberate) {
    tape::StoredStep step;
    step.found = true;
    step.op = '+';
    step.mdata = "1,234.5";
    ASSERT_TRUE(platform::SwitchNumLockOff());
    ASSERT_TRUE(QTest::qWaitFor([] { return !platform::NumLockOn(); }, 5000));
    CFixStepDlg dialog(7, step, win);
    ASSERT_NO_FATAL_FAILURE(ShowDialog(dialog));
    EXPECT_TRUE(QTest::qWaitFor([] { return platform::NumLockOn(); }, 5000));
    auto* box = dialog.ItemAs<QLineEdit>(viewer::IDC_FIX_ENTRY);

    // The keypad point with Num Lock off; then a digit, which shows that the
    // point has been dealt with: it replaced the entry, still all selected.
    ASSERT_TRUE(platform::SwitchNumLockOff());
    ASSERT_TRUE(QTest::qWaitFor([] { return !platform::NumLockOn(); }, 5000));
    RealKeys({QStringLiteral("KP_Delete"), QStringLiteral("KP_7")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->text() == QStringLiteral("7"); }, 5000))
        << box->text().toStdString();
    EXPECT_TRUE(seam::Log().empty());
    EXPECT_TRUE(dialog.isVisible());

    // The main Delete key: the question, answered with its default.
    seam::PushAnswer(platform::IDNO);
    RealKeys({QStringLiteral("Delete")});
    ASSERT_TRUE(QTest::qWaitFor([] { return !seam::Log().empty(); }, 5000));
    const seam::Shown question = seam::Log().back();
    EXPECT_EQ(question.text, U("删除第 7 步？"));
    EXPECT_EQ(question.buttons, platform::Buttons::YesNo);
    EXPECT_EQ(question.defaultAnswer, platform::IDNO);
    QTest::qWait(50);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(box->selectedText(), QStringLiteral("7"));  // typing replaces it

    // The button asks the same; 否 keeps the step, 是 voids it.
    auto* button = dialog.ItemAs<QPushButton>(viewer::IDC_FIX_VOID);
    seam::PushAnswer(platform::IDNO);
    RealClick(button);
    ASSERT_TRUE(QTest::qWaitFor([] { return seam::Log().size() == 2; }, 5000));
    EXPECT_EQ(seam::Log().back().text, U("删除第 7 步？"));
    QTest::qWait(50);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), box);
    seam::PushAnswer(platform::IDYES);
    RealKeys({QStringLiteral("Delete")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
    EXPECT_EQ(dialog.result(), CFixStepDlg::kVoided);
    EXPECT_TRUE(dialog.Change().isVoid);
}

// The operator button, at every click, and the space bar leave the entry all
// selected, so the amount typed next replaces it: a stored 400.00 switched to
// － and typed over with 50 is − 50, not − 400.0050. After a refused entry the
// entry is all selected too. Real X clicks and keys.
TEST_F(StepFixTest, TheOperatorAndARefusalKeepTheEntrySelected) {
    tape::StoredStep step;
    step.found = true;
    step.op = '+';
    step.mdata = "400.00";
    CFixStepDlg dialog(4, step, win);
    ASSERT_NO_FATAL_FAILURE(ShowDialog(dialog));
    auto* box = dialog.ItemAs<QLineEdit>(viewer::IDC_FIX_ENTRY);
    auto* button = dialog.ItemAs<QPushButton>(viewer::IDC_FIX_OPERATOR);
    const char* cycle[] = {"－", "×", "＋", "－"};
    for (const char* caption : cycle) {
        SCOPED_TRACE(caption);
        RealClick(button);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->text() == U(caption); }, 5000));
        EXPECT_EQ(QApplication::focusWidget(), box);
        EXPECT_EQ(box->selectedText(), QStringLiteral("400.00"));
    }
    RealKeys({QStringLiteral("space")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->text() == U("＋"); }, 5000));
    EXPECT_EQ(box->selectedText(), QStringLiteral("400.00"));
    RealKeys({QStringLiteral("space")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->text() == U("－"); }, 5000));
    RealKeys({QStringLiteral("KP_5"), QStringLiteral("KP_0")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->text() == QStringLiteral("50"); }, 5000))
        << box->text().toStdString();

    // A refusal: its message, then the entry all selected.
    box->setText(QStringLiteral("5-"));
    seam::PushAnswer(platform::IDOK);
    RealKeys({QStringLiteral("KP_Enter")});
    ASSERT_TRUE(QTest::qWaitFor([] { return !seam::Log().empty(); }, 5000));
    EXPECT_EQ(seam::Log().back().text, U(calc::msg::kMinusPosition));
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->selectedText() == QStringLiteral("5-"); }, 5000));
    RealKeys({QStringLiteral("KP_5"), QStringLiteral("KP_0"), QStringLiteral("KP_Enter")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
    EXPECT_EQ(dialog.result(), CFixStepDlg::kChanged);
    EXPECT_EQ(dialog.Change().op, '-');
    EXPECT_EQ(dialog.Change().entry, "50");
}

// The dialog types in the main window's mode, shows it, and Z switches it: in
// the fast mode digits without a point are hundredths, completed as the main
// window's commit completes them, and the keypad point types nothing.
TEST_F(StepFixTest, TheDialogTypesInTheMainWindowsMode) {
    tape::StoredStep step;
    step.found = true;
    step.op = '+';
    step.mdata = "1,234.5";
    struct Case {
        const char* name;
        bool fast;
        std::vector<xkeys::XKey> keys;  // before Enter
        const char* mode;               // shown at Enter
        const char* entry;              // the change's entry
    };
    auto z = xkeys::Letter('z');
    const std::vector<Case> cases = {
        {"fast: hundredths",
         true,
         {xkeys::KP[9], xkeys::KP[0], xkeys::KP[0], xkeys::KP[6], xkeys::KP[5], xkeys::KP[9]},
         "快速",
         "9006.59"},
        {"fast: one digit", true, {xkeys::KP[5]}, "快速", "0.05"},
        {"fast: negative", true, {xkeys::KP[5], xkeys::KP_Subtract}, "快速", "-0.05"},
        {"fast: the point types nothing",
         true,
         {xkeys::KP[2], xkeys::KP_Decimal, xkeys::KP[5]},
         "快速",
         "0.25"},
        {"fast: the stored entry as it stands", true, {}, "快速", "1234.5"},
        {"normal: as typed",
         false,
         {xkeys::KP[9], xkeys::KP[0], xkeys::KP[0], xkeys::KP[6], xkeys::KP[5], xkeys::KP[9]},
         "正常",
         "900659"},
        {"Z to normal", true, {z, xkeys::KP[1], xkeys::KP[2]}, "正常", "12"},
        {"Z to fast: the entry loses its point", false, {z}, "快速", "123.45"},
        {"Z twice", false, {z, z, xkeys::KP[7]}, "正常", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFixStepDlg dialog(7, step, win);
        dialog.SetFastMode(c.fast);
        ASSERT_NO_FATAL_FAILURE(ShowDialog(dialog));
        EXPECT_EQ(dialog.GetDlgItemText(viewer::IDC_FIX_MODE), U(c.fast ? "快速" : "正常"));
        for (const xkeys::XKey& k : c.keys) xkeys::Press(k);
        EXPECT_EQ(dialog.GetDlgItemText(viewer::IDC_FIX_MODE), U(c.mode));
        xkeys::Press(xkeys::Return);
        EXPECT_EQ(dialog.result(), CFixStepDlg::kChanged);
        EXPECT_EQ(dialog.Change().entry, c.entry);
    }

    // Through the viewer: the dialog opens in the main window's mode, and the
    // tape stores the step as the main window would have.
    link.fast = true;
    answer = [](CFixStepDlg& dialog) {
        EXPECT_TRUE(dialog.FastMode());
        dialog.SetDlgItemText(viewer::IDC_FIX_ENTRY, QStringLiteral("900659"));
        dialog.OnApply();
        return dialog.result();
    };
    QSignalSpy corrected(win->Corrector(), &viewer::StepCorrector::corrected);
    ASSERT_TRUE(OpenStep(1, 0));
    ASSERT_TRUE(corrected.wait(30000));
    const tape::StoredStep stored = tape::ReadStep(*tape, 1);
    EXPECT_EQ(stored.mdata, "9,006.59");
}

// The step changed while its dialog was open (全部清除 and three new steps):
// the change is refused with its message and the new step stays as it is.
// A row of a page that is no longer the tape opens nothing and says so.
TEST_F(StepFixTest, AStepThatChangedOrWentAwaySaysSoAndStaysAsItIs) {
    answer = [this](CFixStepDlg& dialog) {
        EXPECT_TRUE(tape->ClearAll());
        calc::Calculator calc;
        calc.SetMode('z');
        for (const char* entry : {"7", "8", "9"}) {
            const calc::StepOutcome out = calc.CommitEntry(entry);
            EXPECT_TRUE(tape->InsertStep(out.op, out.fdata, out.mdata, out.re, out.resultScale));
        }
        dialog.SetDlgItemText(viewer::IDC_FIX_ENTRY, QStringLiteral("350"));
        dialog.OnApply();
        seam::PushAnswer(platform::IDOK);
        return dialog.result();
    };
    QSignalSpy corrected(win->Corrector(), &viewer::StepCorrector::corrected);
    ASSERT_TRUE(OpenStep(3, 0));
    ASSERT_TRUE(QTest::qWaitFor([] { return !seam::Log().empty(); }, 30000));
    EXPECT_EQ(seam::Log().back().text, U("这一步已经变了，没有修改。"));
    EXPECT_TRUE(corrected.isEmpty());
    EXPECT_EQ(tape::ReadStep(*tape, 3).mdata, "9");
    EXPECT_FALSE(tape::ReadStep(*tape, 3).corrected);
    ASSERT_EQ(link.released.size(), 1u);
    EXPECT_EQ(link.released[0], "-");

    // The page is brought up to date with the new tape's three rows: the
    // old fourth row's place is the final row now, and opens nothing.
    answer = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([this] { return win->PageStepIds().size() == 3u; }, 10000));
    ASSERT_TRUE(test::WaitFor(*win->Browser(),
                              QStringLiteral("document.querySelectorAll('table.D tr').length===5")))
        << test::Eval(*win->Browser(),
                      QStringLiteral("Array.prototype.map.call(document.querySelectorAll('table.D "
                                     "tr'),function(r){return r.textContent}).join('|')"))
               .toString()
               .toStdString();
    EXPECT_FALSE(DoubleClickRow(4, 1));
    EXPECT_EQ(seam::Log().size(), 1u);
    EXPECT_EQ(captions.size(), 1);
}

// "全部清除" and a new step while a page is shown: the page shows the new
// tape within moments, and a double-click acts on the step the page shows.
TEST_F(StepFixTest, ADoubleClickAfterClearAllActsOnTheFreshPage) {
    ASSERT_TRUE(tape->ClearAll());
    link.generation = 1;
    calc::Calculator calc;
    calc.SetMode('z');
    const calc::StepOutcome out = calc.CommitEntry("5");
    ASSERT_TRUE(tape->InsertStep(out.op, out.fdata, out.mdata, out.re, out.resultScale));
    ASSERT_TRUE(QTest::qWaitFor([this] { return win->PageStepIds().size() == 1u; }, 10000));
    ASSERT_TRUE(test::WaitFor(
        *win->Browser(), QStringLiteral("document.querySelectorAll('table.D tr').length===3")));
    EXPECT_FALSE(DoubleClickRow(2, 1));  // the old second step's place: the final row
    ASSERT_TRUE(OpenStep(1, 0));
    EXPECT_EQ(entries.last(), QStringLiteral("5")) << lines.last().toStdString();
    EXPECT_TRUE(seam::Log().empty());
}

}  // namespace
}  // namespace ruvaro
