#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

std::vector<uint8_t> WaveBytes(int channels, int rate, int bits, const std::vector<uint8_t>& data) {
    WaveFileHeader h = BuildWaveHeader(channels, rate, bits);
    h.DataSize = static_cast<uint32_t>(data.size());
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
        out.push_back(uint8_t(unsigned(v) >> 8));
    }
    return out;
}

ScratchDir::ScratchDir() {
    char pattern[] = "/tmp/sonmara-case-XXXXXX";
    dir_ = mkdtemp(pattern);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
}

ScratchDir::~ScratchDir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

BoxLog::BoxLog() {
    SetMessageBoxResponder([this](const MessageBoxCall& call) {
        Calls.push_back(call);
        if (Answers.empty()) return 1;
        int answer = Answers.front();
        Answers.pop_front();
        return answer;
    });
}
BoxLog::~BoxLog() {
    SetMessageBoxResponder(nullptr);
}

ChooserScript::ChooserScript() {
    SetFileChooser([this](const std::string& title) -> std::optional<std::string> {
        Titles.push_back(title);
        if (Names.empty()) return std::nullopt;
        auto name = Names.front();
        Names.pop_front();
        return name;
    });
}
ChooserScript::~ChooserScript() {
    SetFileChooser(nullptr);
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}
