#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "sdk/foundation/error.h"
#include "sdk/plugins/target_informations.h"

namespace norvaso::universal_sdk {

class CloudRecognitionData;
class CloudRecognitionServiceInternal;
class ImageTrackerInternal;

// How an image tracker asks the tracking module that took it to manage its engine dataset.
// The module installs one record per tracker (ImageTrackerInternal::setHandlers); a tracker
// no module took has empty functions.
struct ImageTrackerInternalHandlers {
    // A cloud target recognised while another cloud target is tracked: the application (or,
    // without a solver, the tracker) picks the one to keep and calls `resolve` with it.
    struct CloudRecognitionTargetConflict {
        CloudRecognitionTargetConflict(
            std::shared_ptr<sdk::TargetInformations> current,
            std::shared_ptr<sdk::TargetInformations> recognized,
            std::function<void(std::shared_ptr<sdk::TargetInformations>)> resolveWith)
            : currentTargetInformations(std::move(current)),
              newTargetInformations(std::move(recognized)),
              resolve(std::move(resolveWith)) {}

        std::shared_ptr<sdk::TargetInformations> currentTargetInformations;
        std::shared_ptr<sdk::TargetInformations> newTargetInformations;
        std::function<void(std::shared_ptr<sdk::TargetInformations>)> resolve;
    };

    using CreateDataset = std::function<void(ImageTrackerInternal&, const std::string& path,
                                             std::function<void(sdk::CallStatus)> completion)>;
    using DestroyDataset = std::function<void(ImageTrackerInternal&)>;
    using ChangeDatasetState = std::function<void(ImageTrackerInternal&, bool active)>;
    using CloudRecognitionServiceInitialized = std::function<void()>;
    // Null when the answer raises no conflict.
    using CreateDatasetFromStream = std::function<std::unique_ptr<CloudRecognitionTargetConflict>(
        const CloudRecognitionServiceInternal&, const CloudRecognitionData&)>;
    using StopExtendedTracking = std::function<void()>;

    ImageTrackerInternalHandlers() = default;
    ImageTrackerInternalHandlers(CreateDataset create, DestroyDataset destroy,
                                 ChangeDatasetState changeState,
                                 CloudRecognitionServiceInitialized cloudInitialized,
                                 CreateDatasetFromStream createFromStream,
                                 StopExtendedTracking stopExtended)
        : createDatasetHandler(std::move(create)),
          destroyDatasetHandler(std::move(destroy)),
          changeDatasetStateHandler(std::move(changeState)),
          cloudRecognitionServiceInitializedHandler(std::move(cloudInitialized)),
          createDatasetFromStreamHandler(std::move(createFromStream)),
          stopExtendedTrackingHandler(std::move(stopExtended)) {}

    CreateDataset createDatasetHandler;
    DestroyDataset destroyDatasetHandler;
    ChangeDatasetState changeDatasetStateHandler;
    CloudRecognitionServiceInitialized cloudRecognitionServiceInitializedHandler;
    CreateDatasetFromStream createDatasetFromStreamHandler;
    StopExtendedTracking stopExtendedTrackingHandler;
};

}  // namespace norvaso::universal_sdk
