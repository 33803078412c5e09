// A take as an object of its own: the record file (its name, its handle and its header kept
// current during the take and patched at its end), the recorder's life and drain, the take's
// state and the reasons it ends. It needs no widget: it tells the window it runs under its levels,
// its length and its end through TakeWindow. The window keeps the meters, the status line and
// the boxes; tests drive one without a window.
#pragma once

#include "BackgroundFlush.h"
#include "ChartMath.h"
#include "Messages.h"
#include "SampleFormat.h"
#include "SysUtils.h"
#include "WaveFile.h"

#include <memory>
#include <optional>
#include <string>

class TRecorder;

// Frames per capture buffer of a take with this many channels: about 23 ms at 44100 samples/s
// for stereo, a quarter of that for mono.
constexpr int RecordBufferFrames(int channels) {
    return channels == 2 ? 1024 : 256;
}

// Why a take ended by itself.
enum class RecordEnd : uintptr_t { WriteFailed, FileFull, InputLost, DeviceStopped, TimeReached };

// A take's life. Idle: no take, the record file closed. Recording: capture buffers are written
// to the open record file. Ending: the capture ended by itself; what it captured is still
// written until the window finishes the take. Broken: a write failed or the file is full;
// nothing more is written. Reached: the take is as long as it was to stop after; nothing more is
// written. Every take ends in Idle with its header's sizes written, or zeroed where they cannot
// be.
enum class TakeState { Idle, Recording, Ending, Broken, Reached };

// What a take tells the window it runs under.
class TakeWindow {
  public:
    // After each capture buffer: its peaks; nullopt when it was not stored (no take runs).
    virtual void TakeLevels(std::optional<MeterReadings> readings, SampleFormat format) = 0;
    // The take's length reached another whole second.
    virtual void TakeSecond(int64_t second) = 0;
    // The take ended by itself; told once the handler that found the end has returned, also
    // when the take was finished meanwhile.
    virtual void TakeEnded(RecordEnd end) = 0;

  protected:
    ~TakeWindow() = default;
};

class RecordTake {
  public:
    explicit RecordTake(TakeWindow& window);
    ~RecordTake();
    RecordTake(const RecordTake&) = delete;
    RecordTake& operator=(const RecordTake&) = delete;

    TakeState State() const { return state_; }
    // Capture buffers are written to the record file.
    bool Capturing() const { return state_ == TakeState::Recording || state_ == TakeState::Ending; }
    // A take runs: the record file is open and its header's sizes not yet final.
    bool Running() const { return state_ != TakeState::Idle; }

    // The record file's name; empty when none is chosen. Chosen between takes only.
    const std::string& FileName() const { return fileName_; }
    void ChooseFile(const std::string& name);

    // The format of the samples already in the record file, which a take appended to it keeps;
    // nullopt where it holds none. False, the file untouched, when it holds samples that are no
    // take in a format a take records.
    bool HeldFormat(std::optional<WaveFormat>& held) const;

    // The capture component from a take's start until it is freed; null otherwise.
    TRecorder* Recorder() const { return recorder_.get(); }
    // A fresh recorder for a take in this format, not started; the one before goes first, as it
    // would hold the device. device is the wave-in device it records from; sample and stopped
    // are its events (the window's handlers, which call StoreBuffer and CaptureStopped).
    TRecorder& NewRecorder(WaveFormat format, unsigned device, TNotifyEvent sample,
                           TNotifyEvent stopped);
    // Idle -> Recording: the record file opened (made where missing), the take's header written
    // and appends set after the last whole frame. False, in Idle, when that fails; a file left
    // without a header is removed.
    bool Begin();
    // A full capture buffer into the file (Recording or Ending); -> Broken when the file cannot
    // take it. The window hears the levels, a new second, and the end once its handler returned.
    void StoreBuffer();
    // The capture ended by itself: Recording -> Ending, and the window hears why.
    void CaptureStopped();
    // Every frame the recorder captured reaches the file (Recording or Ending).
    void Drain();
    void FreeRecorder();
    // Any state -> Idle: the header's sizes counted from the file's length and the file closed.
    // False when the sizes could not be written (the header then keeps sizes 0, which readers
    // take from the file's length).
    bool Finish();
    // The program ends at once under a take: the header counts what the file holds.
    void SizeAtAbruptEnd();

    // The record file's handle while a take runs; 0 otherwise.
    int FileHandle() const { return file_.Valid() ? file_.Get() : 0; }
    const WaveFileHeader& Header() const { return header_; }
    WaveFormat Format() const { return format_; }
    int64_t RecordedBytes() const { return recordedBytes_; }
    // The record file's length when the last take finished.
    int64_t FinishedBytes() const { return finishedBytes_; }
    // The sound server dropped input or moved the take's stream.
    bool ServerChanged() const { return framesMissed_ > 0 || inputMoves_ > 0; }
    // The take's length, m:ss, and what its server did to it: "0:42, input changed, 16.2 s of
    // input lost".
    std::string LengthText() const;

    // The next take stops by itself after this many seconds, as Stop stops it; nullopt: it runs
    // until stopped. Taken at Begin.
    void StopAfter(std::optional<int64_t> seconds) { stopAfter_ = seconds; }
    // The take's own bytes, appended to the record file since Begin.
    int64_t TakeBytes() const { return recordedBytes_ - startBytes_; }
    // The loudest sample of the take and its clipped samples, from what reached the file.
    const ClipTally& Tally() const { return tally_; }
    // The take, summed up: its own length, "0:05, peak -0.1 dBFS, 12 clipped samples", with
    // what its server did to it and whether frames were lost to an overflow.
    std::string SummaryText() const;
    // Whole seconds the take can still run: to the record file's disk being full or to the
    // format's size limit, whichever is nearer; nullopt while no take runs.
    std::optional<int64_t> SecondsLeft() const;

  private:
    void Message(TMessage& m);
    void EndWith(TakeState state, RecordEnd end);
    void NoteServerChanges();
    bool OpenFile();
    std::optional<RecordEnd> Append(const uint8_t* data, int64_t bytes);
    int64_t BytesBeforeLimit(int64_t bytes) const;
    std::string ServerText() const;
    void KeepHeaderCurrent(int64_t fileBytes);
    void WriteHeaderSizes(int64_t counted, int64_t fileBytes);
    bool WriteSizeField(int64_t offset, uint32_t value);
    int64_t BytesPerSecond() const;

    TakeWindow& window_;
    TakeState state_ = TakeState::Idle;
    std::string fileName_;
    ScopedFileHandle file_;
    WaveFormat format_;
    WaveFileHeader header_{};
    std::unique_ptr<TRecorder> recorder_;
    int64_t recordedBytes_ = 0;        // sample data in the record file so far
    int64_t finishedBytes_ = 0;        // the file's length at the last Finish
    int64_t secondTold_ = -1;          // the whole second last told to the window
    int64_t headerSecond_ = 0;         // the whole second the last sync was started at
    int64_t syncedBytes_ = 0;          // the record file's length when that sync started
    BackgroundFlush sync_;             // ends before the record file's handle closes
    int64_t framesMissed_ = 0;         // input the take's stream skipped (its server dropped)
    std::optional<int64_t> stopAfter_; // seconds the next take runs, if set
    int64_t limitBytes_ = -1;          // the take's own bytes where it stops; -1: none
    int64_t startBytes_ = 0;           // the record file's sample bytes when the take began
    ClipTally tally_;
    bool overflowed_ = false; // frames were lost to the capture's backlog
    int inputMoves_ = 0;      // times the server moved the take's stream elsewhere
    HWND messageWindow_ = nullptr;
};
