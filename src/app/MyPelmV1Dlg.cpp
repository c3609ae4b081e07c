// The main window's set-up and handlers.
#include "app/MyPelmV1Dlg.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSlider>
#include <QTimer>

#include "AppResources.h"
#include "app/AboutDlg.h"
#include "app/MSeOp.h"
#include "platform/MessageBox.h"
#include "platform/Opacity.h"
#include "platform/Translation.h"
#include "tape/Tape.h"
#include "viewer/ViewerLoader.h"

namespace ruvaro::app {

using platform::Message;
using platform::MessageKind;
using platform::Translate;
namespace vk = platform::vk;
namespace R = res;

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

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
    return !text.isEmpty() && (text.front().isDigit() || text.front() == QLatin1Char('-'));
}

}  // namespace

int MainWindowX(int screenWidth) {
    return std::max(355, screenWidth) - 355;
}

QPoint MainWindowPos(const QRect& screen) {
    return {screen.x() + MainWindowX(screen.width()), screen.y() + 1};
}

CMyPelmV1Dlg::CMyPelmV1Dlg(MainWindowSetup setup, QWidget* parent)
    : platform::Dialog(R::MainTemplate(), parent),
      setup_(std::move(setup)),
      tooltip_(this),
      viewerLoader_(std::make_unique<viewer::ViewerLoader>(setup_.moduleDir)) {}

CMyPelmV1Dlg::~CMyPelmV1Dlg() {
    if (viewer_ != nullptr) {
        viewer_->DestroyWindow();
        delete viewer_;
    }
}

void CMyPelmV1Dlg::DoDataExchange(platform::DataExchange& dx) {
    dx.Text(R::IDC_ENTRY, m_strEntry);
    dx.Text(R::IDC_RESULT, m_strResult);
}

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
    CMSeOp prompt;
    keep_ = prompt.DoModal() == platform::IDOK;
}

bool CMyPelmV1Dlg::OnInitDialog() {
    UpdateData(false);
    entryBox_ =
        new platform::NumberBox(ItemAs<QLineEdit>(R::IDC_ENTRY), platform::kEntryBoxRules, this);

    const QString dir = setup_.dataDir.isEmpty() ? platform::DataDir() : setup_.dataDir;
    dbPath_ = QDir(dir).filePath(QString::fromUtf8(tape::kFileName));
    helpPath_ = platform::HelpFilePath();
    tape_ = std::make_unique<tape::Tape>(QFile::encodeName(dbPath_).toStdString());

    const bool keep = keep_;
    const tape::SavedResult saved = tape_->StartUp(keep, [this]() {
        return platform::AppMessageBox(U(text::kLargeFile), platform::Buttons::YesNo,
                                       platform::Icon::Information, this) == platform::IDYES;
    });
    if (keep && saved.found) {
        // A saved text that is not a number (a tampered line) restores zero,
        // and the box says so rather than showing the text.
        const bool restored = calc_.Restore(saved.pos, saved.resu);
        sumOnTape_ = restored;
        ShowResult(restored ? QString::fromStdString(saved.resu) : U(text::kZeroResult));
    } else {
        ShowResult(U(text::kZeroResult));
    }

    // Placement: against the primary screen's right edge, one pixel below its top.
    QScreen* screen = QGuiApplication::primaryScreen();
    move(MainWindowPos(screen != nullptr ? screen->geometry() : QRect()));

    platform::SetUpOpacitySlider(Slider());
    SetAlpha(platform::kOpacityStart);

    CheckDlgButton(R::IDC_FAST, true);

    tooltip_.AddTool(Item(R::IDC_OPERATOR), U(text::kOperatorTip));
    tooltip_.SetDelayTime(150);
    tooltip_.SetTipTextColor(QColor(0, 0, 0));
    tooltip_.SetTipBkColor(QColor(255, 255, 255));
    tooltip_.Activate(true);

    tape_->Open();
    ReportTapeFailure();

    // Icon 128, big and small, for this window and the About box.
    const QIcon icon = R::ProgramIcon();
    platform::SetProgramIcon(icon);
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);
    return true;
}

// ------------------------------------------------------------------ the step

int CMyPelmV1Dlg::CommitEntry() {
    UpdateData(true);
    UpdateData(false);
    if (m_strEntry.isEmpty()) return 1;

    const std::string typed = m_strEntry.toStdString();
    const calc::StepOutcome out = calc_.CommitEntry(typed);
    switch (out.kind) {
        case calc::StepOutcome::Kind::Nothing:
            return 1;
        case calc::StepOutcome::Kind::Refused:
            platform::AppMessageBox(U(calc::RefusalMessage(out.refusal)), platform::Buttons::Ok,
                                    platform::Icon::Warning, this);
            return 1;
        case calc::StepOutcome::Kind::Accepted:
            break;
    }
    SetDlgItemText(R::IDC_LASTENTRY, QString::fromStdString(out.mdata));
    ShowResult(QString::fromStdString(out.re));
    sumOnTape_ = true;
    if (holding_) {
        held_.push_back({'s', out.op, calc_.Mode(), typed, out});
    } else if (tape_ && tape_->IsOpen()) {
        tape_->InsertStep(out.op, out.fdata, out.mdata, out.re, out.resultScale);
        ReportTapeFailure();
    }
    UpdateData(true);
    m_strEntry.clear();
    UpdateData(false);
    pendingCommit_ = true;
    return 1;
}

