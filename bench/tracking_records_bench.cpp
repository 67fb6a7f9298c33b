// One render frame of image tracking records, for 1, 5 and 20 targets per frame: the image
// state rebuilt from the engine's state, an image target made from every entry with its distance
// to the camera, the known-target coordinator, and per target its upright matrix and its
// translation to the next target. The peer does the same work with the same containers and the
// same coordinator, its matrix products and inverses written with Eigen's Matrix4f. Each case
// runs with the camera's own view (no inverses in the conversion) and with an external view
// (platform tracking: two inverses per entry).
//
// The image tracker's own frame is measured too (bounding boxes copied as the image tracking
// module takes them, the image state, processState with its observer reports and pair
// distances, rotations and translations), with 1 % of a 16.6 ms frame as its budget at 5
// targets, and its pair geometry alone against the same products, inverses and angles in Eigen.
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "bench/eigen_turn.h"
#include "bench/side_ratio_reporter.h"
#include "sdk/plugins/image_target_geometry.h"
#include "sdk/plugins/image_target_internal.h"
#include "sdk/plugins/image_tracker_internal.h"
#include "sdk/plugins/known_target_coordinator.h"
#include "sdk/plugins/tracking_states.h"
#include "vision/mapping/state.h"

namespace {

using namespace norvaso;
using universal_sdk::ImageState;
using universal_sdk::ImageTargetInternal;
using universal_sdk::ImageTrackerInternal;
using universal_sdk::KnownTargetCoordinator;

constexpr sdk::CameraRenderingParameters kPortrait{90.0f, sdk::CameraPosition::Back};

// An engine state with `count` image targets in one dataset, spread over the picture, and the
// bounding boxes keyed as the engine keys them.
struct Frame {
    ostrel::State state;
    std::map<std::string, sdk::Rectangle<int>> areas;
};

Frame frameOf(int count, bool externalView) {
    Frame f;
    f.state.frameId = 7;
    const Eigen::Matrix4f view =
        externalView ? Eigen::Matrix4f(bench::eigenTurn(12.0f, Eigen::Vector3f(0.3f, 1.0f, 0.1f).normalized()))
                     : Eigen::Matrix4f::Identity();
    for (int i = 0; i < count; ++i) {
        ostrel::TargetState t;
        Eigen::Matrix4f pose = bench::eigenTurn(5.0f * i, Eigen::Vector3f(1.0f, 0.5f, 0.2f).normalized());
        pose.topRightCorner<3, 1>() = Eigen::Vector3f(0.1f * i, -0.05f * i, 1.5f + 0.1f * i);
        std::copy(pose.data(), pose.data() + 16, t.targetMatrix.begin());
        std::copy(view.data(), view.data() + 16, t.cameraMatrix.begin());
        t.isTracked = true;
        t.serialNumber = i;
        t.targetWidth = 640;
        t.targetHeight = 480;
        t.physicalHeight = 210;
        t.targetName = "poster_" + std::to_string(i % 4);
        const std::string key = t.targetName + "_" + std::to_string(i);
        f.areas[key] = {10 * i, 20, 200, 150};
        f.state.targets[3][key] = t;
    }
    return f;
}

// The tracker the targets belong to; only its address is used.
const sdk::ImageTracker& tracker() {
    static char storage;
    return *reinterpret_cast<const sdk::ImageTracker*>(&storage);
}

void BM_ImageTrackingFrame_Ours(benchmark::State& run) {
    const Frame frame = frameOf(static_cast<int>(run.range(0)), run.range(1) != 0);
    ImageState image;
    KnownTargetCoordinator<ImageTargetInternal> coordinator;
    for (auto _ : run) {
        image.update(frame.state, frame.areas);
        std::list<ImageTargetInternal> targets;
        for (const auto& entry : image.targets) {
            targets.emplace_back(tracker(), entry, kPortrait);
            targets.back().calculateDistanceToTarget();
        }
        coordinator.processTargets(std::move(targets));
        auto& tracked = coordinator.getTrackedTargets().empty() ? coordinator.getNewTargets()
                                                               : coordinator.getTrackedTargets();
        for (auto it = tracked.begin(); it != tracked.end(); ++it) {
            benchmark::DoNotOptimize(it->getMatrix());
            const auto next = std::next(it) == tracked.end() ? tracked.begin() : std::next(it);
            benchmark::DoNotOptimize(it->getTranslationTo(*next, false));
        }
    }
    run.SetLabel(std::to_string(run.range(0)) + (run.range(1) ? " targets, external view" : " targets, camera view"));
}

// The peer: the same records and targets with Eigen matrices.
struct EigenEntry {
    Eigen::Matrix4f model, view;
    std::int64_t datasetId;
    std::string name;
    float depthFactor;
    bool extended;
    std::int32_t quality, uniqueId;
    sdk::Size<int> size;
    int physicalHeight;
    sdk::Rectangle<int> area;
    int type, circumferenceBase, circumferenceTop;
};

struct EigenRotations {
    Eigen::Matrix4f x180 = bench::eigenTurn(180.0f, Eigen::Vector3f::UnitX());
    Eigen::Matrix4f x90 = bench::eigenTurn(90.0f, Eigen::Vector3f::UnitX());
    Eigen::Matrix4f xMinus90 = bench::eigenTurn(-90.0f, Eigen::Vector3f::UnitX());
    Eigen::Matrix4f xMinus90ZMinus90 = xMinus90 * bench::eigenTurn(-90.0f, Eigen::Vector3f::UnitZ());
    Eigen::Matrix4f yMinus90XMinus90 = bench::eigenTurn(-90.0f, Eigen::Vector3f::UnitY()) * xMinus90;
};
const EigenRotations kRotations;

EigenEntry eigenEntry(std::int64_t datasetId, const ostrel::TargetState& s, sdk::Rectangle<int> area) {
    EigenEntry e;
    const Eigen::Map<const Eigen::Matrix4f> pose(s.targetMatrix.data()), view(s.cameraMatrix.data());
    if ((view - Eigen::Matrix4f::Identity()).cwiseAbs().maxCoeff() <= 0.0001f) {
        e.model = kRotations.x180 * pose * kRotations.x90;
        e.view = view;
    } else {
        e.view = (kRotations.xMinus90ZMinus90 * view.inverse() * kRotations.x180).inverse();
        e.model = kRotations.yMinus90XMinus90 * pose * kRotations.x90;
    }
    e.datasetId = datasetId;
    e.name = s.targetName;
    e.depthFactor = s.scale;
    e.extended = s.extended;
    e.quality = s.quality;
    e.uniqueId = s.serialNumber;
    e.size = {s.targetWidth, s.targetHeight};
    e.physicalHeight = s.physicalHeight;
    e.area = area;
    e.type = s.targetType == 0 || s.targetType == 1 ? s.targetType : 0;
    e.circumferenceBase = static_cast<int>(s.baseCircumference * s.targetWidth);
    e.circumferenceTop = static_cast<int>(s.topCircumference * s.targetWidth);
    return e;
}

struct EigenTarget {
    EigenTarget(const EigenEntry& e, sdk::CameraRenderingParameters p)
        : entry(e), parameters(p) {
        const float r = static_cast<float>(e.size.width) / static_cast<float>(e.size.height);
        scale = {std::min(r, 1.0f), r < 1.0f ? 1.0f : 1.0f / r};
    }
    Eigen::Matrix4f adjusted() const {
        Eigen::Matrix4f surface = bench::eigenTurn(-parameters.cameraToSurfaceAngle, Eigen::Vector3f::UnitZ());
        if (parameters.cameraPosition == sdk::CameraPosition::Front) surface.col(1) *= -1.0f;
        return surface * entry.view * entry.model;
    }
    Eigen::Matrix4f matrix() const { return adjusted() * kRotations.xMinus90; }
    void calculateDistanceToTarget() {
        distance = static_cast<int>(adjusted().topRightCorner<3, 1>().norm() * entry.physicalHeight);
    }
    float longerSide() const {
        const float r = static_cast<float>(entry.size.width) / static_cast<float>(entry.size.height);
        return r <= 1.0f ? entry.physicalHeight : r * entry.physicalHeight;
    }
    Eigen::Vector3f translationTo(const EigenTarget& other) const {
        Eigen::Matrix4f b = other.adjusted();
        b.topRightCorner<3, 1>() *= other.longerSide() / longerSide();
        return (adjusted().inverse() * b).topRightCorner<3, 1>();
    }
    bool operator==(const EigenTarget& o) const {
        return entry.name == o.entry.name && entry.datasetId == o.entry.datasetId &&
               entry.uniqueId == o.entry.uniqueId;
    }
    bool operator<(const EigenTarget& o) const {
        const int order = entry.name.compare(o.entry.name);
        return order != 0 ? order < 0 : entry.uniqueId < o.entry.uniqueId;
    }
    void updateTrackingData(const EigenTarget& newer) {
        entry.model = newer.entry.model;
        entry.view = newer.entry.view;
        parameters = newer.parameters;
        previousQuality = entry.quality;
        entry.quality = newer.entry.quality;
        distance = newer.distance;
        entry.area = newer.entry.area;
    }

