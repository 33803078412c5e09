/*
 * Turns headers and sample values into the bytes of a wave file, and such bytes back into headers
 * and samples. WaveBytes puts a header in front of sample bytes, and WriteWave sends that result
 * to disk through WriteFileBytes. Sawtooth16 goes through Samples16, whose bytes can serve as the
 * data of a 16-bit file.
 */
#include "TestData.h"

#include <cstring>
#include <fstream>
#include <iterator>

std::vector<uint8_t> WaveBytes(int channels, int rate, int bits, const std::vector<uint8_t>& data) {
    WaveFileHeader h = BuildWaveHeader(channels, rate, bits);
    h.DataSize = static_cast<uint32_t>(data.size());
    // The RIFF size leaves out the 8 bytes of its own id and size field, so the 44-byte header
    // adds 36: 4000 data bytes give 4036.
    h.RiffSize = static_cast<uint32_t>(data.size() + 36);
    std::vector<uint8_t> bytes(sizeof h + data.size());
    std::memcpy(bytes.data(), &h, sizeof h);
    if (!data.empty()) std::memcpy(bytes.data() + sizeof h, data.data(), data.size());
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWave(const std::string& path, int channels, int rate, int bits,
               const std::vector<uint8_t>& data) {
    WriteFileBytes(path, WaveBytes(channels, rate, bits, data));
}

std::vector<uint8_t> Samples16(const std::vector<int>& values) {
    std::vector<uint8_t> out;
    for (int v : values) {
        out.push_back(uint8_t(v));
        // The low byte goes first. Shifting as unsigned takes the two's complement bits, so -2
        // becomes FE, FF.
        out.push_back(uint8_t(unsigned(v) >> 8));
    }
    return out;
}

std::vector<uint8_t> Sawtooth16(int samples, int period, int step) {
    std::vector<int> values;
    for (int i = 0; i < samples; ++i)
        values.push_back((i % period) * step - period * step / 2);
    return Samples16(values);
}

int16_t Sample16At(const std::vector<uint8_t>& bytes, size_t offset) {
    // at() throws when either byte lies past the end; bytes 00 80 join to 0x8000, which reads as
    // -32768.
    return int16_t(uint16_t(bytes.at(offset) | bytes.at(offset + 1) << 8));
}

int SampleAt(const std::vector<uint8_t>& bytes, size_t offset, int bits) {
    return bits == 8 ? int(bytes.at(offset)) - 128 : Sample16At(bytes, offset);
}

WaveFileHeader HeaderOf(const std::vector<uint8_t>& bytes) {
    WaveFileHeader h{};
    std::memcpy(&h, bytes.data(), std::min(sizeof h, bytes.size()));
    return h;
}
