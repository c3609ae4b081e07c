// Speech heard at a private PulseAudio server's null sink (started here; the
// machine needs pulseaudio and espeak-ng's Mandarin voice):
//   BM_KeyToFirstSound: a key's word handed over -> the first piece with sound
//     read back from the sink's monitor (so the monitor's own latency is
//     counted too: an upper bound). Keys come 150 ms apart, each cutting the
//     one before while it still sounds.
//   BM_CallerPerKey / BM_CallerPerResult: the time the caller (the window's
//     GUI thread) spends handing over a key, or a 40-digit result's words.
// Run: build/bench/bin/voice_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PrivateSound.h"
#include "voice/Speaker.h"
#include "voice/Spoken.h"
#include "words/Words.h"

namespace {

using ruvaro::voice::Speaker;
using Clock = std::chrono::steady_clock;
namespace sound = ruvaro::voice::testing;

// Stopped at the program's end (the server with it).
std::unique_ptr<sound::PrivateServer> g_server;
std::unique_ptr<sound::Recording> g_recording;

bool Ready(benchmark::State& state) {
    if (g_recording) return true;
    g_server = std::make_unique<sound::PrivateServer>();
    if (!g_server->Start()) {
        state.SkipWithError("pulseaudio cannot run here");
        return false;
    }
    if (Speaker::Instance().Start() != Speaker::Status::Ready ||
        !Speaker::Instance().WaitClips(10000)) {
        state.SkipWithError("no Mandarin voice or no sound output");
        return false;
    }
    g_recording = std::make_unique<sound::Recording>();
    if (!g_recording->Start()) {
        state.SkipWithError("the sink's monitor cannot be recorded");
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return true;
}

void Report(benchmark::State& state, std::vector<double>& v, const char* unit) {
    std::sort(v.begin(), v.end());
    const auto pct = [&](double p) {
        return v[std::min(v.size() - 1,
                          static_cast<std::size_t>(p * static_cast<double>(v.size())))];
    };
    state.counters[std::string("p50_") + unit] = pct(0.50);
    state.counters[std::string("p95_") + unit] = pct(0.95);
    state.counters[std::string("p99_") + unit] = pct(0.99);
    state.counters[std::string("max_") + unit] = v.back();
}

void BM_KeyToFirstSound(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::vector<std::string> keys = ruvaro::voice::KeyWords();
    std::vector<double> ms;
    std::size_t i = 0;
    for (auto _ : state) {
        // Silence at the sink first, so that the onset is this key's.
        Speaker::Instance().Silence();
        Speaker::Instance().WaitIdle(2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const Clock::time_point t0 = Clock::now();
        Speaker::Instance().Key(keys[i++ % 10]);  // the digits
        Clock::time_point heard;
        if (!g_recording->FirstLoudAfter(t0, heard)) {
            state.SkipWithError("a key was not heard");
            return;
        }
        const double took = std::chrono::duration<double, std::milli>(heard - t0).count();
        ms.push_back(took);
        state.SetIterationTime(took / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(90));
    }
    // The first key after speech started, apart: the sink may still be waking.
    state.counters["first_ms"] = ms.front();
    Report(state, ms, "ms");
}
BENCHMARK(BM_KeyToFirstSound)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_CallerPerKey(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::vector<std::string> keys = ruvaro::voice::KeyWords();
    std::vector<double> us;
    std::size_t i = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        Speaker::Instance().Key(keys[i++ % keys.size()]);
        const double took = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        us.push_back(took);
        state.SetIterationTime(took / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(8));  // a fast typist
    }
    Report(state, us, "us");
}
BENCHMARK(BM_CallerPerKey)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_CallerPerResult(benchmark::State& state) {
    if (!Ready(state)) return;
    const std::string result = "1,234,567,890,123,456,789,012,345,678,901,234,567,890.25";
    std::vector<double> us;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        Speaker::Instance().Key(ruvaro::voice::say::kEquals);
        Speaker::Instance().Say(ruvaro::words::SpokenAmount(result), false);
        const double took = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        us.push_back(took);
        state.SetIterationTime(took / 1e6);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Report(state, us, "us");
}
BENCHMARK(BM_CallerPerResult)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
