// One check of the running sum (复核) carried out on the tape session: the
// entries go to check::Recheck, and what it decides goes on the tape. A step
// keyed the same or kept gets its mark through the session's queue, written
// only while the step still holds what was compared; a step that takes the
// re-keyed value, or is voided, goes through the step correction (one
// transaction with its mark, later results recalculated, MyFix logged). A
// decision that cannot be written is reported and counted as such, and the
// summary's tape total is read from the tape. No widgets: the window shows
// the outcomes and asks the questions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calc/Recalc.h"
#include "check/Recheck.h"

namespace ruvaro::session {

class Session;

class CheckRun {
public:
    // Told when a decision could not be written (why, in the user's words);
    // it may come after the run has ended.
    using Failed = std::function<void(const std::string&)>;

    CheckRun(Session& session, std::vector<calc::TapeStep> steps, Failed failed);
    CheckRun(const CheckRun&) = delete;
    CheckRun& operator=(const CheckRun&) = delete;

    // Enter: the entry as typed, with the window's operator and mode, as the
    // commit would read it.
    check::Outcome Enter(const std::string& typed);
    // A key of the notice (check::kKeepKey, check::kChangeKey).
    check::Outcome Choose(char key);
    // Waits for a correction this run started; the summary then holds what
    // was written: decisions that failed named and counted as such, the
    // tape's total read from the tape, headed as ended early when steps
    // were left undecided.
    check::Recheck::Summary Finish();

    const check::Recheck& Check() const { return check_; }
    // Every stored step decided and nothing waits for a choice.
    bool Over() const { return check_.Done() && check_.Waiting() == check::Pending::None; }

private:
    // What became of the decisions, shared with the writes that finish later.
    struct Written {
        Failed failed;
        // Step index → why its decision was not written.
        std::vector<std::pair<std::size_t, std::string>> failures;
        std::vector<check::Decision> failedMarks;  // equal or kept steps whose mark failed
        void Fail(const check::Decision& d, const std::string& why);
    };

    void Apply(const check::Outcome& out);
    void Change(const check::Decision& d);

    Session& session_;
    check::Recheck check_;
    std::shared_ptr<Written> written_;
};

}  // namespace ruvaro::session
