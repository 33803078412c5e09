// The chart's decimation and selection rules and the level meters' readings.
#include "ChartMath.h"

#include "SampleMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Compares the data with the bytes that ChartPointBudget frames take. With 4-byte frames that is
// 61440 bytes: 614400 bytes give a step of 10, 150000 give 2 (2.44 rounded), and anything up to
// 61440 gives 1.
int64_t PointStepFor(int64_t dataBytes, int frameBytes) {
    int64_t t = int64_t(frameBytes) * ChartPointBudget;
    return t < dataBytes ? RoundDiv(dataBytes, 1, t) : 1;
}

// Maps each pixel linearly to a chart point, then scales points to bytes. With points 0 to 1000
// over pixels 50 to 550, pixel 175 is point 250; at a step of 10 and 4-byte frames that is byte
// 10000.
ByteRange SelectionByteRange(const ChartGeometry& g, int selLeft, int selRight, int64_t pointStep,
                             int frameBytes, int64_t dataBytes) {
    int64_t span = g.LastPoint - g.FirstPoint;
    int64_t width = g.PlotRight - g.PlotLeft;
    auto point = [&](int x) {
        // A plot without width would divide by zero below, so each pixel then maps to the first
        // point.
        if (width == 0) return g.FirstPoint;
        int64_t p = int64_t(x - g.PlotLeft) * span;
        // Rounds the magnitude and restores the sign, so pixels left of the plot round the same
        // way as those inside it.
        int64_t q =
            p >= 0 ? (p + std::abs(width) / 2) / width : -((-p + std::abs(width) / 2) / width);
        return q + g.FirstPoint;
    };
    int64_t bytesPerPoint = pointStep * frameBytes;
    int64_t startByte = std::max<int64_t>(0, point(selLeft) * bytesPerPoint);
    int64_t endByte = std::min(point(selRight) * bytesPerPoint, dataBytes);
    // A reversed selection, or one starting past the data, comes out with length 0 rather than a
    // negative one.
    return {startByte, std::max<int64_t>(0, endByte - startByte)};
}

MeterReadings BufferPeaks(const uint8_t* buffer, int frames, SampleFormat f) {
    bool two = f.TwoChannels();
    MeterReadings m;
    if (f.BitsPerSample == 16) {
        int left = 0, right = 0;
        for (int i = 0; i < frames; ++i) {
            const uint8_t* frame = buffer + int64_t(i) * f.FrameBytes();
            left = std::max(left, std::abs(ReadSample(frame, false)));
            if (two) right = std::max(right, std::abs(ReadSample(frame + 2, false)));
        }
        m.Left = left;
        m.Right = right;
    } else {
        // Compares raw unsigned bytes, whose midpoint is 128. Without frames both readings are
        // -128, and so is the right one for mono.
        int left = 0, right = 0;
        for (int i = 0; i < frames; ++i) {
            const uint8_t* frame = buffer + int64_t(i) * f.FrameBytes();
            left = std::max(left, int(frame[0]));
            if (two) right = std::max(right, int(frame[1]));
        }
        m.Left = left - 128;
        m.Right = right - 128;
    }
    return m;
}

MeterLevel MeterLevelOf(int reading, int bitsPerSample) {
    // The limits themselves belong to the lower level: a 16-bit reading of 28000 is still Yellow,
    // 28001 is Red.
    int yellow = bitsPerSample == 16 ? 20000 : 100, red = bitsPerSample == 16 ? 28000 : 120;
    if (reading > red) return MeterLevel::Red;
    if (reading > yellow) return MeterLevel::Yellow;
    return MeterLevel::Green;
}

int MeterMaximum(int bitsPerSample) {
    return bitsPerSample == 16 ? 32768 : 128;
}

std::optional<int64_t> ParseLengthText(const std::string& text) {
    size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    // At most 13 characters pass, so std::stoll below cannot overflow on a field.
    if (first == std::string::npos || last - first > 12) return std::nullopt;
    int64_t total = 0;
    int fields = 0;
    for (size_t at = first; at <= last; ++fields) {
        // Without a further colon this is last + 1, which takes the field to the end and then ends
        // the loop.
        size_t colon = std::min(text.find(':', at), last + 1);
        std::string field = text.substr(at, colon - at);
        bool digits = !field.empty() && field.find_first_not_of("0123456789") == std::string::npos;
        int64_t value = digits ? std::stoll(field) : -1;
        // After the first field: two digits, below 60.
        if (!digits || (fields > 0 && (field.size() != 2 || value >= 60)) || fields > 2)
            return std::nullopt;
        // Each further field makes the earlier ones sixty times larger: "1:02:03" goes 1, 62,
        // 3723.
        total = total * 60 + value;
        at = colon + 1;
        if (colon == last) return std::nullopt; // a colon with nothing behind it
    }
    return total;
}

void ClipTally::Add(const uint8_t* frames, int64_t count, SampleFormat f) {
    bool eight = f.EightBit();
    int lowest = eight ? -128 : -32768, highest = eight ? 127 : 32767;
    int64_t samples = count * f.Channels, step = eight ? 1 : 2;
    for (int64_t i = 0; i < samples; ++i) {
        int v = ReadSample(frames + i * step, eight);
        Peak = std::max(Peak, std::abs(v));
        // Both ends of the range count, so 16-bit samples of -32768 and 32767 each add one.
        Clipped += v == lowest || v == highest;
    }
}

std::string PeakText(int peak, int bitsPerSample) {
    // Silence is answered here because the logarithm of 0 is not finite. Half of full scale, 16384
    // of 32768, reads -6.0.
    if (peak <= 0) return "-inf dBFS";
    double full = bitsPerSample == 8 ? 128 : 32768;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20 * std::log10(peak / full));
    return text;
}

std::string LengthText(int64_t seconds) {
    long long s = std::max<int64_t>(0, seconds);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

std::string TimeLabel(double seconds, double labelStepSeconds) {
    // One decimal more for each tenth less between labels, so that neighbours read apart, down
    // to the microsecond; no distance (an empty chart) reads as the coarsest.
    int decimals = 1;
    int64_t scale = 10;
    // A label step of 0.05 s gives 0.5 at scale 10 and 5 at scale 100, so it stops at two
    // decimals.
    while (decimals < 6 && labelStepSeconds > 0 && labelStepSeconds * double(scale) < 1)
        ++decimals, scale *= 10;
    // Rounded once, in whole units of the last decimal, so that 59.96 s reads 1:00.0.
    int64_t units = std::llround(std::max(0.0, seconds) * double(scale));
    char fraction[24];
    // Padding with zeros keeps the place value: 5 hundredths print as .05, not .5.
    std::snprintf(fraction, sizeof fraction, ".%0*lld", decimals,
                  static_cast<long long>(units % scale));
    return LengthText(units / scale) + fraction;
}
