// The sound server's sources as they change while the window is open: a source plugged in or
// removed makes the watch list them afresh, in the background, and hand the new list to its
// owner on the thread that made the watch. Where no server answers it hands nothing, and looks
// for one again every few seconds. No call here waits on the server.
#pragma once

#include "SoundInputs.h"

#include <functional>
#include <memory>
#include <vector>

class SoundInputsWatch {
  public:
    using Listed = std::function<void(const std::vector<SoundInput>&)>;
    explicit SoundInputsWatch(Listed listed);
    ~SoundInputsWatch();
    SoundInputsWatch(const SoundInputsWatch&) = delete;
    SoundInputsWatch& operator=(const SoundInputsWatch&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
