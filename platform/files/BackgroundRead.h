// A read of a file's bytes on a thread of its own, for a reader that works on one block while
// the next is read (an edit streamed through two blocks).
#pragma once

#include <cstdint>
#include <thread>

class BackgroundRead {
  public:
    BackgroundRead() = default;
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;
    ~BackgroundRead() { Wait(); }
    // Starts reading count bytes at offset into buffer, after the read under way has ended; the
    // handle and the buffer must stay until Wait. It reads at once, for Wait to tell, when
    // onThread is false or no thread can be had.
    void Start(int handle, int64_t offset, void* buffer, int64_t count, bool onThread = true);
    // Waits for the read started last: the bytes it read, as FileReadAt counts them (-1 for a
    // failure); 0 when none was started since the last Wait.
    int64_t Wait();

  private:
    std::thread thread_;
    int64_t read_ = 0; // written by the thread, read once it is joined
};
