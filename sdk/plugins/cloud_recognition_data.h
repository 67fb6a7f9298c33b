#pragma once

#include <sstream>
#include <string>

#include "sdk/plugins/cloud_recognition_pose.h"

namespace norvaso::universal_sdk {

// One positive or negative answer of the cloud recognition server as a service's observers
// get it. It and the collection stream it refers to live only while the observers are told:
// an observer that needs them later copies them.
class CloudRecognitionData {
public:
    // `targetCollection` is not owned.
    CloudRecognitionData(bool recognized, bool continuousMode, Pose pose,
                         std::stringstream& targetCollection, std::string metaInformation)
        : recognized_(recognized),
          continuousMode_(continuousMode),
          pose_(pose),
          targetCollection_(targetCollection),
          metaInformation_(std::move(metaInformation)) {}
    virtual ~CloudRecognitionData() = default;

    bool wasRecognized() const { return recognized_; }
    // The service was in continuous recognition mode when the answer was handled.
    bool isInContinuousRecognitionMode() const { return continuousMode_; }
    // All zeros for a negative answer.
    const Pose& getPose() const { return pose_; }
    // The answer's "NVC" part: a target collection holding the recognised target, in the tar
    // layout of a collection file without its LZMA compression (what the image tracking module's
    // stream loader reads); empty for a negative answer.
    std::stringstream& getCloudTargetCollection() const { return targetCollection_; }
    // The answer's recognition data text; "{}" when it had none.
    const std::string& getMetaInformation() const { return metaInformation_; }

private:
    bool recognized_;
    bool continuousMode_;
    Pose pose_;
    std::stringstream& targetCollection_;
    std::string metaInformation_;
};

}  // namespace norvaso::universal_sdk
