// The sample passes on 256 MB of 16-bit stereo data, beside memcpy of the same bytes: with the
// kernels this CPU chooses, and with each kernel set it runs (name/set).
#include "SampleKernels.h"
#include "SamplePasses.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <string>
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
// The floor of a pass that only reads: the same bytes read once, folded into one word.
void Read(benchmark::State& s) {
    Data();
    for (auto _ : s) {
        const auto* words = reinterpret_cast<const uint64_t*>(Data().data());
        uint64_t a = 0, b = 0, c = 0, d = 0;
        for (int64_t i = 0; i < kBytes / 8; i += 4)
            a ^= words[i], b ^= words[i + 1], c ^= words[i + 2], d ^= words[i + 3];
        benchmark::DoNotOptimize(a ^ b ^ c ^ d);
    }
    s.SetBytesProcessed(s.iterations() * kBytes);
}
void Offset(benchmark::State& s, const KernelSet* k) {
    Data();
    for (auto _ : s)
        RemoveOffset(Data().data(), kBytes, kStereo16, 3, -2, nullptr, *k);
    s.SetBytesProcessed(s.iterations() * kBytes);
}
void Normalise(benchmark::State& s, const KernelSet* k) {
    Data();
    for (auto _ : s)
        NormaliseSamples(Data().data(), kBytes, kStereo16, {32000, 1, -1}, nullptr, *k);
    s.SetBytesProcessed(s.iterations() * kBytes);
}
// A file whose peak lies well below the target: each value is scaled up by a whole factor and
// a fraction.
void NormaliseQuiet(benchmark::State& s, const KernelSet* k) {
    Data();
    for (auto _ : s)
        NormaliseSamples(Data().data(), kBytes, kStereo16, {7001, 1, -1}, nullptr, *k);
    s.SetBytesProcessed(s.iterations() * kBytes);
}
void Measure(benchmark::State& s, const KernelSet* k) {
    Data();
    for (auto _ : s)
        benchmark::DoNotOptimize(GetParameters(Data().data(), kBytes, kStereo16, *k));
    s.SetBytesProcessed(s.iterations() * kBytes);
}
void Echo(benchmark::State& s, const KernelSet* k) {
    Data();
    for (auto _ : s)
        ProcessReverb(Data().data(), kBytes, kStereo16, 13230, 300, nullptr, *k);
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

void RegisterPasses(const std::string& suffix, const KernelSet* k) {
    using Pass = void (*)(benchmark::State&, const KernelSet*);
    for (auto [name, fn] : {std::pair<const char*, Pass>{"Offset", Offset},
                            {"Normalise", Normalise},
                            {"NormaliseQuiet", NormaliseQuiet},
                            {"Measure", Measure},
                            {"Echo", Echo}})
        benchmark::RegisterBenchmark((std::string(name) + suffix).c_str(), fn, k)
            ->Unit(benchmark::kMillisecond);
}
} // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("Memcpy", Memcpy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Read", Read)->Unit(benchmark::kMillisecond);
    RegisterPasses("", &Kernels());
    benchmark::RegisterBenchmark("Delete", Delete)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Clear", Clear)->Unit(benchmark::kMillisecond);
    for (const KernelSet* k : RunnableKernelSets())
        RegisterPasses(std::string("/") + k->Name, k);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
