// Capture from one source of the sound server, named by the user, through the server's own client
// library. The stream is pinned to that source: the server may not move it to another one, so a
// source unplugged ends the capture right after the last frame it gave. The sound library's ALSA
// path to the server cannot ask for that, and a move it is only told of afterwards has already
// let frames of the other source in.
#pragma once

#include "MMSystem.h"

#include <memory>
#include <string>

// A back end for the source of this name (the server's name for it, not its description).
std::unique_ptr<CaptureBackEnd> MakeServerSourceCapture(std::string source);
