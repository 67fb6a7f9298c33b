#pragma once

#include <cstdint>

#include "sdk/foundation/value_types.h"

namespace norvaso::universal_sdk {

// The processed camera frame a tracker reports on: its id and its internal time stamp.
struct TrackingInfoInternal {
    std::int64_t processedFrameId;
    sdk::Timestamp internalFrameTimestamp;

    TrackingInfoInternal(std::int64_t frameId, sdk::Timestamp timestamp)
        : processedFrameId(frameId), internalFrameTimestamp(timestamp) {}
};

}  // namespace norvaso::universal_sdk

namespace norvaso::sdk {

// Handed to tracker observers at the start of each frame's reports. It refers to the tracker's
// record and is valid only during the trackingUpdatesBegin call that receives it.
class TrackingInfo {
public:
    explicit TrackingInfo(const universal_sdk::TrackingInfoInternal& internal)
        : internal_(internal) {}

    std::int64_t getProcessedFrameId() const { return internal_.processedFrameId; }
    const Timestamp& getInternalFrameTimestamp() const { return internal_.internalFrameTimestamp; }

private:
    const universal_sdk::TrackingInfoInternal& internal_;
};

}  // namespace norvaso::sdk
