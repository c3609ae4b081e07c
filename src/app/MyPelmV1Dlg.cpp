// The main window's set-up and handlers.
#include "app/MyPelmV1Dlg.h"

#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "AppResources.h"
#include "app/AboutDlg.h"
#include "app/MSeOp.h"
#include "app/VoiceMenu.h"
#include "check/Recheck.h"
#include "platform/Bell.h"
#include "platform/MessageBox.h"
#include "platform/Opacity.h"
#include "platform/Translation.h"
#include "session/CheckRun.h"
#include "session/Session.h"
#include "tape/Tape.h"
#include "viewer/ViewerLoader.h"

namespace ruvaro::app {

using platform::Message;
using platform::MessageKind;
using platform::Translate;
namespace vk = platform::vk;
namespace R = res;

namespace {

// UTF-8 constant to QString, used for every text:: message in this file.
QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The operator button's caption: '-' and '*' have their own texts; '+' and any other character get
// the plus caption.
QString OperatorCaption(char op) {
    switch (op) {
        case '-':
            return U(text::kMinus);
        case '*':
            return U(text::kTimes);
        default:
            return U(text::kPlus);
    }
}

// A result-box text that a result line may hold: a number as shown.
bool LooksNumeric(const QString& text) {
    // Only the first character is tested: "-12.5" and "1,200" pass, while an empty box or a notice
    // that starts with a letter does not.
    return !text.isEmpty() && (text.front().isDigit() || text.front() == QLatin1Char('-'));
}

}  // namespace

// How long "纸带已补写 N 步" stands.
constexpr int kRecoveredNoticeMs = 4000;

// Leaves 355 pixels at the right of the screen and never goes below zero: width 1920 gives 1565,
// width 300 gives max(355, 300) - 355 = 0.
int MainWindowX(int screenWidth) {
    return std::max(355, screenWidth) - 355;
}

// The screen's own origin is added, so a primary screen not at (0, 0) is respected. A missing
// screen passes an empty QRect, which gives (0, 1).
QPoint MainWindowPos(const QRect& screen) {
    return {screen.x() + MainWindowX(screen.width()), screen.y() + 1};
}

// The viewer itself is made on first use in OpenViewer; only its loader exists from here.
CMyPelmV1Dlg::CMyPelmV1Dlg(MainWindowSetup setup, QWidget* parent)
    : platform::Dialog(R::MainTemplate(), parent),
      setup_(std::move(setup)),
      tooltip_(this),
      viewerLoader_(std::make_unique<viewer::ViewerLoader>(setup_.moduleDir)) {}

// The viewer window is taken down before the object is deleted; OnClose may already have called
// DestroyWindow on it.
CMyPelmV1Dlg::~CMyPelmV1Dlg() {
    if (viewer_ != nullptr) {
        viewer_->DestroyWindow();
        delete viewer_;
    }
}

const calc::Calculator& CMyPelmV1Dlg::Calculator() const {
    return session_->Calculator();
}

// Null before OnInitDialog has made the session, for example while the keep/clear prompt is up.
tape::Tape* CMyPelmV1Dlg::Tape() const {
    return session_ ? &session_->Tape() : nullptr;
}

// Binds the entry and result boxes to m_strEntry and m_strResult; UpdateData(true) reads the boxes
// into them, UpdateData(false) writes them back.
void CMyPelmV1Dlg::DoDataExchange(platform::DataExchange& dx) {
    dx.Text(R::IDC_ENTRY, m_strEntry);
    dx.Text(R::IDC_RESULT, m_strResult);
}

// The memory display is the first QLabel among the controls that carries no control id; null when
// there is none.
QLabel* CMyPelmV1Dlg::MemoryLabel() const {
    for (QWidget* w : Controls()) {
        if (ControlId(w) == platform::kUnnamedControlId) {
            if (auto* label = qobject_cast<QLabel*>(w)) return label;
        }
    }
    return nullptr;
}

QSlider* CMyPelmV1Dlg::Slider() const {
    return ItemAs<QSlider>(R::IDC_SLIDER);
}

// Empty when there is no memory label; OnRecall then puts that into the entry, or "00" in mode
// 'k'.
QString CMyPelmV1Dlg::MemoryText() const {
    QLabel* label = MemoryLabel();
    return label != nullptr ? label->text() : QString();
}

// ------------------------------------------------------------------ start-up

// The keep/clear prompt comes first, before this window's own widgets are
// built: the prompt is on screen sooner, and the window is not visible before
// it has been answered either way. (The single-instance guard runs before the
// window is made at all: CMyPelmV1App.)
void CMyPelmV1Dlg::OnPreCreate() {
    // Qt's own texts in Chinese, loaded while the prompt waits for its
    // answer rather than before it shows.
    QTimer::singleShot(0, qApp, []() { platform::InstallQtTranslation(); });
    // keep_ is true only when the prompt ends with IDOK; any other result makes it false.
    CMSeOp prompt;
    keep_ = prompt.DoModal() == platform::IDOK;
}

bool CMyPelmV1Dlg::OnInitDialog() {
    // Writes the initial member strings into the boxes before the NumberBox filter wraps the entry
    // field.
    UpdateData(false);
    entryBox_ =
        new platform::NumberBox(ItemAs<QLineEdit>(R::IDC_ENTRY), platform::kEntryBoxRules, this);

    // A non-empty setup_.dataDir overrides the platform data folder; the tape file name is joined
    // to it and encoded in the file system's encoding for the session.
    const QString dir = setup_.dataDir.isEmpty() ? platform::DataDir() : setup_.dataDir;
    dbPath_ = QDir(dir).filePath(QString::fromUtf8(tape::kFileName));
    helpPath_ = platform::HelpFilePath();
    session_ = std::make_unique<session::Session>(QFile::encodeName(dbPath_).toStdString());
    // All session signals are connected before StartUp and Open, so any fault, queue change,
    // recovery or result change they raise reaches this window.
    connect(session_.get(), &session::Session::faultBegan, this, [] { platform::Bell(); });
    connect(session_.get(), &session::Session::queueChanged, this, &CMyPelmV1Dlg::OnQueueChanged);
    connect(session_.get(), &session::Session::recovered, this, &CMyPelmV1Dlg::OnRecovered);
    connect(session_.get(), &session::Session::resultChanged, this,
            [this] { ShowResult(QString::fromStdString(session_->Calculator().ResultText())); });
    connect(session_.get(), &session::Session::tapeReplaced, this, [this] {
        if (viewer_ != nullptr) viewer_->TapeReplaced();
    });

    // A saved text that is not a number (a tampered line) restores zero,
    // and the box says so rather than showing the text.
    const bool restored = session_->StartUp(keep_, [this]() {
        // StartUp gets keep_ from the prompt and a callback it may call to ask the large-file
        // question; the callback returns true only for Yes.
        return platform::AppMessageBox(U(text::kLargeFile), platform::Buttons::YesNo,
                                       platform::Icon::Information, this) == platform::IDYES;
    });
    ShowResult(restored ? QString::fromStdString(session_->Calculator().ResultText())
                        : U(text::kZeroResult));

    // Placement: against the primary screen's right edge, one pixel below its top.
    QScreen* screen = QGuiApplication::primaryScreen();
    move(MainWindowPos(screen != nullptr ? screen->geometry() : QRect()));

    // The slider is set up before the first SetAlpha, so both start from kOpacityStart.
    platform::SetUpOpacitySlider(Slider());
    SetAlpha(platform::kOpacityStart);

    // Fast mode's radio button starts checked.
    CheckDlgButton(R::IDC_FAST, true);

    tooltip_.AddTool(Item(R::IDC_OPERATOR), U(text::kOperatorTip));
    tooltip_.SetDelayTime(150);
    tooltip_.SetTipTextColor(QColor(0, 0, 0));
    tooltip_.SetTipBkColor(QColor(255, 255, 255));
    tooltip_.Activate(true);

    // The notice line, under the controls while it has something to say.
    notice_ = new QLabel(this);
    notice_->setWordWrap(true);
    notice_->setStyleSheet(QStringLiteral("QLabel{background:#fff3c4;color:#000;padding:2px;}"));
    notice_->hide();
    // baseHeight_ is taken while the notice is hidden: ShowTapeNotice places the notice at this
    // height, grows the window by the notice's height, and hiding it returns to exactly this
    // height.
    baseHeight_ = height();

    // Open comes after the notice line exists, so a fault it raises can be shown;
    // ReportTapeFailure then adds the one-time box and OnQueueChanged shows any notice already
    // standing.
    session_->Open();
    ReportTapeFailure();
    OnQueueChanged();

    // Icon 128, big and small, for this window and the About box.
    const QIcon icon = R::ProgramIcon();
    platform::SetProgramIcon(icon);
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);

