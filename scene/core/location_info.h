#pragma once

#include <cstdint>

namespace norvaso::sdk_core {

// One geographic fix as the scene keeps it (the user's location and every geo location carry
// one): degrees, metres, and an accuracy class. The default is "nowhere known": altitude
// -32768 means unknown.
class LocationInfo {
public:
    // The classes the scene library knows as AR.CONST.LOCATION_ACCURACY LOW, MEDIUM and HIGH.
    enum LocationAccuracy : int32_t {
        Low = 1,
        Medium = 2,
        High = 3,
    };

    static constexpr double kUnknownAltitude = -32768.0;

    LocationInfo() = default;
    LocationInfo(double latitude, double longitude, double altitude, LocationAccuracy accuracy)
        : latitude(latitude), longitude(longitude), altitude(altitude), accuracy(accuracy) {}
    LocationInfo(double latitude, double longitude, LocationAccuracy accuracy)
        : latitude(latitude), longitude(longitude), accuracy(accuracy) {}
    LocationInfo(const LocationInfo&) = default;
    LocationInfo& operator=(const LocationInfo&) = default;
    virtual ~LocationInfo() = default;

    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = kUnknownAltitude;
    LocationAccuracy accuracy = Low;
};

}  // namespace norvaso::sdk_core
