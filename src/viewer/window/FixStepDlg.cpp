#include "viewer/window/FixStepDlg.h"

#include <QDialog>
#include <QLineEdit>

#include "calc/Calculator.h"
#include "platform/Bell.h"
#include "platform/Keyboard.h"
#include "platform/MessageBox.h"

namespace ruvaro::viewer {

namespace {

namespace vk = platform::vk;
using platform::Translate;

QString OperatorCaption(char op) {
    switch (op) {
        case '-':
            return QStringLiteral("－");
        case '*':
            return QStringLiteral("×");
        default:
            return QStringLiteral("＋");
    }
}

}  // namespace

const platform::DialogTemplate& FixStepTemplate() {
    using platform::ControlKind;
    namespace S = platform::Style;
    static const platform::DialogTemplate t{
        IDD_FIXSTEP,
        "修改步骤",
        "宋体",
        12,
        0,
        0,
        151,
        67,
        platform::DialogStyle::SystemMenu | platform::DialogStyle::Center,
        {
            {IDC_FIX_ENTRY, ControlKind::Edit, "", 21, 18, 125, 14,
             S::Border | S::TabStop | S::AutoHScroll | S::RightAlign | S::ModalFrameEdge},
            {IDC_FIX_OPERATOR, ControlKind::PushButton, "＋", 5, 20, 12, 10, S::TabStop},
            {IDC_FIX_STORED, ControlKind::Static, "", 5, 5, 113, 10, S::NoPrefix},
            {IDC_FIX_MODE, ControlKind::Static, "", 121, 5, 25, 10, S::NoPrefix | S::RightAlign},
            {1, ControlKind::DefPushButton, "确定", 5, 38, 40, 14, S::TabStop},
            {IDC_FIX_VOID, ControlKind::PushButton, "删除此步", 53, 38, 45, 14, S::TabStop},
            {2, ControlKind::PushButton, "取消", 106, 38, 40, 14, S::TabStop},
            {IDC_FIX_CHECKED, ControlKind::Static, "", 5, 55, 141, 10, S::NoPrefix},
        },
        nullptr,
    };
    return t;
}

QString FixStepCaption(long long id) {
    return QStringLiteral("修改第 %1 步").arg(id);
}

QString VoidQuestion(long long id) {
    return QStringLiteral("删除第 %1 步？").arg(id);
}

QString CheckLine(const tape::CheckMark& mark) {
    if (!mark.found) return QStringLiteral("未复核");
    QString what;
    switch (mark.status) {
        case tape::kCheckEqual:
            what = QStringLiteral("复核一致");
            break;
        case tape::kCheckCorrected:
            what = QStringLiteral("复核改正");
            break;
        case tape::kCheckKept:
            what = QStringLiteral("复核不同，保留");
            break;
        default:
            what = QStringLiteral("复核");
            break;
    }
    return what + QLatin1Char(' ') + QString::fromStdString(mark.time.substr(0, 16));
}

CFixStepDlg::CFixStepDlg(long long id, const tape::StoredStep& step, QWidget* parent)
    : platform::Dialog(FixStepTemplate(), parent), id_(id), step_(step), op_(step.op) {
    // The stored entry without its separators.
    m_strEntry = QString::fromStdString(calc::EntryOfMdata(step.mdata));
}

QString CFixStepDlg::StoredLine() const {
    QString line = QStringLiteral("现为 %1 %2")
                       .arg(QChar::fromLatin1(step_.op), QString::fromStdString(step_.mdata));
    if (step_.corrected) {
        line += QStringLiteral("，原为 %1 %2")
                    .arg(QChar::fromLatin1(step_.firstOp), QString::fromStdString(step_.firstData));
    }
    return line;
}

bool CFixStepDlg::OnInitDialog() {
    setWindowTitle(FixStepCaption(id_));
    SetDlgItemText(IDC_FIX_STORED, StoredLine());
    SetDlgItemText(IDC_FIX_CHECKED, CheckedLine());
    SetDlgItemText(IDC_FIX_OPERATOR, OperatorCaption(op_));
    UpdateData(false);
    entryBox_ = new platform::NumberBox(ItemAs<QLineEdit>(IDC_FIX_ENTRY),
                                        platform::kCorrectionBoxRules, this);
    ShowMode();
    FocusEntry(true);
    return false;
}

void CFixStepDlg::showEvent(QShowEvent* event) {
    platform::Dialog::showEvent(event);
    // The keypad types digits here, whatever Num Lock was before.
    if (!platform::NumLockOn()) platform::SwitchNumLockOn();
    // The dialog takes the keyboard from the viewer, into the entry box.
    activateWindow();
    FocusEntry(true);
}

void CFixStepDlg::SetFastMode(bool fast) {
    fast_ = fast;
    ShowMode();
}

// The mode's name beside the stored step; in the fast mode the keypad point
// types nothing, as in the main window.
void CFixStepDlg::ShowMode() {
    if (entryBox_ != nullptr) entryBox_->SetPointAllowed(!fast_);
    if (Item(IDC_FIX_MODE) != nullptr)
        SetDlgItemText(IDC_FIX_MODE, fast_ ? QStringLiteral("快速") : QStringLiteral("正常"));
}

// Z: as the main window's mode switch; to the fast mode the entry loses its
// point.
void CFixStepDlg::ToggleMode() {
    UpdateData(true);
    fast_ = !fast_;
    if (fast_) {
        m_strEntry.remove(QLatin1Char('.'));
        UpdateData(false);
    }
    ShowMode();
    FocusEntry(true);
}

void CFixStepDlg::DoDataExchange(platform::DataExchange& dx) {
    dx.Text(IDC_FIX_ENTRY, m_strEntry);
}

calc::StepChange CFixStepDlg::Change() const {
    if (voided_) return {true, step_.op, {}};
    return {false, op_, completed_.empty() ? m_strEntry.toStdString() : completed_};
}

void CFixStepDlg::FocusEntry(bool selectAll) {
    UpdateData(true);
    if (QWidget* entry = Item(IDC_FIX_ENTRY)) entry->setFocus(Qt::OtherFocusReason);
    const auto n = static_cast<int>(m_strEntry.size());
    SetSel(IDC_FIX_ENTRY, selectAll ? 0 : n, n, true);
}

void CFixStepDlg::OnCommand(int id) {
    if (id == IDC_FIX_OPERATOR) OnOperatorButton();
    if (id == IDC_FIX_VOID) OnVoid();
}

void CFixStepDlg::OnOperatorButton() {
    switch (op_) {
        case '*':
            op_ = '+';
            break;
        case '+':
            op_ = '-';
            break;
        case '-':
            op_ = '*';
            break;
        default:
            break;
    }
    SetDlgItemText(IDC_FIX_OPERATOR, OperatorCaption(op_));
    FocusEntry(true);
}

void CFixStepDlg::OnOK() {
    OnApply();
}

void CFixStepDlg::OnApply() {
    UpdateData(true);
    if (m_strEntry.isEmpty()) return;
    // The commit's own checks, on a scratch calculator in the dialog's mode;
    // its completed entry (fast-mode hundredths written out) is the change.
    calc::Calculator probe;
    probe.SetMode(fast_ ? 'k' : 'z');
    probe.SetOperator(op_);
    const calc::StepOutcome out = probe.CommitEntry(m_strEntry.toStdString());
    if (out.kind == calc::StepOutcome::Kind::Refused) {
        // Heard as well as shown; the whole entry selected after, so that the
        // next typing replaces it.
        platform::Bell();
        int answer = 0;
        if (Ask(QString::fromUtf8(calc::RefusalMessage(out.refusal)), platform::Buttons::Ok, 0,
                answer))
            return;
        FocusEntry(true);
        return;
    }
    completed_ = out.fdata;
    voided_ = false;
    EndDialog(kChanged);
}

void CFixStepDlg::OnVoid() {
    int answer = 0;
    if (Ask(VoidQuestion(id_), platform::Buttons::YesNo, platform::IDNO, answer)) return;
    if (answer != platform::IDYES) {
        FocusEntry(true);
        return;
    }
    voided_ = true;
    EndDialog(kVoided);
}

bool CFixStepDlg::Ask(const QString& text, platform::Buttons buttons, int defaultAnswer,
                      int& answer) {
    inBox_ = true;
    answer = platform::AppMessageBox(
        text, buttons,
        buttons == platform::Buttons::Ok ? platform::Icon::Warning : platform::Icon::Question, this,
        defaultAnswer);
    inBox_ = false;
    if (!closeAsked_) return false;
    deleteLater();
    return true;
}

void CFixStepDlg::CloseSoon() {
    hide();
    if (inBox_) {
        // The box is a child of the dialog; its loop returns with "no".
        closeAsked_ = true;
        for (QDialog* box : findChildren<QDialog*>()) {
            if (box->isVisible()) box->reject();
        }
        return;
    }
    deleteLater();
}

void CFixStepDlg::OnBoxCommit() {
    OnApply();
}

void CFixStepDlg::OnBoxCommand(int code) {
    if (code == vk::Space) {
        op_ = op_ == '+' ? '-' : '+';
        SetDlgItemText(IDC_FIX_OPERATOR, OperatorCaption(op_));
        FocusEntry(true);
    } else if (code == 'Z') {
        ToggleMode();
    }
}

// The value a too long paste leaves on the clipboard: neutral for the operator.
QString CFixStepDlg::NeutralPasteValue() const {
    if (op_ != '*') return QStringLiteral("0");
    return fast_ ? QStringLiteral("100") : QStringLiteral("1");
}

// The entry box has the number box's keys; the main block's Delete asks to
// void the step (the keypad's Delete, which is its point with Num Lock off,
// does nothing) and Esc reaches the dialog, which cancels.
Translate CFixStepDlg::PreTranslateMessage(const platform::Message& m) {
    if (m.id != IDC_FIX_ENTRY || entryBox_ == nullptr) return Translate::PassOn;
    if (m.kind == platform::MessageKind::KeyDown) {
        if (m.vk == vk::Delete && !(m.modifiers & Qt::KeypadModifier)) {
            if (!m.autoRepeat) OnVoid();
            return Translate::Swallow;
        }
        if (m.vk == vk::Escape) return Translate::PassOn;
    }
    return entryBox_->Filter(m);
}

}  // namespace ruvaro::viewer
