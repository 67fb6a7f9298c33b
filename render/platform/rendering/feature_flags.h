#pragma once

#include <cstdint>

namespace norvaso::sdk {

// The features an application requires, as the platform component and the renderer read them.
// They are not the bits of the public required-features mask (image 0x01, instant 0x04, object
// 0x08, geo 0x40): the public view maps that mask to these, and the platform component maps
// these to the device-support bits.
enum class FeatureFlags : std::uint32_t {
    None = 0x00,
    ImageTracking = 0x01,
    ObjectTracking = 0x02,
    InstantTracking = 0x04,
    Geo = 0x08,
    ImportedScreenshot = 0x80,
};

constexpr FeatureFlags operator|(FeatureFlags a, FeatureFlags b) {
    return static_cast<FeatureFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr FeatureFlags operator&(FeatureFlags a, FeatureFlags b) {
    return static_cast<FeatureFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr FeatureFlags& operator|=(FeatureFlags& a, FeatureFlags b) { return a = a | b; }
constexpr FeatureFlags& operator&=(FeatureFlags& a, FeatureFlags b) { return a = a & b; }

// True when every bit of `feature` is set in `set`; no bits at all are always in.
constexpr bool IsFeatureIn(FeatureFlags set, FeatureFlags feature) {
    return (set & feature) == feature;
}

}  // namespace norvaso::sdk
