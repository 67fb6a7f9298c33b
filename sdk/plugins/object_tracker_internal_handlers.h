#pragma once

#include <functional>
#include <string>
#include <utility>

#include "sdk/foundation/error.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/object_tracker.h"

namespace norvaso::universal_sdk {

class ObjectTrackerInternal;

// How an object tracker asks the tracking module that took it to manage its engine dataset.
// The module installs one record per tracker (ObjectTrackerInternal::setHandlers); a tracker
// no module took has empty functions.
struct ObjectTrackerInternalHandlers {
    using Completion = std::function<void(sdk::CallStatus)>;
    using CreateDataset =
        std::function<void(ObjectTrackerInternal&, const std::string& path, Completion completion)>;
    using DestroyDataset = std::function<void(ObjectTrackerInternal&)>;
    using ChangeDatasetState = std::function<void(ObjectTrackerInternal&, bool active)>;
    using StopExtendedTracking = std::function<void()>;
    using ChangeRecognitionType =
        std::function<void(ObjectTrackerInternal&, const std::string& targetName,
                           sdk::ObjectTrackerRecognitionType type, Completion completion)>;
    using UpdateAlignmentPose = std::function<void(const sdk::Matrix4& pose)>;

    ObjectTrackerInternalHandlers() = default;
    ObjectTrackerInternalHandlers(CreateDataset create, DestroyDataset destroy,
                                  ChangeDatasetState changeState, StopExtendedTracking stopExtended,
                                  ChangeRecognitionType changeRecognition,
                                  UpdateAlignmentPose updateAlignment)
        : createDatasetHandler(std::move(create)),
          destroyDatasetHandler(std::move(destroy)),
          changeDatasetStateHandler(std::move(changeState)),
          stopExtendedTrackingHandler(std::move(stopExtended)),
          changeRecognitionTypeHandler(std::move(changeRecognition)),
          updateAlignmentPoseHandler(std::move(updateAlignment)) {}

    CreateDataset createDatasetHandler;
    DestroyDataset destroyDatasetHandler;
    ChangeDatasetState changeDatasetStateHandler;
    StopExtendedTracking stopExtendedTrackingHandler;
    ChangeRecognitionType changeRecognitionTypeHandler;
    UpdateAlignmentPose updateAlignmentPoseHandler;
};

}  // namespace norvaso::universal_sdk
