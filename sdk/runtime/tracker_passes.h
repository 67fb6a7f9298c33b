#pragma once

#include <algorithm>
#include <cstdint>
#include <set>

#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/tracker_container.h"
#include "sdk/runtime/tracking_types.h"

// One render frame's pass over the bound trackers of each kind: each tracker gets its module's
// state of the frame, sorts its targets, and the results go to the frame's bucket writer.
//
// What the passes need of the tracking plug-ins' types:
// - a state (what a module's getTrackingState or getInitializationState returns) has `frameId`
//   (the processed camera frame, 64-bit signed) and `targets` (a range of target states); an
//   object target state has the flag `tracking`, set while the target is present;
// - image and object trackers: isEnabled() and processState(state, Matrix4& view, rendering
//   parameters), which returns the list of the targets they track;
// - instant trackers: getActiveInstantTrackingState() (0 initialising, 1 tracking) and
//   processState(state, rendering parameters), whose result has the lists `instantTargets`,
//   `planes` and `initializationPoses`;
// - the writer: evaluateImageTargets, evaluateObjectTargets, evaluateInstantTargets,
//   evaluatePlanes, evaluateInitializationPoses and evaluateViewMatrix.
namespace norvaso::universal_sdk {

// What one frame's passes share: their inputs, and the frame ids the trackers processed.
struct TrackerFramePass {
    sdk::CameraRenderingParameters renderingParameters;
    // Used by image and object trackers whose state holds no target.
    sdk::Matrix4 cameraPoseViewMatrix;
    std::set<std::int64_t> processedFrameIds;

    // The smallest non-negative id processed in the frame, or -1.
    std::int64_t processedFrameId() const {
        const auto it = processedFrameIds.lower_bound(0);
        return it == processedFrameIds.end() ? -1 : *it;
    }
};

// Every tracker's frame id is recorded; an enabled tracker adds its targets, then its view:
// the module's when the state holds a target, else the camera pose's.
template <typename Tracker, typename Module, typename Writer>
void passImageTrackers(TrackerContainer<Tracker, Module>& container, Writer& writer,
                       TrackerFramePass& pass) {
    container.forEach([&](Tracker& tracker, Module& module) {
        auto state = module.getTrackingState(tracker);
        pass.processedFrameIds.insert(state.frameId);
        if (!tracker.isEnabled()) return;
        sdk::Matrix4 view =
            state.targets.empty() ? pass.cameraPoseViewMatrix : module.getViewMatrix();
        auto&& targets = tracker.processState(state, view, pass.renderingParameters);
        writer.evaluateImageTargets(targets);
        writer.evaluateViewMatrix(view);
    });
}

// As for image trackers, but the module's view needs a present target, and the view goes to
// the writer before the targets.
template <typename Tracker, typename Module, typename Writer>
void passObjectTrackers(TrackerContainer<Tracker, Module>& container, Writer& writer,
                        TrackerFramePass& pass) {
    container.forEach([&](Tracker& tracker, Module& module) {
        auto state = module.getTrackingState(tracker);
        pass.processedFrameIds.insert(state.frameId);
        if (!tracker.isEnabled()) return;
        const bool present = std::any_of(state.targets.begin(), state.targets.end(),
                                         [](const auto& target) { return target.tracking; });
        sdk::Matrix4 view = present ? module.getViewMatrix() : pass.cameraPoseViewMatrix;
        auto&& targets = tracker.processState(state, view, pass.renderingParameters);
        writer.evaluateViewMatrix(view);
        writer.evaluateObjectTargets(targets);
    });
}

// The enabled flag is not consulted. A tracking tracker adds its targets and planes and has its
// frame id recorded; an initialising one adds its initialisation poses only.
template <typename Tracker, typename Module, typename Writer>
void passInstantTrackers(TrackerContainer<Tracker, Module>& container, Writer& writer,
                         TrackerFramePass& pass) {
    container.forEach([&](Tracker& tracker, Module& module) {
        switch (static_cast<int>(tracker.getActiveInstantTrackingState())) {
            case static_cast<int>(sdk::InstantTrackingState::Tracking): {
                auto state = module.getTrackingState();
                pass.processedFrameIds.insert(state.frameId);
                auto&& result = tracker.processState(state, pass.renderingParameters);
                writer.evaluateInstantTargets(result.instantTargets);
                writer.evaluatePlanes(result.planes);
                break;
            }
            case static_cast<int>(sdk::InstantTrackingState::Initializing): {
                auto state = module.getInitializationState();
                auto&& result = tracker.processState(state, pass.renderingParameters);
                writer.evaluateInitializationPoses(result.initializationPoses);
                break;
            }
            default:
                break;
        }
    });
}

}  // namespace norvaso::universal_sdk
