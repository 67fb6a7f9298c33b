#include "scene/core/scene_budgets.h"

#include <algorithm>

namespace norvaso::sdk_core {

SceneBudgetSettings SceneBudgets::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void SceneBudgets::setSettings(const SceneBudgetSettings& settings) {
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
}

bool SceneBudgets::exchangeTextureBytes(uint64_t held, uint64_t wanted) {
    std::lock_guard<std::mutex> lock(mutex_);
    // What the holder gives back is never more than the world holds.
    const uint64_t others = textureBytes_ - std::min(held, textureBytes_);
    if (wanted > held && (wanted > settings_.maxTextureBytes ||
                          others > settings_.maxTextureBytes - wanted)) {
        return false;
    }
    textureBytes_ = others + wanted;
    return true;
}

uint64_t SceneBudgets::textureBytesHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return textureBytes_;
}

std::string SceneBudgets::objectsExhaustedMessage(uint64_t limit) {
    return "The world holds its limit of " + std::to_string(limit) +
           " objects: no further object is made.";
}

std::string SceneBudgets::textureMemoryExhaustedMessage(uint64_t limit) {
    return "The world's pictures fill its texture memory limit of " + std::to_string(limit) +
           " bytes.";
}

uint64_t paddedTextureBytes(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0) {
        return 0;
    }
    const auto padded = [](int64_t side) {
        uint64_t p = 1;
        while (p < static_cast<uint64_t>(side)) p <<= 1;
        return p;
    };
    return padded(width) * padded(height) * 4;
}

}  // namespace norvaso::sdk_core
