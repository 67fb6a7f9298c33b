#pragma once

// The POV-Ray room (room_material.h) for tests: a missing or incomplete rendering is a test
// failure.

#include <gtest/gtest.h>

#include <string>

#include "vision/slam/points/room_material.h"

namespace ostrel::testing {

// The first `rendered` (all when negative) frames of `path` with `count` frames; empty, with a
// test failure, when the material cannot be made.
inline RoomSequence roomSequence(const std::string& path, int count, int rendered = -1) {
    std::optional<RoomSequence> room = loadRoomSequence(path, count, rendered);
    EXPECT_TRUE(room.has_value()) << "POV-Ray, python3-skimage and python3-pil are needed (scripts/install-deps)";
    if (!room) return {};
    EXPECT_EQ(room->frames.size(), static_cast<std::size_t>(rendered < 0 || rendered > count ? count : rendered))
        << path;
    return *room;
}

}  // namespace ostrel::testing
