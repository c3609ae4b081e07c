// What the tape viewer asks of the main window when a step of the tape is
// corrected. The main window hands one to the viewer module at creation.
#pragma once

#include <string>

namespace ruvaro::viewer {

class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;

    // A correction is about to write the tape. From now until ReleaseSteps the
    // main window keeps the steps typed to itself (they are shown as usual).
    // Returns true, with its running result as shown, when no "结果清零" came
    // after its last step: its sum is then the tape's last one.
    virtual bool HoldSteps(std::string& runningResult) = 0;

    // The correction is over. newResult, when not null, is the running
    // result of the corrected tape (text and fraction count) for the main
    // window to take; the steps held meanwhile then go to the tape after the
    // correction, computed on top of it.
    virtual void ReleaseSteps(const std::string* newResult, int newScale) = 0;

    // The entry mode of the main window: true for 快速 (digits typed without a
    // point are hundredths), false for 正常. The correction dialog starts in it.
    virtual bool FastMode() const = 0;
};

}  // namespace ruvaro::viewer
