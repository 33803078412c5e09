// The file the window shows, plays and edits, as an object of its own: its format and length as
// shown, its header, the chart's point step, the one file held open while it is read or recorded,
// the edit streamed from it, and the window's working copy with the lock that keeps it this
// window's. The window owns one and keeps the controls; tests use one without a window.
#pragma once

#include "EditStream.h"
#include "SampleFormat.h"
#include "SysUtils.h"
#include "WaveFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ShownFile {
  public:
    // The format and length read from the header when the file was shown, or the record file's
    // from its take: playback, the selection and the edits go by these, whatever the attribute
    // boxes say since.
    const WaveFormat& Format() const { return format_; }
    int64_t Length() const { return length_; } // -1: no file shown
    bool IsShown() const { return length_ >= 0; }
    void Forget() { length_ = -1; }
    // The header of the file read, or of the take recorded into it.
    const WaveFileHeader& Header() const { return header_; }
    // Length and sample bytes of the file last read: the samples end where the data chunk does
    // when other chunks follow it, or else at the end of the file.
    int64_t FileBytes() const { return fileBytes_; }
    int64_t DataBytes() const { return dataBytes_; }
    int64_t PointStep() const { return pointStep_; } // sample frames per chart point

    // The file of this name, whose header ReadHeader found good, is shown in this format: its
    // length and the chart's point step from what was read.
    void ShowRead(const std::string& name, WaveFormat format);
    // A take starts in the file of this name: it is shown in the take's format and header, as
    // long as a header.
    void ShowTake(const std::string& name, const WaveFileHeader& header, WaveFormat format);
    const std::string& Name() const { return name_; }
    // The take recorded into the shown file ended with the file this long.
    void TakeLengthFrom(int64_t fileBytes) { length_ = fileBytes; }
    // No samples are shown (the charts were cleared for another record file).
    void ForgetSamples() { dataBytes_ = 0; }

    // The one file held open: the record file while recording, or the file being read; 0 for
    // none.
    int FileHandle() const { return handle_.Valid() ? handle_.Get() : 0; }
    // Opens the file, made empty first where it does not exist; false when it cannot be opened.
    bool OpenOrCreate(const std::string& name, int mode);
    void HoldOpen(int handle) { handle_ = ScopedFileHandle(handle); }
    void CloseFile() { handle_.Close(); }
    // Reads the open file's header into read and Header(), and takes its length; the point step
    // is 0 until the header is found good. The bytes read, or -1 when the file cannot be read.
    int64_t ReadHeader(WaveFileHeader& read);

    // An edit of the shown file, streamed through one block (EditStream.h). Opens the shown
    // file for it if the file still is as shown: its format and length. Takes its header (sizes
    // from the length for a take never finished) and the point step.
    bool OpenForEdit();
    const EditStream& Edit() const { return edit_; }
    // Reads the frames of the sample passes block by block.
    bool LookAtSamples(const EditStream::BlockLook& look, const EditStream::Progress& progress);
    // The working copy, written through a fresh name: the file with the frames of the sample
    // passes changed by pass, a block at a time with historyBytes of history.
    bool SaveChanged(int64_t historyBytes, const EditStream::BlockPass& pass,
                     const EditStream::Progress& progress);
    // The working copy: the file with a range of its samples silenced.
    bool SaveCleared(int64_t start, int64_t length, const EditStream::Progress& progress);
    // The working copy: the file without a range of its samples; what follows closes up, and the
    // header's sizes shrink by what went.
    bool SaveWithout(int64_t start, int64_t length, const EditStream::Progress& progress);
    // The edit's block; null between edits.
    uint8_t* SampleBuffer() const { return edit_.Block(); }
    void EndEdit() { edit_.Close(); }
    // The sample bytes the header promises, within the file opened for the edit.
    int64_t LoadedDataBytes() const { return edit_.LoadedDataBytes(); }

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

    // While this window's working copy holds an edit not yet saved, a note beside it names the
    // file the edit was made from, so that a window closed or killed meanwhile leaves it to be
    // offered at the next start. Nothing without the working copy's lock.
    void NoteUnsavedEdit(const std::string& source);
    void ForgetUnsavedEdit();
    struct UnsavedEdit {
        std::string Copy, Source; // the working copy, and the file the edit was made from
        int64_t Time = 0;         // when the copy was written, in seconds since 1970
    };
    // The unsaved edits in this folder that no running window holds and no other user left,
    // the newest first.
    static std::vector<UnsavedEdit> LeftUnsavedEdits();
    // Takes the working copy of a left unsaved edit as this window's; false when another window
    // holds it by now.
    bool AdoptWorkingCopy(const std::string& copy);
    // Deletes a left unsaved edit: its working copy and its note, unless a window holds it.
    static void DiscardUnsavedEdit(const std::string& copy);

  private:
    std::string name_;
    WaveFormat format_;
    int64_t length_ = -1;
    WaveFileHeader header_{};
    int64_t fileBytes_ = 0, dataBytes_ = 0;
    int64_t pointStep_ = 0;
    bool SaveWorkingCopy(const std::function<bool(int handle)>& write);
    ScopedFileHandle handle_;
    EditStream edit_;
    std::string workingCopy_ = WorkingCopyName;
    NameLock workingCopyLock_;
};
