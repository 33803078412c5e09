// The inputs a user can record from, named as the desktop's sound settings name them: the sound
// server's sources (microphones, line-ins, monitors of outputs) where a server speaking the
// PulseAudio protocol answers (PulseAudio, or PipeWire through its pulse server), else the sound
// cards the sound library reaches itself. The library's pseudo-devices are not inputs.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct SoundInput {
    // Stable across runs and replugging, for a user's settings: "pulse:" and the server's name of
    // the source, or "alsa:" and the card's name.
    std::string Id;
    std::string Name; // as the desktop shows it
    bool operator==(const SoundInput&) const = default;
};

// What the sound server the environment names said of its sources.
struct ServerListing {
    enum class Answer { Listed, NoServer, NoAnswer } Said = Answer::NoServer;
    std::vector<SoundInput> Sources; // in the server's order
};
// Asks the server within budget: NoServer when none takes the connection, NoAnswer when one
// does but lists nothing in time (a server that hangs).
ServerListing ServerSources(std::chrono::milliseconds budget);

// The sound library's driver's inputs: the server's sources, else the sound cards.
std::vector<SoundInput> SoundLibraryInputs();

// The inputs of the capture driver in use, within one user action's deadline; empty when there
// are none or nothing answered in time.
std::vector<SoundInput> waveInListInputs();

// The wave-in device id that stands for an input of the list for the rest of the process: the
// device mapper (the system default, which follows the desktop's default) for the empty id.
unsigned waveInDeviceOfInput(const std::string& inputId);
// The input id a device id stands for; nullopt for the device mapper and numbered devices.
std::optional<std::string> waveInInputOfDevice(unsigned deviceId);
