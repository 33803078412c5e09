// The sound library's capture: its input devices and the back end that captures from one,
// every call on the sound thread; a server's source the user chose goes to its own back end.
#include "CaptureStreamWatch.h"
#include "MMSystem.h"
#include "PortAudioLib.h"
#include "ServerSourceCapture.h"
#include "SoundInputs.h"
#include "SysUtils.h"

#include <chrono>
#include <memory>
#include <optional>
#include <portaudio.h>
#include <string>
#include <vector>

namespace {
// The server's part of one action's deadline: a server that does not answer leaves the rest for
// the sound cards.
constexpr std::chrono::milliseconds kServerBudget{1000};

// The names of the library's input devices, read on the sound thread; nullopt when it did not
// answer within budget.
std::optional<std::vector<std::string>> InputDeviceNames(const char* what,
                                                         std::chrono::milliseconds budget) {
    auto names = std::make_shared<std::vector<std::string>>();
    bool answered = CallWithin(
        budget,
        [names, what] {
            PortAudioUse library;
            if (!library.Ok()) return;
            SoundLibraryCall call(what);
            for (int i = 0; i < Pa_GetDeviceCount(); ++i)
                if (Pa_GetDeviceInfo(i)->maxInputChannels > 0)
                    names->emplace_back(Pa_GetDeviceInfo(i)->name);
        },
        [] {});
    if (!answered) return std::nullopt;
    return *names;
}

// A card's name as the library gives it, less the " (hw:N,M)" of its place, which can change
// between boots.
std::string CardName(const std::string& libraryName) {
    size_t place = libraryName.rfind(" (hw:");
    return place == std::string::npos ? libraryName : libraryName.substr(0, place);
}

// The input a device of the library stands for: only the cards themselves ("(hw:" marks one;
// the rest are plugins and mixes), by their names.
std::optional<SoundInput> CardInput(const std::string& libraryName) {
    if (libraryName.find("(hw:") == std::string::npos) return std::nullopt;
    return SoundInput{"alsa:" + CardName(libraryName), CardName(libraryName)};
}

struct InputChoice {
    InputChoice() = default;
    InputChoice(PaDeviceIndex d, MMRESULT e = MMSYSERR_NOERROR) : device(d), error(e) {}
    PaDeviceIndex device = paNoDevice;
    MMRESULT error = MMSYSERR_NOERROR;
};

// A sound card of the input list, by the name the library gives it. (A server's source is
// captured through the server's own library.)
InputChoice ChooseNamedInput(const std::string& id) {
    for (int i = 0; id.starts_with("alsa:") && i < Pa_GetDeviceCount(); ++i) {
        std::optional<SoundInput> card = CardInput(Pa_GetDeviceInfo(i)->name);
        if (Pa_GetDeviceInfo(i)->maxInputChannels > 0 && card && card->Id == id) return {i};
    }
    return {paNoDevice, MMSYSERR_BADDEVICEID};
}

InputChoice ChooseInput(unsigned deviceId) {
    if (std::optional<std::string> named = waveInInputOfDevice(deviceId))
        return ChooseNamedInput(*named);
    int count = Pa_GetDeviceCount();
    if (deviceId == WAVE_MAPPER) {
        PaDeviceIndex d = Pa_GetDefaultInputDevice();
        return d == paNoDevice ? InputChoice{paNoDevice, MMSYSERR_NODRIVER} : InputChoice{d};
    }
    unsigned seen = 0;
    for (int i = 0; i < count; ++i) {
        if (Pa_GetDeviceInfo(i)->maxInputChannels <= 0) continue;
        if (seen++ == deviceId) return {i};
    }
    return {paNoDevice, MMSYSERR_BADDEVICEID};
}

PaStreamParameters InputParams(const InputChoice& choice, const WAVEFORMATEX* f) {
    return PcmStreamParameters(choice.device, f->nChannels, f->wBitsPerSample,
                               Pa_GetDeviceInfo(choice.device)->defaultLowInputLatency);
}

// What a failed query or open of the library means for the wave-in user: a format the device
// does not take, a device in use, or (for any other failure, a sound server gone among them) a
// device that is not there.
MMRESULT CaptureResult(PaError error) {
    switch (error) {
    case paNoError: // paFormatIsSupported too
        return MMSYSERR_NOERROR;
    case paInvalidSampleRate:
    case paInvalidChannelCount:
    case paSampleFormatNotSupported:
        return WAVERR_BADFORMAT;
    case paDeviceUnavailable:
        return MMSYSERR_ALLOCATED;
    case paInsufficientMemory:
        return MMSYSERR_NOMEM;
    default:
        return MMSYSERR_NODRIVER;
    }
}

MMRESULT Probe(unsigned deviceId, const WAVEFORMATEX& format) {
    SoundLibraryCall call("probe the sound input");
    InputChoice choice = ChooseInput(deviceId);
    if (choice.error) return choice.error;
    PaStreamParameters params = InputParams(choice, &format);
    return CaptureResult(Pa_IsFormatSupported(&params, nullptr, format.nSamplesPerSec));
}

class PortAudioCapture : public CaptureBackEnd {
  public:
    ~PortAudioCapture() override { Close(); }
    // Opens on the sound thread, waiting for it at most a few seconds: a sound server that does
    // not answer ends in the recorder's refusal, never in a frozen window. The stream is not
    // started there, so an open given up calls back into nothing before it is closed.
    MMRESULT Open(CaptureSink& d, unsigned deviceId) override {
        struct Opened {
            std::unique_ptr<PortAudioUse> library;
            PaStream* stream = nullptr;
            MMRESULT result = MMSYSERR_NODRIVER;
            double latency = 0;
        };
        auto o = std::make_shared<Opened>();
        WAVEFORMATEX format = d.Format();
        bool answered = CallWithin(
            kSoundWindowBudget,
            [o, format, deviceId, device = &d] {
                o->library = std::make_unique<PortAudioUse>();
                if (!o->library->Ok()) return;
                o->result = OpenStream(*device, format, deviceId, o->stream);
                // A device that could not be found or opened may have come or gone since the
                // library listed the devices: once more with the library started afresh.
                if (o->result != MMSYSERR_NOERROR && o->library->Restart())
                    o->result = OpenStream(*device, format, deviceId, o->stream);
                if (o->stream) o->latency = Pa_GetStreamInfo(o->stream)->inputLatency;
            },
            [o] {
                SoundLibraryCall call("close the sound input");
                if (o->stream) Pa_CloseStream(o->stream);
            });
        if (!answered) return MMSYSERR_NOANSWER;
        library_ = std::move(o->library);
        stream_ = o->stream;
        latency_ = o->latency;
        if (stream_) watch_ = std::make_unique<CaptureStreamWatch>();
        return o->result;
    }
    // Starts on the sound thread, waiting for it at most a few seconds. A start given up
    // finishes there in the background, before the close that follows it.
    MMRESULT Start() override {
        if (streamStarted_) return MMSYSERR_NOERROR;
        auto result = std::make_shared<PaError>(paNoError);
        bool answered = CallWithin(
            kSoundWindowBudget,
            [s = stream_, result] {
                SoundLibraryCall call("start the sound input");
                *result = Pa_StartStream(s);
                if (*result != paNoError)
                    ReportFailureText("start the sound input", Pa_GetErrorText(*result));
            },
            [] {});
        if (!answered) return MMSYSERR_NOANSWER;
        streamStarted_ = *result == paNoError;
        return streamStarted_ ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
    }
    // The stream runs on, detached from the buffers, until it is closed: a stop never waits
    // on a sound server, and a start after it is at once.
    void Halt() override {}
    // Closing a running stream discards what it holds, as an abort does.
    void Close() override {
        if (!stream_) return;
        SoundLibraryCall call("close the sound input");
        Pa_CloseStream(stream_);
        stream_ = nullptr;
        streamStarted_ = false;
    }
    bool ClosesInBackground() const override { return true; }
    bool Watched() const override { return true; }
    double Latency() const override { return stream_ ? latency_ : 0; }
    int InputMoves() const override { return watch_ ? watch_->Moves() : 0; }
    bool RunsInTheServer(int64_t withinNs) const override {
        return watch_ && watch_->StreamListed(withinNs);
    }

