// The journal of steps held while a correction writes the tape: a small text
// file beside the tape ("<tape>-held"), appended as each step is typed and
// removed once the steps are on the tape. A run killed meanwhile leaves it
// behind; the next start computes the steps again on the tape as it then is
// and writes those not yet written.
//
// Lines (UTF-8, fields split by tabs):
//   ruvaro-held 1
//   base <1|0> <scale> <result>   the running result when the correction
//                                 began; 1: it ends the tape's last sum (the
//                                 steps then continue the saved result line)
//   step <op> <mode> <typed>      a step as typed
//   clear                         a "结果清零"
//   after <id> <scale> <result>   the correction is over: the steps go after
//                                 step <id>, on this result
#pragma once

#include <string>
#include <vector>

namespace ruvaro::session {

struct JournalEntry {
    bool clear = false;  // a "结果清零"; else a step
    char op = '+';
    char mode = 'k';
    std::string typed;
};

struct JournalContents {
    bool found = false;
    bool continues = false;
    int baseScale = 0;
    std::string baseResult;
    bool after = false;
    long long afterId = 0;
    int afterScale = 0;
    std::string afterResult;
    std::vector<JournalEntry> entries;
};

class HeldJournal {
public:
    explicit HeldJournal(std::string tapePath);

    const std::string& Path() const { return path_; }
    bool Exists() const;
    // A new journal for a correction beginning on this running result.
    bool Begin(bool continues, int scale, const std::string& result);
    bool Append(const JournalEntry& entry);
    // The correction is over: the held steps follow step lastId on this
    // result. The file is replaced whole, so it is either the old or the new.
    bool MarkAfter(long long lastId, int scale, const std::string& result);
    void Remove();
    JournalContents Read() const;

private:
    bool WriteWhole(const std::string& text);
    std::string Text(const JournalContents& c) const;

    std::string path_;
    JournalContents current_;  // what the file holds, to rewrite it
};

}  // namespace ruvaro::session
