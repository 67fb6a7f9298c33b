// Object tracking end to end: the SDK object on the universal component with the vision plug-in
// (the real engine and the real object tracking module) and the product's computer vision
// service; object trackers on a map collection file that the project's writer made of a box
// with a photograph on each face, from POV-Ray renders with their true poses
// (testdata/objecttracking/render_sequence.py), shown a rendered camera path that circles the box
// and then pans away from it. The collection loads in the background, the box is recognised,
// tracked with its true pose and lost as it leaves the view; a cut-off copy ends in 1002 over
// 1002. The same box through a tracker the tracker manager made, and its hybrid map (with the
// edge model) followed through the SDK as accurately as by the hybrid tracker alone. A mug of our
// own making (testdata/objecttracking/make_textured_mug.py) hidden by a board and found again, and
// followed along its whole path as accurately as by its tracker alone.
#include <gtest/gtest.h>

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <cmath>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/foundation/network_test_peers.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/foundation/resource_manager.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/falvin_ir_object_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/plugins/object_box_material_testing.h"
#include "sdk/plugins/object_tracking_testing.h"
#include "sdk/plugins/rendering_matrices.h"
#include "sdk/plugins/tracker_manager_testing.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/universal_component.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_test_user.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"
#include "vision/objecttracking/tracking/hybrid_mug_sequence_testing.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/objecttracking/tracking/mug_path_counts_testing.h"
#include "vision/objecttracking/tracking/hybrid_sequence_testing.h"
#include "vision/objecttracking/tracking/cup_path_testing.h"

namespace norvaso::object_tracking_end_to_end_test {

namespace fs = std::filesystem;
namespace ot = ostrel::testing;
using object_tracking_testing::objectErrorText;
using plugin_testing::Events;
using object_tracking_testing::objectTrackerConfiguration;
using universal_sdk::ObjectTrackerInternal;
using universal_sdk::TargetCollectionResourceInternal;
using Strings = std::vector<std::string>;

// Loading the box's collection (extraction, the object dataset and its edge model) took 10-20 s
// under the sanitizers and past 30 s with other tests and renders beside it on the machine; the
// wait only guards against a hung load.
constexpr std::chrono::seconds kLoadingGuard{240};

using object_box_testing::BoxMaterial;
using object_box_testing::boxMaterial;
using object_box_testing::kOrbitFrames;
using object_box_testing::kPathFrames;

// The pictures are read with the image library, which the engine also holds while it lives.
const ostrel::testing::FreeImageUser kObjectEndToEndImageLibrary;

// The engine's pose of the object (camera from box, x right, y down) back from the SDK's model
// matrix: model = Rx(180) * M * Rx(90) (tracking_state_entries.h), so M = Rx(180) * model * Rx(-90).
TooN::SE3<float> enginePose(const sdk::Matrix4& model) {
    const universal_sdk::FixedRotations& r = universal_sdk::fixedRotations();
    const sdk::Matrix4 m = r.x180 * model * r.xMinus90;
    TooN::Matrix<3, 3, float> rotation;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) rotation(row, column) = m[4 * column + row];
    return TooN::SE3<float>(TooN::SO3<float>(rotation), TooN::makeVector(m[12], m[13], m[14]));
}

// Where the box shows, how far the estimate puts it: over a grid of points on the faces that
// the true camera sees (facing it, in front of it, inside the picture), the largest distance in
// pixels between their projections by `estimate` and by `truth`. A box that is mostly out of
// view fixes its far corners poorly but must still sit where it shows.
float inViewPixelError(const TooN::SE3<float>& estimate, const TooN::SE3<float>& truth) {
    const ostrel::CameraModel_<float> camera = ot::sequenceCamera();
    const float h = 0.5f;
    float worst = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        for (const float side : {-h, h}) {
            for (int i = 0; i <= 8; ++i) {
                for (int j = 0; j <= 8; ++j) {
                    TooN::Vector<3, float> point, normal = TooN::Zeros;
                    point[axis] = side;
                    point[(axis + 1) % 3] = -h + 2.0f * h * static_cast<float>(i) / 8.0f;
                    point[(axis + 2) % 3] = -h + 2.0f * h * static_cast<float>(j) / 8.0f;
                    normal[axis] = side > 0.0f ? 1.0f : -1.0f;
                    const TooN::Vector<3, float> seen = truth * point;
                    if (seen[2] <= 0.0f || (truth.get_rotation() * normal) * seen >= 0.0f) continue;
                    float u = 0.0f, v = 0.0f, eu = 0.0f, ev = 0.0f;
                    camera.project(seen[0], seen[1], seen[2], u, v);
                    if (u < 0.0f || v < 0.0f || u >= 640.0f || v >= 480.0f) continue;
                    const TooN::Vector<3, float> placed = estimate * point;
                    if (placed[2] <= 0.0f) return std::numeric_limits<float>::infinity();
                    camera.project(placed[0], placed[1], placed[2], eu, ev);
                    worst = std::max(worst, std::hypot(eu - u, ev - v));
                }
            }
        }
    }
    return worst;
}

// The scene layer's part: every report as "<frame> recognized|tracked|lost <name>", the pose
// error of every tracked frame against the truth of the picture it showed (the largest box corner
// distance as a share of the box's size), and the loading reports with the thread they came on.
class BoxObserver : public sdk::ObjectTrackerObserver {
public:
    BoxObserver(const BoxMaterial& material, const std::vector<int>& shown) : material_(material), shown_(shown) {}

