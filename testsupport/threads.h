#pragma once

#include <cstddef>
#include <filesystem>

namespace norvaso::testing {

// The threads of this process at the moment (Linux: the entries of /proc/self/task).
inline std::size_t processThreadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace norvaso::testing
