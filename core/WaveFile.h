// The 44-byte wave header: layout, the values a recording writes, and the reader's checks.
#pragma once

#include "SampleFormat.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "the header is read as stored");

#pragma pack(push, 1)
struct WaveFileHeader {
    char RiffId[4];
    uint32_t RiffSize;
    char WaveId[4];
    char FmtId[4];
    uint32_t FmtSize;
    uint16_t FormatCode;
    uint16_t ChannelCount;
    uint32_t SamplesPerSec;
    uint32_t BytesPerSec;
    uint16_t BlockAlign;
    uint16_t SampleBits;
    char DataId[4];
    uint32_t DataSize;
};
#pragma pack(pop)
static_assert(sizeof(WaveFileHeader) == 44, "the header is exactly 44 bytes");

constexpr int64_t WaveHeaderBytes = sizeof(WaveFileHeader);
// Where the two size fields lie, for patching them in a file.
constexpr int64_t RiffSizeOffset = offsetof(WaveFileHeader, RiffSize);
constexpr int64_t DataSizeOffset = offsetof(WaveFileHeader, DataSize);
// The RIFF size of a file of fileBytes: the bytes behind the RIFF size field.
constexpr int64_t RiffSizeOf(int64_t fileBytes) {
    return fileBytes - int64_t(offsetof(WaveFileHeader, WaveId));
}

// The header a recording starts with: sizes 0, format from the window's attributes.
WaveFileHeader BuildWaveHeader(int channels, int sampleRate, int bitsPerSample);

enum class HeaderCheck { Ok, NotWave, BadRate, BadFrame };
// RIFF, WAVE and fmt tags and PCM format; a short read is not a wave file.
HeaderCheck CheckWaveTags(const WaveFileHeader& h, int64_t bytesRead);
// The frame that channel count and width give must be 1 to 4 bytes.
HeaderCheck CheckFrameSize(const WaveFileHeader& h);
// 11025, 22050 or 44100 samples per second.
HeaderCheck CheckRate(const WaveFileHeader& h);
// The data chunk directly behind the format chunk.
HeaderCheck CheckDataTag(const WaveFileHeader& h);
// Whether a header passes every check of the loader and holds the given channels and width.
bool HeaderShowsFormat(const WaveFileHeader& h, int64_t bytesRead, int channels, int bits);
// Whether a take can be appended to a file with this header: it passes every check of the
// loader and holds a format that is recorded, one or two channels of 8 or 16 bits.
bool TakesAppend(const WaveFileHeader& h, int64_t bytesRead);
// The message of a failed check.
const char* HeaderCheckMessage(HeaderCheck c);
// Why the media player, which plays one or two channels of 8 or 16 bits at any rate above zero,
// cannot play a file with this header, in the user's words; empty when it can.
std::string PlaybackRefusal(const WaveFileHeader& h);
// The header with both sizes taken from the length of its file, for a file whose sizes were
// never written (a recording not finished, or one being finished now). Sizes that do not fit
// the 32-bit fields are left as they are; false then.
bool SetSizesFromLength(WaveFileHeader& h, int64_t fileBytes);
