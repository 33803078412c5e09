// One edit of a wave file, streamed: the file is read through three bounded blocks, each block
// is changed while the next is read into another and the one before is written to the new file
// from the third, so an edit takes the blocks' memory whatever the file's length. The file is
// checked to be the one shown before anything is read.
#pragma once

#include "BackgroundFileCall.h"
#include "SampleFormat.h"
#include "SysUtils.h"
#include "WaveFile.h"

#include <cstdint>
#include <functional>
#include <string>

class EditStream {
  public:
    // What stopped an edit: its file could not be read, or the new one written.
    enum class Failure { None, Read, Write };
    // The bytes the stream has read and written since Open, after each block.
    using Progress = std::function<void(int64_t bytesDone)>;
    // Reads count bytes at data, the part of a range that starts at its offset first.
    using BlockLook = std::function<void(const uint8_t* data, int64_t count)>;
    // Changes count bytes at data, the part of a range that starts at its offset first. The
    // history bytes before data hold the end of what the range's earlier parts became.
    using BlockPass = std::function<void(uint8_t* data, int64_t count, int64_t first)>;

    // Bytes of the file a block holds, at most; each block of a range starts a whole number of
    // frames after the range's start.
    static constexpr int64_t kBlockBytes = int64_t(4) << 20;

    // Opens the file for an edit if it still is as shown: as long, with a header of the format.
    // Takes its header (the sizes from the length for a take never finished) and its samples.
    bool Open(const std::string& name, int64_t length, SampleFormat format);
    void Close();
    bool IsOpen() const { return file_.Valid(); }
    const WaveFileHeader& Header() const { return header_; }
    int64_t FileBytes() const { return fileBytes_; }
    // The samples' bytes as the loader counts them, and as the header promises them within the
    // file: the frames the sample passes process.
    int64_t DataBytes() const { return dataBytes_; }
    int64_t LoadedDataBytes() const;
    // The end of the passes' frames in the file: the last frame whole, past the file's end too.
    int64_t PassEnd() const;
    // The first block while a stream runs; null between edits.
    uint8_t* Block() const { return blocks_[0].Data(); }
    Failure LastFailure() const { return failure_; }

    // Reads [from, to) of the file block by block, bytes past its end as zero; false when the
    // file cannot be read.
    bool Look(int64_t from, int64_t to, const BlockLook& look, const Progress& progress);
    // Writes the file to out: the header given, the bytes up to from as they are, [from, to)
    // changed block by block (with historyBytes of history), the rest as it is. Bytes a block
    // reaches past the file's end are read as zero and never written.
    bool WriteChanged(int out, const WaveFileHeader& header, int64_t from, int64_t to,
                      int64_t historyBytes, const BlockPass& pass, const Progress& progress);
    // Writes the file to out as WriteChanged does, with every byte of [from, to) the value given:
    // those bytes are never read.
    bool WriteFilled(int out, const WaveFileHeader& header, int64_t from, int64_t to, uint8_t value,
                     const Progress& progress);
    // Writes the file to out without its bytes [from, to), under the header given.
    bool WriteWithout(int out, const WaveFileHeader& header, int64_t from, int64_t to,
                      const Progress& progress);

  private:
    bool Stream(int out, int64_t from, int64_t to, int64_t historyBytes, const BlockPass& pass,
                const Progress& progress);
    bool Fill(int out, int64_t from, int64_t to, uint8_t value, const Progress& progress);
    bool WriteAround(int out, const WaveFileHeader& header, int64_t from, int64_t to,
                     const Progress& progress, const std::function<bool(int64_t)>& middle);
    // A block's read: in the background while the block before is changed and written (or at
    // once, behind false), then finished with the bytes past the file's end as zero.
    struct BlockRead {
        uint8_t* To = nullptr;
        int64_t Count = 0, InFile = 0;
    };
    BlockRead StartRead(uint8_t* to, int64_t at, int64_t count, bool behind);
    bool FinishRead(const BlockRead& read);
    bool StreamBlocks(int out, int64_t from, int64_t to, int64_t historyBytes,
                      const BlockPass& pass, const Progress& progress);
    // A block's write: behind, once the write of the block before has ended (false when that
    // one failed); finished before the stream ends.
    bool StartWrite(int out, const uint8_t* data, int64_t count);
    bool FinishWrite();
    bool WriteOut(int out, const void* data, int64_t count);
    void MakeBlocks(int64_t historyBytes);
    bool BlocksMade() const;
    ScopedFileHandle file_;
    WaveFileHeader header_{};
    SampleFormat format_;
    int64_t fileBytes_ = 0, dataBytes_ = 0;
    static constexpr int kBlocks = 3;
    LargeBlock blocks_[kBlocks];
    BackgroundFileCall reading_, writing_;
    int64_t writeCount_ = 0;
    int64_t historyBytes_ = -1;
    int64_t done_ = 0;
    Failure failure_ = Failure::None;
};
