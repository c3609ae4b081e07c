/*
 * Keeps the "-held" file as append-only text: each write opens the file, appends one whole line
 * and closes it, and the first append creates the file exclusively with the header. Load reads it
 * back, skipping unknown or malformed lines and a last line with no newline, and resets the count
 * and base from what it read, so later appends continue the numbering. SetBase appends the tape
 * line, and Remove deletes the file and resets all three counters.
 */
#include "session/HeldJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace ruvaro::session {

namespace {

constexpr const char* kHeader = "ruvaro-held 2";
constexpr const char* kOldHeader = "ruvaro-held 1";

// Splits on every tab and keeps empty fields, e.g. "a\t\tb" gives {"a","","b"}; a line with no tab
// gives one field, so f[0] always exists.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> out;
    std::string::size_type from = 0;
    for (;;) {
        const auto tab = line.find('\t', from);
        out.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
    }
    return out;
}

std::string ItemLine(const HeldItem& item) {
    switch (item.kind) {
        case HeldItem::Kind::Clear:
            return "clear\n";
        case HeldItem::Kind::Mark:
            // Seven fields, as Load's check for a mark line expects.
            return "mark\t" + std::to_string(item.id) + '\t' + std::string(1, item.status) + '\t' +
                   item.time + '\t' + std::string(1, item.op) + '\t' + item.mdata + '\t' +
                   item.keyed + '\n';
        case HeldItem::Kind::Step:
            break;
    }
    // Four fields, matching Load's check for a step line.
    return std::string("step\t") + item.op + '\t' + item.mode + '\t' + item.typed + '\n';
}

// Writes all of text to fd; false on any short write.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An error, or a write of nothing, ends with false.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

HeldJournal::HeldJournal(std::string tapePath) : path_(std::move(tapePath) + "-held") {}

bool HeldJournal::Exists() const {
    return ::access(path_.c_str(), F_OK) == 0;
}

// One append per line: a killed process loses nothing the kernel has taken.
// A line that could not be written whole is cut off again, so that the
// file never holds half an item.
bool HeldJournal::AppendLine(const std::string& line) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    std::string text = line;
    bool made = false;
    if (fd < 0) {
        // O_EXCL makes the open fail when the file appeared meanwhile, and the append then reports
        // failure; 0600 keeps the file readable by its owner only.
        fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        made = true;
        text = std::string(kHeader) + '\n' + line;
    }
    // The end is taken before writing, so a partial write can be cut back to it.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    const bool ok = WriteAll(fd, text);
    if (!ok && end >= 0 && ::ftruncate(fd, end) != 0) {
        // The cut-off part has no line end: it is not read either.
    }
    ::close(fd);
    // A record that could not take its first line is not left behind empty.
    if (!ok && made) ::unlink(path_.c_str());
    return ok;
}

long long HeldJournal::Append(const HeldItem& item) {
    // A failed append leaves count_ as it was, so no identity is skipped.
    if (!AppendLine(ItemLine(item))) return 0;
    return ++count_;
}

bool HeldJournal::SetBase(long long base) {
    // Base and flag change only once the line is on disk.
    if (!AppendLine("tape\t" + std::to_string(base) + '\n')) return false;
    based_ = true;
    base_ = base;
    return true;
}

void HeldJournal::Remove() {
    count_ = 0;
    based_ = false;
    base_ = 0;
    ::unlink(path_.c_str());
}

JournalContents HeldJournal::Load() {
    JournalContents c;
    count_ = 0;
    based_ = false;
    base_ = 0;
    std::ifstream in(path_);
    std::string line;
    // A missing or empty file, or an unknown header, gives found false with every counter at zero.
    if (!in || !std::getline(in, line) || (line != kHeader && line != kOldHeader)) return c;
    c.found = true;
    while (std::getline(in, line)) {
        // getline sets eof only when the line had no newline: that is the cut-off last line, which
        // is dropped.
        if (in.eof()) break;
        const std::vector<std::string> f = Fields(line);
        HeldItem item;
        // A step needs a one-character operator and mode; any other line fails all branches and is
        // skipped.
        if (f[0] == "step" && f.size() == 4 && f[1].size() == 1 && f[2].size() == 1) {
            item.op = f[1][0];
            item.mode = f[2][0];
            item.typed = f[3];
        } else if (f[0] == "clear") {
            item.kind = HeldItem::Kind::Clear;
        } else if (f[0] == "mark" && f.size() == 7 && f[2].size() == 1 && f[4].size() == 1) {
            item.kind = HeldItem::Kind::Mark;
            item.id = std::atoll(f[1].c_str());
            item.status = f[2][0];
            item.time = f[3];
            item.op = f[4][0];
            item.mdata = f[5];
            item.keyed = f[6];
        } else if (f[0] == "tape" && f.size() == 2 && !c.based) {
            c.based = true;
            c.base = std::atoll(f[1].c_str());
            continue;
        } else {
            continue;
        }
        c.items.push_back(std::move(item));
    }
    // Skipped lines are not counted: the next Append numbers from items.size() + 1.
    count_ = static_cast<long long>(c.items.size());
    based_ = c.based;
    base_ = c.base;
    return c;
}

}  // namespace ruvaro::session
