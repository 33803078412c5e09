// Runs the fuzz target once over every file of the given folders (the seed corpus).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    int runs = 0;
    for (int i = 1; i < argc; ++i)
        // Absolute: the target works in a folder of its own.
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::absolute(argv[i]))) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++runs;
        }
    std::printf("%d inputs run\n", runs);
    return runs > 0 ? 0 : 1;
}
