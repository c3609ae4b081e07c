// Correcting or voiding a step that is already on the tape.
//
// The change of the step, the new result of every later row of the same
// running sum (up to where the user cleared the result), a row of the
// correction log MyFix and, when the main window's running result is the end
// of that sum, a result line holding its new value are written in one
// transaction on a connection of their own: a kill at any moment leaves either
// the whole old tape or the whole new one. The step is changed only while it
// still holds what the user was shown. MyData and resul keep their shape;
// MyFix is created at the first correction.
#pragma once

#include <string>

#include "calc/Recalc.h"
#include "tape/Tape.h"

namespace ruvaro::tape {

// What the user is told when the step has changed since it was shown.
inline constexpr const char* kStepChanged = "这一步已经变了，没有修改。";

// The step as the user was shown it.
struct ShownStep {
    char op = '+';
    std::string mdata;
    std::string re;
};

// A step as stored, with the value it had before its first correction.
struct StoredStep {
    bool found = false;
    char op = '+';
    std::string mdata;
    std::string re;
    // Since the step's ID was last voided (an ID is given again after a void
    // of the last step): the log of another step does not count.
    bool corrected = false;  // MyFix holds a row for this step
    char firstOp = '+';      // the operator and entry before the first correction
    std::string firstData;
    CheckMark check;  // the last check mark of the step
    ShownStep Shown() const { return {op, mdata, re}; }
};

// Reads step id through the tape's own connection.
StoredStep ReadStep(Tape& tape, long long id);

struct CorrectionRequest {
    std::string path;  // the tape file
    long long id = 0;  // the step's ID
    ShownStep shown;   // the step as the user saw it: nothing changes unless it still is
    calc::StepChange change;
    // The main window's running result when no "结果清零" came after its last
    // step; it is replaced only when it is still the stored end of the sum.
    bool mainContinuesTape = false;
    std::string mainResult;
    std::string time;  // for the log, "YYYY-MM-DD HH:MM:SS"; empty: the local time now
    // A check's decision: its mark (kCheckCorrected, kCheckVoided) goes in
    // with the correction, in the same transaction; 0: none.
    char checkStatus = 0;
};

struct CorrectionOutcome {
    // Changed: the step no longer holds what the user was shown.
    enum class Status { Done, Refused, NotFound, Changed, Failed };
    Status status = Status::Failed;
    std::string message;        // Refused: the entry check's message; Failed: why (SQLite's text)
    std::string reason;         // Failed: why, in the user's words when known
    long long rowsChanged = 0;  // later rows that got a new result
    // The main window's running result is to become this text and scale.
    bool mainChanged = false;
    std::string mainResult;
    int mainScale = 0;
};

// The whole correction in one transaction. Safe to run on a worker thread:
// it opens and closes a connection of its own.
CorrectionOutcome ApplyCorrection(const CorrectionRequest& request);

// What the user is told of an outcome for step id; empty for Done.
std::string OutcomeMessage(const CorrectionOutcome& outcome, long long id);
// What the user is told when step id is not on the tape.
std::string StepNotFoundMessage(long long id);

}  // namespace ruvaro::tape
