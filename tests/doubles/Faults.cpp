// The fault plan: counts the file calls (through installed file calls) and the simulated devices'
// stream calls, and fails the one a test chose.
#include "FileCalls.h"
#include "TestDoubles.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fcntl.h>

namespace {
std::atomic<bool> planned{false};
FaultPlan plan;
std::array<std::atomic<int>, FaultCallKinds> counts{};

// The operating system's calls, each asking the plan first.
class FaultingFileCalls final : public FileCalls {
  public:
    int Open(const std::string& name, int flags, unsigned mode) override {
        if (Failed((flags & O_CREAT) ? FaultCall::Create : FaultCall::Open)) return -1;
        return FileCalls::Open(name, flags, mode);
    }
    ssize_t Read(int fd, void* buffer, size_t count) override {
        std::optional<size_t> n = Transfer(FaultCall::Read, count);
        return n ? FileCalls::Read(fd, buffer, *n) : -1;
    }
    ssize_t ReadAt(int fd, void* buffer, size_t count, int64_t offset) override {
        std::optional<size_t> n = Transfer(FaultCall::Read, count);
        return n ? FileCalls::ReadAt(fd, buffer, *n, offset) : -1;
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        std::optional<size_t> n = Transfer(FaultCall::Write, count);
        return n ? FileCalls::Write(fd, buffer, *n) : -1;
    }
    int64_t Seek(int fd, int64_t offset, int whence) override {
        return Failed(FaultCall::Seek) ? -1 : FileCalls::Seek(fd, offset, whence);
    }
    int Remove(const std::string& name) override {
        return Failed(FaultCall::Remove) ? -1 : FileCalls::Remove(name);
    }
    int Flush(int fd) override { return Failed(FaultCall::Flush) ? -1 : FileCalls::Flush(fd); }
    RenameResult Rename(const std::string& from, const std::string& to) override {
        if (!Failed(FaultCall::Rename)) return FileCalls::Rename(from, to);
        ReportFailure("rename", from + " to " + to);
        return errno == EXDEV ? RenameResult::CrossDevice : RenameResult::Failed;
    }

  private:
    // Whether the plan fails this call; errno is then set as the call would set it.
    static bool Failed(FaultCall call) {
        int error = TakeFault(call);
        if (error <= 0) return false;
        errno = error;
        return true;
    }
    // The bytes a read or write may move: all, half (at least one) for a short transfer, or
    // none for a failure.
    static std::optional<size_t> Transfer(FaultCall call, size_t count) {
        int fault = TakeFault(call);
        if (fault > 0) {
            errno = fault;
            return std::nullopt;
        }
        return fault == ShortTransfer ? std::max<size_t>(1, count / 2) : count;
    }
};
FaultingFileCalls faultingCalls;
} // namespace

void SetFaultPlan(const FaultPlan& p) {
    planned = false;
    plan = p;
    for (auto& c : counts)
        c = 0;
    planned = true;
    UseFileCalls(&faultingCalls);
}

void ClearFaultPlan() {
    UseFileCalls(nullptr);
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
    int nth = ++counts[static_cast<size_t>(call)];
    return call == plan.Call && nth == plan.Nth ? plan.Error : 0;
}
