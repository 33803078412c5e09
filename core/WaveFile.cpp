// Wave header build and checks.
#include "WaveFile.h"

#include <cstring>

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
    h.BlockAlign = static_cast<uint16_t>(h.ChannelCount * h.SampleBits / 8);
    h.BytesPerSec = h.BlockAlign * h.SamplesPerSec;
    std::memcpy(h.DataId, "data", 4);
    h.DataSize = 0;
    return h;
}

HeaderCheck CheckWaveTags(const WaveFileHeader& h, int64_t bytesRead) {
    if (bytesRead < WaveHeaderBytes) return HeaderCheck::NotWave;
    if (std::memcmp(h.RiffId, "RIFF", 4) != 0) return HeaderCheck::NotWave;
    if (std::memcmp(h.WaveId, "WAVE", 4) != 0) return HeaderCheck::NotWave;
    if (h.FormatCode != 1) return HeaderCheck::NotWave;
    return HeaderCheck::Ok;
}

HeaderCheck CheckFrameSize(const WaveFileHeader& h) {
    int frame = FrameBytesOf(h.ChannelCount, h.SampleBits);
    return frame >= 1 && frame <= 4 ? HeaderCheck::Ok : HeaderCheck::BadFrame;
}

HeaderCheck CheckRate(const WaveFileHeader& h) {
    uint32_t r = h.SamplesPerSec;
    return r == 11025 || r == 22050 || r == 44100 ? HeaderCheck::Ok : HeaderCheck::BadRate;
}

HeaderCheck CheckDataTag(const WaveFileHeader& h) {
    return std::memcmp(h.DataId, "data", 4) == 0 ? HeaderCheck::Ok : HeaderCheck::NotWave;
}

const char* HeaderCheckMessage(HeaderCheck c) {
    return c == HeaderCheck::BadRate ? "Not a valid sample rate" : "Not a valid WAVE file";
}

bool HeaderShowsFormat(const WaveFileHeader& h, int64_t bytesRead, int channels, int bits) {
    for (HeaderCheck c :
         {CheckWaveTags(h, bytesRead), CheckFrameSize(h), CheckRate(h), CheckDataTag(h)})
        if (c != HeaderCheck::Ok) return false;
    return h.ChannelCount == channels && h.SampleBits == bits;
}

bool TakesAppend(const WaveFileHeader& h, int64_t bytesRead) {
    bool recorded =
        (h.ChannelCount == 1 || h.ChannelCount == 2) && (h.SampleBits == 8 || h.SampleBits == 16);
    return recorded && HeaderShowsFormat(h, bytesRead, h.ChannelCount, h.SampleBits);
}

std::string PlaybackRefusal(const WaveFileHeader& h) {
    if (std::memcmp(h.RiffId, "RIFF", 4) != 0 || std::memcmp(h.WaveId, "WAVE", 4) != 0)
        return "it is not a wave file";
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

bool SetSizesFromLength(WaveFileHeader& h, int64_t fileBytes) {
    if (fileBytes < WaveHeaderBytes || RiffSizeOf(fileBytes) > int64_t(UINT32_MAX)) return false;
    h.RiffSize = static_cast<uint32_t>(RiffSizeOf(fileBytes));
    h.DataSize = static_cast<uint32_t>(fileBytes - WaveHeaderBytes);
    return true;
}
