#include "session/CheckRun.h"

#include <utility>

#include "session/Session.h"
#include "tape/Correction.h"

namespace ruvaro::session {

CheckRun::CheckRun(Session& session, std::vector<calc::TapeStep> steps, Failed failed)
    : session_(session), check_(std::move(steps)), failed_(std::move(failed)) {}

check::Outcome CheckRun::Enter(const std::string& typed) {
    const calc::Calculator& calc = session_.Calculator();
    check::Outcome out = check_.Enter(calc.Operator(), typed, calc.Mode());
    Apply(out);
    return out;
}

check::Outcome CheckRun::Choose(char key) {
    check::Outcome out = check_.Choose(key);
    Apply(out);
    return out;
}

check::Recheck::Summary CheckRun::Finish() {
    session_.WaitForCorrection();
    return check_.Finish();
}

void CheckRun::Apply(const check::Outcome& out) {
    for (const check::Decision& d : out.decided) {
        switch (d.mark) {
            case check::Mark::Equal:
                session_.RecordCheck(d.id, tape::kCheckEqual);
                break;
            case check::Mark::Kept:
                session_.RecordCheck(d.id, tape::kCheckKept);
                break;
            case check::Mark::Corrected:
            case check::Mark::Voided:
                Change(d);
                break;
        }
    }
}

// The step correction of one decided step. The step is read again from the
// tape: an earlier correction of this check may have given it a new result,
// and it is changed only while it holds the operator and entry the check
// compared.
void CheckRun::Change(const check::Decision& d) {
    // One correction at a time: the one before is written first.
    session_.WaitForCorrection();
    const calc::TapeStep& compared = check_.Step(d.index);
    const tape::StoredStep stored = tape::ReadStep(session_.Tape(), d.id);
    if (!stored.found) {
        failed_(tape::StepNotFoundMessage(d.id));
        return;
    }
    if (stored.op != compared.op || stored.mdata != compared.mdata) {
        failed_(tape::kStepChanged);
        return;
    }
    calc::StepChange change;
    change.isVoid = d.mark == check::Mark::Voided;
    change.op = d.op;
    change.entry = d.entry;
    const char status = change.isVoid ? tape::kCheckVoided : tape::kCheckCorrected;
    Session* session = &session_;
    Failed failed = failed_;
    const long long id = d.id;
    const std::string why = session_.StartCorrection(
        id, stored.Shown(), change,
        [session, failed, id, status](const tape::CorrectionOutcome& outcome) {
            if (outcome.status == tape::CorrectionOutcome::Status::Done) {
                session->RecordCheck(id, status);
            } else {
                failed(tape::OutcomeMessage(outcome, id));
            }
        });
    if (!why.empty()) failed_(why);
}

}  // namespace ruvaro::session
