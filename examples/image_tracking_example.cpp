#include "examples/image_tracking_example.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "examples/annotated_frame.h"
#include "examples/ar_view.h"
#include "examples/camera_projection.h"
#include "sdk/plugins/image_target.h"
#include "sdk/plugins/image_tracker.h"
#include "sdk/runtime/tracking_info.h"

namespace example {
namespace {

using namespace norvaso;

// The scene layer's part: what the tracker reports in a render frame, kept for the render loop
// to print. Loading is reported from the resource's loader thread, the rest from inside the
// render frame's update.
class ImageReports : public sdk::ImageTrackerObserver {
public:
    struct Tracked {
        std::string name;
        Corners corners;
        sdk::Matrix4 modelView;
    };

    void finishedLoadingTargets() override { setLoading("loaded"); }
    void failedLoadingTargets(const sdk::Error& error) override {
        setLoading("failed: " + error.getFormattedDescription());
    }
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override {
        std::lock_guard lock(mutex_);
        frameId_ = info.getProcessedFrameId();
    }
    void recognizedTarget(sdk::ImageTarget& target) override { event("new \"" + target.getName() + "\""); }
    void trackedTarget(sdk::ImageTarget& target) override {
        std::lock_guard lock(mutex_);
        tracked_.push_back(
            {target.getName(), imageTargetCorners(target.getAdjustedModelViewMatrix(), target.getTargetSize()),
             target.getAdjustedModelViewMatrix()});
    }
    void lostTarget(sdk::ImageTarget& target) override { event("lost \"" + target.getName() + "\""); }

    std::string loading() {
        std::lock_guard lock(mutex_);
        return loading_;
    }
    // What the last render frame reported and the camera frame it processed; cleared.
    void take(long& frameId, std::string& events, std::vector<Tracked>& tracked) {
        std::lock_guard lock(mutex_);
        frameId = static_cast<long>(frameId_);
        events.swap(events_);
        events_.clear();
        tracked.swap(tracked_);
        tracked_.clear();
    }

private:
    void setLoading(const std::string& text) {
        std::lock_guard lock(mutex_);
        loading_ = text;
    }
    void event(const std::string& text) {
        std::lock_guard lock(mutex_);
        events_ += events_.empty() ? text : ", " + text;
    }

