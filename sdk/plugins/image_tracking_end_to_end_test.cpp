// Image tracking end to end: the SDK object on the universal component with the vision plug-in
// (the real engine and the real image tracking module) and the product's computer vision
// service; image trackers on collections the project's writer made of a photograph, shown the
// made sequence in which that photograph slides out of the camera's view
// (testdata/tracking/make_sequence.py leaving). The collection comes from a file URL and from the
// loopback server; a damaged one ends in 6002; a cloud answer of the scripted recognition server
// streams a collection in, which is tracked as its own target.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
#include "sdk/plugins/cloud_recognition_service_internal.h"
#include "sdk/plugins/cloud_recognition_service_testing.h"
#include "sdk/plugins/cloud_recognition_testing.h"
#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/falvin_ir_image_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/plugins/image_target_internal.h"
#include "sdk/plugins/image_tracker_testing.h"
#include "sdk/plugins/image_tracking_sequence_testing.h"
#include "sdk/plugins/plugin_test_events.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/universal_component.h"
#include "testsupport/temp_dir.h"
#include "vision/map/datasets/collection_manager.h"
#include "vision/map/datasets/dataset_file_settings.h"
#include "vision/service/falvin_ir3d_service.h"

namespace norvaso::image_tracking_end_to_end_test {

namespace fs = std::filesystem;
namespace vt = ostrel::testing;
using image_tracker_testing::errorText;
using image_tracker_testing::trackerConfiguration;
using universal_sdk::ImageTrackerInternal;
using universal_sdk::TargetCollectionResourceInternal;
using Strings = std::vector<std::string>;

// The leaving sequence with its frames as the camera hands them over, and the collections.
struct LeavingMaterial {
    vt::Sequence sequence;
    std::vector<universal_sdk::testing::Nv21Picture> pictures;
    universal_sdk::testing::SequenceCollections collections;
    int targetWidth = 0, targetHeight = 0;
};

const LeavingMaterial* leavingMaterial() {
    static const LeavingMaterial* made = []() -> const LeavingMaterial* {
        vt::SharedSequence shared = vt::sharedSequence("leaving");
        if (shared.sequence.frames.empty()) return nullptr;
        const auto collections = universal_sdk::testing::sequenceCollections(shared.target);
        if (!collections) return nullptr;
        auto* m = new LeavingMaterial;
        m->sequence = std::move(shared.sequence);
        for (const std::string& frame : m->sequence.frames) m->pictures.emplace_back(frame);
        m->collections = *collections;
        const ostrel::Image<unsigned char> target = vt::greyImage(shared.target);
        m->targetWidth = target.width;
        m->targetHeight = target.height;
        return m;
    }();
    return made;
}

// Where the corners of a target of `size` pixels, laid over the photograph from its top-left
// corner, appear in the frame of the truth `pose` (the photograph centred on its target frame's
// origin, its longer side 1). For a collection target these are the photograph's corners; a
// streamed cloud target is the square of the photograph's width.
std::vector<TooN::Vector<2, float>> trueCorners(const TooN::SE3<float>& pose, sdk::Size<int> size) {
    const LeavingMaterial& m = *leavingMaterial();
    const float longer = static_cast<float>(std::max(m.targetWidth, m.targetHeight));
    const ostrel::CameraModel_<float> camera = vt::camera640();
    const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
    std::vector<TooN::Vector<2, float>> corners;
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {w, 0.0f}, {w, h}, {0.0f, h}}) {
        const TooN::Vector<3, float> point =
            pose * TooN::makeVector((x - 0.5f * static_cast<float>(m.targetWidth)) / longer,
                                    (y - 0.5f * static_cast<float>(m.targetHeight)) / longer, 1.0f);
        TooN::Vector<2, float> pixel;
        camera.projectPt(TooN::makeVector(point[0] / point[2], point[1] / point[2]), pixel);
        corners.push_back(pixel);
    }
    return corners;
}

