#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scene/core/quorvel_object.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/plugins/image_target.h"
#include "sdk/runtime/tracking_types.h"

namespace norvaso::sdk_core {

class ImageTrackerObject;

// What a world shows on image targets, in its least form: it takes every report its tracker
// object hands it and keeps a line per report, in order, for the world's content to come. The
// tracker object registers it and tells it of recognitions, tracked frames, losses and quality
// changes of every target; it forgets its tracker when the tracker object is destroyed.
//
// Threads: reports arrive on the render thread under the engine lock; registration,
// unregistration and destruction come from requests under the engine lock; the matrices are
// read under it too. The report log, kept only when one is given, has a lock of its own.
class ImageTrackable : public QuorvelObject {
public:
    // Reports of several trackables may share one log, to show their order.
    struct ReportLog {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    using Log = std::shared_ptr<ReportLog>;

    // Without a log only the last matrices and the count of reports are kept.
    ImageTrackable(ImageTrackerObject* tracker, std::string targetName, Log log = nullptr);
    // Unregisters from its tracker object, if that still lives.
    ~ImageTrackable() override;

    void recognized(const sdk::ImageTarget& target, const sdk::Matrix4& projection, const sdk::Matrix4& pose);
    void updateTracking(const sdk::ImageTarget& target, const sdk::Matrix4& projection, const sdk::Matrix4& pose);
    void lost(const sdk::ImageTarget& target);
    void extendedTrackingQualityChanged(const sdk::ImageTarget& target, sdk::ExtendedTrackingQuality previous,
                                        sdk::ExtendedTrackingQuality current);
    // Forgets the tracker object when it is the one destroyed.
    void objectDestroyed(const QuorvelObject* object) override;

    const std::string& getTargetName() const { return targetName_; }
    ImageTrackerObject* getTracker() const { return tracker_; }
    // Whether the world listens for changes of that target instance.
    bool isImageTargetOnDistanceChangedTriggerActive(const std::string& name, int64_t uniqueId) const;
    bool isImageTargetOnRotationChangedTriggerActive(const std::string& name, int64_t uniqueId) const;
    bool isImageTargetOnTranslationChangedTriggerActive(const std::string& name, int64_t uniqueId) const;
    void setTargetChangeTriggersActive(bool distance, bool rotation, bool translation);

    // "<id> recognized <name> <unique id>", "<id> updateTracking <name> <unique id>",
    // "<id> lost <name> <unique id>", "<id> quality <name> <previous> <current>",
    // "<id> trackerDestroyed" (each time it hears of the destruction of the tracker object it
    // was created with).
    std::vector<std::string> reports() const;
    // The matrices of the last recognition or tracked frame.
    const sdk::Matrix4& lastPose() const { return lastPose_; }
    const sdk::Matrix4& lastProjection() const { return lastProjection_; }
    uint64_t reportCount() const { return reportCount_; }

private:
    void record(const std::string& line);

    ImageTrackerObject* tracker_;
    const ImageTrackerObject* createdWith_;
    std::string targetName_;
    bool distanceTrigger_ = false;
    bool rotationTrigger_ = false;
    bool translationTrigger_ = false;
    Log log_;
    sdk::Matrix4 lastPose_;
    sdk::Matrix4 lastProjection_;
    uint64_t reportCount_ = 0;
};

}  // namespace norvaso::sdk_core
