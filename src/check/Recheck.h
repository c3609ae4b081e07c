// One check of a sum: the user keys the column a second time and every entry
// is compared with the stored step it lines up with.
//
// The check is built once from the stored steps of the current sum (the rows
// since the last 结果清零, in tape order) and keeps them; an Enter looks at no
// more than the expected step and the two after it. Each call returns an
// outcome that the window maps: nothing to show (Equal), a beep and a notice
// line (Different, Missing, Extra), or a refusal with the calculator's message.
// The outcome lists the stored steps it decided, in tape order, for the tape's
// check record; a decision that changes the tape (a correction, a void) is
// carried out by the caller through the step correction.
//
// Alignment: an entry that is not the expected step but one of the next two
// reports the expected step as missing from the re-keying; an entry that
// matches nothing near, followed by an entry that is the expected step, is
// reported as an extra entry that the tape does not have. After four entries
// in a row that do not match, entries are compared position by position until
// one matches again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "calc/Calculator.h"
#include "calc/Recalc.h"
#include "check/Amount.h"

namespace ruvaro::check {

// The tape's check mark of a decided step.
enum class Mark : char {
    Equal = 'Y',      // keyed the same both times
    Corrected = 'C',  // the re-keyed value replaced the stored one
    Kept = 'K',       // different (or not keyed again), and the stored step stays
    Voided = 'D',     // missing from the re-keying and voided on the tape
};

// One stored step decided by a call.
struct Decision {
    std::size_t index = 0;  // position in the sum, from 0
    long long id = 0;       // the step's ID on the tape
    Mark mark = Mark::Equal;
    // Corrected: the new operator and entry, as calc::StepChange takes them
    // (the entry as the commit stores it, without separators). Kept after a
    // difference: the entry keyed for it.
    char op = '+';
    std::string entry;
    // The step as compared: its operator and mdata.
    char storedOp = '+';
    std::string storedMdata;
    // Kept: the value keyed for it, operator and mdata ("+45.76"); empty
    // when it was not keyed again.
    std::string keyed;
};

// A stored step not found equal, and what became of it.
struct NamedStep {
    std::size_t index = 0;
    long long id = 0;
    Mark mark = Mark::Kept;
    std::string tapeValue;   // as shown ("1,234.50", "－12")
    std::string keyedValue;  // Corrected, Kept after a difference: as keyed; else empty
    bool missing = false;    // not in the re-keying
    std::string failure;     // the decision could not be written: why
};

struct Outcome {
    enum class Kind {
        Nothing,    // empty entry, or a choice that does not apply now
        Refused,    // the entry is no number: refusal says why, as the commit does
        Equal,      // nothing to show: a match, or a choice carried out; the counter moved
        Different,  // a decision is awaited on step `index`
        Missing,    // step `index` is not in the re-keying: a decision is awaited
                    // (also after a choice, when the next step is missing too)
        Extra,      // entries the tape does not have (extras); the counter moved
    };
    Kind kind = Kind::Nothing;
    calc::Refusal refusal = calc::Refusal::None;
    std::size_t index = 0;            // Different, Missing: the step concerned
    long long id = 0;                 // its ID
    std::string tapeValue;            // Different, Missing: as shown ("1,234.50", "－12", "×3")
    std::string rekeyedValue;         // Different: the entry keyed now, shown the same way
    Hint hint = Hint::None;           // Different
    std::vector<std::string> extras;  // Extra: the entries reported, shown as above
    std::string notice;               // the notice line with the keys to choose by; empty when none
    std::vector<Decision> decided;    // steps decided by this call, in tape order
};

// What waits for the user's choice.
enum class Pending { None, Different, Missing };

// The keys offered in the notices, from the keypad: the entry box takes
// neither, so a choice never changes what is typed.
inline constexpr char kKeepKey = '/';    // the stored value stays (also: an extra was a typo)
inline constexpr char kChangeKey = '*';  // the tape changes: the re-keyed value, or a void

namespace msg {
inline constexpr const char* kNothingToCheck = "没有可以复核的数据。";
}  // namespace msg

class Recheck {
public:
    // The stored steps of the current sum, first to last; kept, never copied again.
    explicit Recheck(std::vector<calc::TapeStep> steps);
    Recheck(const Recheck&) = delete;
    Recheck& operator=(const Recheck&) = delete;