    // The voice menu is made last; every use in this file tests voice_ for null first.
    voice_ = new VoiceMenu(this);
    return true;
}

// ------------------------------------------------------------------ the step

int CMyPelmV1Dlg::CommitEntry() {
    // During a check, Enter compares the entry through CheckEntry instead of committing it.
    if (check_) return CheckEntry();
    // Reading then writing the boxes leaves m_strEntry equal to the entry box's text.
    UpdateData(true);
    UpdateData(false);
    if (m_strEntry.isEmpty()) return 1;

    const std::string typed = m_strEntry.toStdString();
    // The session computes, shows nothing, and keeps the step until it is on the tape.
    const calc::StepOutcome out = session_->Commit(typed);
    switch (out.kind) {
        case calc::StepOutcome::Kind::Nothing:
            return 1;
        case calc::StepOutcome::Kind::Refused:
            // Heard as well as shown; afterwards the whole entry is selected, so
            // that what is typed next replaces it rather than joining it.
            platform::Bell();
            if (voice_ != nullptr) voice_->Refused(out.refusal);
            platform::AppMessageBox(U(calc::RefusalMessage(out.refusal)), platform::Buttons::Ok,
                                    platform::Icon::Warning, this);
            if (QWidget* entry = Item(R::IDC_ENTRY)) entry->setFocus(Qt::OtherFocusReason);
            SetSel(R::IDC_ENTRY, 0, static_cast<int>(GetDlgItemText(R::IDC_ENTRY).size()), true);
            return 1;
        case calc::StepOutcome::Kind::Accepted:
            break;
    }
    // After an accepted step, the last-entry label gets out.mdata and the result goes through
    // ShowResult; the entry is cleared through its bound member.
    SetDlgItemText(R::IDC_LASTENTRY, QString::fromStdString(out.mdata));
    ShowResult(QString::fromStdString(out.re));
    if (voice_ != nullptr) voice_->Result(out.re);
    UpdateData(true);
    m_strEntry.clear();
    UpdateData(false);
    // A result line now waits to be saved when the entry next loses focus (OnKillfocusEntry);
    // OnClearAll drops it.
    pendingCommit_ = true;
    return 1;
}

