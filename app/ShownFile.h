// The file the window shows, plays and edits, as an object of its own: its format and length as
// shown, its header, the chart's point step, the one file held open while it is read or recorded,
// the whole file read for an edit, and the window's working copy with the lock that keeps it this
// window's. The window owns one and keeps the controls; tests use one without a window.
#pragma once

#include "SampleFormat.h"
#include "SysUtils.h"
#include "WaveFile.h"

#include <cstdint>
#include <string>

class ShownFile {
  public:
    // The format and length read from the header when the file was shown, or the record file's
    // from its recording: playback, the selection and the edits go by these, whatever the
    // attribute boxes say since.
    int Channels = 2, BitsPerSample = 16, SampleRate = 44100;
    int64_t Length = -1;     // -1: no file shown
    WaveFileHeader Header{}; // header of the file read or recorded
    // Length and sample bytes of the file last read: the samples end where the data chunk does
    // when other chunks follow it, or else at the end of the file.
    int64_t FileBytes = 0, DataBytes = 0;
    int64_t PointStep = 0; // sample frames per chart point

    SampleFormat Format() const { return {Channels, BitsPerSample}; }
    void Show(int channels, int bits, int rate, int64_t length);
    bool IsShown() const { return Length >= 0; }
    void Forget() { Length = -1; }

    // The one file held open: the record file while recording, or the file being read; 0 for
    // none.
    int FileHandle() const { return handle_.Valid() ? handle_.Get() : 0; }
    // Opens the file, made empty first where it does not exist; false when it cannot be opened.
    bool OpenOrCreate(const std::string& name, int mode);
    void HoldOpen(int handle) { handle_ = ScopedFileHandle(handle); }
    void CloseFile() { handle_.Close(); }
    // Reads the open file's header into read and Header, and takes its length; the point step
    // is 0 until the header is found good. The bytes read, or -1 when the file cannot be read.
    int64_t ReadHeader(WaveFileHeader& read);

    // The whole file read for an edit, header included, with spare zero bytes behind it; null
    // between edits.
    uint8_t* SampleBuffer() const { return block_.Data(); }
    // Reads the file whole, if it still is the shown file: its format and length as shown.
    // Takes its header (sizes from the length for a take never finished) and the point step.
    bool ReadWhole(const std::string& name);
    void FreeWhole() { block_ = LargeBlock(); }
    // The sample bytes the header promises, within what was read.
    int64_t LoadedDataBytes() const;
    // The whole file's first FileBytes bytes to the working copy, through a fresh name.
    bool SaveWorkingCopy();

    static constexpr const char* WorkingCopyName = "temp.wav";
    // The working copy name of the nth window in a folder, from 1.
    static std::string WorkingCopyNameOf(int n);
    // This window's working copy: WorkingCopyName, or "temp-N.wav" where another running window
    // holds the names before it. Chosen and locked at the first save, held until the file goes.
    const std::string& WorkingCopy() const { return workingCopy_; }
    void HoldWorkingCopy();
    // The working copy becomes the file of the given name: renamed, or copied across file
    // systems.
    bool MoveWorkingCopyTo(const std::string& name) const;
    // This window's working copy, or one a running window holds.
    bool IsWorkingCopy(const std::string& name) const;
    // Deletes the temporaries of working copies that a killed run left behind.
    static void RemoveStalePartials();

  private:
    int64_t ReadFileWhole(const std::string& name, LargeBlock& block);
    ScopedFileHandle handle_;
    LargeBlock block_;
    std::string workingCopy_ = WorkingCopyName;
    NameLock workingCopyLock_;
};
