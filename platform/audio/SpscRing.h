// Inside the platform only: a ring of elements between exactly two threads, without locks.
//
// Contract: one producer thread calls Write, one consumer thread calls Read, Peek and Drop;
// Reset and Capacity are for before either starts. The counts are elements since the last Reset.
// The producer publishes what it wrote with release and reads the consumer's count with
// acquire, and the consumer the other way round, so the elements between the two counts belong
// to the side that may touch them.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

template <class T> class SpscRing {
  public:
    explicit SpscRing(int64_t capacity = 0) { Reset(capacity); }
    void Reset(int64_t capacity) {
        slots_.assign(static_cast<size_t>(std::max<int64_t>(capacity, 0)), T{});
        written_.store(0);
        read_.store(0);
    }
    int64_t Capacity() const { return static_cast<int64_t>(slots_.size()); }

    // Producer: copies up to n elements in, as many as there is room for; returns how many.
    int64_t Write(const T* from, int64_t n) {
        int64_t at = written_.load(std::memory_order_relaxed);
        n = std::min(n, Capacity() - (at - read_.load(std::memory_order_acquire)));
        if (n <= 0) return 0;
        Spans(at, n, [&](T* run, int64_t done, int64_t part) {
            std::copy(from + done, from + done + part, run);
        });
        written_.store(at + n, std::memory_order_release);
        return n;
    }
    int64_t WrittenCount() const { return written_.load(std::memory_order_acquire); }

    // Consumer: copies up to n elements out, oldest first; returns how many.
    int64_t Read(T* to, int64_t n) {
        int64_t at = read_.load(std::memory_order_relaxed);
        n = std::min(n, written_.load(std::memory_order_acquire) - at);
        if (n <= 0) return 0;
        Spans(at, n,
              [&](T* run, int64_t done, int64_t part) { std::copy(run, run + part, to + done); });
        read_.store(at + n, std::memory_order_release);
        return n;
    }
    // Consumer: the oldest element without taking it; false when the ring is empty.
    bool Peek(T& out) const {
        int64_t at = read_.load(std::memory_order_relaxed);
        if (written_.load(std::memory_order_acquire) == at) return false;
        out = slots_[static_cast<size_t>(at % Capacity())];
        return true;
    }
    // Consumer: takes the oldest n elements (at most as many as there are) unread.
    void Drop(int64_t n) {
        int64_t at = read_.load(std::memory_order_relaxed);
        n = std::min(n, written_.load(std::memory_order_acquire) - at);
        if (n > 0) read_.store(at + n, std::memory_order_release);
    }
    int64_t ReadCount() const { return read_.load(std::memory_order_acquire); }

  private:
    // The n slots from count `at` on, as at most two runs (the ring's end splits them): each
    // run's first slot, how many came before it, and its length.
    template <class Visit> void Spans(int64_t at, int64_t n, Visit visit) {
        for (int64_t done = 0; done < n;) {
            int64_t offset = (at + done) % Capacity(),
                    part = std::min(n - done, Capacity() - offset);
            visit(slots_.data() + offset, done, part);
            done += part;
        }
    }

    std::vector<T> slots_;
    std::atomic<int64_t> written_{0}, read_{0};
};