// The scene layer's part: every report as "<frame> recognized|tracked|lost <name>", the worst
// corner error of the tracked targets against the truth of the frame shown, and the loading
// reports as "finished" or "failed <error>".
class SequenceObserver : public sdk::ImageTrackerObserver {
public:
    SequenceObserver(const LeavingMaterial& material, const std::vector<int>& shown)
        : material_(material), shown_(shown) {}

    void finishedLoadingTargets() override { loading.record("finished"); }
    void failedLoadingTargets(const sdk::Error& error) override { loading.record("failed " + errorText(error)); }
    void trackingUpdatesBegin(const sdk::TrackingInfo& info) override { frame_ = info.getProcessedFrameId(); }
    void recognizedTarget(sdk::ImageTarget& target) override { report("recognized", target); }
    void trackedTarget(sdk::ImageTarget& target) override {
        report("tracked", target);
        const int index = frame_ >= 1 && frame_ <= static_cast<long>(shown_.size()) ? shown_[frame_ - 1] : -1;
        if (index < 0) return;
        const auto& internal = dynamic_cast<universal_sdk::ImageTargetInternal&>(target);
        const sdk::Size<int> size = internal.getTargetSize();
        const double error = universal_sdk::testing::cornerDistance(
            internal.getAdjustedModelViewMatrix(),
            trueCorners(material_.sequence.truth[static_cast<std::size_t>(index)].pose, size), size.width, size.height);
        std::printf("frame %ld (picture %d): %s tracked, %.2f px from the true corners\n", frame_, index,
                    target.getName().c_str(), error);
        std::lock_guard lock(mutex_);
        cornerErrors_.emplace_back(index, error);
    }
    void lostTarget(sdk::ImageTarget& target) override { report("lost", target); }

    Strings reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    bool heard(const std::string& what) const {
        const Strings all = reports();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& r) { return r.find(what) != std::string::npos; });
    }

    // The worst corner error of the frames that showed pictures up to `last`.
    double worstCornerError(int last = 1 << 30) const {
        std::lock_guard lock(mutex_);
        double worst = 0.0;
        for (const auto& [index, error] : cornerErrors_)
            if (index <= last) worst = std::max(worst, error);
        return worst;
    }

    plugin_testing::Events loading;

private:
    void report(const char* kind, sdk::ImageTarget& target) {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::to_string(frame_) + " " + kind + " " + target.getName());
    }

    const LeavingMaterial& material_;
    const std::vector<int>& shown_;
    long frame_ = -1;
    mutable std::mutex mutex_;
    Strings reports_;
    std::vector<std::pair<int, double>> cornerErrors_;
};