    void finishedLoadingTargets() override {
        loadingThread = std::this_thread::get_id();
        loading.record("finished");
    }
    void failedLoadingTargets(const sdk::Error& error) override { loading.record("failed " + objectErrorText(error)); }
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override { frame_ = info.getProcessedFrameId(); }
    void recognizedTarget(sdk::ObjectTarget& target) override { report("recognized", target); }
    void trackedTarget(sdk::ObjectTarget& target) override {
        report("tracked", target);
        const int picture = frame_ >= 1 && frame_ <= static_cast<long>(shown_.size()) ? shown_[frame_ - 1] : -1;
        if (picture < 0) return;
        const float error =
            ot::sequencePoseError(enginePose(target.getModelMatrix()), material_.truth[static_cast<std::size_t>(picture)]);
        std::printf("frame %ld (picture %d): %s tracked, %.2f %% of the box off\n", frame_, picture,
                    target.getName().c_str(), 100.0 * error);
        const TooN::SE3<float>& truth = material_.truth[static_cast<std::size_t>(picture)];
        const float pixels = inViewPixelError(enginePose(target.getModelMatrix()), truth);
        std::lock_guard lock(mutex_);
        poseErrors_.emplace_back(picture, error);
        pixelErrors_.emplace_back(picture, pixels);
    }
    void lostTarget(sdk::ObjectTarget& target) override { report("lost", target); }

    Strings reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    bool heard(const std::string& what) const {
        const Strings all = reports();
        return std::any_of(all.begin(), all.end(), [&](const std::string& r) { return r.find(what) != std::string::npos; });
    }
    // The worst pose error of the frames that showed pictures `first` to `last` (each shown
    // once), and how many of them were tracked.
    std::pair<float, int> worstPoseError(int first, int last) const { return worstOf(poseErrors_, first, last); }
    // The same for the in-view pixel error.
    std::pair<float, int> worstPixelError(int first, int last) const { return worstOf(pixelErrors_, first, last); }

    plugin_testing::Events loading;
    std::thread::id loadingThread;

private:
    std::pair<float, int> worstOf(const std::vector<std::pair<int, float>>& errors, int first, int last) const {
        std::lock_guard lock(mutex_);
        float worst = 0.0f;
        int frames = 0;
        for (const auto& [picture, error] : errors) {
            if (picture < first || picture > last) continue;
            worst = std::max(worst, error);
            ++frames;
        }
        return {worst, frames};
    }
    void report(const char* kind, sdk::ObjectTarget& target) {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::to_string(frame_) + " " + kind + " " + target.getName());
    }

    const BoxMaterial& material_;
    const std::vector<int>& shown_;
    long frame_ = -1;
    mutable std::mutex mutex_;
    Strings reports_;
    std::vector<std::pair<int, float>> poseErrors_;
    std::vector<std::pair<int, float>> pixelErrors_;
};

// The application: the SDK object with the vision plug-in (its object module only) and the
// product's computer vision service, started with the camera on, and a render loop the test
// drives one frame at a time.
class BoxApplication {
public:
    BoxApplication() {
        component_ = std::make_shared<sdk::UniversalComponent>(folder_.str(), folder_.str(), "Linux");
        sdk_ = std::make_unique<universal_sdk::NorvasoUniversalSDKInternal>(component_);
        sdk_->setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
        universal_sdk::FalvinIrModuleFactories modules;
        modules.object = universal_sdk::makeObjectTrackingModule;
        plugin_ = std::make_shared<universal_sdk::FalvinIrPlugin>(modules);
        EXPECT_TRUE(sdk_->getInternalPluginManager().addPlugin(plugin_).success);
        // The graphics module of the platform's rendering API, as the tracker manager gives it:
        // it brackets every update with the engine's render hooks, in which the trackers select
        // their points for the next frame and mark where the engine detects features.
        plugin_->initializeRenderingAPI(
            sdk_->getPlatformComponent()->getPlatformRenderingModule()->getActiveRenderingAPI());
        sdk_->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); }, {});
        EXPECT_TRUE(sdk_->isRunning());
        auto& services = sdk_->getServiceManager();
        EXPECT_TRUE(services.registerService(universal_sdk::ServiceIdentifier::ComputerVision));
        vision_ = std::dynamic_pointer_cast<universal_sdk::ComputerVisionService>(
            services.getServiceForName(universal_sdk::ServiceIdentifier::ComputerVision));
    }
    ~BoxApplication() {
        for (const auto& tracker : trackers_) vision_->removeObjectTracker(*tracker);
        trackers_.clear();  // the last losses reach the observers now
        vision_.reset();
        sdk_->stop();
        sdk_.reset();
        component_.reset();
        plugin_.reset();
    }

    // Binds the tracker and holds it until the application goes.
    bool add(const std::shared_ptr<ObjectTrackerInternal>& tracker) {
        trackers_.push_back(tracker);
        return vision_->addObjectTracker(*tracker).success;
    }
    // Picture `index` of the path as the next camera frame, then one render frame.
    void show(const BoxMaterial& material, int index) {
        shown.push_back(index);
        showPicture(material.frames[static_cast<std::size_t>(index)]);
    }
    // `picture` as the next camera frame (its index already recorded in `shown`), then one render
    // frame.
    void showPicture(const object_box_testing::BoxCameraPicture& picture) {
        component_->getCameraModule().notifyNewCameraFrame(picture.frame(static_cast<long>(shown.size())));
        component_->update();
        component_->draw();
    }
    // Shows picture `index` until `done` holds (bounded: recognition runs on the vision pool).
    bool showUntil(const BoxMaterial& material, int index, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            show(material, index);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The path picture shown as each frame id (from 1).
    std::vector<int> shown;

private:
    norvaso::testing::TempDir folder_;
    std::shared_ptr<sdk::UniversalComponent> component_;
    std::unique_ptr<universal_sdk::NorvasoUniversalSDKInternal> sdk_;
    std::shared_ptr<universal_sdk::FalvinIrPlugin> plugin_;
    std::shared_ptr<universal_sdk::ComputerVisionService> vision_;
    std::vector<std::shared_ptr<ObjectTrackerInternal>> trackers_;
};

class ObjectTrackingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        material_ = boxMaterial();
        ASSERT_NE(material_, nullptr) << "the rendered box or its map collection (POV-Ray, python3-skimage)";
        manager_.setLocalFileRoots({material_->folder.str()});
        // The engine's loader reads collections only below its roots: those of the SDK's own
        // resource cache, the material and this test's cache.
        ostrel::DatasetFileSettings settings = savedSettings_;
        settings.loadRoots.push_back(material_->folder.str());
        settings.loadRoots.push_back(cache_.str());
        ostrel::setDatasetFileSettings(settings);
    }
    void TearDown() override { ostrel::setDatasetFileSettings(savedSettings_); }

    std::shared_ptr<TargetCollectionResourceInternal> resource(const fs::path& file) {
        using R = TargetCollectionResourceInternal;
        return std::make_shared<R>(manager_, "file://" + fs::canonical(file).string(), R::OnProgressTriggerState::On,
                                   R::OnLoadedTriggerState::On, R::OnErrorTriggerState::On);
    }

    const BoxMaterial* material_ = nullptr;
    norvaso::testing::TempDir cache_;
    sdk_core::QuorvelResourceManagerWorker worker_{(cache_ / "resources").string()};
    universal_sdk::ResourceManager manager_{worker_};
    const ostrel::DatasetFileSettings savedSettings_ = ostrel::datasetFileSettings();
};

// The box is whole in view up to picture kOrbitFrames + 7, at least half of its width is in
// view up to kHalfUpTo, and it is gone from kGoneFrom on.
constexpr int kHalfUpTo = kOrbitFrames + 17;
constexpr int kGoneFrom = kOrbitFrames + 28;

TEST_F(ObjectTrackingEndToEnd, CollectionLoadsInTheBackgroundAndTheBoxIsRecognisedTrackedAndLostAsItLeaves) {
    BoxApplication app;
    auto observer = std::make_shared<BoxObserver>(*material_, app.shown);
    auto tracker = std::make_shared<ObjectTrackerInternal>(resource(material_->collection),
                                                           objectTrackerConfiguration(), observer);
    ASSERT_TRUE(app.add(tracker));
    EXPECT_EQ(observer->loading.waitFor(1, kLoadingGuard), Strings{"finished"});
    EXPECT_NE(observer->loadingThread, std::this_thread::get_id()) << "the collection loaded on the caller's thread";

    ASSERT_TRUE(app.showUntil(*material_, 0, [&] { return observer->heard("recognized box"); }))
        << "the recognizer did not find the box";
    int lost = -1;
    for (int i = 1; i < kPathFrames && lost < 0; ++i) {
        app.show(*material_, i);
        if (observer->heard("lost box")) lost = i;
    }
    std::printf("lost at picture %d\n", lost);
    EXPECT_GT(lost, kHalfUpTo);
    EXPECT_LE(lost, kGoneFrom);
    const Strings reports = observer->reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.front().find("recognized box"), std::string::npos) << reports.front();
    EXPECT_NE(reports.back().find("lost box"), std::string::npos) << reports.back();
    // Tracked in every frame while at least half of the box is in view. On the slow orbit this
    // map of descriptors alone is followed within 0.46-0.55 % of the box's size; where the camera
    // starts turning away at some 24 pixels a frame the descriptor tracker lags by 1.1-2.3 %
    // (pictures 30-33) and catches up within 1 % as the turn goes on. With the whole suite and
    // builders sharing the machine the orbit's worst frame reached 0.81 %: the bound leaves room
    // for that and still catches a map followed off by a whole percent.
    const auto [orbit, orbitFrames] = observer->worstPoseError(1, kOrbitFrames - 1);
    EXPECT_EQ(orbitFrames, kOrbitFrames - 1);
    EXPECT_LT(orbit, 0.009f);
    const auto [worst, frames] = observer->worstPoseError(1, kHalfUpTo);
    EXPECT_EQ(frames, kHalfUpTo);
    EXPECT_LT(worst, 0.03f);
    // As the box leaves, the strip still in view fixes the pose where it shows but hardly at its
    // far corners (up to 18 % of the box's size off in runs under load), and in its last frames
    // the tracker keeps the box on a coarse pass alone: where the box shows it sat within 11-20 px
    // of the truth (a strip about 90 px wide). A box placed further off where it is seen is a
    // wrong pose reported as tracked.
    const auto [leaving, leavingFrames] = observer->worstPoseError(kHalfUpTo + 1, kPathFrames);
    const auto [pixels, pixelFrames] = observer->worstPixelError(kHalfUpTo + 1, kPathFrames);
    std::printf("%d frames tracked while the box left, worst %.2f %% of the box off, %.1f px where it shows\n",
                leavingFrames, 100.0 * leaving, pixels);
    EXPECT_EQ(pixelFrames, leavingFrames);
    EXPECT_LT(pixels, 32.0f);
}

