// Inside the platform only: every text the user reads from the sound layers, in one table. The
// capture's results, as waveOutGetErrorTextA gives them to the recorder (the one text call of
// the wave functions, for input and output alike), and the player's failures, as its exceptions
// carry them. The loader's texts about a file's header are core's (HeaderCheckMessage).
#pragma once

#include "MMSystem.h"

#include <string>

enum class PlayerFailure {
    NoFile,            // Play with no file open
    CannotOpenFile,    // detail: the file's name
    CannotPlayFile,    // detail: why, from PlaybackRefusal
    NoAnswer,          // the sound output kept the window waiting past its budget
    SystemCannotStart, // the sound library did not start
    NoOutputDevice,
    OutputCannotPlay, // detail: the library's reason
    Count             // how many there are: not a failure
};

// The capture result's text; nullptr for a code without one.
const char* CaptureResultText(MMRESULT code);
// The player failure's text, with the detail behind it where the failure takes one.
std::string PlayerFailureText(PlayerFailure failure, const std::string& detail = {});
// Throws the player failure as the player's exception.
[[noreturn]] void ThrowPlayerFailure(PlayerFailure failure, const std::string& detail = {});
