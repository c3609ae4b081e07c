/*
 * Carries a double-click on a step through to a written correction: Edit and EditShown check that
 * the tape is open, that no correction is running, that the page's generation matches the
 * session's and that the step still reads as shown, and only then open the fix dialog. Its answer
 * comes either from the runner at once or later through finished; both reach OnDialogFinished,
 * which clears dialog_ first so that only one of them acts. A change or a void goes to the
 * session's CorrectStep, whose callback either reports the outcome or emits corrected.
 */
#include "viewer/window/StepCorrector.h"

#include <QWidget>

#include "platform/Bell.h"
#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "viewer/MainWindowLink.h"
#include "viewer/window/FixStepDlg.h"

namespace ruvaro::viewer {

StepCorrector::StepCorrector(tape::Tape* tape, QWidget* owner)
    : QObject(owner), tape_(tape), owner_(owner), runner_([](CFixStepDlg& dialog) {
          // Modal for the viewer only: the main window keeps taking steps.
          dialog.setWindowModality(Qt::WindowModal);
          dialog.Create();
          dialog.open();
          // kPending: the answer comes later, through the dialog's finished signal.
          return kPending;
      }) {}

StepCorrector::~StepCorrector() {
    // dialog_ is a QPointer, so a dialog already deleted reads as null and nothing is deleted
    // twice.
    delete dialog_.data();
}

bool StepCorrector::Busy() const {
    return link_ != nullptr && link_->CorrectionRunning();
}

void StepCorrector::Tell(const std::string& message) {
    platform::Bell();
    platform::AppMessageBox(QString::fromStdString(message), platform::Buttons::Ok,
                            platform::Icon::Warning, owner_);
}

void StepCorrector::Edit(long long id) {
    EditStep(id, nullptr);
}

void StepCorrector::EditShown(long long id, const std::optional<tape::ShownStep>& shown) {
    // With no shown step the row did not show this step; an open dialog is only raised by
    // EditStep, so the check is skipped then.
    if (!shown && dialog_ == nullptr) {
        emit pageOutdated();
        Tell(text::kPageOutdated);
        return;
    }
    EditStep(id, shown ? &*shown : nullptr);
}

void StepCorrector::EditStep(long long id, const tape::ShownStep* shown) {
    // One dialog at a time: another double-click brings the open one forward.
    if (dialog_ != nullptr) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    if (tape_ == nullptr || !tape_->IsOpen()) return;
    if (Busy()) {
        Tell(text::kCorrectionBusy);
        return;
    }
    if (link_ != nullptr && link_->TapeGeneration() != pageGeneration_) {
        emit pageOutdated();
        Tell(text::kPageOutdated);
        return;
    }
    const tape::StoredStep step = tape::ReadStep(*tape_, id);
    // Any difference in mdata or re, or the step gone, means the page is older than the tape.
    if (shown != nullptr && (!step.found || step.mdata != shown->mdata || step.re != shown->re)) {
        emit pageOutdated();
        Tell(text::kPageOutdated);
        return;
    }
    if (!step.found) {
        Tell(tape::StepNotFoundMessage(id));
        return;
    }
    dialog_ = new CFixStepDlg(id, step, owner_);
    dialog_->SetFastMode(link_ != nullptr && link_->FastMode());
    connect(dialog_, &QDialog::finished, this, [this, id](int result) {
        // Answered through the runner: already handled.
        if (dialog_ == nullptr || sender() != dialog_) return;
        OnDialogFinished(id, result);
    });
    const int result = runner_(*dialog_);
    // A runner that answered at once is handled here; dialog_ is checked because the finished
    // handler may already have taken it.
    if (result != kPending && dialog_ != nullptr) OnDialogFinished(id, result);
}

void StepCorrector::OnDialogFinished(long long id, int result) {
    CFixStepDlg* dialog = dialog_.data();
    // Cleared first so that the finished handler and this path never both start a correction.
    dialog_ = nullptr;
    if (dialog == nullptr) return;
    const bool change = result == CFixStepDlg::kChanged || result == CFixStepDlg::kVoided;
    const tape::ShownStep shown = dialog->Shown();
    const calc::StepChange what = dialog->Change();
    // Shown and Change are read before the dialog is scheduled for deletion.
    dialog->deleteLater();
    if (change) Start(id, shown, what);
}

void StepCorrector::CloseDialog() {
    CFixStepDlg* dialog = dialog_.data();
    dialog_ = nullptr;
    if (dialog == nullptr) return;
    // Let go before closing, so its later finished signal finds dialog_ null and starts nothing.
    dialog->CloseSoon();
}

void StepCorrector::Start(long long id, const tape::ShownStep& shown,
                          const calc::StepChange& change) {
    if (link_ == nullptr) {
        Tell(text::kNoSession);
        return;
    }
    // The callback may run after this object is destroyed; the QPointer then reads null and the
    // callback returns.
    QPointer<StepCorrector> self(this);
    const std::string refused =
        link_->CorrectStep(id, shown, change, [self, id](const tape::CorrectionOutcome& outcome) {
            if (self == nullptr) return;
            const std::string message = tape::OutcomeMessage(outcome, id);
            if (!message.empty()) {
                self->Tell(message);
                return;
            }
            emit self->corrected(id);
        });
    // A non-empty answer from CorrectStep means the session refused the change; the user is told
    // at once.
    if (!refused.empty()) Tell(refused);
}

}  // namespace ruvaro::viewer
