#include "session/HeldJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace ruvaro::session {

namespace {

constexpr const char* kHeader = "ruvaro-held 1";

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

std::string EntryLine(const JournalEntry& e) {
    if (e.clear) return "clear\n";
    return std::string("step\t") + e.op + '\t' + e.mode + '\t' + e.typed + '\n';
}

// Writes all of text to fd; false on any short write.
bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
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

std::string HeldJournal::Text(const JournalContents& c) const {
    std::ostringstream out;
    out << kHeader << '\n'
        << "base\t" << (c.continues ? 1 : 0) << '\t' << c.baseScale << '\t' << c.baseResult << '\n';
    for (const JournalEntry& e : c.entries) out << EntryLine(e);
    if (c.after) {
        out << "after\t" << c.afterId << '\t' << c.afterScale << '\t' << c.afterResult << '\n';
    }
    return out.str();
}

bool HeldJournal::WriteWhole(const std::string& text) {
    const std::string temp = path_ + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, text) && ::fdatasync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool HeldJournal::Begin(bool continues, int scale, const std::string& result) {
    current_ = {};
    current_.found = true;
    current_.continues = continues;
    current_.baseScale = scale;
    current_.baseResult = result;
    return WriteWhole(Text(current_));
}

// One append per step: a killed process loses nothing the kernel has taken.
bool HeldJournal::Append(const JournalEntry& entry) {
    current_.entries.push_back(entry);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = WriteAll(fd, EntryLine(entry));
    ::close(fd);
    return ok;
}

bool HeldJournal::MarkAfter(long long lastId, int scale, const std::string& result) {
    current_.after = true;
    current_.afterId = lastId;
    current_.afterScale = scale;
    current_.afterResult = result;
    return WriteWhole(Text(current_));
}

void HeldJournal::Remove() {
    current_ = {};
    ::unlink(path_.c_str());
}

JournalContents HeldJournal::Read() const {
    JournalContents c;
    std::ifstream in(path_);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader) return c;
    bool base = false;
    // A line cut short by the kill (no line end) is not taken.
    while (std::getline(in, line)) {
        if (in.eof()) break;
        const std::vector<std::string> f = Fields(line);
        if (f[0] == "base" && f.size() == 4) {
            base = true;
            c.continues = f[1] == "1";
            c.baseScale = std::atoi(f[2].c_str());
            c.baseResult = f[3];
        } else if (f[0] == "step" && f.size() == 4 && f[1].size() == 1 && f[2].size() == 1) {
            c.entries.push_back({false, f[1][0], f[2][0], f[3]});
        } else if (f[0] == "clear") {
            c.entries.push_back({true, '+', 'k', {}});
        } else if (f[0] == "after" && f.size() == 4) {
            c.after = true;
            c.afterId = std::atoll(f[1].c_str());
            c.afterScale = std::atoi(f[2].c_str());
            c.afterResult = f[3];
        }
    }
    c.found = base;
    return c;
}

}  // namespace ruvaro::session
