#include "viewer/window/StepCorrector.h"

#include <QWidget>

#include "platform/MessageBox.h"
#include "tape/Tape.h"
#include "viewer/MainWindowLink.h"
#include "viewer/window/FixStepDlg.h"

namespace ruvaro::viewer {

StepCorrector::StepCorrector(tape::Tape* tape, QWidget* owner)
    : QObject(owner), tape_(tape), owner_(owner), runner_([](CFixStepDlg& dialog) {
          // Modal for the viewer only: the main window keeps taking steps.
          dialog.setWindowModality(Qt::WindowModal);
          return dialog.DoModal();
      }) {}

StepCorrector::~StepCorrector() {
    Wait();
}

void StepCorrector::Edit(long long id) {
    if (running_ || tape_ == nullptr || !tape_->IsOpen()) return;
    const tape::StoredStep step = tape::ReadStep(*tape_, id);
    if (!step.found) {
        platform::AppMessageBox(QString::fromStdString(tape::StepNotFoundMessage(id)),
                                platform::Buttons::Ok, platform::Icon::Warning, owner_);
        return;
    }
    CFixStepDlg dialog(id, step, owner_);
    dialog.SetFastMode(link_ != nullptr && link_->FastMode());
    const int result = runner_(dialog);
    if (result != CFixStepDlg::kChanged && result != CFixStepDlg::kVoided) return;
    Start(id, step.Shown(), dialog.Change());
}

void StepCorrector::Start(long long id, const tape::ShownStep& shown,
                          const calc::StepChange& change) {
    if (running_ || tape_ == nullptr) return;
    tape::CorrectionRequest request;
    request.path = tape_->Path();
    request.id = id;
    request.shown = shown;
    request.change = change;
    if (link_ != nullptr) request.mainContinuesTape = link_->HoldSteps(request.mainResult);
    running_ = true;
    id_ = id;
    outcome_.reset();
    worker_ = std::thread([this, request] {
        tape::CorrectionOutcome outcome = tape::ApplyCorrection(request);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            outcome_ = std::move(outcome);
        }
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
    });
}

void StepCorrector::Wait() {
    if (!running_) return;
    if (worker_.joinable()) worker_.join();
    Finish();
}

void StepCorrector::Finish() {
    if (!running_) return;
    if (worker_.joinable()) worker_.join();
    running_ = false;
    tape::CorrectionOutcome outcome;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (outcome_) outcome = *outcome_;
    }
    using Status = tape::CorrectionOutcome::Status;
    if (link_ != nullptr) {
        const bool take = outcome.status == Status::Done && outcome.mainChanged;
        link_->ReleaseSteps(take ? &outcome.mainResult : nullptr, outcome.mainScale);
    }
    if (outcome.status != Status::Done) {
        platform::AppMessageBox(QString::fromStdString(tape::OutcomeMessage(outcome, id_)),
                                platform::Buttons::Ok, platform::Icon::Warning, owner_);
        return;
    }
    emit corrected(id_);
}

}  // namespace ruvaro::viewer
