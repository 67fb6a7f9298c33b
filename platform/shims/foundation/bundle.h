#pragma once

#include <json/value.h>

#include <optional>
#include <string>

#include "sdk/foundation/error.h"

namespace norvaso::foundation {

// An application folder: "Info.json" (the information dictionary), resources beside it and the
// web content in "www/".
//
// Threads: a value; read from any thread.
class Bundle {
  public:
    // A folder without a readable "Info.json" gives an empty dictionary; one that is not a JSON
    // object is an error.
    static sdk::CallValue<Bundle> bundleWithPath(const std::string& folder);

    const std::string& bundlePath() const { return path_; }
    std::string wwwPath() const { return path_ + "/www"; }
    const Json::Value& infoDictionary() const { return info_; }
    // Null when absent.
    Json::Value objectForInfoDictionaryKey(const std::string& key) const;
    // "<folder>/<name>.<extension>" when such a file exists there. Names that would leave the
    // folder (a "/" or "..") find nothing.
    std::optional<std::string> pathForResource(const std::string& name,
                                               const std::string& extension) const;

  private:
    std::string path_;
    Json::Value info_{Json::objectValue};
};

// The process's environment.
struct ProcessInfo {
    static std::optional<std::string> environmentValue(const std::string& name);
};

}  // namespace norvaso::foundation