// The application: the SDK object with the vision plug-in and the product's computer vision
// service, started with the camera on, and a render loop the test drives one frame at a time.
class TrackingApplication {
public:
    TrackingApplication() {
        component_ = std::make_shared<sdk::UniversalComponent>(folder_.str(), folder_.str(), "Linux");
        sdk_ = std::make_unique<universal_sdk::NorvasoUniversalSDKInternal>(component_);
        sdk_->setComputerVisionServiceMaker(universal_sdk::computerVisionServiceMaker());
        universal_sdk::FalvinIrModuleFactories modules;
        modules.image = universal_sdk::makeImageTrackingModule;
        plugin_ = std::make_shared<universal_sdk::FalvinIrPlugin>(modules);
        EXPECT_TRUE(sdk_->getInternalPluginManager().addPlugin(plugin_).success);
        sdk_->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); }, {});
        EXPECT_TRUE(sdk_->isRunning());
        auto& services = sdk_->getServiceManager();
        EXPECT_TRUE(services.registerService(universal_sdk::ServiceIdentifier::ComputerVision));
        vision_ = std::dynamic_pointer_cast<universal_sdk::ComputerVisionService>(
            services.getServiceForName(universal_sdk::ServiceIdentifier::ComputerVision));
    }
    ~TrackingApplication() {
        for (const auto& tracker : trackers_) vision_->removeImageTracker(*tracker);
        trackers_.clear();  // the last losses reach the observers now
        vision_.reset();
        sdk_->stop();
        sdk_.reset();
        component_.reset();
        plugin_.reset();
    }

    universal_sdk::NorvasoUniversalSDKInternal& sdk() { return *sdk_; }
    // Unbinds the tracker and lets go of it, as the tracker manager's release does.
    void release(const std::shared_ptr<ImageTrackerInternal>& tracker) {
        vision_->removeImageTracker(*tracker);
        trackers_.erase(std::remove(trackers_.begin(), trackers_.end(), tracker), trackers_.end());
    }
    // The trackers the engine keeps and its active datasets; between render frames (the engine
    // steps inside them, on this thread).
    int engineTrackers() const { return engine().howManyTrackersActive(); }
    std::size_t activeDatasets() const { return engine().getCollectionManager()->getActiveDatasets().size(); }
    ostrel::FalvinIr3dService& engine() const {
        return dynamic_cast<ostrel::FalvinIr3dService&>(plugin_->getInterface());
    }
    // Binds the tracker and holds it until the application goes.
    bool add(const std::shared_ptr<ImageTrackerInternal>& tracker) {
        trackers_.push_back(tracker);
        return vision_->addImageTracker(*tracker).success;
    }
    // Picture `index` of the sequence as the next camera frame, then one render frame.
    void show(const LeavingMaterial& material, int index) {
        shown.push_back(index);
        component_->getCameraModule().notifyNewCameraFrame(
            material.pictures[static_cast<std::size_t>(index)].frame(static_cast<long>(shown.size())));
        component_->update();
        component_->draw();
    }
    // Shows picture `index` until `done` holds (bounded: recognition runs on the vision pool).
    bool showUntil(const LeavingMaterial& material, int index, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            show(material, index);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }

    // The sequence picture shown as each frame id (from 1).
    std::vector<int> shown;

private:
    norvaso::testing::TempDir folder_;
    std::shared_ptr<sdk::UniversalComponent> component_;
    std::unique_ptr<universal_sdk::NorvasoUniversalSDKInternal> sdk_;
    std::shared_ptr<universal_sdk::FalvinIrPlugin> plugin_;
    std::shared_ptr<universal_sdk::ComputerVisionService> vision_;
    std::vector<std::shared_ptr<ImageTrackerInternal>> trackers_;
};

class ImageTrackingEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { peer_ = new norvaso::testing::HttpPeer(); }
    static void TearDownTestSuite() {
        delete peer_;
        peer_ = nullptr;
    }
    void SetUp() override {
        material_ = leavingMaterial();
        ASSERT_NE(material_, nullptr) << "the made sequence or its collections (python3-skimage, ImageMagick)";
        ASSERT_TRUE(peer_->running()) << "the loopback peer did not start";
        manager_.setLocalFileRoots({material_->collections.folder.string()});
        // The engine's loader reads collections only below its roots: the material and the
        // resource manager's cache.
        ostrel::setDatasetFileSettings(
            {savedSettings_.saveFolder, {material_->collections.folder.string(), cache_.str()}});
    }
    void TearDown() override { ostrel::setDatasetFileSettings(savedSettings_); }

    std::shared_ptr<TargetCollectionResourceInternal> resource(const std::string& url) {
        using R = TargetCollectionResourceInternal;
        return std::make_shared<R>(manager_, url, R::OnProgressTriggerState::On, R::OnLoadedTriggerState::On,
                                   R::OnErrorTriggerState::On);
    }
    static std::string fileUrl(const fs::path& path) { return "file://" + fs::canonical(path).string(); }

    // Recognised on the first picture, then tracked picture by picture until it is lost as it
    // leaves the view; returns the picture it was lost at (-1: never).
    int followUntilLost(TrackingApplication& app, SequenceObserver& observer, int lastPicture) {
        EXPECT_TRUE(app.showUntil(*material_, 0, [&] { return observer.heard("recognized astronaut"); }))
            << "the recognizer did not find the photograph";
        for (int i = 1; i <= lastPicture; ++i) {
            app.show(*material_, i);
            if (observer.heard("lost astronaut")) return i;
        }
        return -1;
    }

    static inline norvaso::testing::HttpPeer* peer_ = nullptr;
    const LeavingMaterial* material_ = nullptr;
    norvaso::testing::TempDir cache_;
    sdk_core::QuorvelResourceManagerWorker worker_{(cache_ / "resources").string()};
    universal_sdk::ResourceManager manager_{worker_};
    const ostrel::DatasetFileSettings savedSettings_ = ostrel::datasetFileSettings();
};

