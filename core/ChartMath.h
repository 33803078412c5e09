// The chart's decimation and selection rules and the level meters' readings: plain functions,
// with no UI.
#pragma once

#include "SampleFormat.h"

#include <cstdint>
#include <optional>
#include <string>

// The most points a chart is given for a whole file.
constexpr int ChartPointBudget = 15360;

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

// A time on the chart's bottom axis: m:ss.s (h:mm:ss.s from an hour on), with a decimal more
// for each power of ten the labels lie closer than a tenth of a second (but more than nothing)
// apart, up to six: neighbouring labels read apart.
std::string TimeLabel(double seconds, double labelStepSeconds);

// A length in whole seconds as m:ss (h:mm:ss from an hour on), cut, never rounded up.
std::string LengthText(int64_t seconds);
// A length typed as m:ss or h:mm:ss (minutes and seconds of two digits below 60 after a colon),
// or as whole seconds, blanks around it allowed; nullopt for any other text.
std::optional<int64_t> ParseLengthText(const std::string& text);

enum class MeterLevel { Green, Yellow, Red };
struct MeterReadings {
    int Left = 0, Right = 0;
};
// Peak readings of one capture buffer: 16-bit, the largest magnitude (0 to 32768); 8-bit, the
// highest unsigned sample minus 128.
MeterReadings BufferPeaks(const uint8_t* buffer, int frames, SampleFormat f);
MeterLevel MeterLevelOf(int reading, int bitsPerSample);
int MeterMaximum(int bitsPerSample);

// The loudest sample of frames and how many samples lie at either end of the range (clipped),
// added up buffer by buffer over a take.
struct ClipTally {
    int Peak = 0; // the largest magnitude: up to 32768, or 128 for 8-bit samples
    int64_t Clipped = 0;
    void Add(const uint8_t* frames, int64_t count, SampleFormat f);
};
// A peak in decibels of full scale (32768, or 128 for 8-bit samples), to a tenth: "-3.1 dBFS";
// "-inf dBFS" for silence.
std::string PeakText(int peak, int bitsPerSample);
