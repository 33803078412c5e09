// Wave header build and checks.
#include "WaveFile.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// Builds the 44-byte header of a new recording and judges headers read back from files. The
// loader's checks form a table: HeaderRulesPassed walks HeaderRules from the first entry, and
// CheckHeader, HeaderShowsFormat and TakesAppend all rest on the count it returns, so the table's
// order decides which failure is reported. PlaybackRefusal makes its own tests, since it accepts
// sample rates the table refuses. SampleBytesOf and SetSizesFromLength work from the file's
// length, because the stored sizes may be 0 or out of step with it.
WaveFileHeader BuildWaveHeader(int channels, int sampleRate, int bitsPerSample) {
    WaveFileHeader h{};
    std::memcpy(h.RiffId, "RIFF", 4);
    h.RiffSize = 0;
    std::memcpy(h.WaveId, "WAVE", 4);
    std::memcpy(h.FmtId, "fmt ", 4);
    h.FmtSize = 16;
    h.FormatCode = 1;
    h.ChannelCount = static_cast<uint16_t>(channels);
    h.SamplesPerSec = static_cast<uint32_t>(sampleRate);
    h.SampleBits = static_cast<uint16_t>(bitsPerSample);
    // Needs the channel count and width set above, and the next line needs this: 2 channels of 16
    // bits give 4 bytes a frame, and at 44100 frames 176400 bytes a second.
    h.BlockAlign = static_cast<uint16_t>(h.ChannelCount * h.SampleBits / 8);
    h.BytesPerSec = h.BlockAlign * h.SamplesPerSec;
    std::memcpy(h.DataId, "data", 4);
    h.DataSize = 0;
    return h;
}

namespace {
bool WaveTags(const WaveFileHeader& h, int64_t bytesRead) {
    return bytesRead >= WaveHeaderBytes && std::memcmp(h.RiffId, "RIFF", 4) == 0 &&
           std::memcmp(h.WaveId, "WAVE", 4) == 0 && h.FormatCode == 1;
}

bool FrameLayout(const WaveFileHeader& h, int64_t) {
    return (h.ChannelCount == 1 || h.ChannelCount == 2) &&
           (h.SampleBits == 8 || h.SampleBits == 16);
}

bool Rate(const WaveFileHeader& h, int64_t) {
    uint32_t r = h.SamplesPerSec;
    return r == 11025 || r == 22050 || r == 44100;
}

bool DataTag(const WaveFileHeader& h, int64_t) {
    return std::memcmp(h.DataId, "data", 4) == 0;
}

constexpr uint16_t kFormatFloat = 3, kFormatExtensible = 0xFFFE;

// A chunk's id: four printable characters, as every RIFF writer names its chunks.
bool ChunkId(const uint8_t* id) {
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E) return false;
    return true;
}

// Whether the bytes from `at` to the end are one or more whole RIFF chunks, each padded to an
// even size (the last one may lack its pad byte). A few chunks at most: notes, not samples.
bool WholeChunksFrom(int64_t at, int64_t fileBytes, const ReadFileAt& read) {
    // Bounds the reads when sample bytes happen to look like a long run of small chunks.
    constexpr int kMostChunks = 64;
    for (int n = 0; n < kMostChunks && at + 8 <= fileBytes; ++n) {
        uint8_t head[8];
        if (!read(at, head, 8) || !ChunkId(head)) return false;
        uint32_t size;
        std::memcpy(&size, head + 4, 4);
        // Summed in 64 bits, so a huge size cannot wrap back into the file. A size of 5 moves on
        // by 8 + 5 + 1 = 14.
        at += 8 + int64_t(size) + (size & 1);
        // The second test accepts a last chunk of odd size without its pad byte, where `at` lands
        // one past the end.
        if (at == fileBytes || at == fileBytes + (size & 1)) return true;
    }
    return false;
}

struct CheckText {
    HeaderCheck Check;
    const char* Text;
};
constexpr CheckText kCheckTexts[] = {
    {HeaderCheck::NotWave, "Not a valid WAVE file"},
    {HeaderCheck::BadRate, "Not a valid sample rate"},
    {HeaderCheck::BadFrame, "Not a valid WAVE file"},
};
} // namespace

