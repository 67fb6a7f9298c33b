#include "platform/ios/net/url_context.h"

namespace norvaso::ios {

void NVUrlContext::set(const std::string& key, std::any value) {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
}

void NVUrlContext::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
}

bool NVUrlContext::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return values_.count(key) != 0;
}

std::optional<std::any> NVUrlContext::value(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

NVData NVUrlContext::data() const {
    auto data = get<NVData>(kNVUrlcacheData);
    if (!data || !*data || (*data)->empty()) return nullptr;
    return *data;
}

std::optional<std::int64_t> NVUrlContext::statusCode() const {
    return get<std::int64_t>(kNVUrlcacheStatusCode);
}

}  // namespace norvaso::ios
