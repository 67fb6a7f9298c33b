#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norvaso::ios {

// Downloaded bytes, shared between the caches and the requesters; never changed once made.
using NVData = std::shared_ptr<const std::vector<std::uint8_t>>;

inline constexpr const char* kNVUrlcacheData = "NVUrlcache.data";
inline constexpr const char* kNVUrlcacheOperation = "NVUrlcache.operation";
inline constexpr const char* kNVUrlcacheStatusCode = "NVUrlcache.statusCode";
inline constexpr const char* kNVUrlcacheIsUpdateOperation = "NVUrlcache.isUpdateOperation";

// The requester's mutable dictionary that travels with a fetch: the cache and the loaders fill
// in the data, the operation serving it and the HTTP status; requesters keep their own keys in
// it (the sound loader's URL, for instance).
//
// Threads: any; each access is atomic.
class NVUrlContext {
  public:
    void set(const std::string& key, std::any value);
    void remove(const std::string& key);
    bool has(const std::string& key) const;
    std::optional<std::any> value(const std::string& key) const;

    template <typename T>
    std::optional<T> get(const std::string& key) const {
        auto found = value(key);
        if (!found) return std::nullopt;
        if (const T* typed = std::any_cast<T>(&*found)) return *typed;
        return std::nullopt;
    }

    // "NVUrlcache.data", none when absent or empty.
    NVData data() const;
    std::optional<std::int64_t> statusCode() const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::any> values_;
};

using NVUrlContextPtr = std::shared_ptr<NVUrlContext>;
// What a requester is called with when its fetch ends (a target and its selector).
using NVSelector = std::function<void(const NVUrlContextPtr&)>;

// A requester: the object to keep alive while its fetch runs and the call to make.
struct NVCallback {
    NVCallback() = default;
    NVCallback(std::shared_ptr<void> target, NVSelector selector)
        : target(std::move(target)), selector(std::move(selector)) {}
    std::shared_ptr<void> target;
    NVSelector selector;
};

}  // namespace norvaso::ios
