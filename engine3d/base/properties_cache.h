#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine3d/base/properties.h"

namespace gameplay {

// Parsed, inheritance-resolved properties files by path, so that the many materials of one
// model file parse their material file once (the bundle reader keeps one cache per bundle).
// Properties::create hands out clones of what it holds. Owns its roots. Not thread-safe: a
// cache belongs to one thread.
class PropertiesCache {
public:
    PropertiesCache() = default;
    PropertiesCache(const PropertiesCache&) = delete;
    PropertiesCache& operator=(const PropertiesCache&) = delete;

    // The cached root of the file, or null.
    Properties* get(const std::string& path) const;
    // Takes ownership of properties under path; an earlier root under path is deleted. Null is
    // ignored, and so is a root already held under path.
    void add(const std::string& path, Properties* properties);

private:
    std::map<std::string, std::unique_ptr<Properties>> _cache;
};

}  // namespace gameplay
