#pragma once

#include "sdk/runtime/recognized_targets_bucket_internal.h"
#include "sdk/runtime/tracking_parameters_internal.h"

namespace norvaso::universal_sdk {

// Holds what tracking shares with the platform's tracking module and the plug-ins: the
// processed-frame id and the per-frame bucket of recognised targets.
class PlatformTrackingInterface {
public:
    TrackingParametersInternal& getInternalTrackingParameters() {
        return internalTrackingParameters_;
    }
    RecognizedTargetsBucketInternal& getRecognizedTargetsBucket() {
        return recognizedTargetsBucket_;
    }

private:
    TrackingParametersInternal internalTrackingParameters_;
    RecognizedTargetsBucketInternal recognizedTargetsBucket_;
};

}  // namespace norvaso::universal_sdk
