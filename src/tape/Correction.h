// Correcting or voiding a step that is already on the tape.
//
// The change of the step, the new result of every later row of the same
// running sum, a row of the correction log MyFix and, when the main window's
// running result is the end of that sum, a result line holding its new value
// are written in one transaction on a connection of their own: a kill at any
// moment leaves either the whole old tape or the whole new one. MyData and
// resul keep their shape; MyFix is created at the first correction.
#pragma once

#include <string>

#include "calc/Recalc.h"

namespace ruvaro::tape {

class Tape;

inline constexpr const char* kCreateMyFix =
    "CREATE TABLE MyFix(ID INTEGER,tm TEXT,oldOp CHAR(1),oldData TEXT,newOp CHAR(1),newData TEXT);";

// A step as stored, with the value it had before its first correction.
struct StoredStep {
    bool found = false;
    char op = '+';
    std::string mdata;
    std::string re;
    bool corrected = false;  // MyFix holds a row for this ID
    char firstOp = '+';      // the operator and entry before the first correction
    std::string firstData;
};

// Reads step id through the tape's own connection.
StoredStep ReadStep(Tape& tape, long long id);

struct CorrectionRequest {
    std::string path;  // the tape file
    long long id = 0;  // the step's ID
    calc::StepChange change;
    // The main window's running result when no "结果清零" came after its last
    // step; it is replaced only when it is still the stored end of the sum.
    bool mainContinuesTape = false;
    std::string mainResult;
    std::string time;  // for the log, "YYYY-MM-DD HH:MM:SS"; empty: the local time now
};

struct CorrectionOutcome {
    enum class Status { Done, Refused, NotFound, Failed };
    Status status = Status::Failed;
    std::string message;        // Refused: the entry check's message; Failed: why
    long long rowsChanged = 0;  // later rows that got a new result
    // The main window's running result is to become this text and scale.
    bool mainChanged = false;
    std::string mainResult;
    int mainScale = 0;
};

// The whole correction in one transaction. Safe to run on a worker thread:
// it opens and closes a connection of its own.
CorrectionOutcome ApplyCorrection(const CorrectionRequest& request);

// The local time as the log stores it.
std::string LogTime();

}  // namespace ruvaro::tape