void CMyPelmV1Dlg::FocusEntry() {
    UpdateData(true);
    if (QWidget* entry = Item(R::IDC_ENTRY)) entry->setFocus(Qt::OtherFocusReason);
    const auto n = static_cast<int>(m_strEntry.size());
    SetSel(R::IDC_ENTRY, n, n, true);
}

void CMyPelmV1Dlg::OnEquals() {
    CommitEntry();
    FocusEntry();
}

void CMyPelmV1Dlg::ShowResult(const QString& text) {
    SetDlgItemText(R::IDC_RESULT, text);
    lastResult_ = text;
}

// A paste notice stands in the result box until the next result; result
// lines keep the last result shown.
void CMyPelmV1Dlg::ShowNotice(const QString& text) {
    SetDlgItemText(R::IDC_RESULT, text);
}

// ------------------------------------------------------------------ the filter

Translate CMyPelmV1Dlg::PreTranslateMessage(const Message& m) {
    if (m.kind == MessageKind::MouseMove) {
        const int id = m.id;
        if (QWidget* last = Item(R::IDC_LASTENTRY)) {
            last->setVisible(id == R::IDC_LASTENTRY || id == R::IDC_VIEWLAST);
        }
        tooltip_.RelayEvent(m);
        return Translate::PassOn;
    }
    if (m.id != R::IDC_ENTRY || entryBox_ == nullptr) return Translate::PassOn;
    return entryBox_->Filter(m);
}

void CMyPelmV1Dlg::OnBoxCommit() {
    CommitEntry();
}

void CMyPelmV1Dlg::OnBoxCommand(int code) {
    switch (code) {
        case vk::Space:
            calc_.SetOperator(calc_.Operator() == '+' ? '-' : '+');
            SetDlgItemText(R::IDC_OPERATOR, OperatorCaption(calc_.Operator()));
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
        default:
            break;
    }
}

void CMyPelmV1Dlg::ToggleMode() {
    if (calc_.Mode() == 'k') {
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
        case R::IDM_ABOUTBOX:
            OnSysCommand(id);
            break;
        default:
            break;
    }
}

void CMyPelmV1Dlg::OnOperatorButton() {
    switch (calc_.Operator()) {
        case '*':
            calc_.SetOperator('+');
            break;
        case '+':
            calc_.SetOperator('-');
            break;
        case '-':
            calc_.SetOperator('*');
            break;
        default:
            break;
    }
    SetDlgItemText(R::IDC_OPERATOR, OperatorCaption(calc_.Operator()));
    FocusEntry();
}

void CMyPelmV1Dlg::OnFastMode() {
    calc_.SetMode('k');
    if (entryBox_ != nullptr) entryBox_->SetPointAllowed(false);
    UpdateData(true);
    UpdateData(false);
    m_strEntry.remove(QLatin1Char('.'));
    SetDlgItemText(R::IDC_ENTRY, m_strEntry);
    FocusEntry();
}

void CMyPelmV1Dlg::OnNormalMode() {
    calc_.SetMode('z');
    if (entryBox_ != nullptr) entryBox_->SetPointAllowed(true);
    UpdateData(true);
    UpdateData(false);
    FocusEntry();
}

void CMyPelmV1Dlg::OnViewLast() {
    FocusEntry();
}

void CMyPelmV1Dlg::OnSysCommand(int id) {
    if ((id & 0xFFF0) == R::IDM_ABOUTBOX) OnAboutAuthor();
}

// ------------------------------------------------------------------ paste and memory

// The value a too long paste leaves on the clipboard: neutral for the operator.
QString CMyPelmV1Dlg::NeutralPasteValue() const {
    if (calc_.Operator() != '*') return QStringLiteral("0");
    return calc_.Mode() == 'z' ? QStringLiteral("1") : QStringLiteral("100");
}

void CMyPelmV1Dlg::OnPasteNotice(platform::PasteNotice notice) {
    if (notice == platform::PasteNotice::NothingToPaste)
        ShowNotice(U(text::kNothingToPaste));
    else if (notice == platform::PasteNotice::TooLong)
        ShowNotice(U(text::kPasteTooLong));
}

void CMyPelmV1Dlg::OnStore() {
    const QString shown = GetDlgItemText(R::IDC_RESULT);
    if (LooksNumeric(shown)) {
        if (QLabel* label = MemoryLabel()) label->setText(shown);
    }
    FocusEntry();
}

