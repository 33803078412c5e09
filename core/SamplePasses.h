// The sample work of the editing commands: plain functions over buffers of sample frames.
#pragma once

#include "SampleFormat.h"

#include <cstdint>
#include <functional>

// Called with the frames done after every max(1, dataBytes / 128) frames.
using ProgressFn = std::function<void(int64_t framesDone)>;

struct LevelParameters {
    int Peak = 0;
    int MeanLeft = 0;
    int MeanRight = 0;
};

// One set of the 16-bit kernels (SampleKernels.h), and the best set this CPU runs.
struct KernelSet;
const KernelSet& Kernels();

// The passes below run the 16-bit layouts through the given kernels (the best set of this CPU
// unless a comparison asks for another); the results are the same with every set.

// The exact peak and channel sums of frames: a whole's are its parts' added, in any order, so
// data read block by block measure as if read at once.
struct LevelSums {
    int Peak = 0;
    int64_t SumLeft = 0, SumRight = 0, Frames = 0;
    void Add(const LevelSums& other);
    // The peak and the channel means, rounded.
    LevelParameters Levels() const;
};

// Frames processed: every frame that begins inside dataBytes. The buffer must hold 4 readable
// bytes behind dataBytes so that a partial last frame is read whole.
LevelParameters GetParameters(const uint8_t* data, int64_t dataBytes, SampleFormat f,
                              const KernelSet& kernels = Kernels());
LevelSums MeasureLevels(const uint8_t* data, int64_t dataBytes, SampleFormat f,
                        const KernelSet& kernels = Kernels());
int NormaliseTarget(SampleFormat f);
int ReverbLimit(SampleFormat f);
// Each sample becomes (value - mean) * target / peak, rounded, limited to the sample range.
void NormaliseSamples(uint8_t* data, int64_t dataBytes, SampleFormat f, LevelParameters p,
                      const ProgressFn& progress, const KernelSet& kernels = Kernels());
// Each sample loses its channel's mean, limited to the sample range.
void RemoveOffset(uint8_t* data, int64_t dataBytes, SampleFormat f, int meanLeft, int meanRight,
                  const ProgressFn& progress, const KernelSet& kernels = Kernels());
// The feedback echo, in place: y[n] = limit(x[n] + round(y[n - delay] * depthTenths / 1000)),
// for depthTenths within 0..1000.
void ProcessReverb(uint8_t* data, int64_t dataBytes, SampleFormat f, int delayFrames,
                   int depthTenths, const ProgressFn& progress,
                   const KernelSet& kernels = Kernels());
// Frames the reverb pass writes (0 when the data is too short for an echo); the first it writes
// is frame delayFrames + 1.
int64_t ReverbFrameCount(int64_t dataBytes, SampleFormat f, int delayFrames);
// ProcessReverb over the data block by block: the frames it writes among the block's frames
// [firstFrame, firstFrame + frames) at data, of data that ProcessReverb writes echoFrames of
// (ReverbFrameCount). The delay's frames before the block must lie before data, as the blocks
// before became. Calls over the blocks in order, of any sizes, give ProcessReverb's result.
void EchoBlock(uint8_t* data, int64_t firstFrame, int64_t frames, int64_t echoFrames,
               SampleFormat f, int delayFrames, int depthTenths,
               const KernelSet& kernels = Kernels());

// Removes length bytes at start from data of dataBytes; returns the new data length.
int64_t DeleteBytes(uint8_t* data, int64_t dataBytes, int64_t start, int64_t length);
// Silences length bytes at start: 128 for 8-bit samples, 0 otherwise.
void ClearBytes(uint8_t* data, int64_t start, int64_t length, SampleFormat f);
