// One Enter during a check of a 100,000-row sum, without the window.
//
//   BM_EnterEqual       an entry that is the expected step (the common case);
//                       counters give the 99th percentile of single Enters
//   BM_EnterDifferent   an entry that differs, with the look-ahead over the
//                       next steps and the hint, then re-typed
//   BM_EnterMissing     an entry that is two steps ahead: two missing steps
//                       reported, kept, and the held entry matched
//   BM_Start            building the check from the sum's rows (moved in)
//   BM_Finish           the summary after a correction of the first row
//                       (the corrected sum walked once)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calc/Calculator.h"
#include "check/Recheck.h"

namespace {

using ruvaro::calc::Calculator;
using ruvaro::calc::StepOutcome;
using ruvaro::calc::TapeStep;
using ruvaro::check::Recheck;

constexpr std::size_t kSumRows = 100000;

struct Keyed {
    char op;
    std::string text;  // as typed in fast mode
};

// A sum typed in fast mode: amounts of 1 to 7 digits, one in eight subtracted.
struct Sum {
    std::vector<Keyed> typed;
    std::vector<TapeStep> rows;
};

const Sum& LargeSum() {
    static const Sum sum = [] {
        Sum s;
        std::mt19937_64 rng(2026);
        std::uniform_int_distribution<int> length(1, 7);
        std::uniform_int_distribution<int> digit(0, 9);
        Calculator calc;
        for (std::size_t i = 0; i < kSumRows; ++i) {
            std::string text(static_cast<std::size_t>(length(rng)), '0');
            for (char& ch : text) ch = static_cast<char>('0' + digit(rng));
            text[0] = static_cast<char>('1' + digit(rng) % 9);
            const char op = rng() % 8 == 0 ? '-' : '+';
            calc.SetOperator(op);
            const StepOutcome out = calc.CommitEntry(text);
            s.typed.push_back({op, text});
            s.rows.push_back({static_cast<long long>(i) + 1, out.op, out.mdata, out.re});
        }
        return s;
    }();
    return sum;
}

void BM_EnterEqual(benchmark::State& state) {
    const Sum& sum = LargeSum();
    auto check = std::make_unique<Recheck>(sum.rows);
    std::size_t next = 0;
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        if (next == sum.typed.size()) {
            state.PauseTiming();
            check = std::make_unique<Recheck>(sum.rows);
            next = 0;
            state.ResumeTiming();
        }
        const Keyed& k = sum.typed[next++];
        const auto t0 = std::chrono::steady_clock::now();
        auto out = check->Enter(k.op, k.text, 'k');
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(check->RunningResult());
        const auto t1 = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}

void BM_EnterDifferent(benchmark::State& state) {
    const Sum& sum = LargeSum();
    Recheck check(sum.rows);
    // Halfway down the sum.
    for (std::size_t i = 0; i < kSumRows / 2; ++i)
        check.Enter(sum.typed[i].op, sum.typed[i].text, 'k');
    const std::string slip = sum.typed[kSumRows / 2].text + "1";
    for (auto _ : state) {
        auto out = check.Enter('+', slip, 'k');
        benchmark::DoNotOptimize(out);
        check.Retype();
    }
}

void BM_EnterMissing(benchmark::State& state) {
    const Sum& sum = LargeSum();
    auto check = std::make_unique<Recheck>(sum.rows);
    std::size_t next = 0;
    for (auto _ : state) {
        if (next + 3 > sum.typed.size()) {
            state.PauseTiming();
            check = std::make_unique<Recheck>(sum.rows);
            next = 0;
            state.ResumeTiming();
        }
        const Keyed& ahead = sum.typed[next + 2];
        auto out = check->Enter(ahead.op, ahead.text, 'k');
        while (check->Waiting() != ruvaro::check::Pending::None) out = check->KeepTape();
        benchmark::DoNotOptimize(out);
        next = check->Decided();
    }
}

void BM_Start(benchmark::State& state) {
    const Sum& sum = LargeSum();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TapeStep> rows = sum.rows;
        state.ResumeTiming();
        {
            Recheck check(std::move(rows));
            benchmark::DoNotOptimize(check.Total());
            state.PauseTiming();  // the rows are freed outside the timing
        }
        state.ResumeTiming();
    }
}

void BM_Finish(benchmark::State& state) {
    const Sum& sum = LargeSum();
    Recheck check(sum.rows);
    check.Enter('+', sum.typed[0].text + "1", 'k');
    check.TakeRekeyed();
    for (auto _ : state) {
        auto summary = check.Finish();
        benchmark::DoNotOptimize(summary);
    }
}

}  // namespace

BENCHMARK(BM_EnterEqual)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnterDifferent)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnterMissing)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Start)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Finish)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
