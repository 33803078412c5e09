// Inside the platform only: the sound server's word on this process's capture streams. A sound
// server that speaks the PulseAudio protocol (PulseAudio, or PipeWire through its pulse server)
// may move a stream to another source while it runs (the desktop's default changed, a device
// unplugged), and the library under the capture is not told; and a stream whose callbacks fall
// silent may still be running in the server (only the process's audio threads held up, as on a
// swapping machine) or be gone with it. This watch asks the server itself, in the background.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class CaptureStreamWatch {
  public:
    // Starts watching the server the environment names; with none, or one that does not
    // answer, it counts nothing and never says a stream runs. Never waits on the server. moved,
    // where given, is called on the watch's own thread at each move it sees.
    explicit CaptureStreamWatch(std::function<void()> moved = nullptr);
    ~CaptureStreamWatch();
    CaptureStreamWatch(const CaptureStreamWatch&) = delete;
    CaptureStreamWatch& operator=(const CaptureStreamWatch&) = delete;
    // How many times a capture stream of this process was moved to another source since the
    // watch started.
    int Moves() const;
    // Whether the server listed a capture stream of this process, running, within the last
    // withinNs of the process's running time.
    bool StreamListed(int64_t withinNs) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
