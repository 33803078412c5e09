// The 44-byte header: what a recording writes and what the reader refuses.
#include "ChartMath.h"
#include "TestData.h"

#include <cstring>
#include <gtest/gtest.h>

// The derived fields follow from the three arguments. Stereo at 16 bits makes frames of 2 * 16 / 8
// = 4 bytes, and 44100 * 4 = 176400 bytes per second. Both sizes start at 0 because the length
// isn't known yet; SetSizesFromLength fills them in later.
TEST(WaveHeader, BuiltFromTheFormat) {
    WaveFileHeader h = BuildWaveHeader(2, 44100, 16);
    EXPECT_EQ(std::memcmp(h.RiffId, "RIFF", 4), 0);
    EXPECT_EQ(std::memcmp(h.FmtId, "fmt ", 4), 0);
    EXPECT_EQ(h.FmtSize, 16u);
    EXPECT_EQ(h.BlockAlign, 4);
    EXPECT_EQ(h.BytesPerSec, 176400u);
    EXPECT_EQ(h.RiffSize, 0u);
    EXPECT_EQ(h.DataSize, 0u);
    WaveFileHeader m = BuildWaveHeader(1, 11025, 8);
    EXPECT_EQ(m.BlockAlign, 1);
    EXPECT_EQ(m.BytesPerSec, 11025u);
    // The two size fields must stay at these byte offsets, since the struct is copied to and from
    // file bytes as it stands. Padding or a reordered member would shift them.
    EXPECT_EQ(offsetof(WaveFileHeader, DataSize), 40u);
    EXPECT_EQ(offsetof(WaveFileHeader, RiffSize), 4u);
}

// One way to damage a good header. spoil is a plain function pointer, so the lambdas in the table
// can't capture anything. bytesRead is separate from the header, so a short read can be tested
// with fields that are all valid.
struct CheckCase {
    const char* name;
    void (*spoil)(WaveFileHeader&);
    int64_t bytesRead;
    HeaderCheck expected;
};
class HeaderChecks : public ::testing::TestWithParam<CheckCase> {};

// Every case starts from the same valid header, so only spoil or bytesRead can cause the result.
TEST_P(HeaderChecks, FirstFailingRuleDecides) {
    WaveFileHeader h = BuildWaveHeader(2, 44100, 16);
    GetParam().spoil(h);
    EXPECT_EQ(CheckHeader(h, GetParam().bytesRead), GetParam().expected);
}

// The lambda at the end turns each case's name into part of the test's name, so names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderChecks,
    ::testing::Values(
        CheckCase{"canonical", [](WaveFileHeader&) {}, 44, HeaderCheck::Ok},
        CheckCase{"lowerRiff", [](WaveFileHeader& h) { std::memcpy(h.RiffId, "riff", 4); }, 44,
                  HeaderCheck::NotWave},
        CheckCase{"notWave", [](WaveFileHeader& h) { std::memcpy(h.WaveId, "AVI ", 4); }, 44,
                  HeaderCheck::NotWave},
        CheckCase{"float", [](WaveFileHeader& h) { h.FormatCode = 3; }, 44, HeaderCheck::NotWave},
        CheckCase{"rate48000", [](WaveFileHeader& h) { h.SamplesPerSec = 48000; }, 44,
                  HeaderCheck::BadRate},
        CheckCase{"longFmt", [](WaveFileHeader& h) { std::memcpy(h.DataId, "\x02\0da", 4); }, 44,
                  HeaderCheck::NotWave},
        CheckCase{"short", [](WaveFileHeader&) {}, 43, HeaderCheck::NotWave},
        // Where several rules fail, the first in the loader's order decides.
        CheckCase{"threeChannelsAt48000",
                  [](WaveFileHeader& h) {
                      // Both the frame and the rate are refused here; BadFrame shows that the
                      // frame is checked before the rate.
                      h.ChannelCount = 3;
                      h.SamplesPerSec = 48000;
                  },
                  44, HeaderCheck::BadFrame},
        CheckCase{"rate48000NoData",
                  [](WaveFileHeader& h) {
                      // With a refused rate and no data chunk name, BadRate shows that the rate is
                      // checked before the name.
                      h.SamplesPerSec = 48000;
                      std::memcpy(h.DataId, "LIST", 4);
                  },
                  44, HeaderCheck::BadRate},
        CheckCase{"zeroChannels", [](WaveFileHeader& h) { h.ChannelCount = 0; }, 44,
                  HeaderCheck::BadFrame},
        CheckCase{"threeChannels16", [](WaveFileHeader& h) { h.ChannelCount = 3; }, 44,
                  HeaderCheck::BadFrame},
        CheckCase{"bits32stereo", [](WaveFileHeader& h) { h.SampleBits = 32; }, 44,
                  HeaderCheck::BadFrame},
        CheckCase{"hugeFrame",
                  [](WaveFileHeader& h) {
                      // 44035 * 62811 = 2765882385, more than a signed 32-bit int holds, so a
                      // product taken in int would overflow before it could be compared.
                      h.ChannelCount = 44035; // found by fuzzing: the product passes 2^31
                      h.SampleBits = 62811;
                  },
                  44, HeaderCheck::BadFrame}),
    [](const auto& test) { return std::string(test.param.name); });

