// The settings file: read line by line, written whole through a fresh name.
#include "Settings.h"

#include "SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace {
constexpr int64_t kMostSettingsBytes = 1 << 20;

bool UsableKey(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.';
    });
}

bool UsableValue(const std::string& value) {
    return value.find_first_of("\n\r", 0) == std::string::npos &&
           value.find('\0') == std::string::npos;
}

using Values = std::map<std::string, std::string>;

// Every well-formed line of the file (others are left out); none for a file not there, nullopt
// for one that is there but cannot be read.
std::optional<Values> ReadAll(const std::string& path) {
    Values values;
    if (!FileExists(path)) return values;
    ScopedFileHandle file(FileOpen(path, fmOpenRead));
    if (!file.Valid()) return std::nullopt;
    std::string text(kMostSettingsBytes, '\0');
    int64_t got = FileRead(file.Get(), text.data(), kMostSettingsBytes);
    if (got < 0) return std::nullopt;
    text.resize(static_cast<size_t>(got));
    for (size_t at = 0; at < text.size();) {
        size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        size_t equals = line.find('=');
        if (equals != std::string::npos && UsableKey(line.substr(0, equals)))
            values[line.substr(0, equals)] = line.substr(equals + 1);
        at = end + 1;
    }
    return values;
}

bool WriteAll(const std::string& path, const Values& values) {
    std::string text;
    for (const auto& [key, value] : values)
        text += key + "=" + value + "\n";
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // A name of this process's own: two windows saving at once never write one file.
    std::string partial = path + ".partial-" + std::to_string(getpid());
    DeleteFile(partial);
    ScopedFileHandle out(FileCreateNew(partial));
    bool ok = out.Valid() &&
              FileWrite(out.Get(), text.data(), int64_t(text.size())) == int64_t(text.size()) &&
              FileFlush(out.Get());
    out.Close();
    ok = ok && RenameFile(partial, path) == RenameResult::Ok;
    if (!ok) {
        ReportFailure("write the settings", path);
        DeleteFile(partial);
    }
    return ok;
}
} // namespace

std::string TSettings::DefaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // The XDG rule: a relative path in the variable is ignored.
    if (config && config[0] == '/') return std::string(config) + "/sonmara/settings";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/sonmara/settings";
    return {};
}

std::optional<std::string> TSettings::Read(const std::string& key) const {
    if (path_.empty()) return std::nullopt;
    auto values = ReadAll(path_);
    if (!values) return std::nullopt;
    auto at = values->find(key);
    if (at == values->end()) return std::nullopt;
    return at->second;
}

bool TSettings::Write(const std::string& key, const std::string& value) {
    if (path_.empty() || !UsableKey(key) || !UsableValue(value)) return false;
    // Choices that cannot be read now are not written over.
    auto values = ReadAll(path_);
    if (!values) return false;
    (*values)[key] = value;
    return WriteAll(path_, *values);
}