// Puts the caret at the end of the entry's text without selecting anything: for "123" the
// selection is 3 to 3.
void CMyPelmV1Dlg::FocusEntry() {
    UpdateData(true);
    if (QWidget* entry = Item(R::IDC_ENTRY)) entry->setFocus(Qt::OtherFocusReason);
    const auto n = static_cast<int>(m_strEntry.size());
    SetSel(R::IDC_ENTRY, n, n, true);
}

// The equals button commits like Enter, then puts the caret back at the end of the entry.
void CMyPelmV1Dlg::OnEquals() {
    CommitEntry();
    FocusEntry();
}

// During a check the box shows the re-keyed column; the running result
// (which a correction may change meanwhile) shows again at its end.
void CMyPelmV1Dlg::ShowResult(const QString& text) {
    // lastResult_ follows every result, even during a check, so LeaveCheck and SaveResultLine use
    // the newest one.
    lastResult_ = text;
    if (!check_) SetDlgItemText(R::IDC_RESULT, text);
}

// A paste notice stands in the result box until the next result; result
// lines keep the last result shown.
void CMyPelmV1Dlg::ShowNotice(const QString& text) {
    // Unlike ShowResult, this writes the box even during a check and leaves lastResult_ alone, so
    // the saved result line is unaffected.
    SetDlgItemText(R::IDC_RESULT, text);
}

// ------------------------------------------------------------------ the filter

Translate CMyPelmV1Dlg::PreTranslateMessage(const Message& m) {
    // On mouse moves the last-entry label is visible only while the pointer is over it or over the
    // view-last button; every move also goes to the tooltip.
    if (m.kind == MessageKind::MouseMove) {
        const int id = m.id;
        if (QWidget* last = Item(R::IDC_LASTENTRY)) {
            last->setVisible(id == R::IDC_LASTENTRY || id == R::IDC_VIEWLAST);
        }
        tooltip_.RelayEvent(m);
        return Translate::PassOn;
    }
    // Only the entry box's messages are filtered further, and only once OnInitDialog has made
    // entryBox_.
    if (m.id != R::IDC_ENTRY || entryBox_ == nullptr) return Translate::PassOn;
    Translate taken = Translate::PassOn;
    // The voice menu may claim a message first and give its own result; otherwise the NumberBox
    // filter decides, and the voice menu is told of each message the filter saw.
    if (voice_ != nullptr && voice_->Intercept(m, taken)) return taken;
    const Translate filtered = entryBox_->Filter(m);
    if (voice_ != nullptr) voice_->Seen(m);
    return filtered;
}

void CMyPelmV1Dlg::OnBoxCommit() {
    CommitEntry();
}

