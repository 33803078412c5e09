// The background read: one thread per read, joined by Wait.
#include "BackgroundRead.h"

#include "SysUtils.h"

#include <system_error>

// Stores FileReadAt's count in read_, from a new thread or in place, and Wait joins before handing
// it out once.
void BackgroundRead::Start(int handle, int64_t offset, void* buffer, int64_t count, bool onThread) {
    Wait();
    if (!onThread) {
        read_ = FileReadAt(handle, offset, buffer, count);
        return;
    }
    try {
        thread_ = std::thread([this, handle, offset, buffer, count] {
            read_ = FileReadAt(handle, offset, buffer, count);
        });
    } catch (const std::system_error&) {
        // The thread constructor threw, so the lambda never ran and this is the only read into
        // buffer.
        read_ = FileReadAt(handle, offset, buffer, count);
    }
}

int64_t BackgroundRead::Wait() {
    if (thread_.joinable()) thread_.join();
    int64_t read = read_;
    read_ = 0;
    return read;
}
