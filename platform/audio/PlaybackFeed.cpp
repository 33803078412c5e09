// The ring between the feeder and a sound output's callback, and the position hand-off.
#include "PlaybackFeed.h"

#include <algorithm>
#include <chrono>
#include <cstring>

void PlaybackFeed::Start(const PlaybackRange& range, int leadMilliseconds) {
    Stop();
    source_ = range.Data;
    start_ = range.Start;
    end_ = range.End;
    frameBytes_ = range.FrameBytes();
    rate_ = range.Format.SampleRate;
    silence_ = range.Format.EightBit() ? 0x80 : 0;
    leadBytes_ = int64_t(rate_) * leadMilliseconds / 1000 * frameBytes_;
    anchorTime_ = 0;
    anchorByte_ = start_;
    endTime_ = 0;
    ring_.Reset(int64_t(kRingSeconds) * rate_ * frameBytes_);
    stop_ = false;
    TopUp();
    feeder_ = std::thread([this] { Feed(); });
}

void PlaybackFeed::Stop() {
    stop_ = true;
    if (feeder_.joinable()) feeder_.join();
}

// Tops the ring up from the data; false once the whole range is in.
bool PlaybackFeed::TopUp() {
    int64_t at = ring_.WrittenCount(), total = end_ - start_;
    at += ring_.Write(source_ + start_ + at, total - at);
    return at < total;
}

void PlaybackFeed::Feed() {
    while (!stop_.load() && TopUp())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void PlaybackFeed::Fill(uint8_t* out, int64_t frames, double dacTime) {
    int64_t want = frames * frameBytes_;
    int64_t lead = std::min(want, leadBytes_);
    std::memset(out, silence_, static_cast<size_t>(lead));
    leadBytes_ -= lead;
    int64_t at = Cursor();
    int64_t have = ring_.Read(out + lead, std::min(want - lead, end_ - at));
    std::memset(out + lead + have, silence_, static_cast<size_t>(want - lead - have));
    if (dacTime <= 0 || lead == want) return;
    int64_t leadFrames = lead / frameBytes_, haveFrames = have / frameBytes_; // whole frames
    double first = dacTime + double(leadFrames) / rate_;
    Publish(at, first);
    if (at + have >= end_ && endTime_.load() == 0)
        endTime_.store(first + double(haveFrames) / rate_);
}

void PlaybackFeed::Publish(int64_t byte, double at) {
    anchorSeq_.fetch_add(1, std::memory_order_acq_rel);
    anchorByte_.store(byte, std::memory_order_release);
    anchorTime_.store(at, std::memory_order_release);
    anchorSeq_.fetch_add(1, std::memory_order_release);
}

// Reads the newest anchor the callback published, retrying while the callback is writing one.
// The fields are stored with release and loaded with acquire: a load that sees a field of a newer
// anchor makes the second count see that anchor's odd count at least, so a torn pair is never
// taken (and no fence is needed).
void PlaybackFeed::ReadAnchor(int64_t& byte, double& at) const {
    unsigned seq;
    do {
        seq = anchorSeq_.load(std::memory_order_acquire);
        byte = anchorByte_.load(std::memory_order_acquire);
        at = anchorTime_.load(std::memory_order_acquire);
    } while ((seq & 1) || seq != anchorSeq_.load(std::memory_order_relaxed));
}

int64_t PlaybackFeed::Position(double now, double latencySeconds) const {
    double endAt = endTime_.load();
    if (endAt > 0 && now >= endAt) return end_;
    int64_t byte;
    double at;
    ReadAnchor(byte, at);
    if (at <= 0) { // no device clock: what was sent, less the stream's latency
        int64_t latencyBytes = static_cast<int64_t>(latencySeconds * rate_) * frameBytes_;
        return std::max(start_, Cursor() - latencyBytes);
    }
    auto played = static_cast<int64_t>((now - at) * rate_) * frameBytes_;
    return std::clamp(byte + played, start_, std::min(end_, Cursor()));
}
