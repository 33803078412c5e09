// The input the next take records from: the system default (which follows the desktop's default
// input), or one the user chose from the list, remembered in the user's settings between runs.
#pragma once

#include "Settings.h"
#include "SoundInputs.h"

#include <optional>
#include <string>
#include <vector>

class ChosenInput {
  public:
    static constexpr const char* kSystemDefault = "System default";
    static constexpr const char* kNoInputs = "No inputs found";

    // The choice stored in settings; the system default when none is.
    explicit ChosenInput(TSettings settings = TSettings());
    // Id "" for the system default.
    const SoundInput& Input() const { return input_; }
    bool IsDefault() const { return input_.Id.empty(); }
    // The wave-in device that records from it.
    unsigned DeviceId() const { return waveInDeviceOfInput(input_.Id); }

    // The list's items: "System default" first, then the inputs listed, then the chosen one when
    // it is not among them (unplugged: "NAME (not connected)"; not listed yet: its name), or
    // "No inputs found" when nothing else is there; and the item that is chosen.
    struct Items {
        std::vector<std::string> Texts;
        int Chosen = 0;
    };
    // listed: nullopt before the inputs were ever listed.
    Items List(const std::optional<std::vector<SoundInput>>& listed);
    // The user picked an item of the last list: it is the choice from now on, and is stored.
    // False when the item stands for no input ("No inputs found": the choice stays as it was).
    bool Choose(int item);
    // Whether the chosen input is among those listed (the system default always is).
    bool AmongListed(const std::vector<SoundInput>& listed) const;

  private:
    TSettings settings_;
    SoundInput input_;
    std::vector<std::optional<SoundInput>> itemInputs_; // what each item of the last list chose
};
