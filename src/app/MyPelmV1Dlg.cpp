// The main window's set-up and handlers.
#include "app/MyPelmV1Dlg.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QScreen>
#include <QSlider>
#include <cstdlib>

#include "AppResources.h"
#include "app/AboutDlg.h"
#include "app/MSeOp.h"
#include "platform/Clipboard.h"
#include "platform/Keyboard.h"
#include "platform/MessageBox.h"
#include "platform/Opacity.h"
#include "tape/Tape.h"
#include "viewer/ViewerModule.h"

// Qt's setter of the global share context (exported by Qt GUI, declared in
// its private headers only).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace ruvaro::app {

using platform::Message;
using platform::MessageKind;
using platform::Translate;
namespace vk = platform::vk;
namespace R = res;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

QString OperatorCaption(char op) {
    switch (op) {
        case '-': return QStringLiteral("－");
        case '*': return QStringLiteral("×");
        default: return QStringLiteral("＋");
    }
}

// A result-box text that a result line may hold: a number as shown.
bool LooksNumeric(const QString& text) {
    return !text.isEmpty() && (text.front().isDigit() || text.front() == QLatin1Char('-'));
}

}  // namespace

int MainWindowX(int screenWidth) { return std::max(355, screenWidth) - 355; }

CMyPelmV1Dlg::CMyPelmV1Dlg(MainWindowSetup setup, QWidget* parent)
    : platform::Dialog(R::MainTemplate(), parent), setup_(std::move(setup)), tooltip_(this) {}

CMyPelmV1Dlg::~CMyPelmV1Dlg() {
    if (viewer_ != nullptr) {
        viewer_->DestroyWindow();
        delete viewer_;
    }
    // The module stays loaded until the process ends: objects of its code
    // may still be queued for deletion.
}

void CMyPelmV1Dlg::DoDataExchange(platform::DataExchange& dx) {
    dx.Text(R::IDC_ENTRY, m_strEntry);
    dx.Text(R::IDC_RESULT, m_strResult);
}

QLabel* CMyPelmV1Dlg::MemoryLabel() const {
    for (QWidget* w : Controls()) {
        if (ControlId(w) == -1) {
            if (auto* label = qobject_cast<QLabel*>(w)) return label;
        }
    }
    return nullptr;
}

QSlider* CMyPelmV1Dlg::Slider() const { return ItemAs<QSlider>(R::IDC_SLIDER); }

QString CMyPelmV1Dlg::MemoryText() const {
    QLabel* label = MemoryLabel();
    return label != nullptr ? label->text() : QString();
}

// ------------------------------------------------------------------ start-up

// The guard and the keep/clear prompt come first, before this window's own
// widgets are built: the prompt is on screen sooner, and the window is not
// visible before it has been answered either way.
void CMyPelmV1Dlg::OnPreCreate() {
    // One copy per user. A second copy says so and ends before touching the tape.
    if (!setup_.lockName.isEmpty()) {
        guard_ = std::make_unique<platform::SingleInstance>(setup_.lockName);
        if (guard_->Acquire() == platform::SingleInstance::State::AlreadyRunning) {
            platform::AppMessageBox(U(text::kAlreadyRunning), platform::Buttons::Ok, platform::Icon::Warning);
            std::exit(0);
        }
    }
    CMSeOp prompt;
    keep_ = prompt.DoModal() == platform::IDOK;
}

bool CMyPelmV1Dlg::OnInitDialog() {
    UpdateData(false);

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
        ShowResult(restored ? QString::fromStdString(saved.resu) : QStringLiteral("0.00"));
    } else {
        ShowResult(QStringLiteral("0.00"));
    }

    // Placement: against the right edge, one pixel below the top.
    QScreen* screen = QGuiApplication::primaryScreen();
    move(MainWindowX(screen != nullptr ? screen->geometry().width() : 0), 1);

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
            platform::AppMessageBox(QString::fromStdString(out.message), platform::Buttons::Ok,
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
void CMyPelmV1Dlg::ShowNotice(const QString& text) { SetDlgItemText(R::IDC_RESULT, text); }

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
    if (m.id != R::IDC_ENTRY) return Translate::PassOn;
    switch (m.kind) {
        case MessageKind::KeyDown:
            return EntryKeyDown(m.vk, m.modifiers);
        case MessageKind::KeyUp:
            EntryKeyUp(m.vk);
            return Translate::Swallow;
        case MessageKind::RButtonDown:
            return FilterClipboard() != 0 ? Translate::PassOn : Translate::Swallow;
        default:
            return Translate::PassOn;
    }
}

