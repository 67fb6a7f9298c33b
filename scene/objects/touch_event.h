#pragma once

#include <cstdint>
#include <set>

namespace norvaso::sdk_core {

// One finger at one moment: an identifier that stays the same from down to up, and the position
// as fractions of the view's width and height (origin top left, y downwards).
struct TouchEvent {
    uint64_t id = 0;
    float x = 0.0f;
    float y = 0.0f;

    // Sets of touches are keyed by the identifier alone.
    friend bool operator<(const TouchEvent& a, const TouchEvent& b) { return a.id < b.id; }
};

// Ordered by ascending identifier, one entry per identifier; the first touch of a set is the
// one with the smallest identifier.
using TouchSet = std::set<TouchEvent>;

enum class GestureState : int32_t { Began = 0, Changed = 1, Ended = 2 };

}  // namespace norvaso::sdk_core
