// What the tape viewer asks of the main window's tape session when a step of
// the tape is corrected. The main window hands one to the viewer module at
// creation.
#pragma once

#include <functional>
#include <string>

#include "calc/Recalc.h"
#include "tape/Correction.h"

namespace ruvaro::viewer {

class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;

    using CorrectionDone = std::function<void(const tape::CorrectionOutcome&)>;
    // Starts writing the change of step id, as the user was shown it. Steps
    // typed meanwhile wait in the session's queue and follow the corrected
    // sum. Returns "" when it started (done is called on the GUI thread when
    // it is over), else the message why it cannot start now.
    virtual std::string CorrectStep(long long id, const tape::ShownStep& shown,
                                    const calc::StepChange& change, CorrectionDone done) = 0;
    // A correction is being written.
    virtual bool CorrectionRunning() const = 0;
    // The count of "全部清除" so far: a page read before the last one shows
    // steps that are gone.
    virtual int TapeGeneration() const = 0;
    // The entry mode of the main window: true for 快速 (digits typed without a
    // point are hundredths), false for 正常. The correction dialog starts in it.
    virtual bool FastMode() const = 0;
};

}  // namespace ruvaro::viewer
