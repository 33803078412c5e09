// The background call: one thread per call, joined by Wait.
#include "BackgroundFileCall.h"

#include "SysUtils.h"

#include <system_error>

// Both starts wrap their file call in a lambda for Start, which runs it on a new thread or in
// place and leaves the count in moved_ for Wait to hand out.
void BackgroundFileCall::StartRead(int handle, int64_t offset, void* buffer, int64_t count,
                                   bool onThread) {
    Start([=] { return FileReadAt(handle, offset, buffer, count); }, onThread);
}

void BackgroundFileCall::StartWrite(int handle, const void* buffer, int64_t count) {
    Start([=] { return FileWrite(handle, buffer, count); }, true);
}

void BackgroundFileCall::Start(const std::function<int64_t()>& call, bool onThread) {
    // Joined first because assigning to a thread_ that is still joinable would terminate the
    // program; the earlier call's count is dropped here.
    Wait();
    if (onThread) {
        try {
            thread_ = std::thread([this, call] { moved_ = call(); });
            return;
        } catch (const std::system_error&) {
        }
    }
    moved_ = call();
}

int64_t BackgroundFileCall::Wait() {
    if (thread_.joinable()) thread_.join();
    int64_t moved = moved_;
    moved_ = 0;
    return moved;
}
