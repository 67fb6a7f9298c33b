#pragma once

namespace norvaso::sdk_core {

// The user's geographic location as the scene keeps it: degrees, metres, and an accuracy class
// (3 high, 2 medium, 1 low). The default is "nowhere known": altitude -32768 means unknown.
struct LocationInfo {
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = -32768.0;
    int accuracy = 1;
};

}  // namespace norvaso::sdk_core