// The box's map with its edge model, as the project's map builders make object maps: the engine
// follows it with the hybrid tracker, which must be as accurate through the SDK as on its own. On
// these orbit frames the tracker driven directly stays within 0.39-0.58 % of the box's size; when
// the product installed no edge renderer, the tracker through the SDK saw no model edge, followed
// the features alone and drifted steadily to 0.76-1.12 %.
TEST_F(ObjectTrackingEndToEnd, HybridMapIsTrackedThroughTheSdkAsAccuratelyAsByItsTracker) {
    BoxApplication app;
    auto observer = std::make_shared<BoxObserver>(*material_, app.shown);
    auto tracker = std::make_shared<ObjectTrackerInternal>(resource(material_->hybrid),
                                                           objectTrackerConfiguration(), observer);
    ASSERT_TRUE(app.add(tracker));
    EXPECT_EQ(observer->loading.waitFor(1, kLoadingGuard), Strings{"finished"});
    ASSERT_TRUE(app.showUntil(*material_, 0, [&] { return observer->heard("recognized box"); }))
        << "the recognizer did not find the box";
    for (int i = 1; i < kOrbitFrames; ++i) app.show(*material_, i);
    const auto [worst, frames] = observer->worstPoseError(1, kOrbitFrames - 1);
    std::printf("hybrid map through the SDK: %d orbit frames tracked, worst %.2f %% of the box off\n", frames,
                100.0 * worst);
    EXPECT_EQ(frames, kOrbitFrames - 1);
    EXPECT_LT(worst, 0.0065f);

    // Taken out of view and shown again, the camera delivering a frame every 33 ms (later when a
    // step takes longer): the box is found again, where it is, soon after its return. A new hybrid
    // tracker used to be built for it, its GL context and edge model set up anew, and it sat out
    // the step that adopted it: 1.2-2.3 s under the sanitizers (12-25 frames). The lost tracker
    // started again took 0.6-1.2 s (7-19 frames), nearly all of it the recognition jobs on the
    // pool, the one still running on the empty view and the one that finds the box; on a loaded
    // machine they take longer, hence the loose bound. The steps' own share is checked in the engine's
    // tests (the adopting step tracks, no tracker is built anew).
    ASSERT_TRUE(app.showUntil(*material_, kPathFrames - 1, [&] { return observer->heard("lost box"); }))
        << "the box left the view";
    const std::size_t reportsBefore = observer->reports().size();
    const auto foundAgain = [&] {
        const Strings all = observer->reports();
        return std::any_of(all.begin() + static_cast<long>(reportsBefore), all.end(),
                           [](const std::string& r) { return r.find("recognized box") != std::string::npos; });
    };
    const auto back = std::chrono::steady_clock::now();
    int returnFrames = 0;
    while (!foundAgain() && std::chrono::steady_clock::now() < back + std::chrono::seconds(60)) {
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(33);
        app.show(*material_, 0);
        ++returnFrames;
        std::this_thread::sleep_until(next);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back);
    std::printf("found again %d frames (%lld ms) after the box came back into view\n", returnFrames,
                static_cast<long long>(elapsed.count()));
    ASSERT_TRUE(foundAgain()) << "the box was not found again";
    EXPECT_LE(returnFrames, 40);
    for (int i = 0; i < 3; ++i) app.show(*material_, 0);
    const auto [again, trackedAgain] = observer->worstPoseError(0, 0);
    EXPECT_GE(trackedAgain, 3);
    EXPECT_LT(again, 0.0065f);
}

// A mug of our own making (make_textured_mug.py), its hybrid map written as a collection file,
// seen through the SDK along its rendered path: a turn around it, then a board that slides over
// it until it is hidden and slides back. Reports carry the picture each frame showed.
class MugObserver : public sdk::ObjectTrackerObserver {
public:
    MugObserver(const ot::MugModel& mug, const std::vector<int>& shown) : mug_(mug), shown_(shown) {}

    void finishedLoadingTargets() override { loading.record("finished"); }
    void failedLoadingTargets(const sdk::Error& error) override { loading.record("failed " + objectErrorText(error)); }
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override { frame_ = info.getProcessedFrameId(); }
    void recognizedTarget(sdk::ObjectTarget&) override { report("recognized"); }
    void trackedTarget(sdk::ObjectTarget& target) override {
        report("tracked");
        const int picture = pictureOf(frame_);
        if (picture < 0) return;
        const auto [error, pixels] =
            ot::mugPoseError(mug_, enginePose(target.getModelMatrix()), ot::mugSequenceFrame(mug_, picture).pose);
        std::lock_guard lock(mutex_);
        errors_.push_back({picture, error, pixels});
    }
    void lostTarget(sdk::ObjectTarget&) override { report("lost"); }

    struct Report {
        std::string kind;
        int picture = -1;
    };
    std::vector<Report> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    // The reports as "<kind> <picture>", for a failure's message.
    std::string summary() const {
        std::string text;
        for (const Report& r : reports()) text += " " + r.kind + " " + std::to_string(r.picture);
        return text;
    }
    std::string lastKind() const {
        const std::vector<Report> all = reports();
        return all.empty() ? std::string() : all.back().kind;
    }
    bool heardSince(const std::string& kind, std::size_t from) const {
        const std::vector<Report> all = reports();
        return std::any_of(all.begin() + static_cast<long>(std::min(from, all.size())), all.end(),
                           [&](const Report& r) { return r.kind == kind; });
    }
    struct Error {
        int picture;
        float share, pixels;
    };
    std::vector<Error> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }

    plugin_testing::Events loading;

private:
    int pictureOf(long frame) const {
        return frame >= 1 && frame <= static_cast<long>(shown_.size()) ? shown_[static_cast<std::size_t>(frame - 1)] : -1;
    }
    void report(const char* kind) {
        std::lock_guard lock(mutex_);
        reports_.push_back({kind, pictureOf(frame_)});
    }

    const ot::MugModel& mug_;
    const std::vector<int>& shown_;
    long frame_ = -1;
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
    std::vector<Error> errors_;
};