// Keys passed on by the entry filter: space toggles the operator, letters run the shortcuts,
// Escape ends a running check after asking, and keypad '/' and '*' are the check's keep and change
// choices.
void CMyPelmV1Dlg::OnBoxCommand(int code) {
    switch (code) {
        case vk::Space:
            // Toggles only between '+' and '-': '+' becomes '-', while '-' or '*' becomes '+'.
            session_->Calculator().SetOperator(session_->Calculator().Operator() == '+' ? '-'
                                                                                        : '+');
            SetDlgItemText(R::IDC_OPERATOR, OperatorCaption(session_->Calculator().Operator()));
            FocusEntry();
            break;
        case 'C':
            OnStore();
            break;
        case 'F':
            OnFind();
            break;
        case 'Q':
            OnRecall();
            break;
        case 'Z':
            ToggleMode();
            break;
        case 'R':
            OnRecheck();
            break;
        case vk::Escape:
            if (check_) EndCheck(true);
            break;
        case vk::Divide:
            CheckChoice(check::kKeepKey);
            break;
        case vk::Multiply:
            CheckChoice(check::kChangeKey);
            break;
        default:
            break;
    }
}

void CMyPelmV1Dlg::ToggleMode() {
    // Z flips between mode 'k' and the other mode, setting both radio buttons to match before the
    // mode handler runs.
    if (session_->Calculator().Mode() == 'k') {
        CheckDlgButton(R::IDC_FAST, false);
        CheckDlgButton(R::IDC_NORMAL, true);
        OnNormalMode();
    } else {
        CheckDlgButton(R::IDC_FAST, true);
        CheckDlgButton(R::IDC_NORMAL, false);
        OnFastMode();
    }
}

// ------------------------------------------------------------------ buttons and modes

void CMyPelmV1Dlg::OnCommand(int id) {
    switch (id) {
        case R::IDC_FAST:
            OnFastMode();
            break;
        case R::IDC_NORMAL:
            OnNormalMode();
            break;
        case R::IDC_FIND:
            OnFind();
            break;
        case R::IDC_EXPORT:
            OnExport();
            break;
        case R::IDC_OPERATOR:
            OnOperatorButton();
            break;
        case R::IDC_VIEWLAST:
            OnViewLast();
            break;
        case R::IDC_STORE:
            OnStore();
            break;
        case R::IDC_RECALL:
            OnRecall();
            break;
        case R::ID_USAGE:
            OnUsage();
            break;
        case R::ID_SYSTEMCALC:
            OnSystemCalc();
            break;
        case R::ID_ABOUTAUTHOR:
            OnAboutAuthor();
            break;
        case R::IDC_EQUALS:
            OnEquals();
            break;
        case R::ID_CLEARRESULT:
            OnClearResult();
            break;
        case R::ID_CLEARALL:
            OnClearAll();
            break;
        case R::ID_RECHECK:
            OnRecheck();
            break;
        case R::IDM_ABOUTBOX:
            // The About menu id goes through OnSysCommand, whose masked comparison it passes.
            OnSysCommand(id);
            break;
        default:
            break;
    }
}

void CMyPelmV1Dlg::OnOperatorButton() {
    // The button cycles '*' to '+', '+' to '-' and '-' to '*'; any other operator is left as it
    // is, but its caption is still refreshed.
    switch (session_->Calculator().Operator()) {
        case '*':
            session_->Calculator().SetOperator('+');
            break;
        case '+':
            session_->Calculator().SetOperator('-');
            break;
        case '-':
            session_->Calculator().SetOperator('*');
            break;
        default:
            break;
    }
    SetDlgItemText(R::IDC_OPERATOR, OperatorCaption(session_->Calculator().Operator()));
    FocusEntry();
}

// Fast mode forbids the decimal point in the entry box and strips any point already typed: "12.34"
// becomes "1234".
void CMyPelmV1Dlg::OnFastMode() {
    session_->Calculator().SetMode('k');
    if (entryBox_ != nullptr) entryBox_->SetPointAllowed(false);
    UpdateData(true);
    UpdateData(false);
    m_strEntry.remove(QLatin1Char('.'));
    SetDlgItemText(R::IDC_ENTRY, m_strEntry);
    FocusEntry();
}

// Normal mode allows the point again; the entry text is kept as it is.
void CMyPelmV1Dlg::OnNormalMode() {
    session_->Calculator().SetMode('z');
    if (entryBox_ != nullptr) entryBox_->SetPointAllowed(true);
    UpdateData(true);
    UpdateData(false);
    FocusEntry();
}

void CMyPelmV1Dlg::OnViewLast() {
    FocusEntry();
}

void CMyPelmV1Dlg::OnSysCommand(int id) {
    // The low four bits of id are masked off before comparing, so an id that differs only in those
    // bits still opens the About box.
    if ((id & 0xFFF0) == R::IDM_ABOUTBOX) OnAboutAuthor();
}

// ------------------------------------------------------------------ paste and memory

