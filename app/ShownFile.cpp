// The shown file: what was read of it, the file held open, the whole file for an edit and the
// working copy.
#include "ShownFile.h"

#include "ChartMath.h"

#include <cstring>
#include <vector>

namespace {
constexpr int64_t kSpareBytes = 16384;

// More windows than this in one folder share the last name, unlocked.
constexpr int kMostWorkingCopies = 99;

// Copies a file to a fresh name beside the target and renames it over the target.
bool CopyOver(const std::string& from, const std::string& to) {
    ScopedFileHandle in(FileOpen(from, fmOpenRead));
    if (!in.Valid()) return false;
    std::string partial = to + ".partial";
    DeleteFile(partial);
    ScopedFileHandle out(FileCreateNew(partial));
    bool ok = out.Valid();
    std::vector<uint8_t> block(4 << 20);
    for (int64_t n; ok && (n = FileRead(in.Get(), block.data(), int64_t(block.size()))) > 0;)
        ok = FileWrite(out.Get(), block.data(), n) == n;
    ok = ok && FileFlush(out.Get());
    out.Close();
    ok = ok && RenameFile(partial, to) == RenameResult::Ok;
    if (!ok) DeleteFile(partial);
    return ok;
}
} // namespace

void ShownFile::Show(int channels, int bits, int rate, int64_t length) {
    Channels = channels;
    BitsPerSample = bits;
    SampleRate = rate;
    Length = length;
}

bool ShownFile::OpenOrCreate(const std::string& name, int mode) {
    if (!FileExists(name)) FileClose(FileCreate(name));
    HoldOpen(FileOpen(name, mode));
    return handle_.Valid();
}

int64_t ShownFile::ReadHeader(WaveFileHeader& read) {
    int handle = FileHandle();
    FileBytes = FileSeek(handle, 0, soFromEnd);
    if (FileBytes < 0 || FileSeek(handle, 0, soFromBeginning) != 0) return -1;
    int64_t got = FileRead(handle, &read, sizeof read);
    if (got < 0) return -1;
    DataBytes = FileBytes - WaveHeaderBytes;
    if (got == WaveHeaderBytes)
        DataBytes = SampleBytesOf(read, FileBytes, [handle](int64_t at, uint8_t* to, int64_t n) {
            return FileReadAt(handle, at, to, n) == n;
        });
    PointStep = 0;
    Header = read;
    return got;
}

bool ShownFile::ReadWhole(const std::string& name) {
    LargeBlock block;
    int64_t length = ReadFileWhole(name, block);
    WaveFileHeader read{};
    if (length >= 0) std::memcpy(&read, block.Data(), sizeof read);
    // Bytes in another format or of another length than the file shown would be processed with
    // the wrong frames or selection: such a file (one changed on disk since) is refused.
    if (length < 0 || length != Length || !HeaderShowsFormat(read, length, Channels, BitsPerSample))
        return false;
    std::memset(block.Data() + length, 0, kSpareBytes);
    block_ = std::move(block);
    FileBytes = length;
    std::memcpy(&Header, block_.Data(), sizeof Header);
    DataBytes = SampleBytesOf(Header, FileBytes, [this](int64_t at, uint8_t* to, int64_t n) {
        if (at + n > FileBytes) return false;
        std::memcpy(to, block_.Data() + at, static_cast<size_t>(n));
        return true;
    });
    // A recording that was never finished: its sizes come from the file's length.
    if (Header.DataSize == 0 && DataBytes > 0 && SetSizesFromLength(Header, FileBytes))
        std::memcpy(block_.Data(), &Header, sizeof Header);
    PointStep = PointStepFor(DataBytes, Format().FrameBytes());
    return true;
}

// Reads the file whole into a fresh block with spare zero bytes behind it. Returns its length,
// or -1 when it cannot be read or is shorter than a header.
int64_t ShownFile::ReadFileWhole(const std::string& name, LargeBlock& block) {
    int frameBytes = Format().FrameBytes();
    if (!FileExists(name) || frameBytes < 1 || frameBytes > 4) return -1;
    CloseFile();
    ScopedFileHandle file(FileOpen(name, fmOpenRead));
    if (!file.Valid()) return -1;
    int64_t length = FileSeek(file.Get(), 0, soFromEnd);
    if (length < WaveHeaderBytes) return -1;
    block = LargeBlock(length + kSpareBytes);
    bool ok = block && FileSeek(file.Get(), 0, soFromBeginning) == 0 &&
              FileRead(file.Get(), block.Data(), length) == length;
    return ok ? length : -1;
}

int64_t ShownFile::LoadedDataBytes() const {
    return std::min<int64_t>(Header.DataSize, FileBytes - WaveHeaderBytes);
}

bool ShownFile::SaveWorkingCopy() {
    HoldWorkingCopy();
    std::string partial = workingCopy_ + ".partial";
    DeleteFile(partial);
    ScopedFileHandle file(FileCreateNew(partial));
    bool ok = file.Valid() && FileWrite(file.Get(), block_.Data(), FileBytes) == FileBytes;
    file.Close();
    ok = ok && RenameFile(partial, workingCopy_) == RenameResult::Ok;
    if (!ok) DeleteFile(partial);
    return ok;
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
