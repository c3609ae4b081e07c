#include "session/CheckRun.h"

#include <utility>

#include "session/Session.h"
#include "tape/Correction.h"

namespace ruvaro::session {

namespace {

constexpr const char* kMarkNotWritten = "这一步已经变了，没有记下复核结果。";

}  // namespace

void CheckRun::Written::Fail(const check::Decision& d, const std::string& why) {
    failures.emplace_back(d.index, why);
    if (d.mark == check::Mark::Equal || d.mark == check::Mark::Kept) failedMarks.push_back(d);
    if (failed) failed(why);
}

CheckRun::CheckRun(Session& session, std::vector<calc::TapeStep> steps, Failed failed)
    : session_(session), check_(std::move(steps)), written_(std::make_shared<Written>()) {
    written_->failed = std::move(failed);
}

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
    check::Recheck::Summary s = check_.Finish();
    for (const auto& [index, why] : written_->failures) {
        bool named = false;
        for (check::NamedStep& n : s.named) {
            if (n.index != index) continue;
            named = true;
            n.failure = why;
            if (n.mark == check::Mark::Corrected) --s.corrected;
            if (n.mark == check::Mark::Voided) --s.voided;
            if (n.mark == check::Mark::Kept) --s.kept;
        }
        if (!named) {
            // An equal step whose mark could not be written.
            const calc::TapeStep& step = check_.Step(index);
            check::NamedStep n;
            n.index = index;
            n.id = step.id;
            n.mark = check::Mark::Equal;
            n.tapeValue = step.mdata;
            n.failure = why;
            --s.equal;
            s.named.push_back(std::move(n));
        }
        ++s.failed;
    }
    // The tape's total as the tape holds it after the last correction.
    if (s.total > 0) {
        std::string re;
        if (!session_.TapeResultFrom(check_.Step(0).id, re))
            s.tapeResult = text::kTotalUnreadable;
        else
            s.tapeResult = re.empty() ? std::string("0") : re;
    }
    s.text = check::Recheck::SummaryText(s);
    return s;
}

void CheckRun::Apply(const check::Outcome& out) {
    for (const check::Decision& d : out.decided) {
        switch (d.mark) {
            case check::Mark::Equal:
            case check::Mark::Kept: {
                std::weak_ptr<Written> written = written_;
                const check::Decision decided = d;
                session_.RecordCheck(
                    d.id, d.mark == check::Mark::Equal ? tape::kCheckEqual : tape::kCheckKept,
                    d.storedOp, d.storedMdata, d.keyed, [written, decided](bool ok) {
                        if (ok) return;
                        if (auto w = written.lock()) w->Fail(decided, kMarkNotWritten);
                    });
                break;
            }
            case check::Mark::Corrected:
            case check::Mark::Voided:
                Change(d);
                break;
        }
    }
}

// The step correction of one decided step, with its mark in the same
// transaction. The step is read again from the tape: an earlier correction
// of this check may have given it a new result, and it is changed only while
// it holds the operator and entry the check compared.
void CheckRun::Change(const check::Decision& d) {
    // One correction at a time: the one before is written first.
    session_.WaitForCorrection();
    const tape::StoredStep stored = tape::ReadStep(session_.Tape(), d.id);
    if (!stored.found) {
        written_->Fail(d, tape::StepNotFoundMessage(d.id));
        return;
    }
    if (stored.op != d.storedOp || stored.mdata != d.storedMdata) {
        written_->Fail(d, tape::kStepChanged);
        return;
    }
    calc::StepChange change;
    change.isVoid = d.mark == check::Mark::Voided;
    change.op = d.op;
    change.entry = d.entry;
    const char status = change.isVoid ? tape::kCheckVoided : tape::kCheckCorrected;
    std::shared_ptr<Written> written = written_;
    const check::Decision decided = d;
    const std::string why = session_.StartCorrection(
        d.id, stored.Shown(), change,
        [written, decided](const tape::CorrectionOutcome& outcome) {
            if (outcome.status != tape::CorrectionOutcome::Status::Done)
                written->Fail(decided, tape::OutcomeMessage(outcome, decided.id));
        },
        status);
    if (!why.empty()) written_->Fail(d, why);
}

}  // namespace ruvaro::session