// The value a too long paste leaves on the clipboard: neutral for the operator.
QString CMyPelmV1Dlg::NeutralPasteValue() const {
    // "0" for '+' and '-'; for '*' it is "1" in mode 'z' and "100" in any other mode.
    if (session_->Calculator().Operator() != '*') return QStringLiteral("0");
    return session_->Calculator().Mode() == 'z' ? QStringLiteral("1") : QStringLiteral("100");
}

void CMyPelmV1Dlg::OnPasteNotice(platform::PasteNotice notice) {
    // Any other PasteNotice value shows nothing.
    if (notice == platform::PasteNotice::NothingToPaste)
        ShowNotice(U(text::kNothingToPaste));
    else if (notice == platform::PasteNotice::TooLong)
        ShowNotice(U(text::kPasteTooLong));
}

void CMyPelmV1Dlg::OnStore() {
    // Stores the result box's text, formatting included, only when it looks like a number; a
    // notice in the box leaves the memory unchanged.
    const QString shown = GetDlgItemText(R::IDC_RESULT);
    if (LooksNumeric(shown)) {
        if (QLabel* label = MemoryLabel()) label->setText(shown);
    }
    FocusEntry();
}

void CMyPelmV1Dlg::OnRecall() {
    QString value = MemoryText();
    // Commas go; in mode 'k' a value without a point gets "00" appended: "1,234" becomes "123400",
    // while "12.5" stays "12.5".
    value.remove(QLatin1Char(','));
    if (session_->Calculator().Mode() == 'k' && !value.contains(QLatin1Char('.')))
        value += QStringLiteral("00");
    SetDlgItemText(R::IDC_ENTRY, value);
    FocusEntry();
}

// ------------------------------------------------------------------ opacity

void CMyPelmV1Dlg::SetAlpha(int alpha) {
    platform::SetAlpha(this, alpha);
}

void CMyPelmV1Dlg::OnSliderChanged(int id, int position) {
    // Dragging and releasing both apply the slider's position; other ids are ignored.
    if (id == R::IDC_SLIDER) SetAlpha(position);
}

void CMyPelmV1Dlg::OnSliderReleased(int id, int position) {
    if (id == R::IDC_SLIDER) SetAlpha(position);
}

void CMyPelmV1Dlg::OnMouseWheel(int delta) {
    QSlider* slider = Slider();
    if (slider == nullptr) return;
    // The alpha follows the slider's value read after the set, so any clamping by the slider
    // applies to the window too.
    slider->setValue(platform::OpacityWheelStep(slider->value(), delta));
    SetAlpha(slider->value());
}

// ------------------------------------------------------------------ menu

void CMyPelmV1Dlg::OnUsage() {
    platform::OpenWithDesktop(helpPath_);
}

void CMyPelmV1Dlg::OnSystemCalc() {
    // An empty return from StartDesktopCalculator is taken to mean no calculator was started.
    if (platform::StartDesktopCalculator().isEmpty())
        platform::AppMessageBox(U(platform::kNoDesktopCalculator), platform::Buttons::Ok,
                                platform::Icon::Information, this);
}

void CMyPelmV1Dlg::OnAboutAuthor() {
    CAboutDlg about(this);
    about.DoModal();
}

void CMyPelmV1Dlg::OnClearResult() {
    // During a check the clear is refused; any answer other than Yes leaves the result as it is.
    if (RefusedDuringCheck()) return;
    if (platform::MessageBox(this, U(text::kClearResult), U(text::kQuestionTitle),
                             platform::Buttons::YesNo,
                             platform::Icon::Information) != platform::IDYES) {
        return;
    }
    session_->ClearResult();
    ShowResult(U(text::kZeroResult));
}

void CMyPelmV1Dlg::OnClearAll() {
    if (RefusedDuringCheck()) return;
    if (platform::MessageBox(this, U(text::kClearAll), U(text::kQuestionTitle),
                             platform::Buttons::YesNo,
                             platform::Icon::Warning) != platform::IDYES) {
        return;
    }
    // Waits for a correction being written; the viewer's dialog closes and
    // its page is shown again (tapeReplaced).
    session_->ClearAll();
    ShowResult(U(text::kZeroResult));
    FocusEntry();
    // After ClearAll no result line waits to be saved on the next focus loss.
    pendingCommit_ = false;
}

// ------------------------------------------------------------------ viewer

void CMyPelmV1Dlg::OpenViewer() {
    // The viewer is made once and reused; a failed load shows the loader's error and leaves
    // viewer_ null, so the next call tries again.
    if (viewer_ == nullptr) {
        viewer_ = viewerLoader_->CreateViewer(&session_->Tape(), this);
        if (viewer_ == nullptr) {
            platform::AppMessageBox(U(text::kNoViewerModule).arg(viewerLoader_->ErrorString()),
                                    platform::Buttons::Ok, platform::Icon::Warning, this);
            return;
        }
    }
    viewer_->Open();
}