TEST_F(ImageTrackingEndToEnd, CollectionFromAFileUrlIsRecognisedTrackedAndLostAsItLeaves) {
    TrackingApplication app;
    auto observer = std::make_shared<SequenceObserver>(*material_, app.shown);
    auto tracker = std::make_shared<ImageTrackerInternal>(resource(fileUrl(material_->collections.collection)),
                                                          trackerConfiguration(),
                                                          observer);
    ASSERT_TRUE(app.add(tracker));
    EXPECT_EQ(observer->loading.waitFor(1), Strings{"finished"});
    const int lost = followUntilLost(app, *observer, static_cast<int>(material_->pictures.size()) - 1);
    // The target is whole in view up to picture 9 and gone from picture 17 on.
    EXPECT_GE(lost, 9);
    EXPECT_LE(lost, 17);
    const Strings reports = observer->reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.front().find("recognized astronaut"), std::string::npos) << reports.front();
    EXPECT_NE(reports.back().find("lost astronaut"), std::string::npos) << reports.back();
    EXPECT_GE(reports.size(), 5u) << "recognised, tracked in the frames between, then lost";
    // Up to the last picture in which it is whole in view.
    EXPECT_LT(observer->worstCornerError(9), 3.0);
}

TEST_F(ImageTrackingEndToEnd, CollectionFromTheLoopbackServerIsRecognisedAndTracked) {
    TrackingApplication app;
    auto observer = std::make_shared<SequenceObserver>(*material_, app.shown);
    auto tracker = std::make_shared<ImageTrackerInternal>(
        resource(peer_->url("/file" + fs::canonical(material_->collections.collection).string())),
        trackerConfiguration(),
        observer);
    ASSERT_TRUE(app.add(tracker));
    EXPECT_EQ(observer->loading.waitFor(1), Strings{"finished"});
    ASSERT_TRUE(app.showUntil(*material_, 0, [&] { return observer->heard("recognized astronaut"); }));
    for (int i = 1; i <= 3; ++i) app.show(*material_, i);
    EXPECT_TRUE(observer->heard(std::to_string(app.shown.size()) + " tracked astronaut"));
    EXPECT_FALSE(observer->heard("lost"));
    EXPECT_LT(observer->worstCornerError(), 3.0);
}

// Released while its target is in view, a tracker's patch tracker stops with its dataset.
TEST_F(ImageTrackingEndToEnd, AReleasedTrackerStopsTrackingInTheEngine) {
    TrackingApplication app;
    auto observer = std::make_shared<SequenceObserver>(*material_, app.shown);
    auto tracker = std::make_shared<ImageTrackerInternal>(resource(fileUrl(material_->collections.collection)),
                                                          trackerConfiguration(), observer);
    ASSERT_TRUE(app.add(tracker));
    EXPECT_EQ(observer->loading.waitFor(1), Strings{"finished"});
    ASSERT_TRUE(app.showUntil(*material_, 0, [&] { return observer->heard("tracked astronaut"); }));
    ASSERT_EQ(app.engineTrackers(), 1);
    app.release(tracker);
    tracker.reset();
    for (int i = 0; i < 5; ++i) app.show(*material_, 0);
    EXPECT_EQ(app.engineTrackers(), 0);
    EXPECT_EQ(app.activeDatasets(), 0u);
}

