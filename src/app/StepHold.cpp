// The main window's side of a step correction in the viewer: while the
// correction is written, steps typed are shown as usual but held back; then
// the main window takes the corrected tape's running result when its sum was
// the one recalculated, and stores the held steps after the correction.
#include "AppResources.h"
#include "app/MyPelmV1Dlg.h"
#include "tape/Tape.h"

namespace ruvaro::app {

bool CMyPelmV1Dlg::HoldSteps(std::string& runningResult) {
    holding_ = true;
    held_.clear();
    runningResult = calc_.ResultText();
    return sumOnTape_;
}

void CMyPelmV1Dlg::ReleaseSteps(const std::string* newResult, int newScale) {
    if (!holding_) return;
    holding_ = false;
    std::vector<HeldAction> held = std::move(held_);
    held_.clear();

    // After a "全部清除" the tape is a new file: the correction's result no
    // longer applies, and only the steps typed after it are stored.
    std::size_t from = 0;
    bool clearedAll = false;
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i].kind == 'a') {
            from = i + 1;
            clearedAll = true;
        }
    }
    const bool takeResult = newResult != nullptr && !clearedAll;
    if (takeResult) {
        calc_.Restore(newScale, *newResult);
        ShowResult(QString::fromStdString(*newResult));
    }
    // The held steps are typed again on the new running result, so that each
    // stored row continues the corrected sum.
    const char op = calc_.Operator();
    const char mode = calc_.Mode();
    for (std::size_t i = from; i < held.size(); ++i) {
        const HeldAction& a = held[i];
        if (a.kind == 'c') {
            if (tape_ && tape_->IsOpen()) tape_->RecordBreak();
            if (takeResult) {
                calc_.ClearResult();
                ShowResult(QString::fromUtf8(text::kZeroResult));
            }
            continue;
        }
        calc::StepOutcome out = a.outcome;
        if (takeResult) {
            calc_.SetOperator(a.op);
            calc_.SetMode(a.mode);
            out = calc_.CommitEntry(a.typed);
            if (out.kind != calc::StepOutcome::Kind::Accepted) continue;
            SetDlgItemText(res::IDC_LASTENTRY, QString::fromStdString(out.mdata));
            ShowResult(QString::fromStdString(out.re));
        }
        if (tape_ && tape_->IsOpen())
            tape_->InsertStep(out.op, out.fdata, out.mdata, out.re, out.resultScale);
    }
    calc_.SetOperator(op);
    calc_.SetMode(mode);
    if (!closing_) ReportTapeFailure();
}

}  // namespace ruvaro::app
