// The shown file: what was read of it, the file held open, the whole file for an edit and the
// working copy.
#include "ShownFile.h"

#include "ChartMath.h"

#include <algorithm>
#include <vector>

namespace {
// More windows than this in one folder share the last name, unlocked.
constexpr int kMostWorkingCopies = 99;

// The hidden note beside a working copy that holds an unsaved edit.
std::string UnsavedNoteOf(const std::string& copy) {
    return "." + copy + ".unsaved";
}

// Writes a file through a fresh name beside it, renamed over the name once whole; the fresh name
// goes where anything fails.
bool WriteThroughFreshName(const std::string& name, const std::function<bool(int handle)>& write) {
    std::string partial = name + ".partial";
    DeleteFile(partial);
    ScopedFileHandle out(FileCreateNew(partial));
    bool ok = out.Valid() && write(out.Get());
    out.Close();
    ok = ok && RenameFile(partial, name) == RenameResult::Ok;
    if (!ok) DeleteFile(partial);
    return ok;
}

bool WriteSmallFile(const std::string& name, const std::string& text) {
    return WriteThroughFreshName(name, [&text](int out) {
        return FileWrite(out, text.data(), int64_t(text.size())) == int64_t(text.size());
    });
}

std::string ReadSmallFile(const std::string& name) {
    ScopedFileHandle in(FileOpen(name, fmOpenRead));
    char text[4096];
    int64_t got = in.Valid() ? FileRead(in.Get(), text, sizeof text) : -1;
    return got > 0 ? std::string(text, size_t(got)) : std::string();
}

// Copies a file to a fresh name beside the target and renames it over the target; a read that
// fails is no end of the file: nothing is renamed.
bool CopyOver(const std::string& from, const std::string& to) {
    ScopedFileHandle in(FileOpen(from, fmOpenRead));
    if (!in.Valid()) return false;
    return WriteThroughFreshName(to, [&in](int out) {
        std::vector<uint8_t> block(4 << 20);
        int64_t n = 0;
        bool ok = true;
        while (ok && (n = FileRead(in.Get(), block.data(), int64_t(block.size()))) > 0)
            ok = FileWrite(out, block.data(), n) == n;
        return ok && n == 0 && FileFlush(out);
    });
}
} // namespace

void ShownFile::ShowRead(const std::string& name, WaveFormat format) {
    name_ = name;
    format_ = format;
    length_ = fileBytes_;
    pointStep_ = PointStepFor(dataBytes_, format_.FrameBytes());
}

void ShownFile::ShowTake(const std::string& name, const WaveFileHeader& header, WaveFormat format) {
    name_ = name;
    header_ = header;
    format_ = format;
    length_ = WaveHeaderBytes;
}

bool ShownFile::OpenOrCreate(const std::string& name, int mode) {
    if (!FileExists(name)) FileClose(FileCreate(name));
    HoldOpen(FileOpen(name, mode));
    return handle_.Valid();
}

int64_t ShownFile::ReadHeader(WaveFileHeader& read) {
    int handle = FileHandle();
    fileBytes_ = FileSeek(handle, 0, soFromEnd);
    if (fileBytes_ < 0 || FileSeek(handle, 0, soFromBeginning) != 0) return -1;
    int64_t got = FileRead(handle, &read, sizeof read);
    if (got < 0) return -1;
    dataBytes_ = fileBytes_ - WaveHeaderBytes;
    if (got == WaveHeaderBytes)
        dataBytes_ = SampleBytesOf(read, fileBytes_, [handle](int64_t at, uint8_t* to, int64_t n) {
            return FileReadAt(handle, at, to, n) == n;
        });
    pointStep_ = 0;
    header_ = read;
    return got;
}

bool ShownFile::OpenForEdit() {
    CloseFile();
    if (!IsShown() || !edit_.Open(name_, length_, format_)) return false;
    header_ = edit_.Header();
    fileBytes_ = edit_.FileBytes();
    dataBytes_ = edit_.DataBytes();
    pointStep_ = PointStepFor(dataBytes_, format_.FrameBytes());
    return true;
}

bool ShownFile::LookAtSamples(const EditStream::BlockLook& look,
                              const EditStream::Progress& progress) {
    return edit_.Look(WaveHeaderBytes, edit_.PassEnd(), look, progress);
}

bool ShownFile::SaveChanged(int64_t historyBytes, const EditStream::BlockPass& pass,
                            const EditStream::Progress& progress) {
    return SaveWorkingCopy([&](int out) {
        return edit_.WriteChanged(out, header_, WaveHeaderBytes, edit_.PassEnd(), historyBytes,
                                  pass, progress);
    });
}

bool ShownFile::SaveCleared(int64_t start, int64_t length, const EditStream::Progress& progress) {
    uint8_t silence = format_.EightBit() ? 128 : 0;
    int64_t from = WaveHeaderBytes + start, to = from + std::max<int64_t>(0, length);
    return SaveWorkingCopy(
        [&](int out) { return edit_.WriteFilled(out, header_, from, to, silence, progress); });
}

