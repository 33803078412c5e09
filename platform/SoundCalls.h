// A record of the sound library's calls, for diagnosing a sound server that hangs or dies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The sound library's calls, newest last (up to the last 4096): what each did, on which thread,
// and when it began and ended (steady clock, ns; End 0 while under way). Every call that opens,
// starts, stops, aborts, closes or probes a stream is logged by the lock it runs under.
struct SoundCallRecord {
    const char* What = "";
    size_t Thread = 0;
    int64_t Begin = 0, End = 0;
};
std::vector<SoundCallRecord> SoundLibraryCalls();
