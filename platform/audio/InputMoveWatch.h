// Inside the platform only: the sound server's word on this process's capture streams. A sound
// server that speaks the PulseAudio protocol (PulseAudio, or PipeWire through its pulse server)
// may move a stream to another source while it runs (the desktop's default changed, a device
// unplugged); the stream goes on and the library under the capture is not told. This watch
// asks the server itself, in the background.
#pragma once

#include <memory>

class InputMoveWatch {
  public:
    // Starts watching the server the environment names; with none, or one that does not
    // answer, it counts nothing. Never waits on the server.
    InputMoveWatch();
    ~InputMoveWatch();
    InputMoveWatch(const InputMoveWatch&) = delete;
    InputMoveWatch& operator=(const InputMoveWatch&) = delete;
    // How many times a capture stream of this process was moved to another source since the
    // watch started.
    int Moves() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
