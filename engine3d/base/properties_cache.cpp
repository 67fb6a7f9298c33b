#include "engine3d/base/properties_cache.h"

namespace gameplay {

Properties* PropertiesCache::get(const std::string& path) const {
    const auto found = _cache.find(path);
    return found != _cache.end() ? found->second.get() : nullptr;
}

void PropertiesCache::add(const std::string& path, Properties* properties) {
    if (properties == nullptr) return;
    std::unique_ptr<Properties>& entry = _cache[path];
    if (entry.get() == properties) return;
    entry.reset(properties);
}

}  // namespace gameplay
