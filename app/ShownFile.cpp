// The shown file: what was read of it, the file held open, the whole file for an edit and the
// working copy.
#include "ShownFile.h"

#include "ChartMath.h"
#include "SamplePasses.h"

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

void ShownFile::RemoveRange(int64_t start, int64_t length) {
    uint8_t* data = SampleBuffer() + WaveHeaderBytes;
    int64_t kept = DeleteBytes(data, fileBytes_ - WaveHeaderBytes, start, length);
    int64_t removed = fileBytes_ - WaveHeaderBytes - kept;
    fileBytes_ -= removed;
    auto lowered = [removed](uint32_t size) {
        return static_cast<uint32_t>(std::max<int64_t>(0, int64_t(size) - removed));
    };
    header_.RiffSize = lowered(header_.RiffSize);
    header_.DataSize = lowered(header_.DataSize);
    std::memcpy(SampleBuffer(), &header_, sizeof header_);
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

bool ShownFile::ReadWhole() {
    LargeBlock block;
    int64_t length = IsShown() ? ReadFileWhole(name_, block) : -1;
    WaveFileHeader read{};
    if (length >= 0) std::memcpy(&read, block.Data(), sizeof read);
    // Bytes in another format or of another length than the file shown would be processed with
    // the wrong frames or selection: such a file (one changed on disk since) is refused.
    if (length < 0 || length != length_ ||
        !HeaderShowsFormat(read, length, format_.Channels, format_.BitsPerSample))
        return false;
    std::memset(block.Data() + length, 0, kSpareBytes);
    block_ = std::move(block);
    fileBytes_ = length;
    std::memcpy(&header_, block_.Data(), sizeof header_);
    dataBytes_ = SampleBytesOf(header_, fileBytes_, [this](int64_t at, uint8_t* to, int64_t n) {
        if (at + n > fileBytes_) return false;
        std::memcpy(to, block_.Data() + at, static_cast<size_t>(n));
        return true;
    });
    // A recording that was never finished: its sizes come from the file's length.
    if (header_.DataSize == 0 && dataBytes_ > 0 && SetSizesFromLength(header_, fileBytes_))
        std::memcpy(block_.Data(), &header_, sizeof header_);
    pointStep_ = PointStepFor(dataBytes_, Format().FrameBytes());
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
    return std::min<int64_t>(header_.DataSize, fileBytes_ - WaveHeaderBytes);
}

bool ShownFile::SaveWorkingCopy() {
    HoldWorkingCopy();
    std::string partial = workingCopy_ + ".partial";
    DeleteFile(partial);
    ScopedFileHandle file(FileCreateNew(partial));
    bool ok = file.Valid() && FileWrite(file.Get(), block_.Data(), fileBytes_) == fileBytes_;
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
