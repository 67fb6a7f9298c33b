#pragma once

// The errors the vision plug-in's tracking modules report, in the domain
// "com.norvaso.computer_vision_interface".

#include <memory>
#include <string>

#include "sdk/foundation/error.h"

namespace norvaso::universal_sdk {

enum class FalvinIrError : int {
    ImageDatasetCreationFailed = 1001,
    ObjectDatasetCreationFailed = 1002,
    InstantTargetSaveFailed = 1003,
    InstantTargetLoadFailed = 1004,
    // The engine failed one step of loading an instant target: activating the dataset (1005),
    // destroying the dataset it replaces (1009), setting the dataset (1010).
    InstantTargetActivationFailed = 1005,
    RecognitionTypeChangeFailed = 1006,
    ObjectDatasetNotFound = 1007,
    InstantTrackingStateChangeFailed = 1008,
    InstantTargetReplacedDatasetDestructionFailed = 1009,
    InstantTargetDatasetSetFailed = 1010,
};

inline constexpr const char* kFalvinIrErrorDomain = "com.norvaso.computer_vision_interface";

// Not silent: the error is logged when it is made. `underlying` may be empty.
sdk::Error createFalvinIrError(FalvinIrError code, const std::string& message,
                               std::unique_ptr<sdk::Error> underlying);

}  // namespace norvaso::universal_sdk