    std::mutex mutex_;
    std::string loading_, events_;
    std::vector<Tracked> tracked_;
    std::int64_t frameId_ = -1;
};

std::string waitForLoading(ImageReports& reports) {
    for (int i = 0; i < 1000 && reports.loading().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return reports.loading();
}

}  // namespace

PartResult runImageTracking(ExampleSdk& sdk, const LeavingSequence& sequence, const std::filesystem::path& framesFolder) {
    std::printf("\n== Image tracking: a photograph as an image target, sliding out of the camera's view ==\n");
    auto resource = sdk.manager()
                        .createTargetCollectionResource("file://" + std::filesystem::canonical(sequence.target).string())
                        .value;
    auto reports = std::make_shared<ImageReports>();
    auto tracker = sdk.manager().createImageTracker(resource, reports, {}).value;
    const std::string loading = waitForLoading(*reports);
    std::printf("image tracker on %s: %s\n", sequence.target.filename().c_str(),
                loading.empty() ? "no answer within 10 s" : loading.c_str());

    // The AR view of every render frame, drawn by the scene renderer at half the camera's size.
    ArView arView(kFrameWidth / 2, kFrameHeight / 2);
    if (!arView.valid()) std::printf("no AR view: %s\n", arView.error().c_str());
    int arViews = 0;

    // The render loop at 30 frames a second. The camera moves on once the target was found.
    constexpr auto kFramePeriod = std::chrono::milliseconds(33);
    const std::size_t annotate[] = {0, 6, 12};
    std::vector<std::size_t> shown;  // the picture of every camera frame, by frame id - 1
    std::size_t picture = 0;
    bool recognized = false, lost = false;
    double sumSquares = 0.0, sumFrameMs = 0.0, worstFrameMs = 0.0;
    int trackedFrames = 0, inView = 0, written = 0;
    long recognizedAfter = -1;
    auto next = std::chrono::steady_clock::now();
    while (picture < sequence.frames.size() &&
           static_cast<long>(shown.size()) < kMaxHeldFrames + static_cast<long>(sequence.frames.size())) {
        std::this_thread::sleep_until(next);
        next += kFramePeriod;
        shown.push_back(picture);
        const ExampleSdk::Rendered rendered = sdk.renderFrame(sequence.frames[picture]);
        sumFrameMs += rendered.milliseconds;
        worstFrameMs = std::max(worstFrameMs, rendered.milliseconds);

        long processed = -1;
        std::string line;
        std::vector<ImageReports::Tracked> tracked;
        reports->take(processed, line, tracked);
        if (!recognized && (!line.empty() || !tracked.empty())) {
            recognized = true;
            recognizedAfter = rendered.frameId;
        }
        lost = lost || line.find("lost") != std::string::npos;
        const std::size_t seen = processed >= 1 && static_cast<std::size_t>(processed) <= shown.size()
                                     ? shown[static_cast<std::size_t>(processed - 1)]
                                     : picture;
        for (const ImageReports::Tracked& t : tracked) {
            const double error = rmsCornerError(t.corners, sequence.truth[seen]);
            ++trackedFrames;
            if (wholeInView(sequence.truth[seen])) {
                sumSquares += error * error;
                ++inView;
            }
            char text[160];
            std::snprintf(text, sizeof text, "%stracked \"%s\" (corner error %.2f px RMS)", line.empty() ? "" : ", ",
                          t.name.c_str(), error);
            line += text;
            if (recognized && std::find(std::begin(annotate), std::end(annotate), seen) != std::end(annotate)) {
                AnnotatedFrame frame(sequence.frames[seen]);
                frame.outline({sequence.truth[seen].begin(), sequence.truth[seen].end()}, kTruthColour);
                frame.outline({t.corners.begin(), t.corners.end()}, kTrackedColour);
                char name[48];
                std::snprintf(name, sizeof name, "image_tracking_picture_%02zu.png", seen);
                written += frame.save(framesFolder / name) ? 1 : 0;
            }
        }
        if (arView.valid()) {
            char name[48];
            std::snprintf(name, sizeof name, "ar_view_%03ld.png", rendered.frameId);
            arViews += arView.renderFrame(sequence.frames[seen], tracked.empty() ? nullptr : &tracked.front().modelView,
                                          framesFolder / name)
                           ? 1
                           : 0;
        }
        if (recognized || rendered.frameId % 30 == 1) {
            std::printf("frame %4ld (picture %2zu): %-60s %6.2f ms\n", rendered.frameId, seen,
                        line.empty() ? "nothing" : line.c_str(), rendered.milliseconds);
        }
        if (recognized) ++picture;
    }
    tracker.reset();  // the manager's release: the module lets go of the dataset
    resource.reset();

    const double rms = inView > 0 ? std::sqrt(sumSquares / inView) : 0.0;
    const bool passed = recognized && lost && inView > 0 && rms < kMaxCornerErrorPx;
    char summary[320];
    std::snprintf(summary, sizeof summary,
                  "image tracking: %s; %d frames tracked, corner error %.2f px RMS over the %d showing it whole "
                  "(bound %.1f); %s; render frame %.2f ms on average, %.2f ms at most",
                  recognized ? ("recognised at render frame " + std::to_string(recognizedAfter)).c_str()
                             : "not recognised",
                  trackedFrames, rms, inView, kMaxCornerErrorPx, lost ? "lost as it left the view" : "never lost",
                  shown.empty() ? 0.0 : sumFrameMs / static_cast<double>(shown.size()), worstFrameMs);
    std::printf("%s\n%d annotated frames in %s (green: truth, red: tracked)\n", summary, written, framesFolder.c_str());
    std::printf("%d AR views (ar_view_NNN.png, by render frame) in %s\n", arViews, framesFolder.c_str());
    return {passed, summary};
}

}  // namespace example