// The mug's pictures as the camera hands them over.
const std::vector<object_box_testing::BoxCameraPicture>* mugPictures() {
    static const std::unique_ptr<const std::vector<object_box_testing::BoxCameraPicture>> made =
        []() -> std::unique_ptr<const std::vector<object_box_testing::BoxCameraPicture>> {
        const ot::MugMaterial& rendered = ot::mugMaterialAndMap();
        if (!rendered.asRead) return nullptr;
        auto pictures = std::make_unique<std::vector<object_box_testing::BoxCameraPicture>>();
        for (int i = 0; i < ot::kMugFrames; ++i) {
            pictures->emplace_back(ot::sequenceFile(rendered.frames, i));
            if (pictures->back().bytes.empty()) return nullptr;
        }
        return pictures;
    }();
    return made.get();
}

// The board slides over the mug until it is hidden: the tracker reports the loss. When the board
// has slid away again, the mug is found within a few frames of being back in full view, the
// camera delivering a frame every 33 ms; a user's mug behind a board was found again only 25
// frames after it was back in view. Every frame reported tracked, on the turn and after the
// return, is where the mug is.
TEST_F(ObjectTrackingEndToEnd, MugUncoveredByTheBoardIsFoundAgainWithinAFewFrames) {
    const std::vector<object_box_testing::BoxCameraPicture>* pictures = mugPictures();
    ASSERT_NE(pictures, nullptr) << "the mug could not be made, rendered, mapped and stored";
    const ot::MugMaterial& mug = ot::mugMaterialAndMap();
    const ot::MugModel& model = mug.mug;
    manager_.setLocalFileRoots({material_->folder.str(), mug.folder.str()});
    ostrel::DatasetFileSettings settings = ostrel::datasetFileSettings();
    settings.loadRoots.push_back(mug.folder.str());
    ostrel::setDatasetFileSettings(settings);
    BoxApplication app;
    auto observer = std::make_shared<MugObserver>(model, app.shown);
    auto tracker =
        std::make_shared<ObjectTrackerInternal>(resource(mug.collection), objectTrackerConfiguration(), observer);
    ASSERT_TRUE(app.add(tracker));
    EXPECT_EQ(observer->loading.waitFor(1, kLoadingGuard), Strings{"finished"});
    const auto show = [&](int picture) {
        app.shown.push_back(picture);
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(33);
        app.showPicture((*pictures)[static_cast<std::size_t>(picture)]);
        std::this_thread::sleep_until(next);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!observer->heardSince("recognized", 0) && std::chrono::steady_clock::now() < deadline) show(0);
    ASSERT_TRUE(observer->heardSince("recognized", 0)) << "the recognizer did not find the mug";
    for (int i = 1; i < ot::kMugUncoveringFrom; ++i) show(i);
    const auto hidden = std::chrono::steady_clock::now();
    while (observer->lastKind() != "lost" && std::chrono::steady_clock::now() < hidden + std::chrono::seconds(30))
        show(ot::kMugUncoveringFrom - 1);
    ASSERT_EQ(observer->lastKind(), "lost") << "the hidden mug was not reported lost:" << observer->summary();
    const std::size_t afterLoss = observer->reports().size();
    for (int i = ot::kMugUncoveringFrom; i < ot::kMugUncoveredFrom; ++i) show(i);
    int returnFrames = 0;
    const auto back = std::chrono::steady_clock::now();
    while (!observer->heardSince("recognized", afterLoss) && std::chrono::steady_clock::now() < back + std::chrono::seconds(60)) {
        show(ot::kMugUncoveredFrom);
        ++returnFrames;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back);
    std::printf("mug found again %d frames (%lld ms) after it was back in full view\n", returnFrames,
                static_cast<long long>(elapsed.count()));
    ASSERT_TRUE(observer->heardSince("recognized", afterLoss)) << "the mug was not found again:" << observer->summary();
    for (int i = 0; i < 3; ++i) show(ot::kMugUncoveredFrom);
    int tracked = 0, wrong = 0;
    float worst = 0.0f, worstPixels = 0.0f, worstTurn = 0.0f;
    for (const MugObserver::Error& e : observer->errors()) {
        ++tracked;
        worst = std::max(worst, e.share);
        worstPixels = std::max(worstPixels, e.pixels);
        if (e.picture < ot::kMugBoardFrom) worstTurn = std::max(worstTurn, e.share);
        wrong += e.share > 0.05f || e.pixels > 20.0f ? 1 : 0;
        EXPECT_NE(ot::mugVisibility(model, e.picture), ot::MugVisibility::None) << "picture " << e.picture;
    }
    std::printf("mug through the SDK: %d frames tracked, %d more than 5 %% or 20 px off, worst %.2f %%, %.1f px (on the "
                "turn %.2f %%)\n",
                tracked, wrong, 100.0 * worst, worstPixels, 100.0 * worstTurn);
    EXPECT_EQ(wrong, 0) << observer->summary();
    // The hybrid tracker alone follows the turn within 0.5 % of the mug's size (in failing light):
    // the user's path may add half of that. It gave 0.16 %.
    EXPECT_LT(worstTurn, 0.0075f);
    // Found again 2 to 6 frames (0.3 to 0.7 s) after the return under the sanitizers.
    EXPECT_LE(returnFrames, 10) << observer->summary();
}