    // Enter on the entry box: the text as typed, with the operator and the
    // mode (fast 'k' or normal 'z') of the window. The entry is read as the
    // commit reads it; nothing is stored. While a difference waits, a new
    // entry re-types the expected step; while a missing step waits, it is
    // that step keyed now.
    Outcome Enter(char op, const std::string& entryText, char mode);

    // The choices. Each returns Nothing when it does not apply now.
    Outcome Retype();       // Different: the re-keyed entry was wrong; type it again
    Outcome KeepTape();     // Different or Missing: the stored step stays ('K')
    Outcome TakeRekeyed();  // Different: the re-keyed value goes on the tape ('C')
    Outcome VoidMissing();  // Missing: the step is voided on the tape ('D')
    // Right after an Extra: those entries were typing slips, not missing from
    // the tape; they leave the list and the re-keyed result.
    Outcome DropExtra();
    // The choice of a key from the notice (kKeepKey, kChangeKey) in the present state.
    Outcome Choose(char key);

    Pending Waiting() const { return pending_; }
    // Every stored step is decided.
    bool Done() const { return next_ == steps_.size(); }
    std::size_t Decided() const { return next_; }
    std::size_t Total() const { return steps_.size(); }
    // Stored step index of the sum, as the check was started with it.
    const calc::TapeStep& Step(std::size_t index) const { return steps_[index]; }
    // Steps not yet decided; ending now asks first when this is above 0.
    std::size_t Undecided() const { return steps_.size() - next_; }
    // "复核 17 / 40", for the window's caption.
    std::string ProgressText() const;

    // The re-keyed column so far, as the result box shows results: the
    // decided steps with the values the user accepted, and extra entries
    // where they were keyed.
    std::string RunningResult() const { return rekeyed_.ResultText(); }
    int RunningScale() const { return rekeyed_.ResultScale(); }

    struct Summary {
        std::size_t total = 0, equal = 0, corrected = 0, kept = 0, voided = 0, undecided = 0;
        std::size_t failed = 0;           // decisions that could not be written
        std::vector<NamedStep> named;     // every step not found equal, in tape order
        std::string tapeResult;           // the sum on the tape with the corrections and voids
        std::string rekeyedResult;        // RunningResult()
        std::vector<std::string> extras;  // shown as in the notices
        std::string text;                 // the summary box's text
    };
    // The summary at the end of the check (ended early or not). Walks the sum
    // once when a correction or a void changed it.
    Summary Finish() const;
    // The summary box's text of s: headed as ended early when steps are
    // left undecided; every step not found equal named with what became of it.
    static std::string SummaryText(const Summary& s);

private:
    struct Entry {
        char op = '+';
        std::string mdata;
        StepValue value;
    };
    struct Held {
        Entry entry;
        bool candidate = false;  // matched nothing near: may be an extra
    };

    StepValue StoredValue(std::size_t index) const;
    bool MatchesAt(const Entry& e, std::size_t index) const;
    bool Aligning() const { return run_ <= kLongRun; }
    Outcome Compare(const Entry& e, bool held);
    void Decide(Outcome& out, Mark mark, const Entry* rekeyed);
    void ApplyToResult(char op, const std::string& mdata);
    Outcome AfterDecision(Outcome out);
    Outcome DifferentOutcome(const Entry& e);
    Outcome MissingOutcome();
    std::string Shown(std::size_t index) const;

    static constexpr std::size_t kLookAhead = 2;
    static constexpr std::size_t kLongRun = 4;

    std::vector<calc::TapeStep> steps_;
    std::size_t next_ = 0;  // the expected step; every step before it is decided
    Pending pending_ = Pending::None;
    std::vector<Held>
        keyed_;  // Different: what was keyed for the expected step, last one first tried
    std::optional<Entry> ahead_;  // Missing: the entry that matched a later step, applied after
    std::size_t run_ = 0;         // entries in a row that did not match their step

    calc::Calculator scratch_;  // reads an entry as the commit does
    calc::Calculator rekeyed_;  // the re-keyed column
    // Right after an Extra: the re-keyed result before the extras, to undo them.
    std::optional<std::pair<std::string, int>> beforeExtras_;
    std::optional<std::size_t> reappliedAfterExtras_;  // the step decided after them
    std::size_t extrasJustReported_ = 0;

    std::size_t equal_ = 0, corrected_ = 0, kept_ = 0, voided_ = 0;
    std::vector<std::pair<std::size_t, Entry>> corrections_;  // index, new entry
    std::vector<std::size_t> voids_;
    std::vector<std::string> extras_;
    std::vector<NamedStep> named_;
};

}  // namespace ruvaro::check
