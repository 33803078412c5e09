// The 44-byte wave header: layout, the values a recording writes, and the reader's checks.
#pragma once

#include "SampleFormat.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Three sets of limits read a header, each for what its reader can do:
// - the loader's rules below (HeaderRules): the charts show one or two channels of 8 or 16 bits
//   at the three rates the attribute boxes offer; the edits work on what the loader accepts;
// - the player's (PlaybackRefusal): the output plays one or two channels of 8 or 16 bits at any
//   rate above zero, so a file the loader refuses for its rate may still play;
// - a take's (TakesAppend): only what the window records, into a file the loader accepts.
enum class HeaderCheck { Ok, NotWave, BadRate, BadFrame };
// What the loader may show of a file's format once a rule has passed.
enum class HeaderShows { Nothing, Channels, RateAndWidth };
struct HeaderRule {
    HeaderCheck Failure; // the code when it fails
    bool (*Passes)(const WaveFileHeader& h, int64_t bytesRead);
    HeaderShows Shows;
};
// The loader's rules in the order it applies them: RIFF, WAVE and fmt tags and PCM format (a
// short read is not a wave file); one or two channels of 8 or 16 bits, the only frames the
// charts, the edits and the boxes know; 11025, 22050 or 44100 samples per second; the data chunk
// directly behind the format chunk.
extern const HeaderRule HeaderRules[4];
// How many of the rules, from the first, the header passes.
size_t HeaderRulesPassed(const WaveFileHeader& h, int64_t bytesRead);
// The first failing rule's code, or Ok.
HeaderCheck CheckHeader(const WaveFileHeader& h, int64_t bytesRead);
// Whether a header passes every rule of the loader and holds the given channels and width.
bool HeaderShowsFormat(const WaveFileHeader& h, int64_t bytesRead, int channels, int bits);
// Whether a take can be appended to a file with this header (see the limits above).
bool TakesAppend(const WaveFileHeader& h, int64_t bytesRead);
// The message of a failed check, as the loader's box shows it.
const char* HeaderCheckMessage(HeaderCheck c);
// Why the media player cannot play a file with this header (see the limits above), in the
// user's words; empty when it can.
std::string PlaybackRefusal(const WaveFileHeader& h);
// Reads n bytes at a byte offset of the file; false when they are not all there.
using ReadFileAt = std::function<bool(int64_t at, uint8_t* to, int64_t n)>;
// The sample bytes of a file of fileBytes: the data chunk's declared size when the bytes behind
// it are whole RIFF chunks to the end of the file (a LIST or id3 chunk that another program
// wrote), otherwise every byte behind the header (a take whose header lags its data, or one
// never finished).
int64_t SampleBytesOf(const WaveFileHeader& h, int64_t fileBytes, const ReadFileAt& read);
// The header with both sizes taken from the length of its file, for a file whose sizes were
// never written (a recording not finished, or one being finished now). Sizes that do not fit
// the 32-bit fields are left as they are; false then.
bool SetSizesFromLength(WaveFileHeader& h, int64_t fileBytes);
