// One file call, a block's read or write, on a thread of its own: for a stream that changes one
// block while the next is read and the one before is written (an edit streamed through blocks).
#pragma once

#include <cstdint>
#include <functional>
#include <thread>

class BackgroundFileCall {
  public:
    BackgroundFileCall() = default;
    BackgroundFileCall(const BackgroundFileCall&) = delete;
    BackgroundFileCall& operator=(const BackgroundFileCall&) = delete;
    ~BackgroundFileCall() { Wait(); }
    // Starts reading count bytes at offset into buffer, after the call under way has ended; the
    // handle and the buffer must stay until Wait. It reads at once, for Wait to tell, when
    // onThread is false or no thread can be had.
    void StartRead(int handle, int64_t offset, void* buffer, int64_t count, bool onThread = true);
    // Starts writing count bytes of buffer at the handle's position, as StartRead reads.
    void StartWrite(int handle, const void* buffer, int64_t count);
    // Waits for the call started last: the bytes it moved, as FileReadAt and FileWrite count
    // them (-1 for a failure); 0 when none was started since the last Wait.
    int64_t Wait();

  private:
    void Start(const std::function<int64_t()>& call, bool onThread);
    std::thread thread_;
    int64_t moved_ = 0; // written by the thread, read once it is joined
};