// The mug's whole path in its changing light (mug_path_counts_testing.h) as the camera hands it
// over: the turn, the board, the fast swing, the view turning away and back.
const std::vector<object_box_testing::BoxCameraPicture>* mugPathPictures() {
    static const std::unique_ptr<const std::vector<object_box_testing::BoxCameraPicture>> made =
        []() -> std::unique_ptr<const std::vector<object_box_testing::BoxCameraPicture>> {
        const ot::MugMaterial& rendered = ot::mugMaterialAndMap();
        if (!rendered.asRead) return nullptr;
        auto pictures = std::make_unique<std::vector<object_box_testing::BoxCameraPicture>>();
        for (int i = 0; i < ot::kMugPathFrames; ++i) {
            const ot::MugLight light = ot::mugLight(i);
            pictures->emplace_back(
                ot::dimmedPicture(rendered.pathFile(i), light.level, light.centre, static_cast<std::uint32_t>(i)));
            if (pictures->back().bytes.empty()) return nullptr;
        }
        return pictures;
    }();
    return made.get();
}

// Through the SDK (its object tracker, as the tracker manager makes it, on the engine's hybrid
// tracker) the mug's path is counted as the trackers' own test counts it, the picture of each
// frame reported tracked against its truth: no frame is reported while the mug is out of the
// picture, at most 1 % of the frames reported are wrong, and the mean error of those reported is
// within 1.5 times that of the hybrid tracker driven directly on the same pictures (restarted at
// the truth after a loss). A user's mug drifted in depth through the SDK to 3.9 % where the
// tracker alone stayed within 0.35 %.
TEST_F(ObjectTrackingEndToEnd, MugAlongItsWholePathIsFollowedThroughTheSdkAsAccuratelyAsByItsTracker) {
    const std::vector<object_box_testing::BoxCameraPicture>* pictures = mugPathPictures();
    ASSERT_NE(pictures, nullptr) << "the mug could not be made, rendered, mapped and stored";
    const ot::MugMaterial& mug = ot::mugMaterialAndMap();
    const ot::MugModel& model = mug.mug;

    ostrel::installGpuEdgeModelRenderer();
    ostrel::Map map;
    map.copyDetachedFrom(*mug.asRead);
    const ot::MugPathCounts own = ot::followMugPath(
        mug, {{0, ot::kMugPathFrames - 1}},
        [&] { return std::make_unique<ostrel::HybridTracker>(map, true, 7, nullptr, nullptr); }, false,
        [&](int i) { return ot::mugPathKeyFrame(mug, i); });

    manager_.setLocalFileRoots({material_->folder.str(), mug.folder.str()});
    ostrel::DatasetFileSettings settings = ostrel::datasetFileSettings();
    settings.loadRoots.push_back(mug.folder.str());
    ostrel::setDatasetFileSettings(settings);
    ot::MugPathCounts sdk;
    {
        BoxApplication app;
        auto observer = std::make_shared<MugObserver>(model, app.shown);
        auto tracker =
            std::make_shared<ObjectTrackerInternal>(resource(mug.collection), objectTrackerConfiguration(), observer);
        ASSERT_TRUE(app.add(tracker));
        EXPECT_EQ(observer->loading.waitFor(1, kLoadingGuard), Strings{"finished"});
        const auto show = [&](int picture) {
            app.shown.push_back(picture);
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(33);
            app.showPicture((*pictures)[static_cast<std::size_t>(picture)]);
            std::this_thread::sleep_until(next);
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!observer->heardSince("recognized", 0) && std::chrono::steady_clock::now() < deadline) show(0);
        ASSERT_TRUE(observer->heardSince("recognized", 0)) << "the recognizer did not find the mug";
        const std::size_t first = app.shown.size();
        for (int i = 1; i < ot::kMugPathFrames; ++i) show(i);
        sdk.frames = static_cast<int>(app.shown.size() - first) + 1;
        for (const MugObserver::Error& e : observer->errors())
            sdk.add(e.picture, e.share, e.pixels, ot::mugVisibility(model, e.picture));
    }
    std::printf("%s\n%s\n%s\n", ot::MugPathCounts::header().c_str(), own.row("hybrid tracker").c_str(),
                sdk.row("through the SDK").c_str());
    EXPECT_EQ(sdk.outOfView, 0);
    EXPECT_TRUE(sdk.wrongWithin(1)) << sdk.wrong << " of " << sdk.tracked << " wrong:" << sdk.wrongFrames;
    EXPECT_LE(sdk.meanShare(), 1.5 * own.meanShare());
    // The pictures go by at 30 a second on the wall clock, so a busy machine has the engine skip
    // some (18 of the tracker's 53 under the sanitizers on a loaded machine, about 40 when quiet):
    // the count only rules out an SDK path that follows next to nothing.
    EXPECT_GE(sdk.tracked, 8);
}

// The cup of cup_path_testing.h, its pictures as the camera hands them over.
const std::vector<object_box_testing::BoxCameraPicture>* cupPathPictures() {
    static const std::unique_ptr<const std::vector<object_box_testing::BoxCameraPicture>> made =
        []() -> std::unique_ptr<const std::vector<object_box_testing::BoxCameraPicture>> {
        const ot::CupMaterial& rendered = ot::cupMaterialAndMap();
        if (!rendered.asRead) return nullptr;
        const std::optional<fs::path> dir = ot::cupWindow(rendered.cup, 0, ot::kCupFrames - 1);
        if (!dir) return nullptr;
        const ot::CupFrames frames{0, *dir};
        auto pictures = std::make_unique<std::vector<object_box_testing::BoxCameraPicture>>();
        for (int i = 0; i < ot::kCupFrames; ++i) {
            pictures->emplace_back(ot::cupPathPicture(rendered, frames, i));
            if (pictures->back().bytes.empty()) return nullptr;
        }
        return pictures;
    }();
    return made.get();
}

