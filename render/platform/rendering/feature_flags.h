#pragma once

#include <cstdint>

namespace norvaso::sdk {

// The features an application requires; the values are those of the required-features mask.
enum class FeatureFlags : std::uint32_t {
    None = 0x00,
    ImageTracking = 0x01,
    InstantTracking = 0x04,
    ObjectTracking = 0x08,
    Geo = 0x40,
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