  private:
    static MMRESULT OpenStream(CaptureSink& d, const WAVEFORMATEX& format, unsigned deviceId,
                               PaStream*& stream) {
        SoundLibraryCall call("open the sound input");
        InputChoice choice = ChooseInput(deviceId);
        if (choice.error) return choice.error;
        PaStreamParameters params = InputParams(choice, &format);
        PaError err = Pa_OpenStream(&stream, &params, nullptr, format.nSamplesPerSec,
                                    paFramesPerBufferUnspecified, paNoFlag, &Callback, &d);
        if (err == paNoError) Pa_SetStreamFinishedCallback(stream, &Finished);
        if (err != paNoError) stream = nullptr;
        if (err != paNoError) ReportFailureText("open the sound input", Pa_GetErrorText(err));
        return CaptureResult(err);
    }
    // The stream ended: by our own stop, or, while capture runs, by the device or its server.
    static void Finished(void* user) { static_cast<CaptureSink*>(user)->Ended(); }
    static int Callback(const void* input, void*, unsigned long frames,
                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
        static_cast<CaptureSink*>(user)->Deliver(static_cast<const uint8_t*>(input),
                                                 int64_t(frames));
        return paContinue;
    }
    std::unique_ptr<PortAudioUse> library_;
    PaStream* stream_ = nullptr;
    bool streamStarted_ = false;
    double latency_ = 0; // the stream's input latency, read on the sound thread at its open
    std::unique_ptr<CaptureStreamWatch> watch_;
};

// The sound library's input devices.
class SoundLibraryCapture : public CaptureDriver {
  public:
    unsigned DeviceCount() override;
    std::vector<SoundInput> Inputs() override { return SoundLibraryInputs(); }
    MMRESULT Query(unsigned deviceId, const WAVEFORMATEX& format) override;
    // A server's source the user chose is captured through the server's own library, pinned
    // to it; every other device through the sound library.
    std::unique_ptr<CaptureBackEnd> MakeBackEnd(unsigned deviceId) override {
        if (std::optional<std::string> source = ServerSourceOf(deviceId))
            return MakeServerSourceCapture(*source);
        return std::make_unique<PortAudioCapture>();
    }