Translate CMyPelmV1Dlg::EntryKeyDown(int code, Qt::KeyboardModifiers modifiers) {
    if (code == vk::Back || code == vk::Left || code == vk::Right ||
        (code >= vk::Numpad0 && code <= vk::Numpad0 + 9)) {
        return Translate::PassOn;
    }
    if (code == vk::Return) {
        CommitEntry();
        return Translate::Swallow;
    }
    if (code >= vk::Digit0 && code <= vk::Digit0 + 9) {
        const bool shift = (modifiers & Qt::ShiftModifier) || platform::ShiftDown();
        return shift ? Translate::Swallow : Translate::DispatchOnly;
    }
    if (code == 'V') {
        const int ok = FilterClipboard();
        const bool ctrl = (modifiers & Qt::ControlModifier) || platform::CtrlDown();
        return (ok != 0 && ctrl) ? Translate::PassOn : Translate::Swallow;
    }
    if (code == vk::Decimal) {
        if (calc_.Mode() != 'z') return Translate::Swallow;
        UpdateData(true);
        UpdateData(false);
        return m_strEntry.contains(QLatin1Char('.')) ? Translate::Swallow : Translate::PassOn;
    }
    return Translate::Swallow;
}

void CMyPelmV1Dlg::EntryKeyUp(int code) {
    switch (code) {
        case vk::Space:
            calc_.SetOperator(calc_.Operator() == '+' ? '-' : '+');
            SetDlgItemText(R::IDC_OPERATOR, OperatorCaption(calc_.Operator()));
            FocusEntry();
            break;
        case 'C': OnStore(); break;
        case 'F': OnFind(); break;
        case 'Q': OnRecall(); break;
        case 'Z': ToggleMode(); break;
        case vk::Add: ExpandZeros(); break;
        case vk::Subtract: ToggleSign(); break;
        case vk::NumLock:
            if (!platform::NumLockOn()) platform::SwitchNumLockOn();
            break;
        default: break;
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

void CMyPelmV1Dlg::ExpandZeros() {
    UpdateData(true);
    int start = 0;
    int end = 0;
    GetSel(R::IDC_ENTRY, start, end);
    if (start > 0 && start == end && start <= m_strEntry.size()) {
        const QChar before = m_strEntry.at(start - 1);
        if (before >= QLatin1Char('1') && before <= QLatin1Char('9')) {
            const int n = before.unicode() - u'0';
            m_strEntry.insert(start, QString(n, QLatin1Char('0')));
            m_strEntry.remove(start - 1, 1);
        }
    }
    UpdateData(false);
    FocusEntry();
}

void CMyPelmV1Dlg::ToggleSign() {
    UpdateData(true);
    if (m_strEntry.startsWith(QLatin1Char('-'))) m_strEntry.remove(0, 1);
    else m_strEntry.insert(0, QLatin1Char('-'));
    const auto n = static_cast<int>(m_strEntry.size());
    UpdateData(false);
    SetSel(R::IDC_ENTRY, n, n, true);
}

// ------------------------------------------------------------------ buttons and modes

void CMyPelmV1Dlg::OnCommand(int id) {
    switch (id) {
        case R::IDC_FAST: OnFastMode(); break;
        case R::IDC_NORMAL: OnNormalMode(); break;
        case R::IDC_FIND: OnFind(); break;
        case R::IDC_EXPORT: OnExport(); break;
        case R::IDC_OPERATOR: OnOperatorButton(); break;
        case R::IDC_VIEWLAST: OnViewLast(); break;
        case R::IDC_STORE: OnStore(); break;
        case R::IDC_RECALL: OnRecall(); break;
        case R::ID_USAGE: OnUsage(); break;
        case R::ID_SYSTEMCALC: OnSystemCalc(); break;
        case R::ID_ABOUTAUTHOR: OnAboutAuthor(); break;
        case R::IDC_EQUALS: OnEquals(); break;
        case R::ID_CLEARRESULT: OnClearResult(); break;
        case R::ID_CLEARALL: OnClearAll(); break;
        case R::IDM_ABOUTBOX: OnSysCommand(id); break;
        default: break;
    }
}

void CMyPelmV1Dlg::OnOperatorButton() {
    switch (calc_.Operator()) {
        case '*': calc_.SetOperator('+'); break;
        case '+': calc_.SetOperator('-'); break;
        case '-': calc_.SetOperator('*'); break;
        default: break;
    }
    SetDlgItemText(R::IDC_OPERATOR, OperatorCaption(calc_.Operator()));
    FocusEntry();
}

void CMyPelmV1Dlg::OnFastMode() {
    calc_.SetMode('k');
    UpdateData(true);
    UpdateData(false);
    m_strEntry.remove(QLatin1Char('.'));
    SetDlgItemText(R::IDC_ENTRY, m_strEntry);
    FocusEntry();
}

void CMyPelmV1Dlg::OnNormalMode() {
    calc_.SetMode('z');
    UpdateData(true);
    UpdateData(false);
    FocusEntry();
}

void CMyPelmV1Dlg::OnViewLast() { FocusEntry(); }

void CMyPelmV1Dlg::OnSysCommand(int id) {
    if ((id & 0xFFF0) == R::IDM_ABOUTBOX) OnAboutAuthor();
}

// ------------------------------------------------------------------ paste and memory

int CMyPelmV1Dlg::FilterClipboard() {
    const platform::ClipboardContent clip = platform::ReadClipboard();
    if (!clip.opened) return 0;
    if (!clip.hasText) return 1;
    if (!clip.anyFormat) {
        ShowNotice(U(text::kNothingToPaste));
        return 0;
    }
    if (platform::GbkByteLength(clip.text) < 100) {
        platform::ReplaceClipboardText(platform::KeepNumberCharacters(clip.text));
        return 1;
    }
    QString neutral = QStringLiteral("0");
    if (calc_.Operator() == '*') neutral = calc_.Mode() == 'z' ? QStringLiteral("1") : QStringLiteral("100");
    platform::ReplaceClipboardText(neutral);
    ShowNotice(U(text::kPasteTooLong));
    return 0;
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

void CMyPelmV1Dlg::SetAlpha(int alpha) { platform::SetAlpha(this, alpha); }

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

void CMyPelmV1Dlg::OnUsage() { platform::OpenWithDesktop(helpPath_); }

void CMyPelmV1Dlg::OnSystemCalc() { platform::StartDesktopCalculator(); }

void CMyPelmV1Dlg::OnAboutAuthor() {
    CAboutDlg about(this);
    about.DoModal();
}

void CMyPelmV1Dlg::OnClearResult() {
    if (platform::MessageBox(this, U(text::kClearResult), QStringLiteral("提示"), platform::Buttons::YesNo,
                             platform::Icon::Information) != platform::IDYES) {
        return;
    }
    calc_.ClearResult();
    ShowResult(QStringLiteral("0.00"));
    sumOnTape_ = false;
    if (holding_) held_.push_back({'c', '+', 'k', {}, {}});
}

void CMyPelmV1Dlg::OnClearAll() {
    if (platform::MessageBox(this, U(text::kClearAll), QStringLiteral("提示"), platform::Buttons::YesNo,
                             platform::Icon::Warning) != platform::IDYES) {
        return;
    }
    calc_.ClearResult();
    ShowResult(QStringLiteral("0.00"));
    sumOnTape_ = false;
    if (holding_) held_.push_back({'a', '+', 'k', {}, {}});
    if (tape_) tape_->ClearAll();
    FocusEntry();
    pendingCommit_ = false;
    ReportTapeFailure();
}

// ------------------------------------------------------------------ viewer

// The web view of the viewer module renders through a context shared with
// every other; made once, just before the module is loaded.
static void EnsureSharedGlContext() {
    if (QOpenGLContext::globalShareContext() != nullptr) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    if (!context->create()) {
        delete context;
        return;
    }
    qt_gl_set_global_share_context(context);
}

void CMyPelmV1Dlg::OpenViewer() {
    if (viewer_ == nullptr) {
        EnsureSharedGlContext();
        // Beside the program (the portable layout), else where an install puts it.
        const QString file = QStringLiteral("lib%1.so").arg(U(kRuvaroViewerModuleName));
        const QString exeDir = platform::ExecutableDir();
        QString path = QDir(setup_.moduleDir.isEmpty() ? exeDir : setup_.moduleDir).filePath(file);
        if (setup_.moduleDir.isEmpty() && !QFile::exists(path)) {
            const QString installed = QDir::cleanPath(exeDir + QStringLiteral("/../lib/ruvaro/") + file);
            if (QFile::exists(installed)) path = installed;
        }
        if (viewerModule_ == nullptr) viewerModule_ = new QLibrary(path, this);
        using CreateViewer = viewer::ViewerHost* (*)(tape::Tape*, viewer::MainWindowLink*);
        auto create = reinterpret_cast<CreateViewer>(viewerModule_->resolve(kRuvaroCreateViewerSymbol));
        if (create == nullptr) {
            platform::AppMessageBox(U(text::kNoViewerModule).arg(viewerModule_->errorString()),
                                    platform::Buttons::Ok, platform::Icon::Warning, this);
            return;
        }
        viewer_ = create(tape_.get(), this);
        if (viewer_ == nullptr) return;
    }
    viewer_->Open();
}

void CMyPelmV1Dlg::OnFind() { OpenViewer(); }
void CMyPelmV1Dlg::OnExport() { OpenViewer(); }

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
