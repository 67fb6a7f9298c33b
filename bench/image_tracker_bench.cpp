// The image tracker's per-frame path for 1, 5 and 20 targets: the engine's bounding boxes
// copied as the image tracking module takes them, the image state rebuilt, and the tracker's
// processState (targets, coordinator, observer reports, pair distances, rotations and
// translations). Its pair geometry alone is also measured against the same products, inverses
// and angles written with Eigen's Matrix4f on the same targets, goal at most 1.5; the whole
// path at 5 targets is shown against 1 % of a 16.6 ms frame.
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "sdk/plugins/image_target_geometry.h"
#include "sdk/plugins/image_tracker_internal.h"
#include "vision/mapping/state.h"

namespace {

using namespace norvaso;
using universal_sdk::ImageState;
using universal_sdk::ImageTargetInternal;
using universal_sdk::ImageTrackerInternal;

constexpr sdk::CameraRenderingParameters kPortrait{90.0f, sdk::CameraPosition::Back};
constexpr float kPi = 3.14159265358979f;

Eigen::Matrix4f turn(float degrees, const Eigen::Vector3f& axis) {
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m.topLeftCorner<3, 3>() = Eigen::AngleAxisf(degrees * kPi / 180.0f, axis).toRotationMatrix();
    return m;
}

struct Frame {
    ostrel::State state;
    std::map<std::string, sdk::Rectangle<int>> boxes;
};

// `count` posters of 210 mm in one dataset, spread over the picture.
Frame frameOf(int count) {
    Frame f;
    f.state.frameId = 7;
    for (int i = 0; i < count; ++i) {
        ostrel::TargetState t;
        Eigen::Matrix4f pose = turn(5.0f * i, Eigen::Vector3f(1.0f, 0.5f, 0.2f).normalized());
        pose.topRightCorner<3, 1>() = Eigen::Vector3f(0.1f * i, -0.05f * i, 1.5f + 0.1f * i);
        const Eigen::Matrix4f view = Eigen::Matrix4f::Identity();
        std::copy(pose.data(), pose.data() + 16, t.targetMatrix.begin());
        std::copy(view.data(), view.data() + 16, t.cameraMatrix.begin());
        t.isTracked = true;
        t.serialNumber = i;
        t.targetWidth = 640;
        t.targetHeight = 480;
        t.physicalHeight = 210;
        t.targetName = "poster_" + std::to_string(i);
        const std::string key = t.targetName + "_" + std::to_string(i);
        f.boxes[key] = {10 * i, 20, 200, 150};
        f.state.targets[3][key] = t;
    }
    return f;
}

// The scene layer's part: it keeps nothing.
class QuietObserver : public sdk::ImageTrackerObserver {
public:
    void recognizedTarget(sdk::ImageTarget&) override {}
    void trackedTarget(sdk::ImageTarget&) override {}
    void lostTarget(sdk::ImageTarget&) override {}
};

std::shared_ptr<ImageTrackerInternal> makeTracker() {
    using C = universal_sdk::ImageTrackerConfigurationInternal;
    auto configuration = std::make_shared<C>(C::Enabled::On, C::OnLoadedTriggerState::On, C::OnErrorTriggerState::On,
                                             C::OnDisabledTriggerState::On, sdk::ImageRecognitionRangeExtension{2},
                                             C::PerformRecognitionOnly::Off);
    // No resource: the bench never attaches the tracker to a module.
    return std::make_shared<ImageTrackerInternal>(std::shared_ptr<universal_sdk::TargetCollectionResourceInternal>(),
                                                  configuration, std::make_shared<QuietObserver>());
}

void BM_ImageTrackerFrame(benchmark::State& run) {
    const Frame frame = frameOf(static_cast<int>(run.range(0)));
    auto tracker = makeTracker();
    ImageState image;
    sdk::Matrix4 view;
    for (auto _ : run) {
        const std::map<std::string, sdk::Rectangle<int>> boxes = frame.boxes;  // the module's copy
        image.update(frame.state, boxes);
        benchmark::DoNotOptimize(tracker->processState(image, view, kPortrait).size());
    }
    run.SetLabel(std::to_string(run.range(0)) + " targets");
}

// The tracked targets of a frame, as the tracker holds them.
std::vector<ImageTargetInternal> trackedTargets(int count, const sdk::ImageTracker& tracker) {
    ImageState image;
    const Frame frame = frameOf(count);
    image.update(frame.state, frame.boxes);
    std::vector<ImageTargetInternal> targets;
    for (const auto& entry : image.targets) targets.emplace_back(tracker, entry, kPortrait);
    return targets;
}

void BM_PairGeometry_Ours(benchmark::State& run) {
    auto tracker = makeTracker();
    const std::vector<ImageTargetInternal> targets = trackedTargets(static_cast<int>(run.range(0)), *tracker);
    for (auto _ : run) {
        for (std::size_t a = 0; a < targets.size(); ++a) {
            for (std::size_t b = a + 1; b < targets.size(); ++b) {
                benchmark::DoNotOptimize(universal_sdk::getViewSpaceDistanceBetweenTargets(targets[a], targets[b]));
                const sdk::Matrix4 t = universal_sdk::getTransformationBetweenTargets(targets[a], targets[b], false);
                benchmark::DoNotOptimize(universal_sdk::eulerAnglesDegrees(t));
                benchmark::DoNotOptimize(t[12] + t[13] + t[14]);
            }
        }
    }
    run.SetLabel(std::to_string(run.range(0)) + " targets");
}

// The same work: view * model distances (b at a's scale), A^-1 * B of the adjusted matrices
// (B's translation at a's scale), the angles and the translation.
void BM_PairGeometry_Eigen(benchmark::State& run) {
    auto tracker = makeTracker();
    const std::vector<ImageTargetInternal> targets = trackedTargets(static_cast<int>(run.range(0)), *tracker);
    struct Peer {
        Eigen::Matrix4f model, view, surface;
        float longerSide;
        int height;
    };
    std::vector<Peer> peers;
    for (const ImageTargetInternal& t : targets) {
        Peer p;
        p.model = Eigen::Map<const Eigen::Matrix4f>(t.getModelMatrix().get());
        p.view = Eigen::Map<const Eigen::Matrix4f>(t.getViewMatrix().get());
        p.surface = turn(-kPortrait.cameraToSurfaceAngle, Eigen::Vector3f::UnitZ());
        const float r = static_cast<float>(t.getTargetSize().width) / static_cast<float>(t.getTargetSize().height);
        p.height = t.getPhysicalTargetHeight().getValue();
        p.longerSide = r <= 1.0f ? static_cast<float>(p.height) : r * static_cast<float>(p.height);
        peers.push_back(p);
    }
    for (auto _ : run) {
        for (std::size_t a = 0; a < peers.size(); ++a) {
            for (std::size_t b = a + 1; b < peers.size(); ++b) {
                const Peer& pa = peers[a];
                const Peer& pb = peers[b];
                const Eigen::Matrix4f va = pa.view * pa.model;
                const Eigen::Matrix4f vb = pb.view * pb.model;
                const float ratio = std::floor(pb.longerSide / pa.longerSide);
                const Eigen::Vector3f tb = vb.topRightCorner<3, 1>() * (ratio >= 2.0f ? ratio : 1.0f);
                benchmark::DoNotOptimize((va.topRightCorner<3, 1>() - tb).norm());
                Eigen::Matrix4f adjustedB = pb.surface * vb;
                adjustedB.topRightCorner<3, 1>() *= pb.longerSide / pa.longerSide;
                const Eigen::Matrix4f t = (pa.surface * va).inverse() * adjustedB;
                const float* m = t.data();
                benchmark::DoNotOptimize(std::atan2(m[6], m[10]));
                benchmark::DoNotOptimize(std::atan2(-m[2], std::sqrt(m[6] * m[6] + m[10] * m[10])));
                benchmark::DoNotOptimize(std::atan2(m[1], m[0]));
                benchmark::DoNotOptimize(m[12] + m[13] + m[14]);
            }
        }
    }
    run.SetLabel(std::to_string(run.range(0)) + " targets");
}

void targetCounts(benchmark::internal::Benchmark* b) {
    for (const int count : {1, 5, 20}) b->Arg(count);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ImageTrackerFrame)->Apply(targetCounts);
BENCHMARK(BM_PairGeometry_Ours)->Apply(targetCounts);
BENCHMARK(BM_PairGeometry_Eigen)->Apply(targetCounts);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string&) { return 1.5; },
        [](norvaso::bench::SideRatioReporter& r) {
            // 1 % of a 16.6 ms frame, in microseconds.
            r.ratio("image tracker frame at 5 targets/1 % of a 60 Hz frame", r.time("BM_ImageTrackerFrame/5"), 166.0,
                    1.0);
        });
}
