// One step on long running results, and bc doing the same operation on the
// same numbers, side by side.
//
//   BM_Step{Multiply,Add}/N      CommitEntry on a result of N digits with a
//                                40-character entry (texts of the step included)
//   BM_BcCompute{Multiply,Add}/N bc's pure compute: a bc loop doing the operation
//                                K times minus the same loop without it, over K
//   BM_BcProcess{Multiply,Add}/N a whole bc run that reads both numbers and
//                                prints the result (start, parse, compute, print)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "calc/Calculator.h"

// The inherited environment is copied from here into bc's environment.
extern char** environ;

namespace {

using ruvaro::calc::Calculator;
using ruvaro::calc::StepOutcome;

// The same seed always gives the same text. The first digit is then redrawn from 1 to 9, so the
// number has exactly count digits with no leading zero.
std::string RandomDigits(std::size_t count, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> digit(0, 9);
    std::string text(count, '0');
    for (char& ch : text) ch = static_cast<char>('0' + digit(rng));
    text[0] = static_cast<char>('1' + digit(rng) % 9);
    return text;
}

// One 40-digit entry, made on first use, is shared by the steps and the bc scripts.
const std::string& Entry40() {
    static const std::string entry = RandomDigits(40, 99);
    return entry;
}

void BM_StepMultiply(benchmark::State& state) {
    const std::string start = RandomDigits(static_cast<std::size_t>(state.range(0)), 1);
    Calculator calc;
    calc.SetMode('z');
    calc.SetOperator('*');
    for (auto _ : state) {
        state.PauseTiming();
        // Multiplying by 40 digits grows the result each step: 1,000 digits become about 1,040. So
        // the result is reset to N digits outside the timing.
        calc.Restore(0, start);  // keep the result at N digits
        state.ResumeTiming();
        StepOutcome outcome = calc.CommitEntry(Entry40());
        benchmark::DoNotOptimize(outcome.re.data());
    }
}

// This needs no reset. Adding a 40-digit entry to a number of 1,000 or more digits would take an
// astronomically long run to gain a digit.
void BM_StepAdd(benchmark::State& state) {
    Calculator calc;
    calc.SetMode('z');
    calc.Restore(0, RandomDigits(static_cast<std::size_t>(state.range(0)), 1));
    calc.SetOperator('+');
    for (auto _ : state) {
        StepOutcome outcome = calc.CommitEntry(Entry40());
        benchmark::DoNotOptimize(outcome.re.data());
    }
}

// Runs bc on a script file with output thrown away; returns the wall time in seconds.
double TimeBc(const std::string& script) {
    char path[] = "/tmp/ruvaro-bcbench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return -1;
    const ssize_t written = write(fd, script.data(), script.size());
    close(fd);
    if (written != static_cast<ssize_t>(script.size())) return -1;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // bc's stdin and stdout both go to /dev/null; stderr is inherited. With stdin at end of file,
    // bc ends after the script instead of waiting for input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // Every inherited BC_ variable is dropped, so outside settings cannot change the run.
        // BC_LINE_LENGTH=0 then keeps long results on one line in GNU bc.
        if (std::string(*e).rfind("BC_", 0) != 0) env.emplace_back(*e);
    }
    env.emplace_back("BC_LINE_LENGTH=0");
    std::vector<char*> envp;
    // envp points into the strings of env, so env must stay alive until the spawn.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bc = RUVARO_BC;
    std::string quiet = "-q";
    // posix_spawn does not search PATH, so RUVARO_BC is used as the path it names. The -q option
    // keeps bc from printing its banner.
    char* argv[] = {bc.data(), quiet.data(), path, nullptr};

    const auto begin = std::chrono::steady_clock::now();
    pid_t pid = 0;
    double seconds = -1;
    // If the spawn fails, the result stays -1. Any exit status counts as a timed run, and the time
    // covers the spawn, bc's whole run and the wait.
    if (posix_spawn(&pid, bc.c_str(), &actions, nullptr, argv, envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    posix_spawn_file_actions_destroy(&actions);
    unlink(path);
    return seconds;
}

// a is the same N-digit number that the step benchmarks start from (seed 1), and b is the shared
// entry, so both sides work on identical operands.
std::string BcNumbers(std::size_t digits) {
    return "a=" + RandomDigits(digits, 1) + "\nb=" + Entry40() + "\n";
}

void BcCompute(benchmark::State& state, char op) {
    const std::size_t digits = static_cast<std::size_t>(state.range(0));
    // Enough repetitions that the operation outweighs bc's start-up.
    const std::size_t work = op == '*' ? digits * 40 : digits;
    const std::size_t repeat =
        std::max<std::size_t>(10, (op == '*' ? 40'000'000 : 20'000'000) / work);
    const std::string loop = "for(i=0;i<" + std::to_string(repeat) + ";i++) ";
    const std::string numbers = BcNumbers(digits);
    const std::string withOp = numbers + loop + "c=a" + op + "b\n";
    // The loop without the operation still parses, loops and assigns. Subtracting its time leaves
    // the cost of the operation alone, which is then divided by repeat.
    const std::string without = numbers + loop + "c=b\n";
    for (auto _ : state) {
        const double full = TimeBc(withOp);
        const double empty = TimeBc(without);
        if (full < 0 || empty < 0) {
            state.SkipWithError("cannot run bc");
            return;
        }
        state.SetIterationTime((full - empty) / static_cast<double>(repeat));
    }
    state.counters["repeat"] = static_cast<double>(repeat);
}

void BcProcess(benchmark::State& state, char op) {
    const std::string script =
        BcNumbers(static_cast<std::size_t>(state.range(0))) + "a" + op + "b\n";
    for (auto _ : state) {
        const double seconds = TimeBc(script);
        if (seconds < 0) {
            state.SkipWithError("cannot run bc");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// Each wrapper fixes the operator, so BENCHMARK can register a plain function.
void BM_BcComputeMultiply(benchmark::State& state) {
    BcCompute(state, '*');
}
void BM_BcComputeAdd(benchmark::State& state) {
    BcCompute(state, '+');
}
void BM_BcProcessMultiply(benchmark::State& state) {
    BcProcess(state, '*');
}
void BM_BcProcessAdd(benchmark::State& state) {
    BcProcess(state, '+');
}

}  // namespace

BENCHMARK(BM_StepMultiply)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
// Each bc iteration spawns processes, so the time is set by hand and the iteration count is fixed.
BENCHMARK(BM_BcComputeMultiply)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BcProcessMultiply)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StepAdd)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BcComputeAdd)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BcProcessAdd)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
