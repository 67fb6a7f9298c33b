#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace norvaso::sdk_core {

// What one world may make, hold or queue. A world page is outside input: each budget lies far
// above what a real world needs, and past it the request is refused (the page hears of it
// through the object's onError where the object has one) instead of the engine running out
// of memory, disk or time.
struct SceneBudgetSettings {
    // Scene objects registered at once.
    uint64_t maxObjects = 100000;
    // Texture memory of the world's pictures and labels, in bytes (as the textures hold them:
    // RGBA, sides rounded up to powers of two).
    uint64_t maxTextureBytes = uint64_t{512} << 20;
    // Requests queued while the engine is paused, and the bytes of their request texts.
    uint64_t maxQueuedRequests = 50000;
    uint64_t maxQueuedRequestBytes = uint64_t{32} << 20;
    // Model archives unpacked by the world, and what they may write together: entries and
    // bytes on disk.
    uint64_t maxModelArchives = 1000;
    uint64_t maxModelArchiveEntries = 100000;
    uint64_t maxModelArchiveBytes = uint64_t{2} << 30;
};

// One engine's budgets: the settings and the texture memory its objects hold. Any thread.
class SceneBudgets {
public:
    SceneBudgetSettings settings() const;
    void setSettings(const SceneBudgetSettings& settings);

    // A holder's texture memory goes from `held` to `wanted` bytes. False, nothing changed,
    // when that grows the world's texture memory past its budget.
    bool exchangeTextureBytes(uint64_t held, uint64_t wanted);
    uint64_t textureBytesHeld() const;

    // The onError text of a refused creation, and of a picture or label past the texture
    // budget.
    static std::string objectsExhaustedMessage(uint64_t limit);
    static std::string textureMemoryExhaustedMessage(uint64_t limit);

private:
    mutable std::mutex mutex_;
    SceneBudgetSettings settings_;
    uint64_t textureBytes_ = 0;
};

// The bytes a texture of w x h RGBA pixels takes once its sides are rounded up to powers of
// two (as the render core's textures store them); 0 for a side of 0 or less.
uint64_t paddedTextureBytes(int64_t width, int64_t height);

}  // namespace norvaso::sdk_core