void CMyPelmV1Dlg::OnRecall() {
    QString value = MemoryText();
    value.remove(QLatin1Char(','));
    if (calc_.Mode() == 'k' && !value.contains(QLatin1Char('.'))) value += QStringLiteral("00");
    SetDlgItemText(R::IDC_ENTRY, value);
    FocusEntry();
}

// ------------------------------------------------------------------ opacity

void CMyPelmV1Dlg::SetAlpha(int alpha) {
    platform::SetAlpha(this, alpha);
}

void CMyPelmV1Dlg::OnSliderChanged(int id, int position) {
    if (id == R::IDC_SLIDER) SetAlpha(position);
}

void CMyPelmV1Dlg::OnSliderReleased(int id, int position) {
    if (id == R::IDC_SLIDER) SetAlpha(position);
}

void CMyPelmV1Dlg::OnMouseWheel(int delta) {
    QSlider* slider = Slider();
    if (slider == nullptr) return;
    slider->setValue(platform::OpacityWheelStep(slider->value(), delta));
    SetAlpha(slider->value());
}

// ------------------------------------------------------------------ menu

void CMyPelmV1Dlg::OnUsage() {
    platform::OpenWithDesktop(helpPath_);
}

void CMyPelmV1Dlg::OnSystemCalc() {
    if (platform::StartDesktopCalculator().isEmpty())
        platform::AppMessageBox(U(platform::kNoDesktopCalculator), platform::Buttons::Ok,
                                platform::Icon::Information, this);
}

void CMyPelmV1Dlg::OnAboutAuthor() {
    CAboutDlg about(this);
    about.DoModal();
}

void CMyPelmV1Dlg::OnClearResult() {
    if (platform::MessageBox(this, U(text::kClearResult), U(text::kQuestionTitle),
                             platform::Buttons::YesNo,
                             platform::Icon::Information) != platform::IDYES) {
        return;
    }
    calc_.ClearResult();
    ShowResult(U(text::kZeroResult));
    sumOnTape_ = false;
    if (holding_) held_.push_back({'c', '+', 'k', {}, {}});
}

void CMyPelmV1Dlg::OnClearAll() {
    if (platform::MessageBox(this, U(text::kClearAll), U(text::kQuestionTitle),
                             platform::Buttons::YesNo,
                             platform::Icon::Warning) != platform::IDYES) {
        return;
    }
    calc_.ClearResult();
    ShowResult(U(text::kZeroResult));
    sumOnTape_ = false;
    if (holding_) held_.push_back({'a', '+', 'k', {}, {}});
    if (tape_) tape_->ClearAll();
    FocusEntry();
    pendingCommit_ = false;
    ReportTapeFailure();
}

// ------------------------------------------------------------------ viewer

void CMyPelmV1Dlg::OpenViewer() {
    if (viewer_ == nullptr) {
        viewer_ = viewerLoader_->CreateViewer(tape_.get(), this);
        if (viewer_ == nullptr) {
            platform::AppMessageBox(U(text::kNoViewerModule).arg(viewerLoader_->ErrorString()),
                                    platform::Buttons::Ok, platform::Icon::Warning, this);
            return;
        }
    }
    viewer_->Open();
}

void CMyPelmV1Dlg::OnFind() {
    UpdateData(true);
    OpenViewer();
    FocusEntry();
}

void CMyPelmV1Dlg::OnExport() {
    UpdateData(true);
    OpenViewer();
    FocusEntry();
}

// ------------------------------------------------------------------ saving and closing

void CMyPelmV1Dlg::SaveResultLine() {
    if (!tape_ || !tape_->IsOpen()) return;
    UpdateData(true);
    tape_->SaveResultLine(calc_.ResultScale(), lastResult_.toStdString());
}

void CMyPelmV1Dlg::OnKillFocus(int id) {
    if (id == R::IDC_ENTRY) OnKillfocusEntry();
}

void CMyPelmV1Dlg::OnKillfocusEntry() {
    // While a correction is written the tape is its own; the line follows later.
    if (!pendingCommit_ || holding_) return;
    pendingCommit_ = false;
    SaveResultLine();
    if (!closing_) ReportTapeFailure();
}

void CMyPelmV1Dlg::OnClose() {
    closing_ = true;
    if (viewer_ != nullptr) viewer_->DestroyWindow();
    calc_.ResetDigitLists();
    SaveResultLine();
    if (tape_) tape_->Close();
    platform::Dialog::OnClose();
}

void CMyPelmV1Dlg::ReportTapeFailure() {
    if (tapeFailureShown_ || !tape_ || !tape_->Failed()) return;
    tapeFailureShown_ = true;
    platform::AppMessageBox(U(text::kTapeFailed).arg(QString::fromStdString(tape_->LastError())),
                            platform::Buttons::Ok, platform::Icon::Warning, this);
}

}  // namespace ruvaro::app
