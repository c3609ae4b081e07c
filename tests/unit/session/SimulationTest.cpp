// The session's simulation run over many seeds (RUVARO_SIM_SEEDS overrides
// how many), and the seeds that found faults kept as fixed cases.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "../tape/TapeTestSupport.h"
#include "Simulation.h"

namespace {

using ruvaro::testing::Shorten;
using ruvaro::testing::SimOps;
using ruvaro::testing::SimRun;
using ruvaro::testing::Simulate;

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultSeeds = 300;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kDefaultSeeds = 300;
#else
constexpr int kDefaultSeeds = 2000;
#endif
#else
constexpr int kDefaultSeeds = 2000;
#endif
constexpr int kOperations = 40;

// A folder in memory when there is one (the simulation writes much and
// keeps nothing), else a temporary one.
class SimFolder {
public:
    SimFolder() {
        char name[] = "/dev/shm/ruvaro-sim-XXXXXX";
        if (::access("/dev/shm", W_OK) == 0 && ::mkdtemp(name) != nullptr) root_ = name;
    }
    ~SimFolder() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    SimFolder(const SimFolder&) = delete;
    SimFolder& operator=(const SimFolder&) = delete;
    std::string Base() const { return (root_.empty() ? temp_.Path() : root_) + "/sim"; }

private:
    ruvaro::tape::testing::TempDir temp_;
    std::string root_;
};

int Seeds() {
    const char* env = std::getenv("RUVARO_SIM_SEEDS");
    return env && *env ? std::atoi(env) : kDefaultSeeds;
}

// Runs one seed; a failure says the seed and a shortened list of operations.
void RunSeed(std::uint64_t seed, const std::string& base, long long& operations) {
    const SimRun run = Simulate(SimOps(seed, kOperations), base);
    operations += run.operations;
    if (run.ok) return;
    const SimRun shorter = Shorten(run, base);
    std::string steps;
    for (const std::string& s : shorter.log) steps += "\n  " + s;
    steps += "\nRUVARO_SIM_OPS=\"";
    for (const auto& op : shorter.ops)
        steps += std::to_string(op.kind) + "," + std::to_string(op.a) + "," + std::to_string(op.b) +
                 "," + std::to_string(op.c) + ";";
    steps += "\"";
    ADD_FAILURE() << "seed " << seed << ": " << run.failure << "\nshortened to "
                  << shorter.log.size() << " operations (" << shorter.failure << "):" << steps;
}

// Seeds that found faults of the session as it was before its record of
// what waits, kept so that each keeps being walked: 4 a correction then a
// kill rewound the result; 704791 steps held during a correction lost when
// the tape could not be opened at the next start; 6865773 steps both in the
// file of unwritten steps and on the tape; 16 结果清零 then a kill restored
// the old result; 31 a check's tape total that was not the tape's; 3238871
// a check's mark on a step voided meanwhile; 38 a step refused by a full
// disk lost at a kill; 13 a 全部清除 that waited. And one that found a
// fault of the tape itself: 73 an opening that failed on a full disk left a
// statement behind, and the next opening's result lines went into the old
// file.
TEST(Simulation, SeedsThatFoundFaults) {
    const SimFolder folder;
    const std::string base = folder.Base();
    long long operations = 0;
    for (const std::uint64_t seed :
         {4ULL, 704791ULL, 6865773ULL, 16ULL, 31ULL, 3238871ULL, 38ULL, 13ULL, 73ULL})
        RunSeed(seed, base, operations);
}

TEST(Simulation, ManySeeds) {
    const SimFolder folder;
    const std::string base = folder.Base();
    const int seeds = Seeds();
    if (const char* list = std::getenv("RUVARO_SIM_OPS"); list && *list) {
        std::vector<ruvaro::testing::SimOp> ops;
        std::istringstream in(list);
        std::string one;
        while (std::getline(in, one, ';')) {
            ruvaro::testing::SimOp op;
            if (std::sscanf(one.c_str(), "%d,%u,%u,%u", &op.kind, &op.a, &op.b, &op.c) == 4)
                ops.push_back(op);
        }
        const SimRun run = Simulate(ops, base);
        for (const std::string& s : run.log) std::cout << "  " << s << "\n";
        EXPECT_TRUE(run.ok) << run.failure;
        return;
    }
    const char* only = std::getenv("RUVARO_SIM_SEED");
    if (only && *only) {
        long long operations = 0;
        RunSeed(std::strtoull(only, nullptr, 10), base, operations);
        return;
    }
    long long operations = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int seed = 1; seed <= seeds; ++seed) {
        RunSeed(static_cast<std::uint64_t>(seed) * 7919, base, operations);
        if (HasFailure()) break;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    std::cout << seeds << " seeds, " << operations << " operations in " << seconds << " s\n";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