void CMyPelmV1Dlg::OnFind() {
    // UpdateData first, so FocusEntry places the caret after the entry's current text.
    UpdateData(true);
    OpenViewer();
    FocusEntry();
}

void CMyPelmV1Dlg::OnExport() {
    // Export opens the same viewer as Find.
    UpdateData(true);
    OpenViewer();
    FocusEntry();
}

// ------------------------------------------------------------------ saving and closing

void CMyPelmV1Dlg::SaveResultLine() {
    // Nothing is saved before the session exists. The line pairs the calculator's result scale
    // with lastResult_, the newest result even if a check hid it.
    if (!session_) return;
    UpdateData(true);
    session_->SaveResultLine(session_->Calculator().ResultScale(), lastResult_.toStdString());
}

void CMyPelmV1Dlg::OnKillFocus(int id) {
    if (id == R::IDC_ENTRY) OnKillfocusEntry();
}

void CMyPelmV1Dlg::OnKillfocusEntry() {
    // While a correction is written the line waits in the session's queue.
    if (!pendingCommit_) return;
    // Cleared before saving, so one commit leads to at most one saved line.
    pendingCommit_ = false;
    SaveResultLine();
}

void CMyPelmV1Dlg::OnClose() {
    // closing_ is set only after unwritten steps are dealt with, so a No to the question leaves it
    // false and the window can be closed again later.
    if (closing_) return;
    // A correction being written ends first; then the last result line.
    session_->WaitForCorrection();
    // A check ends without a question; its corrections stay on the tape.
    if (check_) LeaveCheck();
    SaveResultLine();
    // With steps still queued, a normal close asks with No as the default, and No keeps the window
    // open; under SIGTERM there is no question.
    if (!session_->Empty()) {
        if (!terminating_) {
            const QString question = U(text::kUnwrittenQuestion)
                                         .arg(session_->QueuedSteps())
                                         .arg(QString::fromStdString(session_->Reason()));
            if (platform::AppMessageBox(question, platform::Buttons::YesNo, platform::Icon::Warning,
                                        this, platform::IDNO) != platform::IDYES) {
                FocusEntry();
                return;
            }
        }
        // An empty file name means the steps could not be written; under SIGTERM this is reported
        // on stderr, otherwise in a box.
        const QString file = WriteUnwritten();
        if (terminating_) {
            std::fprintf(
                stderr, "%s\n",
                (file.isEmpty() ? U(text::kUnwrittenLost) : U(text::kUnwrittenSaved).arg(file))
                    .toLocal8Bit()
                    .constData());
        } else {
            platform::AppMessageBox(
                file.isEmpty() ? U(text::kUnwrittenLost) : U(text::kUnwrittenSaved).arg(file),
                platform::Buttons::Ok, platform::Icon::Warning, this);
        }
    }
    closing_ = true;
    // The viewer and its correction dialog go before what they work on.
    if (viewer_ != nullptr) viewer_->DestroyWindow();
    // The digit lists are reset and the session closed only after the viewer window is gone, then
    // the base close runs.
    session_->Calculator().ResetDigitLists();
    session_->Close();
    platform::Dialog::OnClose();
}

void CMyPelmV1Dlg::Terminate() {
    // Before the tape session exists (the keep/clear prompt) nothing was typed.
    if (!session_) std::_Exit(128 + SIGTERM);
    // terminating_ makes OnClose skip the unwritten-steps question and report on stderr.
    terminating_ = true;
    OnClose();
}

// The first writable of: the program's data folder ($XDG_DATA_HOME/ruvaro),
// the home folder, /tmp.
QString CMyPelmV1Dlg::WriteUnwritten() {
    // An empty data location is skipped, leaving the home folder and /tmp; names go to the session
    // in the file system's encoding and the chosen path is decoded back.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    std::vector<std::string> dirs;
    if (!dataHome.isEmpty())
        dirs.push_back(QFile::encodeName(dataHome + QStringLiteral("/ruvaro")).toStdString());
    dirs.push_back(QFile::encodeName(QDir::homePath()).toStdString());
    dirs.push_back("/tmp");
    return QFile::decodeName(QByteArray::fromStdString(session_->WriteUnwrittenFile(dirs)));
}

// A tape that cannot be opened at start is said once in a box as well; every
// later fault only in the notice line, which no keystroke closes.
void CMyPelmV1Dlg::ReportTapeFailure() {
    // Shown at most once, and only when the tape reports a failure and is not open.
    if (tapeFailureShown_ || !session_ || !session_->Tape().Failed() || session_->Tape().IsOpen())
        return;
    tapeFailureShown_ = true;
    platform::AppMessageBox(
        U(text::kTapeFailed).arg(QString::fromStdString(session_->Tape().LastError())),
        platform::Buttons::Ok, platform::Icon::Warning, this);
}

