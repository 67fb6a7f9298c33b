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
//   parameters), which returns the list of the targets they track; a tracker that offers
//   frameLock() is processed with the lock it returns held;
// - instant trackers: isEnabled(), getActiveInstantTrackingState() (0 initialising, 1 tracking) and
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

// The image and object passes: every tracker's frame id is recorded; an enabled tracker sorts
// its targets with the module's view when `showsTarget(state)`, else with the camera pose's,
// and `hand(targets, view)` gives both to the writer.
template <typename Tracker, typename Module, typename ShowsTarget, typename Hand>
void passViewTrackers(TrackerContainer<Tracker, Module>& container, TrackerFramePass& pass,
                      ShowsTarget showsTarget, Hand hand) {
    container.forEach([&](Tracker& tracker, Module& module) {
        auto state = module.getTrackingState(tracker);
        pass.processedFrameIds.insert(state.frameId);
        const auto process = [&] {
            if (!tracker.isEnabled()) return;
            sdk::Matrix4 view = showsTarget(state) ? module.getViewMatrix() : pass.cameraPoseViewMatrix;
            auto&& targets = tracker.processState(state, view, pass.renderingParameters);
            hand(targets, view);
        };
        // A tracker with a frame lock keeps it from its enabled flag to the hand-over: a loss
        // reported from another thread then comes before or after the frame, never inside it.
        if constexpr (requires { tracker.frameLock(); }) {
            const auto held = tracker.frameLock();
            process();
        } else {
            process();
        }
    });
}

// The module's view counts when the state holds a target; targets go first, then the view.
template <typename Tracker, typename Module, typename Writer>
void passImageTrackers(TrackerContainer<Tracker, Module>& container, Writer& writer,
                       TrackerFramePass& pass) {
    passViewTrackers(
        container, pass, [](const auto& state) { return !state.targets.empty(); },
        [&writer](auto& targets, const sdk::Matrix4& view) {
            writer.evaluateImageTargets(targets);
            writer.evaluateViewMatrix(view);
        });
}

// The module's view counts when a target is present; the view goes first, then the targets.
template <typename Tracker, typename Module, typename Writer>
void passObjectTrackers(TrackerContainer<Tracker, Module>& container, Writer& writer,
                        TrackerFramePass& pass) {
    passViewTrackers(
        container, pass,
        [](const auto& state) {
            return std::any_of(state.targets.begin(), state.targets.end(),
                               [](const auto& target) { return target.tracking; });
        },
        [&writer](auto& targets, const sdk::Matrix4& view) {
            writer.evaluateViewMatrix(view);
            writer.evaluateObjectTargets(targets);
        });
}

// A disabled tracker is skipped: it reports nothing and keeps its map until it is enabled
// again. A tracking tracker adds its targets and planes and has its frame id recorded; an
// initialising one adds its initialisation poses only.
template <typename Tracker, typename Module, typename Writer>
void passInstantTrackers(TrackerContainer<Tracker, Module>& container, Writer& writer,
                         TrackerFramePass& pass) {
    container.forEach([&](Tracker& tracker, Module& module) {
        if (!tracker.isEnabled()) return;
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
