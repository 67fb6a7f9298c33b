#include "examples/instant_tracking_example.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "examples/annotated_frame.h"
#include "examples/camera_projection.h"
#include "sdk/plugins/instant_target.h"
#include "sdk/plugins/instant_tracker.h"

namespace example {
namespace {

using namespace norvaso;
using Outline = std::vector<std::array<float, 2>>;

const char* stateName(sdk::InstantTrackingState state) {
    return state == sdk::InstantTrackingState::Tracking ? "Tracking" : "Initializing";
}

// Lines of a grid of one unit, in steps of a quarter, on the plane z = 0 of `matrix`'s model
// coordinates (the ground plane of an instant target).
std::vector<Outline> groundGrid(const sdk::Matrix4& matrix) {
    std::vector<Outline> lines;
    for (int i = -2; i <= 2; ++i) {
        const float v = 0.25f * static_cast<float>(i);
        lines.push_back({projected(matrix, v, -0.5f, 0.0f), projected(matrix, v, 0.5f, 0.0f)});
        lines.push_back({projected(matrix, -0.5f, v, 0.0f), projected(matrix, 0.5f, v, 0.0f)});
    }
    return lines;
}

// The scene layer's part, kept per render frame for the render loop to print and draw; every
// report arrives inside the render frame's update, on the render thread.
class InstantReports : public sdk::InstantTrackerObserver {
public:
    void changedState(sdk::InstantTrackingState state) override {
        event(std::string("state ") + stateName(state));
        if (state == sdk::InstantTrackingState::Tracking) reachedTracking = true;
    }
    void failedStateChange(sdk::InstantTrackingState state, const sdk::Error& error) override {
        event(std::string("state change to ") + stateName(state) + " failed: " + error.getFormattedDescription());
    }
    void failedWithError(const sdk::Error& error) override { event("error: " + error.getFormattedDescription()); }
    void changedInitializationPose(sdk::InitializationPose&) override { ++initializationPoses; }
    void startedTracking(sdk::InstantTarget& target) override {
        event("started tracking");
        track(target);
    }
    void didTrack(sdk::InstantTarget& target) override { track(target); }
    void stoppedTracking() override { event("stopped tracking"); }
    void recognizedPlane(sdk::Plane& plane) override { planeEvent("new", plane); }
    void trackedPlane(sdk::Plane& plane) override { planeEvent("tracked", plane); }
    void lostPlane(sdk::Plane& plane) override { event("lost plane " + std::to_string(plane.getUniqueId())); }

    // What the last render frame reported; cleared.
    struct Frame {
        std::string events;
        bool tracked = false;
        std::vector<Outline> grid, planes;
    };
    Frame take() {
        std::lock_guard lock(mutex_);
        Frame taken = std::move(frame_);
        frame_ = Frame();
        return taken;
    }

    bool reachedTracking = false;
    int initializationPoses = 0;
    int trackedFrames = 0;
    std::vector<std::int64_t> planeIds;

private:
    void event(const std::string& text) {
        std::lock_guard lock(mutex_);
        frame_.events += frame_.events.empty() ? text : ", " + text;
    }
    void track(sdk::InstantTarget& target) {
        std::lock_guard lock(mutex_);
        frame_.tracked = true;
        frame_.grid = groundGrid(target.getMatrix());
        ++trackedFrames;
    }
    void planeEvent(const char* what, sdk::Plane& plane) {
        char text[96];
        std::snprintf(text, sizeof text, "%s plane %lld (type %d, %zu hull points)", what,
                      static_cast<long long>(plane.getUniqueId()), plane.getPlaneType(), plane.getConvexHull().size());
        event(text);
        std::lock_guard lock(mutex_);
        if (std::find(planeIds.begin(), planeIds.end(), plane.getUniqueId()) == planeIds.end())
            planeIds.push_back(plane.getUniqueId());
        Outline hull;
        for (const auto& p : plane.getConvexHull()) hull.push_back(projected(plane.getMatrix(), p.x, p.y, 0.0f));
        frame_.planes.push_back(hull);
    }

    std::mutex mutex_;
    Frame frame_;
};

}  // namespace

PartResult runInstantTracking(ExampleSdk& sdk, const FloorSequence& sequence, const std::filesystem::path& framesFolder) {
    std::printf("\n== Instant tracking: a rendered floor, the camera moving along a known path ==\n");
    auto reports = std::make_shared<InstantReports>();
    auto tracker = sdk.manager()
                       .createInstantTracker(reports, [](sdk::InstantTrackerConfiguration& configuration) {
                           configuration.enablePlaneDetection(
                               [](sdk::PlaneDetectionConfiguration& planes) { planes.enableConvexHull(); });
                       })
                       .value;

    double sumFrameMs = 0.0, worstFrameMs = 0.0;
    int written = 0;
    for (std::size_t i = 0; i < sequence.frames.size(); ++i) {
        const ExampleSdk::Rendered rendered = sdk.renderFrame(sequence.frames[i], &sequence.cameraFromFloor[i]);
        sumFrameMs += rendered.milliseconds;
        worstFrameMs = std::max(worstFrameMs, rendered.milliseconds);
        if (i == 0) {
            // The user taps "start" once the first picture shows the floor.
            std::printf("frame %4ld (floor %2zu): initialising, %d initialisation poses; can start tracking: %s\n",
                        rendered.frameId, i, reports->initializationPoses, tracker->canStartTracking() ? "yes" : "no");
            tracker->setActiveInstantTrackingState(sdk::InstantTrackingState::Tracking);
        }
        InstantReports::Frame frame = reports->take();
        std::string line = frame.events;
        if (frame.tracked) line += line.empty() ? "tracked" : ", tracked";
        if (i > 0) {
            std::printf("frame %4ld (floor %2zu): %-60s %6.2f ms\n", rendered.frameId, i,
                        line.empty() ? "nothing" : line.c_str(), rendered.milliseconds);
        }
        if (frame.tracked && (i % 8 == 7 || !frame.planes.empty())) {
            AnnotatedFrame annotated(sequence.frames[i]);
            for (const Outline& l : frame.grid) annotated.line(l[0], l[1], kTrackedColour);
            for (const Outline& hull : frame.planes) annotated.outline(hull, kPlaneColour);
            char name[48];
            std::snprintf(name, sizeof name, "instant_tracking_floor_%02zu.png", i);
            written += annotated.save(framesFolder / name) ? 1 : 0;
        }
    }
    tracker.reset();

    // Over the 48 frames the camera moves far enough sideways for the engine's mapper to take key
    // frames, and the floor under the box is then reported as a plane.
    const bool passed = reports->reachedTracking && reports->trackedFrames > 0 && !reports->planeIds.empty();
    char summary[320];
    std::snprintf(summary, sizeof summary,
                  "instant tracking: %s; tracked in %d of %zu frames; planes reported by the engine: %zu; render "
                  "frame %.2f ms on average, %.2f ms at most",
                  reports->reachedTracking ? "reached Tracking" : "never reached Tracking", reports->trackedFrames,
                  sequence.frames.size() - 1, reports->planeIds.size(),
                  sumFrameMs / static_cast<double>(sequence.frames.size()), worstFrameMs);
    std::printf("%s\n%d annotated frames in %s (red: ground grid of the instant target, blue: planes)\n", summary,
                written, framesFolder.c_str());
    return {passed, summary};
}

}  // namespace example