// ------------------------------------------------------------------ the notice line

QString CMyPelmV1Dlg::NoticeText() const {
    // A hidden notice counts as none, even if the label still holds old text.
    return notice_ != nullptr && !notice_->isHidden() ? notice_->text() : QString();
}

void CMyPelmV1Dlg::ShowTapeNotice(const QString& text) {
    if (notice_ == nullptr) return;
    // Empty text hides the notice and restores the base height; when it is already hidden nothing
    // changes.
    if (text.isEmpty()) {
        if (notice_->isHidden()) return;
        notice_->hide();
        setFixedHeight(baseHeight_);
        return;
    }
    notice_->setText(text);
    if (voice_ != nullptr) voice_->NoticeChanged(text);
    const int w = width();
    // heightForWidth gives the wrapped height at the window's width; when it reports 0 or less,
    // the size hint's height is used instead. With base 300 and a 40-pixel notice the window
    // becomes 340 high.
    const int h =
        notice_->heightForWidth(w) > 0 ? notice_->heightForWidth(w) : notice_->sizeHint().height();
    notice_->setGeometry(0, baseHeight_, w, h);
    setFixedHeight(baseHeight_ + h);
    notice_->show();
}

void CMyPelmV1Dlg::OnQueueChanged() {
    const std::string notice = session_->NoticeText();
    // Only a non-empty notice is shown; an empty one does not hide a standing notice.
    if (!notice.empty()) ShowTapeNotice(QString::fromStdString(notice));
}

void CMyPelmV1Dlg::OnRecovered(int steps) {
    ShowTapeNotice(U(session::text::kWrittenLater).arg(steps));
    // The text as the label took it, compared again when the timer fires.
    const QString shown = NoticeText();
    // Stands a few seconds, unless a new fault has taken its place.
    QTimer::singleShot(kRecoveredNoticeMs, this, [this, shown] {
        if (NoticeText() == shown && !session_->Faulted()) ShowTapeNotice({});
    });
}

// ------------------------------------------------------------------ 复核

void CMyPelmV1Dlg::OnRecheck() {
    // With a check running, R or the menu ends it, asking when undecided steps remain; otherwise a
    // failed read or an empty sum shows a box and no check starts.
    if (check_) {
        EndCheck(true);
        return;
    }
    std::vector<calc::TapeStep> steps;
    std::string why;
    if (!session_->ReadCurrentSum(steps, why)) {
        platform::AppMessageBox(QString::fromStdString(why), platform::Buttons::Ok,
                                platform::Icon::Warning, this);
        FocusEntry();
        return;
    }
    if (steps.empty()) {
        platform::AppMessageBox(U(check::msg::kNothingToCheck), platform::Buttons::Ok,
                                platform::Icon::Information, this);
        FocusEntry();
        return;
    }
    // The caption is saved before ShowCheck builds the title from it; the failure callback rings
    // and warns over this window.
    captionBeforeCheck_ = windowTitle();
    check_ = std::make_unique<session::CheckRun>(
        *session_, std::move(steps), [this](const std::string& failure) {
            platform::Bell();
            platform::AppMessageBox(QString::fromStdString(failure), platform::Buttons::Ok,
                                    platform::Icon::Warning, this);
        });
    ShowCheck({});
    FocusEntry();
}

void CMyPelmV1Dlg::ShowCheck(const QString& notice) {
    if (!check_) return;
    const check::Recheck& c = check_->Check();
    setWindowTitle(
        U(text::kCheckCaption).arg(captionBeforeCheck_, QString::fromStdString(c.ProgressText())));
    // Written directly rather than through ShowResult, so lastResult_ keeps the window's own
    // result during the check.
    SetDlgItemText(R::IDC_RESULT, QString::fromStdString(c.RunningResult()));
    // A fault of the tape keeps its notice; else the check's, or none.
    const std::string fault = session_->NoticeText();
    ShowTapeNotice(!fault.empty() ? QString::fromStdString(fault) : notice);
}