  private:
    // The server's name of the source a device id stands for; nullopt for any other device.
    static std::optional<std::string> ServerSourceOf(unsigned deviceId) {
        std::optional<std::string> named = waveInInputOfDevice(deviceId);
        if (!named || !named->starts_with("pulse:")) return std::nullopt;
        return named->substr(6);
    }
};

} // namespace

unsigned SoundLibraryCapture::DeviceCount() {
    auto names = InputDeviceNames("count the sound inputs", kSoundWindowBudget);
    return names ? static_cast<unsigned>(names->size()) : 0;
}

// The server's sources where one answers; the sound cards where none is there. A server that
// hangs lists nothing, as its cards are reached through it. Within one action's deadline.
std::vector<SoundInput> SoundLibraryInputs() {
    auto start = std::chrono::steady_clock::now();
    ServerListing server = ServerSources(kServerBudget);
    if (server.Said != ServerListing::Answer::NoServer) return server.Sources;
    auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    auto names = InputDeviceNames("list the sound cards", kSoundWindowBudget - spent);
    std::vector<SoundInput> cards;
    for (const std::string& name : names ? *names : std::vector<std::string>{})
        if (std::optional<SoundInput> card = CardInput(name)) cards.push_back(*card);
    return cards;
}

MMRESULT SoundLibraryCapture::Query(unsigned deviceId, const WAVEFORMATEX& format) {
    // A server's source takes every plain format, converting what it must; whether it is there
    // is its open's to say.
    if (ServerSourceOf(deviceId)) return MMSYSERR_NOERROR;
    auto result = std::make_shared<MMRESULT>(MMSYSERR_NODRIVER);
    bool answered = CallWithin(
        kSoundWindowBudget,
        [result, format, deviceId] {
            PortAudioUse library;
            if (!library.Ok()) return;
            *result = Probe(deviceId, format);
            // A device or sound server gone since the library listed the devices is looked
            // for once more with the library started afresh, as an open does.
            if (*result != MMSYSERR_NOERROR && *result != WAVERR_BADFORMAT && library.Restart())
                *result = Probe(deviceId, format);
        },
        [] {});
    return answered ? *result : MMSYSERR_NOANSWER;
}

CaptureDriver& SoundLibraryCaptureDriver() {
    static SoundLibraryCapture driver;
    return driver;
}
