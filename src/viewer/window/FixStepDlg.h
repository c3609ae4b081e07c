// The small dialog that corrects or voids one step of the tape, opened by a
// double-click on the step's row in the viewer's page.
//
// It shows the step as stored (and its first value when it was corrected
// before), the entry mode (快速 or 正常, from the main window, switched with
// Z), an operator button cycling ＋ → － → × → ＋ (the space bar switches ＋
// and －), and an entry box with the stored entry, all selected, that takes
// the keys of the main window's entry box; after the operator button or a
// refusal the entry is selected again, so typing replaces it. "确定" (Enter)
// checks the entry as a step commit does, completing a fast-mode entry as the
// main window does; a refused entry keeps the dialog open and changes
// nothing. "删除此步" (or the Delete key of the main block, never the keypad's)
// voids the step after a question whose default is 否; "取消" (Esc, the close
// box) leaves it. Num Lock is switched on when the dialog opens.
#pragma once

#include <QString>
#include <string>

#include "calc/Recalc.h"
#include "platform/Dialog.h"
#include "platform/MessageBox.h"
#include "platform/NumberBox.h"
#include "tape/Correction.h"

namespace ruvaro::viewer {

inline constexpr int IDD_FIXSTEP = 140;
inline constexpr int IDC_FIX_ENTRY = 1000;
inline constexpr int IDC_FIX_STORED = 1001;
inline constexpr int IDC_FIX_MODE = 1002;
inline constexpr int IDC_FIX_VOID = 1003;
inline constexpr int IDC_FIX_CHECKED = 1004;
inline constexpr int IDC_FIX_OPERATOR = 1007;

const platform::DialogTemplate& FixStepTemplate();

// The caption for step id: "修改第 N 步".
QString FixStepCaption(long long id);
// The question before step id is voided: "删除第 N 步？".
QString VoidQuestion(long long id);
// When the step was last checked by keying its sum again, to the minute:
// "复核一致 2026-12-15 10:31" (改正, 保留); "未复核" when never.
QString CheckLine(const tape::CheckMark& mark);

class CFixStepDlg : public platform::Dialog, private platform::NumberBoxHost {
    Q_OBJECT
public:
    // DoModal's results besides IDCANCEL.
    static constexpr int kChanged = 1;
    static constexpr int kVoided = 3;

    CFixStepDlg(long long id, const tape::StoredStep& step, QWidget* parent = nullptr);

    // The entry mode: fast (digits without a point are hundredths) or
    // normal. Set before the dialog runs; Z switches it.
    void SetFastMode(bool fast);
    bool FastMode() const { return fast_; }

    // The change chosen (after kChanged or kVoided): the entry completed as
    // the step commit completes it, so it is taken as it stands.
    calc::StepChange Change() const;
    // The step as the dialog showed it.
    tape::ShownStep Shown() const { return step_.Shown(); }
    char Operator() const { return op_; }
    QString StoredLine() const;
    QString CheckedLine() const { return CheckLine(step_.check); }

    // Handlers, public so that tests reach the same code.
    void OnOperatorButton();
    void OnApply();
    void OnVoid();  // asks first

    // Closes and deletes the dialog. A box of its own standing at that moment
    // (全部清除 comes from the main window, which such a box leaves live) is
    // closed with its cancel answer first, and the dialog goes once the box
    // has returned: the box's caller never resumes into a deleted dialog.
    void CloseSoon();

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
    platform::Translate PreTranslateMessage(const platform::Message& m) override;
    void OnCommand(int id) override;
    void OnOK() override;
    void showEvent(QShowEvent* event) override;

private:
    // A box of the dialog's own; true when the dialog is to go after it.
    bool Ask(const QString& text, platform::Buttons buttons, int defaultAnswer, int& answer);
    void FocusEntry(bool selectAll);
    void ShowMode();
    void ToggleMode();
    void OnBoxCommit() override;
    void OnBoxCommand(int vk) override;
    QString NeutralPasteValue() const override;

    long long id_;
    tape::StoredStep step_;
    char op_;
    bool fast_ = false;
    QString m_strEntry;
    std::string completed_;  // the entry as the commit completed it (after kChanged)
    bool voided_ = false;
    platform::NumberBox* entryBox_ = nullptr;
    bool inBox_ = false;       // a box of its own stands
    bool closeAsked_ = false;  // CloseSoon while it stood
};

}  // namespace ruvaro::viewer
