// What a user chose, kept between runs: one "key=value" a line in the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config, then sonmara/settings). The file is written whole
// under a fresh name and renamed into place, so a crash leaves the choices before or after,
// never half of them; a file that cannot be read reads as nothing chosen.
#pragma once

#include <optional>
#include <string>
#include <utility>

class TSettings {
  public:
    // The settings file of the environment's configuration folder; empty when there is none
    // (no XDG_CONFIG_HOME and no HOME).
    static std::string DefaultPath();
    explicit TSettings(std::string path = DefaultPath()) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }
    // The value stored for key; nullopt when none is stored or the file cannot be read.
    std::optional<std::string> Read(const std::string& key) const;
    // Stores value for key, keeping every other key. Keys are letters, digits and dots; values
    // one line. False, the file as it was, for another key or value, or when the folder or the
    // file cannot be written.
    bool Write(const std::string& key, const std::string& value);

  private:
    std::string path_;
};
