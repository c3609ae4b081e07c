// The record of what waits: a small text file beside the tape
// ("<tape>-held") that holds every item not yet on the tape (a step, a
// 结果清零, a check mark) from the moment it could not be written (a
// correction held the tape, or a write was refused) until it is on the tape.
// It exists exactly while something waits; a run killed or closed meanwhile
// leaves it, and the next start writes what it holds.
//
// Each item's identity is its place in the file (1, 2, ...). Before the
// first of them is written, the tape's mark of written items (Tape::HeldMark)
// is noted in the file as its base; item n is written with the mark base + n
// in the same transaction, so the tape itself says which items it holds.
//
// Lines (UTF-8, fields split by tabs), appended one at a time:
//   ruvaro-held 2
//   step <op> <mode> <typed>      a step as typed
//   clear                         a "结果清零"
//   mark <id> <status> <time> <op> <mdata> <keyed>   a check's mark
//   tape <base>                   the tape's mark before the first was written
// A line cut short by a kill (no line end) is not taken. The lines of the
// first version ("ruvaro-held 1") are read as items as well.
#pragma once

#include <string>
#include <vector>

namespace ruvaro::session {

struct HeldItem {
    enum class Kind { Step, Clear, Mark };
    Kind kind = Kind::Step;
    // Step: the operator and mode of its time, the entry as typed.
    char op = '+';
    char mode = 'k';
    std::string typed;
    // Mark: the step, its status, the time decided, what was compared
    // (operator in op, mdata) and, kept, the value keyed for it.
    long long id = 0;
    char status = 0;
    std::string time;
    std::string mdata;
    std::string keyed;
};

struct JournalContents {
    bool found = false;
    bool based = false;
    long long base = 0;
    std::vector<HeldItem> items;
};

class HeldJournal {
public:
    explicit HeldJournal(std::string tapePath);

    const std::string& Path() const { return path_; }
    bool Exists() const;
    // Takes the file as it is (at start): its items count on from there.
    JournalContents Load();
    // Appends an item, making the file when there is none; its identity
    // (1, 2, ...), 0 when it could not be written.
    long long Append(const HeldItem& item);
    // The tape's mark before the first item is written; false when it
    // could not be noted (no item may then be written).
    bool SetBase(long long base);
    bool Based() const { return based_; }
    long long Base() const { return base_; }
    long long Count() const { return count_; }
    // Nothing waits any more.
    void Remove();

private:
    bool AppendLine(const std::string& line);

    std::string path_;
    long long count_ = 0;
    bool based_ = false;
    long long base_ = 0;
};

}  // namespace ruvaro::session
