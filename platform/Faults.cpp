// The fault-injection seam: counts file and stream calls and fails the one a test chose.
#include "Faults.h"

#include <array>
#include <atomic>

namespace {
std::atomic<bool> planned{false};
FaultPlan plan;
std::array<std::atomic<int>, FaultCallKinds> counts{};
} // namespace

void SetFaultPlan(const FaultPlan& p) {
    planned = false;
    plan = p;
    for (auto& c : counts)
        c = 0;
    // Raised last: a TakeFault whose acquire load reads this store also sees the plan and zeroed
    // counts written above.
    planned = true;
}

void ClearFaultPlan() {
    // The counts stay, so FaultCallCount still answers until the next SetFaultPlan.
    planned = false;
}

int FaultCallCount(FaultCall call) {
    return counts[static_cast<size_t>(call)];
}

const char* FaultCallName(FaultCall call) {
    static const char* const names[FaultCallKinds] = {
        "open",   "create", "read",         "write",         "seek",         "rename",
        "remove", "flush",  "capture open", "capture start", "playback open"};
    return names[static_cast<size_t>(call)];
}

int TakeFault(FaultCall call) {
    if (!planned.load(std::memory_order_acquire)) return 0;
    // Counts from 1 while a plan is set: Nth = 3 fails the third call of that kind, and later ones
    // go through.
    int nth = ++counts[static_cast<size_t>(call)];
    return call == plan.Call && nth == plan.Nth ? plan.Error : 0;
}