bool ShownFile::SaveWithout(int64_t start, int64_t length, const EditStream::Progress& progress) {
    int64_t samples = fileBytes_ - WaveHeaderBytes;
    length = length <= 0 || start >= samples ? 0 : std::min(length, samples - start);
    WaveFileHeader lowered = header_;
    auto lower = [length](uint32_t size) {
        return static_cast<uint32_t>(std::max<int64_t>(0, int64_t(size) - length));
    };
    lowered.RiffSize = lower(lowered.RiffSize);
    lowered.DataSize = lower(lowered.DataSize);
    int64_t from = WaveHeaderBytes + start;
    return SaveWorkingCopy(
        [&](int out) { return edit_.WriteWithout(out, lowered, from, from + length, progress); });
}

bool ShownFile::SaveWorkingCopy(const std::function<bool(int handle)>& write) {
    HoldWorkingCopy();
    return WriteThroughFreshName(workingCopy_, write);
}

std::string ShownFile::WorkingCopyNameOf(int n) {
    return n <= 1 ? WorkingCopyName : "temp-" + std::to_string(n) + ".wav";
}

// The first working copy name that no other running window holds, and that holds no file of
// another user (left by a window of theirs, which this one must neither replace nor remove),
// becomes this window's, locked until the window goes. Where no lock can be made (a read-only
// folder), the name is used as it is.
void ShownFile::HoldWorkingCopy() {
    if (workingCopyLock_.Held()) return;
    for (int n = 1; n <= kMostWorkingCopies; ++n) {
        workingCopy_ = WorkingCopyNameOf(n);
        if (FileOfAnotherUser(workingCopy_) || FileOfAnotherUser(workingCopy_ + ".partial"))
            continue;
        if (workingCopyLock_.Acquire(workingCopy_) != NameLockResult::HeldElsewhere) return;
    }
}

// Those of running windows stay, and so does any whose name this window cannot lock, or that
// another user's window left. Every name is looked at: windows need not have saved in the order
// of their names.
void ShownFile::RemoveStalePartials() {
    for (int n = 1; n <= kMostWorkingCopies; ++n) {
        std::string name = WorkingCopyNameOf(n), partial = name + ".partial";
        if (!FileExists(partial) || FileOfAnotherUser(partial)) continue;
        NameLock lock;
        if (lock.Acquire(name) == NameLockResult::Acquired) DeleteFile(partial);
    }
}

bool ShownFile::MoveWorkingCopyTo(const std::string& name) const {
    RenameResult moved = RenameFile(workingCopy_, name);
    if (moved != RenameResult::CrossDevice) return moved == RenameResult::Ok;
    if (!CopyOver(workingCopy_, name)) return false;
    DeleteFile(workingCopy_);
    return true;
}

bool ShownFile::IsWorkingCopy(const std::string& name) const {
    return ExpandFileName(name) == ExpandFileName(workingCopy_) || NameLockHeld(name);
}

void ShownFile::NoteUnsavedEdit(const std::string& source) {
    if (workingCopyLock_.Held()) WriteSmallFile(UnsavedNoteOf(workingCopy_), source);
}

void ShownFile::ForgetUnsavedEdit() {
    if (workingCopyLock_.Held() && FileExists(UnsavedNoteOf(workingCopy_)))
        DeleteFile(UnsavedNoteOf(workingCopy_));
}

std::vector<ShownFile::UnsavedEdit> ShownFile::LeftUnsavedEdits() {
    std::vector<UnsavedEdit> left;
    for (int n = 1; n <= kMostWorkingCopies; ++n) {
        std::string copy = WorkingCopyNameOf(n), note = UnsavedNoteOf(copy);
        if (!FileExists(note) || !FileExists(copy) || FileOfAnotherUser(copy) ||
            FileOfAnotherUser(note) || NameLockHeld(copy))
            continue;
        std::string source = ReadSmallFile(note);
        std::optional<int64_t> time = FileModifiedTime(copy);
        if (!source.empty() && time) left.push_back({copy, source, *time});
    }
    std::stable_sort(left.begin(), left.end(),
                     [](const UnsavedEdit& a, const UnsavedEdit& b) { return a.Time > b.Time; });
    return left;
}

bool ShownFile::AdoptWorkingCopy(const std::string& copy) {
    NameLock lock;
    if (lock.Acquire(copy) != NameLockResult::Acquired) return false;
    workingCopyLock_ = std::move(lock);
    workingCopy_ = copy;
    return true;
}

void ShownFile::DiscardUnsavedEdit(const std::string& copy) {
    NameLock lock;
    if (FileOfAnotherUser(copy) || lock.Acquire(copy) != NameLockResult::Acquired) return;
    DeleteFile(copy);
    DeleteFile(UnsavedNoteOf(copy));
}
