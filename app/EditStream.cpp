// An edit streamed through one block: reads, changes and writes in steps of the block.
#include "EditStream.h"

#include <algorithm>
#include <cstring>

namespace {
// Zero bytes behind each block, for passes that read a few bytes past their frames.
constexpr int64_t kSpareBytes = 16;
// Blocks asked of the disk ahead of the one read.
constexpr int64_t kReadAheadBlocks = 2;
} // namespace

bool EditStream::Open(const std::string& name, int64_t length, SampleFormat format) {
    Close();
    int frameBytes = format.FrameBytes();
    if (!FileExists(name) || frameBytes < 1 || frameBytes > 4) return false;
    ScopedFileHandle file(FileOpen(name, fmOpenRead));
    if (!file.Valid()) return false;
    int handle = file.Get();
    int64_t size = FileSeek(handle, 0, soFromEnd);
    WaveFileHeader read{};
    // Bytes in another format or of another length than the file shown would be processed with
    // the wrong frames or selection: such a file (one changed on disk since) is refused.
    if (size < WaveHeaderBytes || size != length ||
        FileReadAt(handle, 0, &read, WaveHeaderBytes) != WaveHeaderBytes ||
        !HeaderShowsFormat(read, size, format.Channels, format.BitsPerSample))
        return false;
    dataBytes_ = SampleBytesOf(read, size, [handle](int64_t at, uint8_t* to, int64_t n) {
        return FileReadAt(handle, at, to, n) == n;
    });
    // A recording that was never finished: its sizes come from the file's length.
    WaveFileHeader sized = read;
    if (read.DataSize == 0 && dataBytes_ > 0 && SetSizesFromLength(sized, size)) read = sized;
    header_ = read;
    format_ = format;
    fileBytes_ = size;
    file_ = std::move(file);
    done_ = 0;
    failure_ = Failure::None;
    return true;
}

void EditStream::Close() {
    reading_.Wait();
    writing_.Wait();
    writeCount_ = 0;
    file_.Close();
    for (LargeBlock& block : blocks_)
        block = LargeBlock();
    historyBytes_ = -1;
}

int64_t EditStream::LoadedDataBytes() const {
    return std::min<int64_t>(header_.DataSize, fileBytes_ - WaveHeaderBytes);
}

int64_t EditStream::PassEnd() const {
    int64_t frameBytes = format_.FrameBytes(), loaded = std::max<int64_t>(0, LoadedDataBytes());
    return WaveHeaderBytes + (loaded + frameBytes - 1) / frameBytes * frameBytes;
}

bool EditStream::Look(int64_t from, int64_t to, const BlockLook& look, const Progress& progress) {
    return Stream(
        -1, from, to, 0, [&look](uint8_t* data, int64_t count, int64_t) { look(data, count); },
        progress);
}

bool EditStream::WriteChanged(int out, const WaveFileHeader& header, int64_t from, int64_t to,
                              int64_t historyBytes, const BlockPass& pass,
                              const Progress& progress) {
    return WriteAround(out, header, from, to, progress, [&](int64_t end) {
        return Stream(out, from, end, historyBytes, pass, progress);
    });
}

bool EditStream::WriteFilled(int out, const WaveFileHeader& header, int64_t from, int64_t to,
                             uint8_t value, const Progress& progress) {
    return WriteAround(out, header, from, to, progress,
                       [&](int64_t end) { return Fill(out, from, end, value, progress); });
}

bool EditStream::WriteWithout(int out, const WaveFileHeader& header, int64_t from, int64_t to,
                              const Progress& progress) {
    return WriteAround(out, header, from, to, progress, [&](int64_t end) {
        done_ += end - from; // what is left out counts as done
        return true;
    });
}

// The header given, the bytes up to from as they are, [from, to) as middle(to) writes it (to no
// less than from), and the rest as it is.
bool EditStream::WriteAround(int out, const WaveFileHeader& header, int64_t from, int64_t to,
                             const Progress& progress, const std::function<bool(int64_t)>& middle) {
    to = std::max(from, to);
    return WriteOut(out, &header, WaveHeaderBytes) &&
           Stream(out, WaveHeaderBytes, from, 0, nullptr, progress) && middle(to) &&
           Stream(out, to, fileBytes_, 0, nullptr, progress);
}

// Writes [from, to) as the value, block by block, its bytes within the file only; the disk reads
// what follows the range meanwhile.
bool EditStream::Fill(int out, int64_t from, int64_t to, uint8_t value, const Progress& progress) {
    MakeBlocks(0);
    if (!blocks_[0]) {
        failure_ = Failure::Read;
        return false;
    }
    uint8_t* data = blocks_[0].Data() + historyBytes_;
    std::memset(data, value, static_cast<size_t>(std::min(kBlockBytes, to - from)));
    if (to < fileBytes_) FileReadAhead(file_.Get(), to, kReadAheadBlocks * kBlockBytes);
    for (int64_t at = from, n; at < to; at += n) {
        n = std::min(kBlockBytes, to - at);
        if (!WriteOut(out, data, std::clamp<int64_t>(fileBytes_ - at, 0, n))) return false;
        done_ += n;
        if (progress) progress(done_);
    }
    return true;
}

