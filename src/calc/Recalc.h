// Recalculation of a running sum after one of its steps was corrected or voided.
//
// The tape stores for every step its operator, its entry as shown (mdata) and
// the result after it (re). A row continues the sum of the row before it when
// its stored result equals that row's stored result combined with its stored
// entry; the first row of a sum starts from 0. After a correction the corrected
// step and every later row of the same sum get new results, computed with the
// calculator's own arithmetic and text rules, as if the column had been typed
// again. The sum ends exactly where the user cleared the result, as the tape
// records it, whatever the result was then; a row that does not continue the
// old sum (a clear older than that record) ends it too. Later sums keep their
// rows.
#pragma once

#include <string>

#include "calc/Calculator.h"

namespace ruvaro::calc {

// One row of the tape as stored.
struct TapeStep {
    long long id = 0;
    char op = '+';
    std::string mdata;  // the entry as the tape shows it ("1,234.50")
    std::string re;     // the result after the step as stored
};

// The change made to one step: a new operator and entry, or a void.
struct StepChange {
    bool isVoid = false;
    char op = '+';
    std::string entry;  // as typed: no separators, taken as it stands (no hundredths)
};

// Where the tape records that the result was cleared around the step.
struct SumBounds {
    bool startsAtStep = false;  // the step is the first of its sum: it starts from 0
    long long endBefore = 0;    // rows with this ID or above are another sum; 0: none recorded
};

// The entry text of a stored step: mdata without its separators.
std::string EntryOfMdata(const std::string& mdata);

class Recalculation {
public:
    // previous: the row just before the corrected one, or null when the
    // corrected row is the tape's first. The change is checked as the commit
    // checks an entry; a refused change leaves Refused() set and nothing else.
    Recalculation(const TapeStep* previous, const TapeStep& corrected, const StepChange& change,
                  const SumBounds& bounds = {});
    Recalculation(const Recalculation&) = delete;
    Recalculation& operator=(const Recalculation&) = delete;

    // Refused: the change's entry is not taken (empty, or the commit's checks
    // fail; Refusal() is then the commit's message, empty for an empty entry).
    bool Refused() const { return refused_; }
    const std::string& Refusal() const { return refusal_; }

    // The corrected step as it is to be stored (not for a void).
    const StepOutcome& Corrected() const { return corrected_; }

    // Feeds the next later row, in ID order. Returns false when the row is
    // past the sum's recorded end (EndedAtBreak()), when it does not continue
    // the old sum, or when the new sum has met the old one again
    // (Converged()): nothing changes from there on. Otherwise newRe is the
    // row's new result, to be stored when it differs from row.re.
    bool Next(const TapeStep& row, std::string& newRe);

    // True once a later row's new result equals its stored one: every row
    // after it keeps its result, and so does the sum's end.
    bool Converged() const { return converged_; }
    // True once a row fed was past the recorded end of the sum.
    bool EndedAtBreak() const { return endedAtBreak_; }

    // The new running result after the last row fed (or after the corrected
    // step, or its base for a void, when no row followed).
    std::string ResultText() const { return current_.ResultText(); }
    int ResultScale() const { return current_.ResultScale(); }

private:
    Calculator old_;      // the sum as stored, to tell whether a row continues it
    Calculator current_;  // the sum with the change
    StepOutcome corrected_;
    std::string refusal_;
    bool refused_ = false;
    bool converged_ = false;
    bool endedAtBreak_ = false;
    long long endBefore_ = 0;
};

}  // namespace ruvaro::calc
