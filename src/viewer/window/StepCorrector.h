// The road of a step correction in the viewer: the dialog for the step that
// was double-clicked, then the correction written on a thread of its own while
// the main window holds back the steps typed meanwhile, then the main window's
// running result and the page.
#pragma once

#include <QObject>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "tape/Correction.h"

class QWidget;

namespace ruvaro::tape {
class Tape;
}

namespace ruvaro::viewer {

class CFixStepDlg;
class MainWindowLink;

class StepCorrector : public QObject {
    Q_OBJECT
public:
    StepCorrector(tape::Tape* tape, QWidget* owner);
    ~StepCorrector() override;  // waits for a running correction and ends it

    void SetLink(MainWindowLink* link) { link_ = link; }
    // Runs the dialog modally and returns its result; tests answer it here.
    using DialogRunner = std::function<int(CFixStepDlg& dialog)>;
    void SetDialogRunner(DialogRunner runner) { runner_ = std::move(runner); }

    // A correction is being written.
    bool Busy() const { return running_; }
    // Opens the dialog for step id (a message when the step is not on the
    // tape; nothing while a correction is still being written); a change
    // chosen there starts.
    void Edit(long long id);
    // Writes the change of step id, as it was shown, on a thread of its own.
    void Start(long long id, const tape::ShownStep& shown, const calc::StepChange& change);
    // Waits for the correction being written and finishes it now.
    void Wait();

signals:
    // The tape holds the corrected step id: the page is to be shown again.
    void corrected(qint64 id);

private:
    void Finish();

    tape::Tape* tape_;
    QWidget* owner_;
    MainWindowLink* link_ = nullptr;
    DialogRunner runner_;
    bool running_ = false;
    long long id_ = 0;
    std::thread worker_;
    std::mutex mutex_;
    std::optional<tape::CorrectionOutcome> outcome_;  // set by the worker
};

}  // namespace ruvaro::viewer
