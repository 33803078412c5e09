// What a sound output's callback plays, and when it is heard: a feeder thread keeps a ring ahead
// of the callback, which copies from memory only and never waits on the disk, a lock or the
// window; each block the callback fills publishes the byte it starts with and the time the
// device will play it, from which the position being heard is read on any thread.
#pragma once

#include "PlaybackOutput.h"
#include "SpscRing.h"

#include <atomic>
#include <cstdint>
#include <thread>

class PlaybackFeed {
  public:
    PlaybackFeed() = default;
    PlaybackFeed(const PlaybackFeed&) = delete;
    PlaybackFeed& operator=(const PlaybackFeed&) = delete;
    ~PlaybackFeed() { Stop(); }

    // Starts feeding the range, after leadMilliseconds of silence (a stream's first moments may
    // be dropped on the way to the device).
    void Start(const PlaybackRange& range, int leadMilliseconds);
    // Ends the feeder; the callback no longer reads the range's data.
    void Stop();

    // The callback's work: fills frames into out (silence before and after the range), as the
    // device will play them from dacTime on the stream's clock (0: the device gives no time).
    void Fill(uint8_t* out, int64_t frames, double dacTime);
    // Whether the callback has taken the range's last byte.
    bool AllSent() const { return Cursor() >= end_; }
    // The byte heard at `now` on the stream's clock: by the published times when the device
    // gives them, otherwise what was sent less the stream's latency.
    int64_t Position(double now, double latencySeconds) const;
    int64_t End() const { return end_; }

  private:
    // The next byte the device gets.
    int64_t Cursor() const { return start_ + ring_.ReadCount(); }
    bool TopUp();
    void Feed();
    void Publish(int64_t byte, double at);
    void ReadAnchor(int64_t& byte, double& at) const;

    // The ring's counts are bytes since the range's start (SpscRing's contract): the feeder
    // writes, the callback reads. The ring holds two seconds ahead of the device.
    static constexpr int kRingSeconds = 2;
    SpscRing<uint8_t> ring_;
    const uint8_t* source_ = nullptr;
    int64_t start_ = 0, end_ = 0;
    std::atomic<bool> stop_{false};
    std::thread feeder_;

    // What the callback needs of the range's format.
    int frameBytes_ = 1, rate_ = 44100;
    uint8_t silence_ = 0;
    int64_t leadBytes_ = 0; // silence still to come before the range

    // The byte that starts the newest block and its time on the stream's clock, written by the
    // callback under a sequence count (odd while a write is under way); and when the range's
    // last byte will have been heard (0: not known yet).
    std::atomic<unsigned> anchorSeq_{0};
    std::atomic<int64_t> anchorByte_{0};
    std::atomic<double> anchorTime_{0}, endTime_{0};
};
