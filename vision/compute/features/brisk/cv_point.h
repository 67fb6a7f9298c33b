#pragma once

#include <cstdint>

// A corner position in whole pixels: column, then row.
struct CvPoint {
    std::int32_t x;
    std::int32_t y;

    friend bool operator==(const CvPoint&, const CvPoint&) = default;
};
