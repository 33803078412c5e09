// The sample passes on 256 MB of 16-bit stereo data, beside memcpy of the same bytes.
#include "SamplePasses.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

namespace {
constexpr int64_t kBytes = 256 << 20; // well past the caches, as a file is
std::vector<uint8_t>& Data() {
    static std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kBytes + 16);
        std::mt19937 rng(7);
        for (auto& b : d)
            b = uint8_t(rng());
        return d;
    }();
    return data;
}
const SampleFormat kStereo16{2, 16};

void Memcpy(benchmark::State& s) {
    static std::vector<uint8_t> out(kBytes, 1); // touched once, outside the timing
    Data();
    for (auto _ : s)
        std::memcpy(out.data(), Data().data(), kBytes), benchmark::ClobberMemory();
    s.SetBytesProcessed(s.iterations() * kBytes);
}
void Offset(benchmark::State& s) {
    Data();
    for (auto _ : s)
        RemoveOffset(Data().data(), kBytes, kStereo16, 3, -2, nullptr);
    s.SetBytesProcessed(s.iterations() * kBytes);
}
void Normalise(benchmark::State& s) {
    Data();
    for (auto _ : s)
        NormaliseSamples(Data().data(), kBytes, kStereo16, {32000, 1, -1}, nullptr);
    s.SetBytesProcessed(s.iterations() * kBytes);
}
void Measure(benchmark::State& s) {
    Data();
    for (auto _ : s)
        benchmark::DoNotOptimize(GetParameters(Data().data(), kBytes, kStereo16));
    s.SetBytesProcessed(s.iterations() * kBytes);
}
void Echo(benchmark::State& s) {
    Data();
    for (auto _ : s)
        ProcessReverb(Data().data(), kBytes, kStereo16, 13230, 300, nullptr);
    s.SetBytesProcessed(s.iterations() * kBytes);
}
// Delete's move: all but the first 4 KB move down over them, as cutting near a file's start does.
void Delete(benchmark::State& s) {
    Data();
    for (auto _ : s)
        DeleteBytes(Data().data(), kBytes, 0, 4096), benchmark::ClobberMemory();
    s.SetBytesProcessed(s.iterations() * (kBytes - 4096));
}
void Clear(benchmark::State& s) {
    Data();
    for (auto _ : s)
        ClearBytes(Data().data(), 0, kBytes, kStereo16), benchmark::ClobberMemory();
    s.SetBytesProcessed(s.iterations() * kBytes);
}
} // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(Offset)->Unit(benchmark::kMillisecond);
BENCHMARK(Normalise)->Unit(benchmark::kMillisecond);
BENCHMARK(Measure)->Unit(benchmark::kMillisecond);
BENCHMARK(Echo)->Unit(benchmark::kMillisecond);
BENCHMARK(Delete)->Unit(benchmark::kMillisecond);
BENCHMARK(Clear)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
