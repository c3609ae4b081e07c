/*
 * Support code shared by the calc tests: a structural check on the calculator's signed digit list,
 * a runner that feeds a script file to bc and collects its standard output, a splitter for that
 * output, and one normal form for number texts. The bc differential test uses them in the order
 * RunBc, Lines, Canonical. Failures are reported through gtest rather than thrown, so callers get
 * empty or partial text and go on.
 */
#include "CalcTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace ruvaro::calc::test {

::testing::AssertionResult ResultInvariantsHold(const Calculator& calc) {
    const DigitNode* list = calc.Result();
    if (list == nullptr) return ::testing::AssertionFailure() << "no result list";
    if (list->digit != '+' && list->digit != '-')
        return ::testing::AssertionFailure() << "bad sign node '" << list->digit << "'";
    if (list->next == nullptr) return ::testing::AssertionFailure() << "no digit node";
    const std::string digits = ChainToText(list->next);
    for (const char ch : digits) {
        if (ch < '0' || ch > '9')
            return ::testing::AssertionFailure() << "non-digit node in " << digits;
    }
    if (digits.size() > 1 && digits.front() == '0')
        return ::testing::AssertionFailure() << "top zero in " << digits;
    // Zero has only one form: the digits "0" with a '+' sign at scale 0.
    if (digits == "0" && (calc.ResultScale() != 0 || list->digit != '+')) {
        return ::testing::AssertionFailure()
               << "zero as " << list->digit << "0 at scale " << calc.ResultScale();
    }
    if (calc.ResultScale() < 0) return ::testing::AssertionFailure() << "negative scale";
    // With fraction digits, a last '0' is a trailing fraction zero: 1.25 is "125" at scale 2, and
    // "1250" at scale 3 fails.
    if (calc.ResultScale() > 0 && digits.back() == '0')
        return ::testing::AssertionFailure()
               << "bottom zero in " << digits << " at scale " << calc.ResultScale();
    return ::testing::AssertionSuccess();
}

// Runs bc on a script file and returns what it printed, or fails the test.
std::string RunBc(const std::string& script) {
    char path[] = "/tmp/ruvaro-bc-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "mkstemp failed";
        return {};
    }
    const ssize_t written = write(fd, script.data(), script.size());
    close(fd);
    EXPECT_EQ(written, static_cast<ssize_t>(script.size()));

    int out[2];
    if (pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        unlink(path);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // bc reads standard input after its script files, so /dev/null gives it end of input and lets
    // it exit.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Both pipe ends are closed in the child after the dup, so only its standard output holds the
    // write end.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // BC_ variables are dropped so the caller's environment cannot change bc's behaviour;
        // BC_LINE_LENGTH=0 then turns off line wrapping.
        if (std::string(*e).rfind("BC_", 0) != 0) env.emplace_back(*e);
    }
    env.emplace_back("BC_LINE_LENGTH=0");
    std::vector<char*> envp;
    // envp points into the strings of env, so env must stay alive until the spawn.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string bc = RUVARO_BC;
    std::string quiet = "-q";
    char* argv[] = {bc.data(), quiet.data(), path, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, bc.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed, or read would never see end of file.
    close(out[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[65536];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        // The pipe is drained before waiting, so bc cannot block on a full pipe while the parent
        // waits.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bc failed";
    } else {
        ADD_FAILURE() << "cannot start bc";
    }
    close(out[0]);
    unlink(path);
    return output;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash just before a newline joins the two lines; text after the last newline is
        // not returned.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;  // a continued line
        } else if (text[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(text[i]);
        }
    }
    return lines;
}

// A number text in one form: no leading integer zeros ("0" at least), no
// trailing fraction zeros, no point without fraction, no sign on zero.
std::string Canonical(const std::string& text) {
    std::string body = text;
    bool negative = false;
    if (!body.empty() && body[0] == '-') {
        negative = true;
        body.erase(0, 1);
    }
    const std::size_t point = body.find('.');
    std::string whole = body.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : body.substr(point + 1);
    // When every integer digit is '0', find_first_not_of gives npos, so the whole part is emptied
    // and then set to "0".
    whole.erase(0, whole.find_first_not_of('0'));
    if (whole.empty()) whole = "0";
    // npos plus one wraps to 0, so an all-zero fraction is emptied: "-.500" becomes "-0.5", and
    // "-0.000" becomes "0".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    std::string result = whole + (fraction.empty() ? "" : "." + fraction);
    if (negative && result != "0") result.insert(0, 1, '-');
    return result;
}

}  // namespace ruvaro::calc::test
