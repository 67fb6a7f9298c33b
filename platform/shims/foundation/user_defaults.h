#pragma once

#include <json/value.h>

#include <mutex>
#include <optional>
#include <string>

#include "sdk/foundation/error.h"

namespace norvaso::foundation {

// Settings that outlive the process: one JSON object in a file, written whole (a temporary
// file renamed over the old one) at every change.
//
// A file that cannot be read as a JSON object is set aside as "<file>.unreadable" at the first
// change, so nothing in it is lost, and the settings start empty.
//
// Threads: every operation from any thread.
class UserDefaults {
  public:
    explicit UserDefaults(std::string path);
    // "$XDG_CONFIG_HOME/cellomar/UserDefaults.json" (or under "~/.config").
    static UserDefaults& standardUserDefaults();
    static std::string standardPath();

    // Null when absent.
    Json::Value objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    long long integerForKey(const std::string& key) const;
    double doubleForKey(const std::string& key) const;
    // A null value removes the key. False (the change kept in memory) when the file cannot
    // be written.
    bool setObject(const Json::Value& value, const std::string& key);
    bool removeObjectForKey(const std::string& key);
    // Reads the file again.
    void reload();
    const std::string& path() const { return path_; }
    // Why the file could not be read at the last (re)load, if it could not.
    std::optional<sdk::Error> loadError() const;

  private:
    bool writeLocked();
    void loadLocked();
    const std::string path_;
    mutable std::mutex mutex_;
    Json::Value values_{Json::objectValue};
    std::optional<sdk::Error> loadError_;
    bool unreadableFile_ = false;
};

}  // namespace norvaso::foundation
