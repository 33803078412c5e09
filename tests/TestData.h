// Test data made in code: wave files and their samples, read and written as bytes. No window.
#pragma once

#include "WaveFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> WaveBytes(int channels, int rate, int bits, const std::vector<uint8_t>& data);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteWave(const std::string& path, int channels, int rate, int bits,
               const std::vector<uint8_t>& data);
std::vector<uint8_t> Samples16(const std::vector<int>& values);
// 16-bit samples of a sawtooth around 0: sample i is (i % period) * step - period * step / 2.
std::vector<uint8_t> Sawtooth16(int samples, int period, int step);
// The 16-bit little-endian sample at offset.
int16_t Sample16At(const std::vector<uint8_t>& bytes, size_t offset);
// The sample at offset as a signed value: an 8-bit sample loses its offset of 128.
int SampleAt(const std::vector<uint8_t>& bytes, size_t offset, int bits);
// The header at the start of a file's bytes (zeros where the bytes are fewer).
WaveFileHeader HeaderOf(const std::vector<uint8_t>& bytes);

// The largest size the header's 32-bit fields can state: a wave file's limit.
constexpr int64_t WaveFileSizeLimit = 0xFFFFFFFFll;