// What the scene layer hears of the cup: each report with the picture of its frame and, when
// tracked, how far off it is (share of the cup's size, pixels, depth share).
class CupObserver : public sdk::ObjectTrackerObserver {
public:
    struct Report {
        int picture;
        std::string kind;
        float share = 0.0f, pixels = 0.0f, depth = 0.0f;
    };
    CupObserver(const ot::MugModel& cup, const std::vector<int>& shown) : cup_(cup), shown_(shown) {}
    void finishedLoadingTargets() override { loading.record("finished"); }
    void failedLoadingTargets(const sdk::Error& error) override { loading.record("failed " + objectErrorText(error)); }
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override { frame_ = info.getProcessedFrameId(); }
    void recognizedTarget(sdk::ObjectTarget&) override { add("recognized", nullptr); }
    void trackedTarget(sdk::ObjectTarget& target) override { add("tracked", &target); }
    void lostTarget(sdk::ObjectTarget&) override { add("lost", nullptr); }
    std::vector<Report> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    plugin_testing::Events loading;

private:
    void add(const char* kind, sdk::ObjectTarget* target) {
        Report r;
        r.picture = frame_ >= 1 && frame_ <= static_cast<long>(shown_.size())
                        ? shown_[static_cast<std::size_t>(frame_ - 1)]
                        : -1;
        r.kind = kind;
        if (target != nullptr && r.picture >= 0) {
            const TooN::SE3<float> truth = ot::cupSequenceFrame(cup_, r.picture).pose;
            const TooN::SE3<float> estimate = enginePose(target->getModelMatrix());
            std::tie(r.share, r.pixels) = ot::mugPoseError(cup_, estimate, truth);
            const float depth = (truth * cup_.centre())[2];
            r.depth = ((estimate * cup_.centre())[2] - depth) / depth;
        }
        std::lock_guard lock(mutex_);
        reports_.push_back(r);
    }
    const ot::MugModel& cup_;
    const std::vector<int>& shown_;
    long frame_ = -1;
    mutable std::mutex mutex_;
    std::vector<Report> reports_;
};