// NotWave and BadFrame share one text, so the message alone can't tell them apart; only the enum
// value can.
TEST(WaveHeader, MessagesOfTheChecks) {
    EXPECT_STREQ(HeaderCheckMessage(HeaderCheck::NotWave), "Not a valid WAVE file");
    EXPECT_STREQ(HeaderCheckMessage(HeaderCheck::BadRate), "Not a valid sample rate");
    EXPECT_STREQ(HeaderCheckMessage(HeaderCheck::BadFrame), "Not a valid WAVE file");
}

TEST(ChartTime, LabelsReadMinutesSecondsAndFinerWhenClose) {
    struct Case {
        double seconds, step;
        const char* text;
    };
    // The step sets the decimals: at least one, and enough to reach the step's first non-zero
    // digit, so 0.05 gives two and 0.003 three. Rounding comes before the split into fields, so
    // 59.96 reads 1:00.0 and not 0:60.0, and 3599.96 gains an hour field. A negative time reads as
    // zero, and a step of 0 still gives one decimal.
    const Case cases[] = {
        {0, 1.25, "0:00.0"},
        {4.9997, 1.25, "0:05.0"},
        {59.96, 15, "1:00.0"},
        {754.34, 100, "12:34.3"},
        {3725.5, 600, "1:02:05.5"},
        {3600, 600, "1:00:00.0"},
        {3599.96, 600, "1:00:00.0"},
        {2.6234, 0.05, "0:02.62"},
        {2.6234, 0.003, "0:02.623"},
        {0.0005, 0.0001, "0:00.0005"},
        {1.0000454, 0.0000227, "0:01.00005"},
        {1.0000454, 0.000009, "0:01.000045"},
        {-0.2, 1, "0:00.0"},
        {0, 0, "0:00.0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeLabel(c.seconds, c.step), c.text) << c.seconds << " s, step " << c.step;
    EXPECT_EQ(LengthText(0), "0:00");
    EXPECT_EQ(LengthText(12), "0:12");
    EXPECT_EQ(LengthText(3599), "59:59");
    EXPECT_EQ(LengthText(3600), "1:00:00");
    EXPECT_EQ(LengthText(3600 + 62), "1:01:02");
    struct Typed {
        const char* text;
        std::optional<int64_t> seconds;
    };
    // A lone number is seconds and may pass 59. After a colon, a field needs two digits and must
    // stay below 60, so "1:5" and "1:60" are refused; three fields are the limit. "1:02:03" is
    // 3600 + 120 + 3 = 3723. The last entry would fit in int64_t, so the accepted range is
    // narrower than the type's.
    const Typed typed[] = {{"0:05", 5},
                           {" 1:30 ", 90},
                           {"90", 90},
                           {"1:02:03", 3723},
                           {"10:00", 600},
                           {"", std::nullopt},
                           {"1:", std::nullopt},
                           {":05", std::nullopt},
                           {"1:5", std::nullopt},
                           {"1:60", std::nullopt},
                           {"1:02:03:04", std::nullopt},
                           {"-3", std::nullopt},
                           {"1.5", std::nullopt},
                           {"99999999999999", std::nullopt}};
    for (const Typed& t : typed)
        EXPECT_EQ(ParseLengthText(t.text), t.seconds) << "\"" << t.text << "\"";
}

// A take's peak and clipped samples: the ends of each width's range clip, and the peak reads in
// decibels of full scale.
TEST(TakeLevels, ClippedSamplesAndPeakInDecibels) {
    ClipTally sixteen;
    auto loud = Samples16({0, 32767, -32768, -32767, 100});
    // The count is in frames, not samples: 5 mono samples here, but 3 frames for the 6 stereo
    // bytes below. The peak is a magnitude, and 32768 needs a type wider than int16_t. -32767 is
    // one short of the end and doesn't count as clipped.
    sixteen.Add(loud.data(), 5, SampleFormat{1, 16});
    EXPECT_EQ(sixteen.Peak, 32768);
    EXPECT_EQ(sixteen.Clipped, 2);
    ClipTally eight;
    // 8-bit samples are unsigned around 128, so 255 is +127 and 0 is -128. Those two clip; 1 and
    // 254 don't.
    std::vector<uint8_t> bytes{128, 255, 0, 1, 254, 128};
    eight.Add(bytes.data(), 3, SampleFormat{2, 8});
    EXPECT_EQ(eight.Peak, 128);
    EXPECT_EQ(eight.Clipped, 2);
    EXPECT_EQ(PeakText(32768, 16), "0.0 dBFS");
    // Half of full scale is 20 * log10(0.5), about -6.02 dB. Full scale is 32768 for 16 bits and
    // 128 for 8.
    EXPECT_EQ(PeakText(16384, 16), "-6.0 dBFS");
    EXPECT_EQ(PeakText(64, 8), "-6.0 dBFS");
    EXPECT_EQ(PeakText(0, 16), "-inf dBFS");
}

// An empty refusal means the file can be played. These rules differ from CheckHeader's: 48000 is
// accepted here but is BadRate there.
TEST(WaveHeader, WhatThePlayerRefusesAndWhy) {
    struct Case {
        int channels, rate, bits;
        const char* refusal;
    };
    const Case cases[] = {
        {2, 44100, 16, ""},
        {1, 48000, 8, ""},
        {1, 22050, 24, "it has 24-bit samples; the player plays 8-bit and 16-bit samples"},
        {3, 22050, 8, "it has 3 channels; the player plays mono and stereo files"},
        {1, 0, 16, "its sample rate is 0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaybackRefusal(BuildWaveHeader(c.channels, c.rate, c.bits)), c.refusal);
    const std::pair<uint16_t, const char*> codes[] = {
        {2, "its samples are compressed, not PCM"},
        {3, "its samples are floating-point, not plain 8- or 16-bit PCM"},
        {0xFFFE, "its format is not plain 8- or 16-bit PCM"},
    };
    for (const auto& [code, refusal] : codes) {
        WaveFileHeader h = BuildWaveHeader(1, 22050, 16);
        h.FormatCode = code;
        EXPECT_EQ(PlaybackRefusal(h), refusal) << code;
    }
    // Channels, rate and bits are zero too, yet the answer concerns the file's kind, so that is
    // checked first.
    WaveFileHeader text{};
    EXPECT_EQ(PlaybackRefusal(text), "it is not a wave file");
}

// Where the samples end: at the data chunk's declared end only when whole chunks follow it to
// the end of the file.
TEST(WaveHeader, SamplesEndAtTheDataChunkOnlyBeforeWholeChunks) {
    // Builds a chunk of 8 + size bytes: name, little-endian size, then filler. An odd size gets no
    // pad byte; the caller adds it.
    auto list = [](uint8_t size) {
        std::vector<uint8_t> c(8u + size, 'x');
        const uint8_t head[] = {'L', 'I', 'S', 'T', size, 0, 0, 0};
        std::copy(std::begin(head), std::end(head), c.begin());
        return c;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<uint8_t> unpadded = list(3), padded = join(list(3), {0}), cut = list(4);
    cut.pop_back();
    // data is the number of sample bytes really written, declared is what the header claims, and
    // samples is the expected answer.
    struct Case {
        const char* name;
        std::vector<uint8_t> tail;
        uint32_t data, declared;
        int64_t samples;
    };
    // If the tail isn't made of whole named chunks, everything behind the header counts as
    // samples: the cut chunk gives 10 + 11 = 21, and a declared size of 0 gives 10 + 12 = 22. A
    // final odd chunk may lack its pad byte.
    const Case cases[] = {
        {"nothing behind", {}, 10, 10, 10},
        {"one chunk", list(4), 10, 10, 10},
        {"two chunks, the second odd and padded", join(list(4), padded), 10, 10, 10},
        {"odd chunk without its pad", unpadded, 10, 10, 10},
        {"odd data, its pad, then a chunk", join({0}, list(4)), 11, 11, 11},
        {"a pad byte alone is a sample", {0}, 11, 11, 12},
        {"samples behind a lagging header", std::vector<uint8_t>(10, 1), 10, 10, 20},
        {"a chunk cut short", cut, 10, 10, 21},
        {"a chunk with no name", join({0, 0, 0, 0}, std::vector<uint8_t>(4, 0)), 10, 10, 18},
        {"never finished", list(4), 10, 0, 22},
        {"declared past the end", {}, 10, 50, 10},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file =
            join(WaveBytes(1, 22050, 8, std::vector<uint8_t>(c.data, 9)), c.tail);
        WaveFileHeader h;
        std::memcpy(&h, file.data(), sizeof h);
        h.DataSize = c.declared;
        // Offsets count from the start of the file. A range running past the end fails as a whole
        // and copies nothing.
        auto read = [&](int64_t at, uint8_t* to, int64_t n) {
            if (at + n > int64_t(file.size())) return false;
            std::memcpy(to, file.data() + at, size_t(n));
            return true;
        };
        EXPECT_EQ(SampleBytesOf(h, int64_t(file.size()), read), c.samples) << c.name;
    }
}

TEST(WaveHeader, SizesFromTheFilesLengthWhereTheyFit) {
    WaveFileHeader h = BuildWaveHeader(2, 44100, 16);
    // RiffSize is the length less 8 and DataSize the length less 44, so 4044 bytes give 4036 and
    // 4000.
    ASSERT_TRUE(SetSizesFromLength(h, 44 + 4000));
    EXPECT_EQ(h.RiffSize, 4036u);
    EXPECT_EQ(h.DataSize, 4000u);
    // The largest file the fields can describe, and one byte more.
    EXPECT_TRUE(SetSizesFromLength(h, int64_t(UINT32_MAX) + 8));
    EXPECT_EQ(h.RiffSize, UINT32_MAX);
    // RiffSize reaches its limit first, being 36 more than DataSize; here it would need 2^32. The
    // cast to int64_t keeps the sum from wrapping in 32 bits.
    EXPECT_FALSE(SetSizesFromLength(h, int64_t(UINT32_MAX) + 9));
    EXPECT_EQ(h.RiffSize, UINT32_MAX) << "sizes that do not fit leave the header as it was";
    // A length shorter than the header itself is refused, as DataSize would be -1.
    EXPECT_FALSE(SetSizesFromLength(h, 43));
}
