#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace norvaso::runtime_testing {

// Runs `body(i)` over and over on its own thread until the deadline.
inline std::thread loop(std::chrono::steady_clock::time_point deadline, std::function<void(int)> body) {
    return std::thread([deadline, body = std::move(body)] {
        for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) body(i);
    });
}

}  // namespace norvaso::runtime_testing
