// Unit AudioIn: the capture component TRecorder and its device and line-format objects.
#pragma once

#include "Classes.h"
#include "MMSystem.h"
#include "Messages.h"

#include <memory>
#include <vector>

class TWaveInDeviceID : public TPersistent {
  public:
    int id() const { return id_; }
    void Setid(int v);
    TNotifyEvent OnChange;
    void Assign(TPersistent* Source) override;
    std::string ClassName() const override { return "TWaveInDeviceID"; }

  private:
    int id_ = -1;
};

class TAudioLineParameters : public TPersistent {
  public:
    int Channels() const { return channels_; }
    int Frequency() const { return frequency_; }
    int BitsPerSample() const { return bitsPerSample_; }
    void SetChannels(int v);
    void SetFrequency(int v);
    void SetBitsPerSample(int v);
    TNotifyEvent OnChange;
    void Assign(TPersistent* Source) override;
    std::string ClassName() const override { return "TAudioLineParameters"; }

  private:
    void Store(int& field, int v);
    int channels_ = 1, frequency_ = 11025, bitsPerSample_ = 8;
};

enum TRecorderNotify : uint8_t { rnData = 0, rnClose = 1, rnOpen = 2 };
using TRecorderListener = TEvent<TObject*, TRecorderNotify>;

// Text of a multimedia result code.
std::string ErrorText(MMRESULT code);

class TRecorder : public TComponent {
  public:
    explicit TRecorder(TComponent* AOwner);
    ~TRecorder() override;

    TWaveInDeviceID* Device() const { return device_.get(); }
    TAudioLineParameters* Quality() const { return quality_.get(); }
    void SetDevice(TWaveInDeviceID* v);
    void SetQuality(TAudioLineParameters* v);
    int BufSize() const { return bufSize_; }
    void SetBufSize(int v);
    uint32_t SamplePos();
    // Frames of input the open device's stream skipped (see waveInGetFramesMissed).
    int64_t FramesMissed() const { return handle_ ? waveInGetFramesMissed(handle_) : 0; }
    // Times the sound server moved the device's stream to another source.
    int InputMoves() const { return handle_ ? waveInGetInputMoves(handle_) : 0; }
    bool AutoStart = true;
    TNotifyEvent OnSample;
    // The capture ended by itself (StopReason: WIM_INPUT_LOST or WIM_DEVICE_STOPPED), after the
    // buffers captured before it; the recorder still holds the device until it is closed.
    TNotifyEvent OnStopped;
    intptr_t StopReason = 0;

    // The buffer that completed last.
    uint8_t* Buffer8 = nullptr;
    int16_t* Buffer16 = nullptr;
    uint32_t BytesRecorded = 0;
    uint32_t FramesRecorded = 0;

    virtual MMRESULT Start();
    virtual void Stop();
    // Ends capture and hands every frame captured so far to OnSample, in order: the buffers
    // already complete, those that what the device held back fills, and the last one, partly
    // filled. Completions still posted for them carry nothing afterwards.
    void Drain();
    virtual void Reset();
    virtual void BufferDone();
    virtual void AddListener(TRecorderListener listener);
    virtual void RemoveListener(TRecorderListener listener);
    virtual unsigned DeviceCount();
    virtual bool QualitySupported();
    virtual bool FormatSupported(int frequency, int channels, int bitsPerSample);
    void Notification(TComponent* AComponent, TOperation Operation) override;

    HWAVEIN GetHandle();
    void Open();
    void Close();
    bool CurrentBufferDone() const;
    void WndProc(TMessage& Message);

    static constexpr int BufferCount = 8;
    static constexpr int ListenerSlots = 6;
    int CurrentBuffer() const { return currentBuffer_; }
    const WAVEHDR& Header(int i) const { return headers_[i]; }
    bool Opening() const { return opening_; }
    std::string ClassName() const override { return "TRecorder"; }

  private:
    void Queue(int i);
    void Notify(TRecorderNotify what);
    WAVEFORMATEX FormatFor(int frequency, int channels, int bitsPerSample) const;

    std::unique_ptr<TWaveInDeviceID> device_;
    std::unique_ptr<TAudioLineParameters> quality_;
    int bufSize_ = 256;
    HWAVEIN handle_ = nullptr;
    bool opening_ = false;
    int currentBuffer_ = 0;
    uint32_t bufferBytes_ = 0;
    std::vector<uint8_t> bufferBlock_; // BufferCount buffers of bufferBytes_, back to back
    WAVEHDR headers_[BufferCount] = {};
    HWND messageWindow_ = nullptr;
    TRecorderListener listeners_[ListenerSlots] = {};
};
