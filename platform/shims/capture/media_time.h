#pragma once

#include <cstdint>

namespace norvaso::capture {

// A media time: value / timescale seconds, with flags saying whether it is valid or one of the
// infinities. A frame duration of 1/30 s is value 1, timescale 30.
struct CMTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;
    std::int64_t epoch = 0;

    bool operator==(const CMTime& other) const = default;
};

constexpr std::uint32_t kCMTimeFlags_Valid = 1;
constexpr std::uint32_t kCMTimeFlags_PositiveInfinity = 4;
constexpr std::uint32_t kCMTimeFlags_NegativeInfinity = 8;

inline constexpr CMTime CMTimeMake(std::int64_t value, std::int32_t timescale) {
    return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}

inline constexpr CMTime kCMTimePositiveInfinity{0, 0,
                                                kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};
inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};

inline constexpr bool CMTimeIsValid(CMTime time) { return (time.flags & kCMTimeFlags_Valid) != 0; }
inline constexpr bool CMTimeIsPositiveInfinity(CMTime time) {
    return CMTimeIsValid(time) && (time.flags & kCMTimeFlags_PositiveInfinity) != 0;
}
// A finite, valid time with a timescale above zero.
inline constexpr bool CMTimeIsNumeric(CMTime time) {
    return CMTimeIsValid(time) &&
           (time.flags & (kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity)) == 0 &&
           time.timescale > 0;
}
// Seconds; 0 for a time that is not numeric.
inline double CMTimeGetSeconds(CMTime time) {
    return CMTimeIsNumeric(time) ? static_cast<double>(time.value) / time.timescale : 0.0;
}

// A frame size in pixels.
struct CMVideoDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Bi-planar 4:2:0 pixel formats as four-character codes: video range ('420v') and full range
// ('420f').
constexpr std::uint32_t kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange = 0x34323076;
constexpr std::uint32_t kCVPixelFormatType_420YpCbCr8BiPlanarFullRange = 0x34323066;

}  // namespace norvaso::capture
