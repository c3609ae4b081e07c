// A writer killed at random moments: every step it reported as stored is
// there afterwards, the file is sound, and the next start restores the result
// of the last stored step.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TapeTestSupport.h"
#include "tape/Tape.h"

namespace ruvaro::tape {
namespace {

using testing::Query;
using testing::Rows;
using testing::TempDir;

// The child: opens the tape and stores steps until it is killed, writing each
// step's token to the pipe only after InsertStep has returned.
[[noreturn]] void WriteSteps(const std::string& path, int round, int out) {
    Tape tape(path);
    if (!tape.Open()) _exit(2);
    for (int k = 0;; ++k) {
        const std::string token = "r" + std::to_string(round) + "-" + std::to_string(k);
        if (!tape.InsertStep('+', std::to_string(k), token, "re" + token, k % 5)) _exit(3);
        const std::string line = token + "\n";
        if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
    }
}

std::vector<std::string> ReadLines(int fd) {
    std::string all;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        all.append(buffer, static_cast<std::size_t>(n));
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = all.find('\n'); end != std::string::npos; end = all.find('\n', start)) {
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

TEST(TapeKill, NoReportedStepIsLostWhenTheWriterIsKilled) {
    TempDir dir;
    const std::string path = dir.File(kFileName);
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int longestDelayMicros = 40000;
    std::vector<std::string> reported;

    // Eight rounds, and more (up to 40, with later kills) while none has
    // stored a step yet: on a loaded machine, or under a sanitizer, the
    // opening alone may outlast the early kills.
    for (int round = 0; round < 8 || (reported.empty() && round < 40); ++round) {
        if (round >= 8) longestDelayMicros = std::min(2 * longestDelayMicros, 2000000);
        SCOPED_TRACE("round " + std::to_string(round));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            WriteSteps(path, round, fds[1]);
        }
        close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<int>(0, longestDelayMicros)(rng)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "writer stopped by itself with status " << WEXITSTATUS(status);
        const std::vector<std::string> lines = ReadLines(fds[0]);
        close(fds[0]);
        reported.insert(reported.end(), lines.begin(), lines.end());

        // Killed before the first open finished: no tape yet, and nothing was told.
        if (!testing::Exists(path) ||
            Query(path, "SELECT count(*) FROM sqlite_master WHERE name='MyData'") == Rows{{"0"}}) {
            EXPECT_TRUE(reported.empty());
            continue;
        }
        ASSERT_EQ(Query(path, "PRAGMA integrity_check"), (Rows{{"ok"}}));
        std::map<std::string, int> stored;
        for (const auto& row : Query(path, "SELECT mdata, ID FROM MyData"))
            stored[row[0]] = std::stoi(row[1]);
        for (const std::string& token : reported)
            EXPECT_EQ(stored.count(token), 1u) << token << " was lost";
        EXPECT_EQ(Query(path, "SELECT count(*) = coalesce(max(ID), 0) FROM MyData"), (Rows{{"1"}}));

        Rows last = Query(
            path,
            "SELECT mdata, re, CAST(fdata AS INTEGER) % 5 FROM MyData ORDER BY ID DESC LIMIT 1");
        if (!lines.empty()) {
            // At most one step more than reported: stored, then killed before it was told.
            const std::string& told = lines.back();
            const std::string next = "r" + std::to_string(round) + "-" +
                                     std::to_string(std::stoi(told.substr(told.find('-') + 1)) + 1);
            ASSERT_EQ(last.size(), 1u);
            EXPECT_TRUE(last[0][0] == told || last[0][0] == next)
                << last[0][0] << " after " << told;
        }

        Tape tape(path);
        const SavedResult saved = tape.StartUp(true, [] { return false; });
        EXPECT_FALSE(tape.Failed()) << tape.LastError();
        if (!lines.empty()) {
            EXPECT_TRUE(saved.found);
        }
        if (saved.found) {
            ASSERT_EQ(last.size(), 1u);
            EXPECT_EQ(saved.resu, last[0][1]);
            EXPECT_EQ(std::to_string(saved.pos), last[0][2]);
        }
    }
    RecordProperty("reported_steps", static_cast<int>(reported.size()));
    EXPECT_FALSE(reported.empty()) << "no round stored a step before it was killed";
}

}  // namespace
}  // namespace ruvaro::tape
