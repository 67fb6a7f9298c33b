#pragma once

#include <TooN/se3.h>

#include <memory>
#include <utility>

#include "vision/recognition/dataset.h"
#include "vision/recognition/model2d.h"
#include "vision/slam/localization/result_3d.h"

namespace ostrel {

// Where the recognizer service sends what it found: the vision engine service, which starts the
// trackers. Every operation is called on the recognizer's pool thread.
class RecognizerServiceInterface {
public:
    virtual ~RecognizerServiceInterface() = default;

    // An image target of `dataset` was recognised at `pose` (camera from target). The engine
    // may decline, e.g. when the target is tracked already.
    virtual void createPatchTracker(const std::pair<long, std::shared_ptr<DatasetBase>>& dataset,
                                    const TooN::SE3<float>& pose, const Model2d& model) = 0;
    // A map of `collection` was found: the result's map index and pose start its tracker.
    virtual void createSlamTracker(const std::pair<long, std::shared_ptr<DatasetBase>>& collection,
                                   const Result3D& result) = 0;
    // The engine's current alignment pose.
    virtual void readAlignmentPose(TooN::SE3<float>& pose) const = 0;

protected:
    RecognizerServiceInterface() = default;
    RecognizerServiceInterface(const RecognizerServiceInterface&) = default;
    RecognizerServiceInterface& operator=(const RecognizerServiceInterface&) = default;
};

}  // namespace ostrel
