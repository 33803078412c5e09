// The wave-in API: queued buffers filled in order by a device, completions posted to a window.
#pragma once

#include "Interface.h"
#include "Messages.h"
#include "SoundInputs.h"

#include <cstdint>
#include <memory>
#include <vector>

using MMRESULT = unsigned;
constexpr MMRESULT MMSYSERR_NOERROR = 0, MMSYSERR_ERROR = 1, MMSYSERR_BADDEVICEID = 2,
                   MMSYSERR_ALLOCATED = 4, MMSYSERR_INVALHANDLE = 5, MMSYSERR_NODRIVER = 6,
                   MMSYSERR_NOMEM = 7, MMSYSERR_BADERRNUM = 9, MMSYSERR_INVALFLAG = 10,
                   MMSYSERR_INVALPARAM = 11, WAVERR_BADFORMAT = 32, WAVERR_STILLPLAYING = 33,
                   WAVERR_UNPREPARED = 34;
// A sound server past the window's time for an answer: the call was given up.
constexpr MMRESULT MMSYSERR_NOANSWER = 35;

constexpr unsigned WAVE_MAPPER = 0xFFFFFFFFu;
constexpr unsigned WAVE_FORMAT_QUERY = 0x1, CALLBACK_WINDOW = 0x10000;
constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr unsigned WHDR_DONE = 0x1, WHDR_PREPARED = 0x2, WHDR_INQUEUE = 0x10;
constexpr unsigned MM_WIM_OPEN = 0x3BE, MM_WIM_CLOSE = 0x3BF, MM_WIM_DATA = 0x3C0;
// Capture ended without a stop from its user; lParam says why (once per open device). The
// buffers completed before it come first.
constexpr unsigned MM_WIM_STOPPED = 0x3C1;
constexpr intptr_t WIM_INPUT_LOST = 1; // no buffer came back before the backlog was full
// Seconds of input an open device keeps while its user has no buffer queued: a window held up
// by a loaded or swapping machine, or a process stopped for up to a minute, whose sound server
// hands over what it kept in one burst when the process goes on.
constexpr int kCaptureBacklogSeconds = 60;
constexpr intptr_t WIM_DEVICE_STOPPED = 2; // the device or its sound server ended the stream
constexpr unsigned TIME_SAMPLES = 2;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

struct WAVEHDR {
    char* lpData;
    uint32_t dwBufferLength;
    uint32_t dwBytesRecorded;
    uintptr_t dwUser;
    uint32_t dwFlags;
    uint32_t dwLoops;
    WAVEHDR* lpNext;
    uintptr_t reserved; // here: the steady-clock time at which the device handed it back
};

struct MMTIME {
    uint32_t wType;
    union {
        uint32_t ms;
        uint32_t sample;
        uint32_t cb;
    } u;
    uint32_t pad;
};
static_assert(sizeof(MMTIME) == 12);

struct WaveInDevice;
using HWAVEIN = WaveInDevice*;

unsigned waveInGetNumDevs();
MMRESULT waveInOpen(HWAVEIN* handle, unsigned deviceId, const WAVEFORMATEX* format,
                    uintptr_t callback, uintptr_t instance, unsigned flags);
MMRESULT waveInPrepareHeader(HWAVEIN h, WAVEHDR* hdr, unsigned size);
MMRESULT waveInUnprepareHeader(HWAVEIN h, WAVEHDR* hdr, unsigned size);
MMRESULT waveInAddBuffer(HWAVEIN h, WAVEHDR* hdr, unsigned size);
MMRESULT waveInStart(HWAVEIN h);
MMRESULT waveInStop(HWAVEIN h);
MMRESULT waveInReset(HWAVEIN h);
MMRESULT waveInClose(HWAVEIN h);
MMRESULT waveInGetPosition(HWAVEIN h, MMTIME* time, unsigned size);
// The latency the open device reports for its input, in seconds (0: it reports none).
double waveInGetLatency(HWAVEIN h);
// Frames of input the open device's sound server dropped before the capture got them (a process
// stopped for longer than the server keeps input), as the time the stream ran against the
// frames it delivered; 0 for a device that does not deliver in real time on its own.
int64_t waveInGetFramesMissed(HWAVEIN h);
// How many times the sound server moved the open device's stream to another source (the
// desktop's default input changed, a device unplugged); 0 where the server does not say.
int waveInGetInputMoves(HWAVEIN h);
MMRESULT waveOutGetErrorTextA(MMRESULT code, char* text, unsigned size);

// Where a capture back end hands what it captures: the open wave-in device.
class CaptureSink {
  public:
    virtual const WAVEFORMATEX& Format() const = 0;
    // Takes frames captured (zeros where frames is null); never waits.
    virtual void Deliver(const uint8_t* frames, int64_t count) = 0;
    // The device or its server ended the capture without a stop from its user.
    virtual void Ended() = 0;
    // For a back end that captures on its user's thread (a device stepped by a test): waits
    // until the completions of what it delivered have been posted, by the same helper thread
    // that posts a real device's.
    virtual void AwaitHandOver() = 0;

  protected:
    ~CaptureSink() = default;
};

// Where captured frames come from for one open device. Deliver is called from the thread the back
// end captures on.
class CaptureBackEnd : public Interface {
  public:
    virtual MMRESULT Open(CaptureSink& sink, unsigned deviceId) = 0;
    virtual MMRESULT Start() = 0;
    // Capture is halted: the back end may stop its stream, or let it run on (its Deliver calls
    // then find the device detached and drop what they bring); it never waits for a stream
    // still delivering. Once the device has halted, what a Deliver brings is never written.
    virtual void Halt() = 0;
    virtual void Close() {}
    // The latency the stream reports for its input, in seconds; 0 when it reports none.
    virtual double Latency() const { return 0; }
    // How many times the server moved the stream to another source.
    virtual int InputMoves() const { return 0; }
    // Whether the sound server itself said, within withinNs of the process's running time,
    // that the stream runs there.
    virtual bool RunsInTheServer(int64_t /*withinNs*/) const { return false; }
    // Whether the device is expected to deliver on its own while capture runs, so that a long
    // silence means it stopped.
    virtual bool Watched() const { return false; }
    // Whether Close runs on the sound thread, after the device has been handed back.
    virtual bool ClosesInBackground() const { return false; }
};

// The capture devices behind the wave-in API: the sound library's unless a program installs
// other ones (installing nullptr returns to the sound library's; an installed object must
// outlive the devices it opens).
class CaptureDriver : public Interface {
  public:
    virtual unsigned DeviceCount() = 0;
    // The inputs a user can choose, named as the desktop names them.
    virtual std::vector<SoundInput> Inputs() = 0;
    // Whether a device (or WAVE_MAPPER) takes a plain PCM format, as waveInOpen's query answers.
    virtual MMRESULT Query(unsigned deviceId, const WAVEFORMATEX& format) = 0;
    // The back end that captures from this device (or WAVE_MAPPER).
    virtual std::unique_ptr<CaptureBackEnd> MakeBackEnd(unsigned deviceId) = 0;
};
CaptureDriver& CurrentCaptureDriver();
// Inside the platform only: the sound library's driver, the one in use unless another is
// installed.
CaptureDriver& SoundLibraryCaptureDriver();
void UseCaptureDriver(CaptureDriver* driver);
