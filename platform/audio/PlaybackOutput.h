// Where the media player sends the range it plays: the sound output, unless the player is given
// another output.
#pragma once

#include "Interface.h"
#include "SampleFormat.h"
#include "System.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

// A range of a wave file's sample data, in the file's format. The data stays mapped until the
// output has released it (PlaybackOutput::Release).
struct PlaybackRange {
    const uint8_t* Data = nullptr; // the sample data from its first byte
    int64_t Start = 0, End = 0;    // the bytes to play, on whole frames
    WaveFormat Format;
    int FrameBytes() const { return Format.FrameBytes(); }
};

// What a player that cannot play raises: words for the user.
class EMCIDeviceError : public Exception {
  public:
    using Exception::Exception;
    std::string ClassName() const override { return "EMCIDeviceError"; }
};

class PlaybackOutput : public Interface {
  public:
    // Starts playing the range; throws EMCIDeviceError with words for the user when it cannot.
    virtual void Start(const PlaybackRange& range) = 0;
    // The byte being heard, from the range's start to its end.
    virtual int64_t Position() const = 0;
    // Whether the range's last byte has been heard, or the output has gone.
    virtual bool HeardToTheEnd() const = 0;
    // Ends the playback. With drain, a range sent to its end is first heard out (the device
    // and the sound server may hold more than they tell); without it, at once.
    virtual void Stop(bool drain) = 0;
    // Waits until the last playback has let go of the device and the data, at most budget
    // (none: as long as it takes), cutting a drain short; false when it has not.
    virtual bool Release(std::optional<std::chrono::milliseconds> budget) = 0;
    // The latency the last stream reported for its output, in seconds; 0 when none did.
    virtual double ReportedLatency() const { return 0; }
};

// The default output: the sound server's default output where a server answers, else the sound
// library's default output device.
std::unique_ptr<PlaybackOutput> MakeSoundOutput();
// Inside the platform only: the sound library's default output device.
std::unique_ptr<PlaybackOutput> MakeSoundLibraryOutput();
