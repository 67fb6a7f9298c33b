#pragma once

// What the image tracker's tests share: an observer that records every report as text (and
// sets change handlers on each recognised target, as the scene layer does), handler doubles
// standing in for the image tracking module, and tracker configurations.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/plugins/image_tracker_internal.h"
#include "sdk/plugins/plugin_test_events.h"

namespace norvaso::image_tracker_testing {

using universal_sdk::ImageTrackerConfigurationInternal;
using universal_sdk::ImageTrackerInternal;
using universal_sdk::ImageTrackerInternalHandlers;

inline std::string errorText(const sdk::Error& error) {
    std::string text = std::to_string(error.getCode()) + " " + error.getDomain() + " '" +
                       error.getMessage() + "'";
    if (const sdk::Error* underlying = error.getUnderlyingError()) {
        text += " over " + errorText(*underlying);
    }
    return text;
}

inline std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Records "begin <frame>", "recognized|tracked|lost <name>", "quality <name> <previous>
// <current>", "finished", "failed <error>", "forceDisabled", and the pair reports of the targets
// it recognised: "distance <self> <other> <mm>", "rotation <self> <other> <x> <y> <z>",
// "translation <self> <other> <x> <y> <z>".
class RecordingImageObserver : public sdk::ImageTrackerObserver {
public:
    explicit RecordingImageObserver(plugin_testing::Events& events) : events_(events) {}

    void finishedLoadingTargets() override { events_.record("finished"); }
    void failedLoadingTargets(const sdk::Error& error) override {
        events_.record("failed " + errorText(error));
    }
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override {
        events_.record("begin " + std::to_string(info.getProcessedFrameId()));
    }
    void recognizedTarget(sdk::ImageTarget& target) override {
        events_.record("recognized " + target.getName());
        plugin_testing::Events& events = events_;
        target.setDistanceToTargetChangedHandler(
            [&events](int mm, sdk::ImageTarget& self, sdk::ImageTarget& other) {
                events.record("distance " + self.getName() + " " + other.getName() + " " +
                              std::to_string(mm));
            });
        target.setRotationToTargetChangedHandler(
            [&events](std::array<float, 3> v, sdk::ImageTarget& self, sdk::ImageTarget& other) {
                events.record("rotation " + self.getName() + " " + other.getName() + " " +
                              number(v[0]) + " " + number(v[1]) + " " + number(v[2]));
            });
        target.setTranslationToTargetChangedHandler(
            [&events](std::array<float, 3> v, sdk::ImageTarget& self, sdk::ImageTarget& other) {
                events.record("translation " + self.getName() + " " + other.getName() + " " +
                              number(v[0]) + " " + number(v[1]) + " " + number(v[2]));
            });
    }
    void trackedTarget(sdk::ImageTarget& target) override {
        events_.record("tracked " + target.getName());
    }
    void lostTarget(sdk::ImageTarget& target) override {
        events_.record("lost " + target.getName());
    }
    void updatedExtendedTrackingQuality(sdk::ImageTarget& target,
                                        sdk::ExtendedTrackingQuality previous,
                                        sdk::ExtendedTrackingQuality current) override {
        events_.record("quality " + target.getName() + " " +
                       std::to_string(static_cast<int>(previous)) + " " +
                       std::to_string(static_cast<int>(current)));
    }
    void forceDisabled() override { events_.record("forceDisabled"); }

private:
    plugin_testing::Events& events_;
};

// The image tracking module's six handlers, recording "create <path>", "destroy", "state
// on|off", "cloud initialized", "stream", "stop extended". createDataset answers with
// `createAnswer` (none: the completion is not called); createDatasetFromStream returns the
// conflict `makeConflict` makes, if set.
struct HandlerDoubles {
    explicit HandlerDoubles(plugin_testing::Events& trace) : events(trace) {}

    ImageTrackerInternalHandlers handlers() {
        return ImageTrackerInternalHandlers(
            [this](ImageTrackerInternal&, const std::string& path,
                   std::function<void(sdk::CallStatus)> completion) {
                events.record("create " + path);
                if (createAnswer) completion(*createAnswer);
            },
            [this](ImageTrackerInternal&) { events.record("destroy"); },
            [this](ImageTrackerInternal&, bool active) {
                events.record(std::string("state ") + (active ? "on" : "off"));
            },
            [this] { events.record("cloud initialized"); },
            [this](const universal_sdk::CloudRecognitionServiceInternal&,
                   const universal_sdk::CloudRecognitionData&)
                -> std::unique_ptr<ImageTrackerInternalHandlers::CloudRecognitionTargetConflict> {
                events.record("stream");
                return makeConflict ? makeConflict() : nullptr;
            },
            [this] { events.record("stop extended"); });
    }

    plugin_testing::Events& events;
    std::optional<sdk::CallStatus> createAnswer = sdk::CallStatus::Success();
    std::function<std::unique_ptr<ImageTrackerInternalHandlers::CloudRecognitionTargetConflict>()>
        makeConflict;
};

// The tracker manager's options (on, on, on, on, range extension 2, not recognition only).
inline std::shared_ptr<ImageTrackerConfigurationInternal> trackerConfiguration() {
    using C = ImageTrackerConfigurationInternal;
    return std::make_shared<C>(C::Enabled::On, C::OnLoadedTriggerState::On,
                               C::OnErrorTriggerState::On, C::OnDisabledTriggerState::On,
                               sdk::ImageRecognitionRangeExtension{2},
                               C::PerformRecognitionOnly::Off);
}

}  // namespace norvaso::image_tracker_testing
