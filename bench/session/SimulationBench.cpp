// Runs the session's simulation over a number of seeds and reports the
// operations per second, and each seed that fails.
//   bench_simulation [seeds (2000)] [operations per seed (40)] [first seed (1)]
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Simulation.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Arguments are positional. A non-numeric seeds argument reads as 0, and then no seed runs.
    const long long seeds = argc > 1 ? std::atoll(argv[1]) : 2000;
    const int perSeed = argc > 2 ? std::atoi(argv[2]) : 40;
    const unsigned long long first = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
    char folder[] = "/dev/shm/ruvaro-simbench-XXXXXX";
    char fallback[] = "/tmp/ruvaro-simbench-XXXXXX";
    // /dev/shm is used when it is writable and a folder can be made there. Otherwise /tmp is
    // tried, and if both fail the program exits with 2.
    const char* root = ::access("/dev/shm", W_OK) == 0 ? ::mkdtemp(folder) : nullptr;
    if (root == nullptr) root = ::mkdtemp(fallback);
    if (root == nullptr) return 2;
    // Every seed gets this same base path inside the temporary folder.
    const std::string base = std::string(root) + "/sim";
    long long operations = 0, failed = 0;
    const auto began = std::chrono::steady_clock::now();
    for (long long i = 0; i < seeds; ++i) {
        const unsigned long long seed = first + static_cast<unsigned long long>(i);
        const ruvaro::testing::SimRun run =
            ruvaro::testing::Simulate(ruvaro::testing::SimOps(seed, perSeed), base);
        operations += run.operations;
        if (!run.ok) {
            // A failing seed is printed, and the loop goes on, so every seed runs.
            ++failed;
            std::printf("seed %llu: %s\n", seed, run.failure.c_str());
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing.
    std::filesystem::remove_all(root, ec);
    std::printf("%lld seeds, %lld operations, %lld failed, %.1f s, %.0f operations/s\n", seeds,
                operations, failed, seconds,
                seconds > 0 ? static_cast<double>(operations) / seconds : 0.0);
    // The exit status is 1 when any seed failed.
    return failed == 0 ? 0 : 1;
}
