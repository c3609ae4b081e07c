#include "calc/Recalc.h"

namespace ruvaro::calc {

namespace {

// The stored entries are complete (fast-mode hundredths already written out),
// so they are taken as they stand: normal mode.
constexpr char kAsTyped = 'z';

// The result text a step gives from the running result held by calc.
StepOutcome Apply(Calculator& calc, char op, const std::string& entry) {
    calc.SetOperator(op);
    return calc.CommitEntry(entry);
}

bool Continues(Calculator& from, const TapeStep& step) {
    const StepOutcome out = Apply(from, step.op, EntryOfMdata(step.mdata));
    return out.kind == StepOutcome::Kind::Accepted && out.re == step.re;
}

}  // namespace

std::string EntryOfMdata(const std::string& mdata) {
    std::string entry;
    entry.reserve(mdata.size());
    for (const char ch : mdata) {
        if (ch != ',') entry.push_back(ch);
    }
    return entry;
}

Recalculation::Recalculation(const TapeStep* previous, const TapeStep& corrected,
                             const StepChange& change, const SumBounds& bounds)
    : endBefore_(bounds.endBefore) {
    old_.SetMode(kAsTyped);
    current_.SetMode(kAsTyped);

    // The sum the corrected step belongs to starts from the previous row's
    // result when the step continued it, from 0 when the result had been
    // cleared just before the step (recorded, or seen in the results).
    bool fromPrevious = previous != nullptr && !bounds.startsAtStep;
    if (fromPrevious) {
        Calculator probe;
        probe.SetMode(kAsTyped);
        probe.Restore(0, previous->re);
        if (!Continues(probe, corrected)) {
            Calculator zero;
            zero.SetMode(kAsTyped);
            if (Continues(zero, corrected)) fromPrevious = false;
        }
    }
    if (fromPrevious) current_.Restore(0, previous->re);
    old_.Restore(0, corrected.re);

    if (change.isVoid) return;
    corrected_ = Apply(current_, change.op, change.entry);
    if (corrected_.kind != StepOutcome::Kind::Accepted) {
        refused_ = true;
        refusal_ = RefusalMessage(corrected_.refusal);
    }
}

bool Recalculation::Next(const TapeStep& row, std::string& newRe) {
    if (refused_ || converged_ || endedAtBreak_) return false;
    if (endBefore_ > 0 && row.id >= endBefore_) {
        endedAtBreak_ = true;
        return false;
    }
    const std::string entry = EntryOfMdata(row.mdata);
    const StepOutcome was = Apply(old_, row.op, entry);
    if (was.kind != StepOutcome::Kind::Accepted || was.re != row.re) return false;
    StepOutcome now = Apply(current_, row.op, entry);
    if (now.kind != StepOutcome::Kind::Accepted)
        return false;  // cannot happen: the old sum took it
    if (now.re == row.re) {
        converged_ = true;
        return false;
    }
    newRe = std::move(now.re);
    return true;
}

}  // namespace ruvaro::calc
