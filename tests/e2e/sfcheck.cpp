// Prints "channels rate bits frames" of a wave file as libsndfile reads it.
#include <cstdio>
#include <sndfile.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SF_INFO info{};
    SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
    if (!f) {
        std::printf("unreadable: %s\n", sf_strerror(nullptr));
        return 1;
    }
    int bits = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 ? 8 : 16;
    std::printf("%d %d %d %lld\n", info.channels, info.samplerate, bits,
                static_cast<long long>(info.frames));
    sf_close(f);
    return 0;
}
