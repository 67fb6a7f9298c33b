#include "scene/core/scene_clock.h"

#include <chrono>

namespace norvaso::sdk_core {

SceneTime SteadySceneClock::now() const {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return SceneTime{us / 1000000, us % 1000000};
}

int64_t SteadySceneClock::nowNanoseconds() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace norvaso::sdk_core
