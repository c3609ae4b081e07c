// Correcting a step from the viewer, with the real window, the real web view
// and a real tape file: a double-click on a row (real X pointer events from
// xdotool) opens the step's dialog, other rows open nothing; the dialog's
// entry box takes its keys; a chosen change rewrites the tape and the page
// shows it again. Only the dialog's modal run and message boxes are answered
// through seams.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "WebTestUtil.h"
#include "XKeys.h"
#include "browser/WebBrowser.h"
#include "calc/Calculator.h"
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

using viewer::CD_FindR;
using viewer::CFixStepDlg;
namespace seam = platform::seam;

QString U(const char* s) {
    return QString::fromUtf8(s);
}

// The main window's side, as the viewer sees it: what it was asked and told.
struct RecordingLink : viewer::MainWindowLink {
    bool continues = true;
    std::string running;
    int holds = 0;
    std::vector<std::string> released;  // "-" when no new result came
    bool HoldSteps(std::string& runningResult) override {
        ++holds;
        runningResult = running;
        return continues;
    }
    void ReleaseSteps(const std::string* newResult, int newScale) override {
        released.push_back(newResult ? *newResult + "@" + std::to_string(newScale) : "-");
    }
};

class StepFixTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("MyPelmDb.db")).toStdString();
        tape = std::make_unique<tape::Tape>(path);
        ASSERT_TRUE(tape->Open());
        calc::Calculator calc;
        calc.SetMode('z');
        for (const auto& [op, entry] : std::vector<std::pair<char, const char*>>{
                 {'+', "12"}, {'+', "1000"}, {'-', "2.5"}, {'*', "2"}}) {
            calc.SetOperator(op);
            const calc::StepOutcome out = calc.CommitEntry(entry);
            ASSERT_TRUE(tape->InsertStep(out.op, out.fdata, out.mdata, out.re, out.resultScale));
        }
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
    QStringList entries;
};

TEST_F(StepFixTest, DoubleClickOnADataRowOpensItsStepAndOtherRowsNothing) {
    const QString pageBefore =
        test::Eval(*win->Browser(), QStringLiteral("document.body.innerHTML")).toString();
    struct Case {
        int row;
        int cell;
        bool opens;
        const char* caption;
    };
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
        {"letters and the space bar do nothing",
         {xkeys::Letter('a'), xkeys::Space, xkeys::KP_Multiply},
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

    // Enter applies, Delete voids, Esc cancels.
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

}  // namespace
}  // namespace ruvaro
