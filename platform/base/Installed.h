// The object of an interface in use: the platform's own unless a program installs another
// (installing nullptr returns to the platform's own). Read and installed from any thread.
#pragma once

#include <atomic>

template <class T> class Installed {
  public:
    explicit Installed(T* own) : own_(own), current_(own) {}
    T& Get() const { return *current_.load(std::memory_order_acquire); }
    void Use(T* other) { current_.store(other ? other : own_, std::memory_order_release); }

  private:
    T* own_;
    std::atomic<T*> current_;
};
