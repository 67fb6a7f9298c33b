#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shims/pvrt/pvrt_math.h"
#include "scene/core/quorvel_object.h"
#include "sdk/foundation/matrix4.h"

namespace norvaso::sdk_core {

class InstantTrackerObject;

// What a world shows on an instant tracker's target, in its least form: it takes every report
// its tracker object hands it and keeps a line per report, in order, with the last matrices,
// for the world's content to come. The tracker object registers it and tells it of tracking
// started and stopped, tracked poses and initialization poses; it forgets its tracker when the
// tracker object is destroyed.
//
// Threads: reports arrive on the render thread under the engine lock; registration,
// unregistration and destruction come from requests under the engine lock. The report log,
// kept only when one is given, has a lock of its own.
class InstantTrackable : public QuorvelObject {
public:
    struct ReportLog {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    using Log = std::shared_ptr<ReportLog>;

    explicit InstantTrackable(InstantTrackerObject* tracker, Log log = nullptr);
    // Unregisters from its tracker object, if that still lives.
    ~InstantTrackable() override;

    void setIsTracking(bool tracking);
    void setVisibility(bool visible);
    void updateTracking(const sdk::Matrix4& modelView, const sdk::Matrix4& projection);
    void updateInitialization(PVRTMat4& modelView, PVRTMat4& projection, PVRTMat4& modelViewProjection);
    // Forgets the tracker object when it is the one destroyed.
    void objectDestroyed(const QuorvelObject* object) override;

    InstantTrackerObject* getTracker() const { return tracker_; }
    bool isTracking() const { return isTracking_; }
    bool isVisible() const { return visible_; }
    // "<id> tracking <0|1>", "<id> visible <0|1>", "<id> updateTracking", "<id> updateInitialization",
    // "<id> trackerDestroyed".
    std::vector<std::string> reports() const;
    const sdk::Matrix4& lastModelView() const { return lastModelView_; }
    const sdk::Matrix4& lastProjection() const { return lastProjection_; }
    const sdk::Matrix4& lastModelViewProjection() const { return lastModelViewProjection_; }

private:
    void record(const std::string& line);

    InstantTrackerObject* tracker_;
    Log log_;
    bool isTracking_ = false;
    bool visible_ = false;
    sdk::Matrix4 lastModelView_;
    sdk::Matrix4 lastProjection_;
    sdk::Matrix4 lastModelViewProjection_;
};

}  // namespace norvaso::sdk_core