// The cup's whole path through the SDK at 30 pictures a second (then its last picture for a
// second more), with the hybrid map and with the map of descriptors alone: the frames reported,
// those more than 5 % or 20 px off, and how many pictures after the cup is back at least half in
// view (after the board, after the view turned away) it is reported again. Measures what a user
// meets; NORVASO_CUP_FULL_PATH=1 runs it (a Release build).
TEST_F(ObjectTrackingEndToEnd, CupPathThroughTheSdkTable) {
    const char* full = std::getenv("NORVASO_CUP_FULL_PATH");
    if (full == nullptr || *full == '\0' || *full == '0') GTEST_SKIP() << "NORVASO_CUP_FULL_PATH=1 runs it";
    const std::vector<object_box_testing::BoxCameraPicture>* pictures = cupPathPictures();
    ASSERT_NE(pictures, nullptr) << "the cup could not be made, rendered, mapped and stored";
    const ot::CupMaterial& cup = ot::cupMaterialAndMap();
    manager_.setLocalFileRoots({material_->folder.str(), cup.folder.str()});
    ostrel::DatasetFileSettings settings = ostrel::datasetFileSettings();
    settings.loadRoots.push_back(cup.folder.str());
    ostrel::setDatasetFileSettings(settings);
    // The first picture of a return at least half of the cup shows.
    const auto halfBack = [&](int from) {
        for (int i = from; i < ot::kCupFrames; ++i)
            if (ot::cupShown(cup.cup, i) >= 0.5f) return i;
        return ot::kCupFrames;
    };
    const int boardBack = halfBack(ot::kCupUncoveringFrom), viewBack = halfBack(ot::kCupLeavingFrom + 14);
    for (const bool hybrid : {true, false}) {
        BoxApplication app;
        auto observer = std::make_shared<CupObserver>(cup.cup, app.shown);
        auto tracker = std::make_shared<ObjectTrackerInternal>(
            resource(hybrid ? cup.hybridCollection : cup.plainCollection), objectTrackerConfiguration(), observer);
        ASSERT_TRUE(app.add(tracker));
        EXPECT_EQ(observer->loading.waitFor(1, kLoadingGuard), Strings{"finished"});
        const auto show = [&](int picture) {
            app.shown.push_back(picture);
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(33);
            app.showPicture((*pictures)[static_cast<std::size_t>(picture)]);
            std::this_thread::sleep_until(next);
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (observer->reports().empty() && std::chrono::steady_clock::now() < deadline) show(0);
        for (int i = 1; i < ot::kCupFrames; ++i) show(i);
        for (int k = 0; k < 30; ++k) show(ot::kCupFrames - 1);
        // The shown pictures after the last one count on from it.
        ot::MugPathCounts counts;
        counts.frames = ot::kCupFrames;
        std::vector<char> tracked(ot::kCupFrames + 30, 0);
        int repeat = 0, previous = -1;
        std::vector<int> order;  // each shown frame's position on the extended path
        for (const int picture : app.shown) {
            repeat = picture == ot::kCupFrames - 1 && previous == picture ? repeat + 1 : 0;
            order.push_back(picture + repeat);
            previous = picture;
        }
        std::string events, wrongDepths;  // each wrong frame's depth error, share of the true depth
        float orbitDepth = 0.0f;
        int orbitFrames = 0, orbitWithinOne = 0;
        for (const CupObserver::Report& r : observer->reports()) {
            if (r.kind != "tracked") {
                events += " " + r.kind + (r.picture >= 0 ? "@" + std::to_string(r.picture) : "");
                continue;
            }
            counts.add(r.picture, r.share, r.pixels, ot::cupVisibility(cup.cup, r.picture));
            if (r.share > 0.05f || r.pixels > 20.0f) {
                char text[48];
                std::snprintf(text, sizeof text, " %d (%+.1f %%)", r.picture, 100.0 * r.depth);
                wrongDepths += text;
            }
            if (r.picture >= ot::kCupOrbitFrom && r.picture < ot::kCupFastFrom) {
                ++orbitFrames;
                orbitWithinOne += r.share < 0.01f ? 1 : 0;
                orbitDepth = std::max(orbitDepth, std::abs(r.depth));
            }
        }
        // The first frame reported tracked at or after a return, counted in shown frames.
        const auto reportedFrom = [&](int back) {
            std::size_t frame = 0;
            for (; frame < order.size() && order[frame] < back; ++frame) {
            }
            const std::vector<CupObserver::Report> all = observer->reports();
            for (std::size_t k = frame; k < order.size(); ++k) {
                const int picture = app.shown[k];
                const bool seen = std::any_of(all.begin(), all.end(), [&](const CupObserver::Report& r) {
                    return (r.kind == "tracked" || r.kind == "recognized") && r.picture == picture && picture >= back;
                });
                if (seen) return static_cast<int>(k - frame);
            }
            return -1;
        };
        std::printf("%s map:%s\n%s\n%s wrong:%s\n", hybrid ? "hybrid" : "descriptor", events.c_str(),
                    ot::MugPathCounts::header().c_str(), counts.row(hybrid ? "hybrid map" : "descriptor map").c_str(),
                    counts.wrongFrames.c_str());
        std::printf("  depth errors of the wrong frames:%s\n", wrongDepths.c_str());
        std::printf("  reported again %d pictures after the cup was back at least half in view past the board "
                    "(picture %d), %d after the view turned back (picture %d; -1: never)\n",
                    reportedFrom(boardBack), boardBack, reportedFrom(viewBack), viewBack);
        std::printf("  backing orbit: %d frames reported, %d within 1 %%, largest depth error %.1f %%\n", orbitFrames,
                    orbitWithinOne, 100.0 * orbitDepth);
    }
}

TEST_F(ObjectTrackingEndToEnd, CutOffCollectionEndsInTheTrackers1002OverTheModules1002) {
    BoxApplication app;
    auto observer = std::make_shared<BoxObserver>(*material_, app.shown);
    auto tracker = std::make_shared<ObjectTrackerInternal>(resource(material_->truncated),
                                                           objectTrackerConfiguration(), observer);
    ASSERT_TRUE(app.add(tracker));
    const std::string expected = "failed 1002 com.norvaso.object_tracker 'The associated object target collection "
                                 "failed extraction' over 1002 com.norvaso.computer_vision_interface 'Unable to create "
                                 "dataset from given target collection resource '" +
                                 fs::canonical(material_->truncated).string() + "'.' over ";
    const Strings failed = observer->loading.waitFor(1, kLoadingGuard);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].substr(0, expected.size()), expected) << failed[0];
    for (int i = 0; i < 5; ++i) app.show(*material_, 0);
    EXPECT_TRUE(observer->reports().empty());
}

// The tracker manager makes the resource (served by the loopback peer) and the object tracker;
// frames reach the engine through the component's camera and the SDK's render loop.
TEST_F(ObjectTrackingEndToEnd, ObjectTrackerMadeByTheTrackerManagerFollowsTheBox) {
    using tracker_manager_testing::ManagedSdk;
    norvaso::testing::HttpPeer peer;
    ASSERT_TRUE(peer.running()) << "the loopback peer did not start";
    ManagedSdk s;
    s.start();
    ASSERT_TRUE(s.sdk->isRunning());
    Events events;
    long id = 0;
    const auto render = [&](int picture) {
        s.component->camera.deliverFrame(material_->frames[static_cast<std::size_t>(picture)].frame(++id));
        s.sdk->update();
    };
    const auto has = [&events](const std::string& event) {
        const Strings all = events.all();
        return std::find(all.begin(), all.end(), event) != all.end();
    };
    {
        auto resource =
            s.manager().createTargetCollectionResource(peer.url("/file" + fs::canonical(material_->collection).string()));
        ASSERT_TRUE(resource.isSuccess());
        auto made = s.manager().createObjectTracker(
            resource.value, std::make_shared<tracker_manager_testing::RecordingObjectObserver>(events), {});
        ASSERT_TRUE(made.isSuccess());
        ASSERT_EQ(events.waitFor(1, kLoadingGuard), Strings{"finished"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!has("tracked") && std::chrono::steady_clock::now() < deadline) {
            render(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(has("tracked")) << ::testing::PrintToString(events.all());
        const auto& bucket = s.sdk->getTrackingInterface()->getRecognizedTargetsBucket();
        ASSERT_EQ(bucket.getObjectTargets().size(), 1u);
        EXPECT_EQ(bucket.getObjectTargets()[0]->getName(), "box");
        for (int i = 1; i < kPathFrames && !has("lost"); ++i) render(i);
        EXPECT_TRUE(has("lost")) << "the box left the view";
        EXPECT_TRUE(bucket.getObjectTargets().empty());
    }
    EXPECT_FALSE(s.serviceRegistered());
    s.sdk->stop();
}

}  // namespace norvaso::object_tracking_end_to_end_test