    EigenEntry entry;
    sdk::CameraRenderingParameters parameters;
    sdk::Scale2D<float> scale;
    int distance = -1, previousQuality = -2;
    std::function<void(int)> distanceHandler, rotationHandler, translationHandler;
};

void BM_ImageTrackingFrame_Eigen(benchmark::State& run) {
    const Frame frame = frameOf(static_cast<int>(run.range(0)), run.range(1) != 0);
    std::vector<EigenEntry> entries;
    KnownTargetCoordinator<EigenTarget> coordinator;
    for (auto _ : run) {
        entries.clear();
        for (const auto& [datasetId, targets] : frame.state.targets) {
            for (const auto& [key, target] : targets) {
                const auto area = frame.areas.find(key);
                entries.push_back(eigenEntry(datasetId, target, area == frame.areas.end() ? sdk::Rectangle<int>() : area->second));
            }
        }
        std::list<EigenTarget> targets;
        for (const auto& entry : entries) {
            targets.emplace_back(entry, kPortrait);
            targets.back().calculateDistanceToTarget();
        }
        coordinator.processTargets(std::move(targets));
        auto& tracked = coordinator.getTrackedTargets().empty() ? coordinator.getNewTargets()
                                                               : coordinator.getTrackedTargets();
        for (auto it = tracked.begin(); it != tracked.end(); ++it) {
            benchmark::DoNotOptimize(it->matrix());
            const auto next = std::next(it) == tracked.end() ? tracked.begin() : std::next(it);
            benchmark::DoNotOptimize(it->translationTo(*next));
        }
    }
    run.SetLabel(std::to_string(run.range(0)) + (run.range(1) ? " targets, external view" : " targets, camera view"));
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
    const Frame frame = frameOf(static_cast<int>(run.range(0)), false);
    auto tracker = makeTracker();
    ImageState image;
    sdk::Matrix4 view;
    for (auto _ : run) {
        const std::map<std::string, sdk::Rectangle<int>> boxes = frame.areas;  // the module's copy
        image.update(frame.state, boxes);
        benchmark::DoNotOptimize(tracker->processState(image, view, kPortrait).size());
    }
    run.SetLabel(std::to_string(run.range(0)) + " targets");
}

// The tracked targets of a frame, as the tracker holds them.
std::vector<ImageTargetInternal> trackedTargets(int count, const sdk::ImageTracker& tracker) {
    ImageState image;
    const Frame frame = frameOf(count, false);
    image.update(frame.state, frame.areas);
    std::vector<ImageTargetInternal> targets;
    for (const auto& entry : image.targets) targets.emplace_back(tracker, entry, kPortrait);
    return targets;
}

void BM_PairGeometry_Ours(benchmark::State& run) {
    auto tracker = makeTracker();
    const std::vector<ImageTargetInternal> targets = trackedTargets(static_cast<int>(run.range(0)), *tracker);
    std::vector<universal_sdk::TargetPairGeometry> geometry;
    for (auto _ : run) {
        // As the tracker does: per target once per frame its view * model translation, its
        // adjusted matrix and that matrix's inverse; per pair one product.
        geometry.clear();
        if (targets.size() < 2) continue;  // no pair
        for (const ImageTargetInternal& t : targets) geometry.push_back(universal_sdk::targetPairGeometry(t));
        for (std::size_t a = 0; a < geometry.size(); ++a) {
            for (std::size_t b = a + 1; b < geometry.size(); ++b) {
                benchmark::DoNotOptimize(universal_sdk::pairViewSpaceDistance(geometry[a], geometry[b]));
                const sdk::Matrix4 t = universal_sdk::pairTransformation(geometry[a], geometry[b]);
                benchmark::DoNotOptimize(universal_sdk::eulerAnglesDegrees(t));
                benchmark::DoNotOptimize(t[12] + t[13] + t[14]);
            }
        }
    }
    run.SetLabel(std::to_string(run.range(0)) + " targets");
}

// The same work: per target its view * model translation, its adjusted matrix and that
// matrix's inverse; per pair the distance (b's translation at a's scale), A^-1 * B (B's
// translation at a's scale), the angles and the translation.
void BM_PairGeometry_Eigen(benchmark::State& run) {
    auto tracker = makeTracker();
    const std::vector<ImageTargetInternal> targets = trackedTargets(static_cast<int>(run.range(0)), *tracker);
    struct Peer {
        Eigen::Matrix4f model, view;
        float longerSide, distanceSide;
        int height;
    };
    std::vector<Peer> peers;
    for (const ImageTargetInternal& t : targets) {
        Peer p;
        p.model = Eigen::Map<const Eigen::Matrix4f>(t.getModelMatrix().get());
        p.view = Eigen::Map<const Eigen::Matrix4f>(t.getViewMatrix().get());
        const sdk::Size<int> size = t.getTargetSize();
        const float r = static_cast<float>(size.width) / static_cast<float>(size.height);
        p.height = t.getPhysicalTargetHeight().getValue();
        p.longerSide = r <= 1.0f ? static_cast<float>(p.height) : r * static_cast<float>(p.height);
        const int quotient = size.width / size.height;
        p.distanceSide = quotient < 2 ? static_cast<float>(p.height) : static_cast<float>(p.height * quotient);
        peers.push_back(p);
    }
    struct PerFrame {
        Eigen::Vector3f viewModelTranslation;
        Eigen::Matrix4f adjusted, inverseAdjusted;
    };
    std::vector<PerFrame> frame(peers.size());
    for (auto _ : run) {
        if (peers.size() < 2) continue;  // no pair
        for (std::size_t i = 0; i < peers.size(); ++i) {
            frame[i].viewModelTranslation = (peers[i].view * peers[i].model).topRightCorner<3, 1>();
            frame[i].adjusted = bench::eigenTurn(-kPortrait.cameraToSurfaceAngle, Eigen::Vector3f::UnitZ()) * peers[i].view * peers[i].model;
            frame[i].inverseAdjusted = frame[i].adjusted.inverse();
        }
        for (std::size_t a = 0; a < peers.size(); ++a) {
            for (std::size_t b = a + 1; b < peers.size(); ++b) {
                const Peer& pa = peers[a];
                const Peer& pb = peers[b];
                const Eigen::Vector3f tb = frame[b].viewModelTranslation * (pb.distanceSide / pa.distanceSide);
                benchmark::DoNotOptimize((frame[a].viewModelTranslation - tb).norm());
                Eigen::Matrix4f adjustedB = frame[b].adjusted;
                adjustedB.topRightCorner<3, 1>() *= pb.longerSide / pa.longerSide;
                const Eigen::Matrix4f t = frame[a].inverseAdjusted * adjustedB;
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

void frameCases(benchmark::internal::Benchmark* b) {
    for (const int count : {1, 5, 20})
        for (const int external : {0, 1}) b->Args({count, external});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_ImageTrackingFrame_Ours)->Apply(frameCases);
BENCHMARK(BM_ImageTrackingFrame_Eigen)->Apply(frameCases);
BENCHMARK(BM_ImageTrackerFrame)->Apply(targetCounts);
BENCHMARK(BM_PairGeometry_Ours)->Apply(targetCounts);
BENCHMARK(BM_PairGeometry_Eigen)->Apply(targetCounts);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string&) { return 1.5; },
        [](norvaso::bench::SideRatioReporter& r) {
            for (const char* view : {"0", "1"}) {
                r.ratio(std::string("frame time at 5 targets/200 us budget, ") +
                            (view[0] == '1' ? "external view" : "camera view"),
                        r.time(std::string("BM_ImageTrackingFrame_Ours/5/") + view), 200.0, 1.0);
            }
            // 1 % of a 16.6 ms frame, in microseconds.
            r.ratio("image tracker frame at 5 targets/1 % of a 60 Hz frame", r.time("BM_ImageTrackerFrame/5"), 166.0,
                    1.0);
        });
}
