// The sample work of the editing commands, the decimation step, the selection byte range and
// the meter readings: plain functions over buffers, with no UI.
#pragma once

#include <cstdint>
#include <functional>

constexpr int ChartPointBudget = 15360;

struct SampleFormat {
    int Channels = 2;
    int BitsPerSample = 16;
    int FrameBytes() const { return Channels * BitsPerSample / 8; }
    bool EightBit() const { return BitsPerSample == 8; }
    bool TwoChannels() const { return Channels == 2; }
};

// Called with the frames done after every max(1, dataBytes / 128) frames.
using ProgressFn = std::function<void(int64_t framesDone)>;

struct LevelParameters {
    int Peak = 0;
    int MeanLeft = 0;
    int MeanRight = 0;
};

// Frames processed: every frame that begins inside dataBytes. The buffer must hold 4 readable
// bytes behind dataBytes so that a partial last frame is read whole.
LevelParameters GetParameters(const uint8_t* data, int64_t dataBytes, SampleFormat f);
int NormaliseTarget(SampleFormat f);
int ReverbLimit(SampleFormat f);
// Each sample becomes (value - mean) * target / peak, rounded, limited to the sample range.
void NormaliseSamples(uint8_t* data, int64_t dataBytes, SampleFormat f, LevelParameters p,
                      const ProgressFn& progress);
// Each sample loses its channel's mean, limited to the sample range.
void RemoveOffset(uint8_t* data, int64_t dataBytes, SampleFormat f, int meanLeft, int meanRight,
                  const ProgressFn& progress);
// The feedback echo, in place: y[n] = limit(x[n] + round(y[n - delay] * depthTenths / 1000)).
void ProcessReverb(uint8_t* data, int64_t dataBytes, SampleFormat f, int delayFrames,
                   int depthTenths, const ProgressFn& progress);
// Frames the reverb pass writes (0 when the data is too short for an echo).
int64_t ReverbFrameCount(int64_t dataBytes, SampleFormat f, int delayFrames);

// Removes length bytes at start from data of dataBytes; returns the new data length.
int64_t DeleteBytes(uint8_t* data, int64_t dataBytes, int64_t start, int64_t length);
// Silences length bytes at start: 128 for 8-bit samples, 0 otherwise.
void ClearBytes(uint8_t* data, int64_t start, int64_t length, SampleFormat f);

// Sample frames per chart point for data of dataBytes.
int64_t PointStepFor(int64_t dataBytes, int frameBytes);

struct ChartGeometry {
    int64_t FirstPoint = 0, LastPoint = 0; // the visible points, cut toward zero
    int PlotLeft = 0, PlotRight = 0;
};
struct ByteRange {
    int64_t Start = 0, Length = 0;
};
// The bytes of sample data under the pixels selLeft..selRight of the chart.
ByteRange SelectionByteRange(const ChartGeometry& g, int selLeft, int selRight, int64_t pointStep,
                             int frameBytes, int64_t dataBytes);

enum class MeterLevel { Green, Yellow, Red };
struct MeterReadings {
    int Left = 0, Right = 0;
};
// Peak readings of one capture buffer: 16-bit, the largest magnitude (0 to 32768); 8-bit, the
// highest unsigned sample minus 128.
MeterReadings BufferPeaks(const uint8_t* buffer, int frames, SampleFormat f);
MeterLevel MeterLevelOf(int reading, int bitsPerSample);
int MeterMaximum(int bitsPerSample);