// Each block of [from, to): read (the next one while this one is passed), passed, its bytes
// within the file written to out (none for out -1; behind, while the next is passed, where
// there is a pass), and its end kept before the next block as history. Every write has ended
// when it returns.
bool EditStream::Stream(int out, int64_t from, int64_t to, int64_t historyBytes,
                        const BlockPass& pass, const Progress& progress) {
    MakeBlocks(historyBytes);
    if (!BlocksMade()) {
        failure_ = Failure::Read;
        return false;
    }
    bool streamed = StreamBlocks(out, from, to, historyBytes, pass, progress);
    bool written = FinishWrite();
    return streamed && written;
}

bool EditStream::StreamBlocks(int out, int64_t from, int64_t to, int64_t historyBytes,
                              const BlockPass& pass, const Progress& progress) {
    auto dataOf = [this](int block) { return blocks_[block].Data() + historyBytes_; };
    int64_t step = kBlockBytes / format_.FrameBytes() * format_.FrameBytes();
    int current = 0;
    // A stream that writes reads each next block behind; one that only looks has nothing to
    // overlap its reads with, so it reads at once.
    bool behind = out >= 0;
    BlockRead read = StartRead(dataOf(current), from, std::min(step, to - from), behind);
    for (int64_t at = from, n; at < to; at += n, current = (current + 1) % kBlocks) {
        n = std::min(step, to - at);
        if (!FinishRead(read)) return false;
        uint8_t* data = dataOf(current);
        // The next block takes the place of the one before last, whose write ended before the
        // last one's began.
        int next = (current + 1) % kBlocks;
        if (at + n < to)
            read = StartRead(dataOf(next), at + n, std::min(step, to - at - n), behind);
        if (pass) pass(data, n, at - from);
        if (historyBytes > 0)
            std::memcpy(dataOf(next) - historyBytes, data + n - historyBytes,
                        static_cast<size_t>(historyBytes));
        int64_t inFile = std::clamp<int64_t>(fileBytes_ - at, 0, n);
        // A block that was only copied is written at once: nothing would overlap its write.
        if (out >= 0 && !(pass ? StartWrite(out, data, inFile) : WriteOut(out, data, inFile)))
            return false;
        done_ += n;
        if (progress) progress(done_);
    }
    return true;
}

bool EditStream::StartWrite(int out, const uint8_t* data, int64_t count) {
    if (!FinishWrite()) return false;
    writeCount_ = count;
    if (count > 0) writing_.StartWrite(out, data, count);
    return true;
}

bool EditStream::FinishWrite() {
    int64_t wanted = writeCount_;
    writeCount_ = 0;
    if (writing_.Wait() == wanted) return true;
    if (failure_ == Failure::None) failure_ = Failure::Write;
    return false;
}

EditStream::BlockRead EditStream::StartRead(uint8_t* to, int64_t at, int64_t count, bool behind) {
    BlockRead read{to, std::max<int64_t>(0, count), 0};
    read.InFile = std::clamp<int64_t>(fileBytes_ - at, 0, read.Count);
    // The disk reads the blocks behind this one while it is changed and written.
    FileReadAhead(file_.Get(), at + read.Count, kReadAheadBlocks * read.Count);
    if (read.InFile > 0) reading_.StartRead(file_.Get(), at, to, read.InFile, behind);
    return read;
}

bool EditStream::FinishRead(const BlockRead& read) {
    if (read.InFile > 0 && reading_.Wait() != read.InFile) {
        failure_ = Failure::Read;
        return false;
    }
    std::memset(read.To + read.InFile, 0,
                static_cast<size_t>(read.Count - read.InFile + kSpareBytes));
    return true;
}

bool EditStream::WriteOut(int out, const void* data, int64_t count) {
    if (FileWrite(out, data, count) == count) return true;
    failure_ = Failure::Write;
    return false;
}

bool EditStream::BlocksMade() const {
    return std::all_of(std::begin(blocks_), std::end(blocks_),
                       [](const LargeBlock& block) { return bool(block); });
}

// The blocks for every stream of the edit, grown where a pass keeps more history.
void EditStream::MakeBlocks(int64_t historyBytes) {
    if (BlocksMade() && historyBytes <= historyBytes_) return;
    for (LargeBlock& block : blocks_)
        block = LargeBlock(historyBytes + kBlockBytes + kSpareBytes);
    historyBytes_ = historyBytes;
}