// NotWave stands for two different rules, so the code alone does not tell how far a header got;
// HeaderRulesPassed does.
const HeaderRule HeaderRules[4] = {
    {HeaderCheck::NotWave, WaveTags, HeaderShows::Nothing},
    {HeaderCheck::BadFrame, FrameLayout, HeaderShows::Channels},
    {HeaderCheck::BadRate, Rate, HeaderShows::RateAndWidth},
    {HeaderCheck::NotWave, DataTag, HeaderShows::Nothing},
};

// Stops at the first failure: a mono 16-bit header at 48000 passes 2 rules, and CheckHeader then
// reports BadRate.
size_t HeaderRulesPassed(const WaveFileHeader& h, int64_t bytesRead) {
    size_t passed = 0;
    while (passed < std::size(HeaderRules) && HeaderRules[passed].Passes(h, bytesRead))
        ++passed;
    return passed;
}

HeaderCheck CheckHeader(const WaveFileHeader& h, int64_t bytesRead) {
    size_t passed = HeaderRulesPassed(h, bytesRead);
    return passed < std::size(HeaderRules) ? HeaderRules[passed].Failure : HeaderCheck::Ok;
}

const char* HeaderCheckMessage(HeaderCheck c) {
    for (const CheckText& t : kCheckTexts)
        if (t.Check == c) return t.Text;
    return "";
}

bool HeaderShowsFormat(const WaveFileHeader& h, int64_t bytesRead, int channels, int bits) {
    return CheckHeader(h, bytesRead) == HeaderCheck::Ok && h.ChannelCount == channels &&
           h.SampleBits == bits;
}

bool TakesAppend(const WaveFileHeader& h, int64_t bytesRead) {
    // Comparing the header with its own values always matches, which leaves just the loader's
    // rules to decide.
    return HeaderShowsFormat(h, bytesRead, h.ChannelCount, h.SampleBits);
}

std::string PlaybackRefusal(const WaveFileHeader& h) {
    if (std::memcmp(h.RiffId, "RIFF", 4) != 0 || std::memcmp(h.WaveId, "WAVE", 4) != 0)
        return "it is not a wave file";
    // The float and extensible codes must be tested before the general test for 1, which would
    // call them compressed.
    if (h.FormatCode == kFormatFloat)
        return "its samples are floating-point, not plain 8- or 16-bit PCM";
    if (h.FormatCode == kFormatExtensible) return "its format is not plain 8- or 16-bit PCM";
    if (h.FormatCode != 1) return "its samples are compressed, not PCM";
    if (h.SampleBits != 8 && h.SampleBits != 16)
        return "it has " + std::to_string(h.SampleBits) +
               "-bit samples; the player plays 8-bit and 16-bit samples";
    if (h.ChannelCount != 1 && h.ChannelCount != 2)
        return "it has " + std::to_string(h.ChannelCount) +
               " channels; the player plays mono and stereo files";
    if (h.SamplesPerSec == 0) return "its sample rate is 0";
    return {};
}

int64_t SampleBytesOf(const WaveFileHeader& h, int64_t fileBytes, const ReadFileAt& read) {
    // A file shorter than the header has no sample bytes, not a negative count.
    int64_t behind = std::max<int64_t>(0, fileBytes - WaveHeaderBytes);
    int64_t declared = h.DataSize;
    if (declared == 0 || declared >= behind) return behind;
    int64_t end = WaveHeaderBytes + declared;
    // Chunks may follow an odd data size with or without a pad byte. With 101 declared bytes the
    // data ends at 145, so both 145 and 146 are tried; the pad is not counted as a sample byte.
    bool notes = WholeChunksFrom(end, fileBytes, read) ||
                 (declared % 2 == 1 && WholeChunksFrom(end + 1, fileBytes, read));
    return notes ? declared : behind;
}

bool SetSizesFromLength(WaveFileHeader& h, int64_t fileBytes) {
    // Both refusals come before any write. The data size is 36 less than the RIFF size, so one
    // upper limit covers both fields: 1044 bytes give 1036 and 1000.
    if (fileBytes < WaveHeaderBytes || RiffSizeOf(fileBytes) > int64_t(UINT32_MAX)) return false;
    h.RiffSize = static_cast<uint32_t>(RiffSizeOf(fileBytes));
    h.DataSize = static_cast<uint32_t>(fileBytes - WaveHeaderBytes);
    return true;
}