// Returns 1 on every path; an empty entry compares nothing.
int CMyPelmV1Dlg::CheckEntry() {
    UpdateData(true);
    UpdateData(false);
    if (m_strEntry.isEmpty()) return 1;
    const check::Outcome out = check_->Enter(m_strEntry.toStdString());
    using Kind = check::Outcome::Kind;
    // Focuses the entry and selects all of its text, so what is typed next replaces it.
    const auto selectEntry = [this] {
        if (QWidget* entry = Item(R::IDC_ENTRY)) entry->setFocus(Qt::OtherFocusReason);
        SetSel(R::IDC_ENTRY, 0, static_cast<int>(GetDlgItemText(R::IDC_ENTRY).size()), true);
    };
    switch (out.kind) {
        case Kind::Nothing:
            return 1;
        case Kind::Refused:
            // A refused entry rings, is voiced, is explained in a box and is then selected.
            platform::Bell();
            if (voice_ != nullptr) voice_->CheckOutcome(out);
            platform::AppMessageBox(U(calc::RefusalMessage(out.refusal)), platform::Buttons::Ok,
                                    platform::Icon::Warning, this);
            selectEntry();
            return 1;
        case Kind::Different:
            // The entry stays, selected: typing it again replaces it.
            platform::Bell();
            if (voice_ != nullptr) voice_->CheckOutcome(out);
            ShowCheck(QString::fromStdString(out.notice));
            selectEntry();
            return 1;
        case Kind::Missing:
        case Kind::Extra:
            platform::Bell();
            break;
        case Kind::Equal:
            break;
    }
    // Equal, Missing and Extra are voiced, clear the entry and refresh the display; when the check
    // reports Over it ends without a question.
    if (voice_ != nullptr) voice_->CheckOutcome(out);
    UpdateData(true);
    m_strEntry.clear();
    UpdateData(false);
    ShowCheck(QString::fromStdString(out.notice));
    if (check_->Over()) EndCheck(false);
    return 1;
}

void CMyPelmV1Dlg::CheckChoice(char key) {
    if (!check_) return;
    const check::Recheck& c = check_->Check();
    // A snapshot before Choose, so a change in the pending state or decided count shows the key
    // had an effect.
    const check::Pending waiting = c.Waiting();
    const std::size_t decided = c.Decided();
    const check::Outcome out = check_->Choose(key);
    // A key that chose nothing leaves the notice as it is; '/' right after
    // extra entries takes them back without deciding a step.
    const bool chose = c.Waiting() != waiting || c.Decided() != decided ||
                       out.kind != check::Outcome::Kind::Nothing ||
                       (key == check::kKeepKey && waiting == check::Pending::None);
    if (!chose) {
        FocusEntry();
        return;
    }
    if (!out.notice.empty()) platform::Bell();
    UpdateData(true);
    m_strEntry.clear();
    UpdateData(false);
    ShowCheck(QString::fromStdString(out.notice));
    if (check_ && check_->Over()) {
        EndCheck(false);
        return;
    }
    FocusEntry();
}

void CMyPelmV1Dlg::EndCheck(bool ask) {
    if (!check_) return;
    // Undecided steps are counted first; only with ask and at least one step left is the user
    // asked, with No as the default.
    const std::size_t left = check_->Check().Undecided();
    if (ask && left > 0) {
        if (platform::AppMessageBox(U(text::kEndCheckEarly).arg(static_cast<qulonglong>(left)),
                                    platform::Buttons::YesNo, platform::Icon::Question, this,
                                    platform::IDNO) != platform::IDYES) {
            FocusEntry();
            return;
        }
    }
    // The corrections of the check are written before the summary is given.
    const check::Recheck::Summary summary = check_->Finish();
    // LeaveCheck runs after Finish because it resets check_; the notice line then shows the
    // session's notice, and an empty one hides it.
    LeaveCheck();
    ShowTapeNotice(QString::fromStdString(session_->NoticeText()));
    platform::AppMessageBox(QString::fromStdString(summary.text), platform::Buttons::Ok,
                            platform::Icon::Information, this);
    FocusEntry();
}

void CMyPelmV1Dlg::LeaveCheck() {
    // Restores the saved caption and lastResult_, which ShowResult kept current during the check.
    check_.reset();
    setWindowTitle(captionBeforeCheck_);
    SetDlgItemText(R::IDC_RESULT, lastResult_);
}

bool CMyPelmV1Dlg::RefusedDuringCheck() {
    // For actions that may not run during a check: tells the user and returns true; returns false
    // without a check.
    if (!check_) return false;
    platform::AppMessageBox(U(text::kCheckRunning), platform::Buttons::Ok,
                            platform::Icon::Information, this);
    FocusEntry();
    return true;
}

// ------------------------------------------------------------------ the viewer's link

std::string CMyPelmV1Dlg::CorrectStep(long long id, const tape::ShownStep& shown,
                                      const calc::StepChange& change, CorrectionDone done) {
    // Hands the viewer's correction to the session along with its completion callback, and returns
    // the session's string.
    return session_->StartCorrection(id, shown, change, std::move(done));
}

bool CMyPelmV1Dlg::CorrectionRunning() const {
    return session_->CorrectionRunning();
}

int CMyPelmV1Dlg::TapeGeneration() const {
    return session_->TapeGeneration();
}

}  // namespace ruvaro::app
