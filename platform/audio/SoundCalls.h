// The sound library's start, and a record of its calls for diagnosing a sound server that hangs
// or dies.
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

// Starts the sound library, and the connection to the sound server, in the background, without
// waiting for them, so that the first playback or recording does not wait for their start. It stays
// started, held by nothing: a later restart (a sound server come since) is not held up.
void StartSoundLibraryEarly();

// From the first start of the sound library on (or this call), what the sound libraries print of
// their own on standard error, from any thread at any time (a device or server that is not
// there, a server gone mid-take, an underrun), is dropped; every other line passes as it comes,
// in order. What matters reaches the user through the callers.
void QuietSoundLibraries();
