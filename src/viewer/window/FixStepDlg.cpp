#include "viewer/window/FixStepDlg.h"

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
        57,
        platform::DialogStyle::SystemMenu | platform::DialogStyle::Center,
        {
            {IDC_FIX_ENTRY, ControlKind::Edit, "", 21, 18, 125, 14,
             S::Border | S::TabStop | S::AutoHScroll | S::RightAlign | S::ModalFrameEdge},
            {IDC_FIX_OPERATOR, ControlKind::PushButton, "＋", 5, 20, 12, 10, S::TabStop},
            {IDC_FIX_STORED, ControlKind::Static, "", 5, 5, 141, 10, S::NoPrefix},
            {1, ControlKind::DefPushButton, "确定", 5, 38, 40, 14, S::TabStop},
            {IDC_FIX_VOID, ControlKind::PushButton, "删除此步", 53, 38, 45, 14, S::TabStop},
            {2, ControlKind::PushButton, "取消", 106, 38, 40, 14, S::TabStop},
        },
        nullptr,
    };
    return t;
}

QString FixStepCaption(long long id) {
    return QStringLiteral("修改第 %1 步").arg(id);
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
    SetDlgItemText(IDC_FIX_OPERATOR, OperatorCaption(op_));
    UpdateData(false);
    entryBox_ = new platform::NumberBox(ItemAs<QLineEdit>(IDC_FIX_ENTRY),
                                        platform::kCorrectionBoxRules, this);
    FocusEntry(true);
    return false;
}

void CFixStepDlg::showEvent(QShowEvent* event) {
    platform::Dialog::showEvent(event);
    // The dialog takes the keyboard from the viewer, into the entry box.
    activateWindow();
    FocusEntry(true);
}

void CFixStepDlg::DoDataExchange(platform::DataExchange& dx) {
    dx.Text(IDC_FIX_ENTRY, m_strEntry);
}

calc::StepChange CFixStepDlg::Change() const {
    if (voided_) return {true, step_.op, {}};
    return {false, op_, m_strEntry.toStdString()};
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
    FocusEntry(false);
}

void CFixStepDlg::OnOK() {
    OnApply();
}

void CFixStepDlg::OnApply() {
    UpdateData(true);
    if (m_strEntry.isEmpty()) return;
    // The commit's own checks, on a scratch calculator: the entry as typed.
    calc::Calculator probe;
    probe.SetMode('z');
    probe.SetOperator(op_);
    const calc::StepOutcome out = probe.CommitEntry(m_strEntry.toStdString());
    if (out.kind == calc::StepOutcome::Kind::Refused) {
        // Heard as well as shown; the whole entry selected after, so that the
        // next typing replaces it.
        platform::Bell();
        platform::AppMessageBox(QString::fromUtf8(calc::RefusalMessage(out.refusal)),
                                platform::Buttons::Ok, platform::Icon::Warning, this);
        FocusEntry(true);
        return;
    }
    voided_ = false;
    EndDialog(kChanged);
}

void CFixStepDlg::OnVoid() {
    voided_ = true;
    EndDialog(kVoided);
}

void CFixStepDlg::OnBoxCommit() {
    OnApply();
}

// The value a too long paste leaves on the clipboard: neutral for the operator.
QString CFixStepDlg::NeutralPasteValue() const {
    return op_ == '*' ? QStringLiteral("1") : QStringLiteral("0");
}

// The entry box has the number box's keys; Delete voids the step and Esc
// reaches the dialog, which cancels.
Translate CFixStepDlg::PreTranslateMessage(const platform::Message& m) {
    if (m.id != IDC_FIX_ENTRY || entryBox_ == nullptr) return Translate::PassOn;
    if (m.kind == platform::MessageKind::KeyDown) {
        if (m.vk == vk::Delete) {
            OnVoid();
            return Translate::Swallow;
        }
        if (m.vk == vk::Escape) return Translate::PassOn;
    }
    return entryBox_->Filter(m);
}

}  // namespace ruvaro::viewer