TEST_F(ImageTrackingEndToEnd, DamagedCollectionEndsIn6002) {
    TrackingApplication app;
    auto observer = std::make_shared<SequenceObserver>(*material_, app.shown);
    const std::string url = fileUrl(material_->collections.damaged);
    auto tracker = std::make_shared<ImageTrackerInternal>(
        resource(url), trackerConfiguration(),
        observer);
    ASSERT_TRUE(app.add(tracker));
    EXPECT_EQ(observer->loading.waitFor(1),
              Strings{"failed 6002 com.norvaso.image_tracker 'The associated image target collection failed "
                      "extraction' over 1001 com.norvaso.computer_vision_interface 'Unable to create dataset from "
                      "given target collection resource '" +
                      fs::canonical(material_->collections.damaged).string() + "'.'"});
    app.show(*material_, 0);
    EXPECT_TRUE(observer->reports().empty());
}

// The recognition server answers the frame sent with the collection of "cloud astronaut" and
// its pose in that frame; the engine tracks it from there, under its own dataset.
TEST_F(ImageTrackingEndToEnd, CloudAnswerIsStreamedInAndTrackedAsItsOwnTarget) {
    // A streamed target's frame is the square of the photograph's width, centred on the square:
    // the photograph's centre lies (width - height) / (2 width) above that origin, so the pose
    // the server sends is the truth moved by R d.
    const TooN::SE3<float>& truth = material_->sequence.truth[0].pose;
    const float width = static_cast<float>(material_->targetWidth);
    const TooN::Vector<3, float> d =
        TooN::makeVector(0.0f, static_cast<float>(material_->targetHeight) / (2.0f * width) - 0.5f, 0.0f);
    const TooN::Matrix<3, 3, float> rotation = truth.get_rotation().get_matrix();
    const TooN::Vector<3, float> translation = truth.get_translation() - rotation * d;
    std::string poseText = "[";
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) poseText += std::to_string(rotation(r, c)) + ",";
        poseText += std::to_string(translation[r]) + (r < 2 ? "," : "]");
    }
    ASSERT_TRUE(cloud_testing::setScript(
        *peer_, {}, {cloud_testing::positiveAnswer(poseText, material_->collections.cloudStream.string(),
                                                   R"({"targetInfo": {"name": "cloud astronaut", "rating": 3}})")}));
    TrackingApplication app;
    auto observer = std::make_shared<SequenceObserver>(*material_, app.shown);
    auto service = std::make_shared<universal_sdk::CloudRecognitionServiceInternal>(
        app.sdk(), "token", "", "collection", peer_->url(""), sdk::TargetConflictSolver());
    plugin_testing::Events answers;
    service->load([&answers](bool success, std::unique_ptr<sdk::Error>) {
        answers.record(success ? "loaded" : "not loaded");
    });
    EXPECT_EQ(answers.waitFor(1), Strings{"loaded"});
    auto tracker = std::make_shared<ImageTrackerInternal>(
        service, trackerConfiguration(),
        observer);
    ASSERT_TRUE(app.add(tracker));
    service->recognize(cloud_testing::responseRecorder("cloud", answers));
    ASSERT_TRUE(app.showUntil(*material_, 0, [&] { return observer->loading.count() > 0; }));
    EXPECT_EQ(observer->loading.all(), Strings{"finished"});
    EXPECT_EQ(answers.waitFor(2)[1], "cloud recognized cloud astronaut 3 ");
    // The stream arrived while picture 0 was shown: the engine starts there.
    ASSERT_TRUE(app.showUntil(*material_, 0, [&] { return observer->heard("recognized cloud astronaut"); }));
    for (int i = 1; i <= 3; ++i) app.show(*material_, i);
    EXPECT_TRUE(observer->heard(std::to_string(app.shown.size()) + " tracked cloud astronaut"));
    EXPECT_FALSE(observer->heard("lost"));
    EXPECT_LT(observer->worstCornerError(), 3.0);

    // The service's last tracker going takes the cloud dataset and its tracking along, with the
    // target still in view.
    app.release(tracker);
    tracker.reset();
    service.reset();
    for (int i = 0; i < 5; ++i) app.show(*material_, 0);
    EXPECT_EQ(app.engineTrackers(), 0);
    EXPECT_EQ(app.activeDatasets(), 0u);
}

}  // namespace norvaso::image_tracking_end_to_end_test
