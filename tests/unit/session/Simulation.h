// A deterministic simulation of the tape session: the real Session and
// CheckRun on a real tape file in a temporary folder, driven through a
// sequence of operations drawn from a seed (steps in every operator and
// mode, refusals, 结果清零, 全部清除, corrections and voids as the viewer asks
// for them, 复核 with equal, different, missing and extra entries and both
// choices, disk faults switched on and off through a fault-injecting VFS, a
// lock held by another connection, the tape's folder moved away, retry and
// idle ticks of a test clock, the correction handed back when the
// simulation says, kills and starts, closing with 是 and 否). A model checked
// after every operation and every start says what the tape, the window's
// result, the record of what waits and the file of unwritten steps hold.
// The same seed gives the same run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruvaro::testing {

struct SimOp {
    int kind = 0;
    std::uint32_t a = 0, b = 0, c = 0;
};

struct SimRun {
    bool ok = true;
    std::string failure;           // what the model found, with the operation
    std::vector<SimOp> ops;        // the operations run (all of them when ok)
    long long operations = 0;      // operations carried out
    std::vector<std::string> log;  // the operations in words, up to the failure
};

// The operations of a seed.
std::vector<SimOp> SimOps(std::uint64_t seed, int count);
// Runs ops in a fresh folder under base; stops at the first failure.
SimRun Simulate(const std::vector<SimOp>& ops, const std::string& base);
// A failing run made shorter: operations left out while it still fails.
SimRun Shorten(const SimRun& failed, const std::string& base);

}  // namespace ruvaro::testing
