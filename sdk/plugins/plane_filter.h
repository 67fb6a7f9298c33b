#pragma once

// Which kinds of plane a world wants reported: a set of plane types, bit 1 << t for type t
// (0 horizontal upward, 1 horizontal downward, 2 vertical, 3 any other). The bits are the
// engine's plane classes one to one, so the instant tracking module hands them on as they are
// (dropping the bits above 8).

#include <cstdint>

namespace norvaso::sdk {

enum class PlaneFilter : std::uint8_t {
    HorizontalUpward = 1,
    HorizontalDownward = 2,
    Vertical = 4,
    Arbitrary = 8,
};

constexpr PlaneFilter operator|(PlaneFilter a, PlaneFilter b) {
    return static_cast<PlaneFilter>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr PlaneFilter operator&(PlaneFilter a, PlaneFilter b) {
    return static_cast<PlaneFilter>(static_cast<std::uint8_t>(a) & static_cast<std::uint8_t>(b));
}
constexpr PlaneFilter& operator|=(PlaneFilter& a, PlaneFilter b) { return a = a | b; }
constexpr PlaneFilter& operator&=(PlaneFilter& a, PlaneFilter b) { return a = a & b; }

// Whether the filter selects plane type `type` (0 to 3); false for any other type.
constexpr bool selectsPlaneType(PlaneFilter filter, int type) {
    return type >= 0 && type <= 3 && (static_cast<std::uint8_t>(filter) & (1u << type)) != 0;
}

}  // namespace norvaso::sdk
