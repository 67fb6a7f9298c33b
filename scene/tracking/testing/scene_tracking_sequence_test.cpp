// A world's tracking objects on the real trackers: the SDK object with the product's tracker
// manager, shown the made sequence in which a photograph slides out of view. Collections come
// from a file URL inside the local-file roots and from the loopback server; a damaged one and
// an unreachable URL fail; the scripted recognition server answers a cloud recognition service
// over TLS on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "render/scene/renderables/renderable.h"
#include "scene/tracking/testing/tracking_scene.h"
#include "scene/tracking/testing/tracking_world.h"
#include "sdk/foundation/network_test_peers.h"
#include "sdk/foundation/network_url_storage.h"
#include "sdk/plugins/cloud_recognition_testing.h"
#include "testsupport/capture.h"

namespace norvaso::sdk_core::testing {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string fileUrl(const fs::path& path) { return "file://" + fs::canonical(path).string(); }

bool has(const Strings& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

class SceneTrackingSequence : public ::testing::Test {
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
    }
    std::vector<std::string> roots() const { return {material_->collections.folder.string()}; }

    static inline norvaso::testing::HttpPeer* peer_ = nullptr;
    const LeavingMaterial* material_ = nullptr;
};

// The corner error, in pixels, of a pose handed to a trackable, against the truth of the
// picture shown: the pose is the projection (the identity here) times the target's model-view
// turned upright, so turning it back gives the model-view the tracking layer reported.
double poseCornerError(const LeavingMaterial& m, const sdk::Matrix4& pose, int picture) {
    sdk::Matrix4 back;
    back.rotateX(90.0f);
    const sdk::Size<int> size{m.targetWidth, m.targetHeight};
    return universal_sdk::testing::cornerDistance(
        pose * back, trueCorners(m, m.sequence.truth[static_cast<std::size_t>(picture)].pose, size), size.width,
        size.height);
}

// Loaded, recognised, tracked frame by frame with poses on the sequence's truth, lost as the
// photograph leaves; the resource object destroyed after loading leaves the tracker tracking.
TEST_F(SceneTrackingSequence, CollectionFromAFileUrlIsRecognisedTrackedAndLost) {
    TrackingWorld world(roots());
    ASSERT_TRUE(world.running());
    TrackingScene scene(&world.manager());
    scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                  R"("objectId":3,"onLoadedTriggerActive":true,"onErrorTriggerActive":true,"url":")" +
                      fileUrl(material_->collections.collection) + "\"");
    scene.request("AR.i.imageTrackerInterface.createTracker",
                  R"("objectId":7,"sourceId":3,"enabled":true,"onTargetsLoadedTriggerActive":true,"onErrorTriggerActive":true,)"
                  R"("extendedRangeRecognition":2,"maximumNumberOfConcurrentlyTrackableTargets":1)");
    scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":30,"enabled":true)");
    ImageTrackable* trackable =
        scene.trackable(20, 7, "*", nullptr,
                        R"("camDrawableIds":"[30]","onEnterFieldOfVisionTriggerActive":true,"onExitFieldOfVisionTriggerActive":true,)"
                        R"("onImageRecognizedTriggerActive":true,"onImageLostTriggerActive":true)");
    const auto scriptsOf = [&](const std::string& prefix) {
        Strings of;
        for (const std::string& s : scene.scripts()) {
            if (s.rfind(prefix, 0) == 0 || s.find("obj = " + prefix) != std::string::npos) of.push_back(s);
        }
        return of;
    };
    const auto notTrackable = [&] {
        Strings of = scriptsOf("AR.om.getObjectForID(3)");
        for (const std::string& s : scriptsOf("AR.om.getObjectForID(7)")) of.push_back(s);
        return of;
    };
    ASSERT_TRUE(world.showUntil(*material_, 0, [&] { return notTrackable().size() >= 2; }, 100));
    // In either order: the resource tells its trackers and runs its completion on different
    // threads.
    Strings loaded = notTrackable();
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, (Strings{"AR.om.getObjectForID(3).onLoaded()", "AR.om.getObjectForID(7).onTargetsLoaded();"}));
    scene.destroy(3);
    ASSERT_TRUE(world.showUntil(*material_, 0, [&] { return !trackable->reports().empty(); }));
    EXPECT_EQ(trackable->reports().front().rfind("20 recognized astronaut ", 0), 0u) << trackable->reports().front();
    double worst = 0.0, worstDrawn = 0.0;
    int lostAt = -1;
    ImageTrackable* joined = nullptr;
    for (int i = 1; i < static_cast<int>(material_->pictures.size()) && lostAt < 0; ++i) {
        // Registered while the target is tracked: recognised with the next tracked frame.
        if (i == 5) joined = scene.trackable(21, 7, "astronaut");
        world.show(*material_, i);
        if (i == 5) {
            const Strings first = joined->reports();
            ASSERT_EQ(first.size(), 2u);
            EXPECT_EQ(first[0].rfind("21 recognized astronaut ", 0), 0u) << first[0];
            EXPECT_EQ(first[1].rfind("21 updateTracking astronaut ", 0), 0u) << first[1];
        }
        const Strings reports = trackable->reports();
        if (reports.back().find("lost astronaut") != std::string::npos) {
            lostAt = i;
        } else if (i <= 9) {
            ASSERT_NE(reports.back().find("updateTracking astronaut"), std::string::npos) << reports.back();
            worst = std::max(worst, poseCornerError(*material_, trackable->lastPose(), i));
            // The cam drawable is drawn with the pose scaled by the target's scale.
            ASSERT_EQ(trackable->getImageTargetObjects().size(), 1u);
            const ImageTargetObject& instance = trackable->getImageTargetObjects().front();
            ASSERT_NE(instance.getImageTarget(), nullptr);
            const float scale = instance.getImageTarget()->getTargetScale().y;
            const auto& drawn = trackable->getRenderableInstances().at(static_cast<long>(instance.getLocation()->getId()));
            ASSERT_EQ(drawn.size(), 1u);
            sdk::Matrix4 unscaled(drawn.front()->viewProjectionMatrix.f);
            unscaled = unscaled * sdk::Matrix4().scale(1.0f / scale, 1.0f / scale, 1.0f / scale);
            worstDrawn = std::max(worstDrawn, poseCornerError(*material_, unscaled, i));
        }
    }
    const std::string o = "AR.om.getObjectForID(20)";
    const Strings events = scriptsOf(o);
    ASSERT_EQ(events.size(), 4u) << ::testing::PrintToString(events);
    EXPECT_EQ(events[0], o + ".onEnterFieldOfVision(\"astronaut\")");
    EXPECT_EQ(events[1].rfind(o + ".onImageRecognized(" + o + ".__createImageTarget(\"astronaut\", ", 0), 0u) << events[1];
    EXPECT_EQ(events[2], o + ".onExitFieldOfVision(\"astronaut\")");
    EXPECT_NE(events[3].find("obj.onImageLost(obj.__getImageTarget(\"astronaut\", "), std::string::npos) << events[3];
    EXPECT_TRUE(trackable->getImageTargetObjects().empty());
    EXPECT_LT(worstDrawn, 3.0);
    std::printf("lost at picture %d; worst corner error up to picture 9: %.2f px\n", lostAt, worst);
    ASSERT_NE(joined, nullptr);
    EXPECT_NE(joined->reports().back().find("lost astronaut"), std::string::npos);
    // Registered while nothing is tracked: nothing until a recognition.
    ImageTrackable* idle = scene.trackable(22, 7, "*");
    for (int i = 0; i < 3; ++i) world.show(*material_, static_cast<int>(material_->pictures.size()) - 1);
    EXPECT_TRUE(idle->reports().empty());
    // Whole in view up to picture 9, gone from picture 17 on.
    EXPECT_GE(lostAt, 9);
    EXPECT_LE(lostAt, 17);
    EXPECT_LT(worst, 3.0);
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

// The hard sequences: 27-36 px of motion per frame, a tilt to 50 degrees, a target that slides
// out of the frame and comes back. While the trackable is visible and the target wholly in view,
// every frame's drawn instance puts the target's corners within the leaving sequence's 3 px of
// the truth, scaled by how much larger the target appears here than in that sequence's first
// picture (the tilt brings it closer); frames the tracker cannot follow are lost, never shown off
// target. A target that returns is recognised again, each recognition and loss reaching the
// world once. Frames with the target partly out of view are measured and printed only: their
// outside corners are extrapolated.
TEST(SceneTrackingHardSequence, ShownOnlyOnTargetAndRecognisedAgainOnReturn) {
    const LeavingMaterial* leaving = leavingMaterial();
    ASSERT_NE(leaving, nullptr);
    const auto diagonal = [](const LeavingMaterial& m, int picture) {
        const auto c = trueCorners(m, m.sequence.truth[static_cast<std::size_t>(picture)].pose,
                                   {m.targetWidth, m.targetHeight});
        return std::max(static_cast<double>(TooN::norm(c[2] - c[0])), static_cast<double>(TooN::norm(c[3] - c[1])));
    };
    const auto wholly = [](const LeavingMaterial& m, int picture) {
        const auto c = trueCorners(m, m.sequence.truth[static_cast<std::size_t>(picture)].pose,
                                   {m.targetWidth, m.targetHeight});
        return std::all_of(c.begin(), c.end(), [](const TooN::Vector<2, float>& p) {
            return p[0] >= 0.0f && p[0] < 640.0f && p[1] >= 0.0f && p[1] < 480.0f;
        });
    };
    const double reference = diagonal(*leaving, 0);
    for (const std::string kind : {"return", "tilt", "fast"}) {
        SCOPED_TRACE(kind);
        const LeavingMaterial* m = hardMaterial(kind);
        ASSERT_NE(m, nullptr) << "the hard sequences or their collections (python3-skimage, ImageMagick)";
        TrackingWorld world({m->collections.folder.string()});
        ASSERT_TRUE(world.running());
        TrackingScene scene(&world.manager());
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"url":")" + fileUrl(m->collections.collection) + "\"");
        scene.request("AR.i.imageTrackerInterface.createTracker",
                      R"("objectId":7,"sourceId":3,"enabled":true,"maximumNumberOfConcurrentlyTrackableTargets":1)");
        scene.request("AR.i.arProbeInterface.createDrawable", R"("objectId":30,"enabled":true)");
        ImageTrackable* trackable =
            scene.trackable(20, 7, "*", nullptr,
                            R"("camDrawableIds":"[30]","onImageRecognizedTriggerActive":true,"onImageLostTriggerActive":true)");
        ASSERT_NE(trackable, nullptr);
        const auto count = [&](const std::string& part) {
            const Strings all = scene.scripts();
            return std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
        };
        const bool found = world.showUntil(*m, 0, [&] { return trackable->isVisible(); }, 200);
        if (kind != "fast") ASSERT_TRUE(found) << "not recognised in the first picture";
        double worst = 0.0, worstPartly = 0.0;
        int shownOnTarget = 0, lostAt = -1;
        const int frames = static_cast<int>(m->pictures.size());
        const auto check = [&](int picture) {
            if (!trackable->isVisible()) return;
            ASSERT_EQ(trackable->getImageTargetObjects().size(), 1u);
            const ImageTargetObject& instance = trackable->getImageTargetObjects().front();
            ASSERT_NE(instance.getImageTarget(), nullptr);
            const float scale = instance.getImageTarget()->getTargetScale().y;
            const auto& drawn = trackable->getRenderableInstances().at(static_cast<long>(instance.getLocation()->getId()));
            ASSERT_EQ(drawn.size(), 1u);
            sdk::Matrix4 unscaled(drawn.front()->viewProjectionMatrix.f);
            unscaled = unscaled * sdk::Matrix4().scale(1.0f / scale, 1.0f / scale, 1.0f / scale);
            const double error = poseCornerError(*m, unscaled, picture);
            ++shownOnTarget;
            if (!wholly(*m, picture)) {
                worstPartly = std::max(worstPartly, error);
                return;
            }
            const double tolerance = 3.0 * std::max(1.0, diagonal(*m, picture) / reference);
            EXPECT_LT(error, tolerance) << "picture " << picture;
            worst = std::max(worst, error / tolerance);
        };
        check(0);
        for (int i = 1; i < frames; ++i) {
            world.show(*m, i);
            check(i);
            if (lostAt < 0 && count("onImageLost") > 0) lostAt = i;
        }
        if (kind == "return") {
            // Wholly out of the frame over pictures 10 to 12 (lost by then, a report a frame
            // late at most); recognition runs on the pool, so the last picture is shown until it
            // has found the target again.
            EXPECT_GE(lostAt, 3);
            EXPECT_LE(lostAt, 11);
            EXPECT_TRUE(world.showUntil(*m, frames - 1, [&] { return count("onImageRecognized") >= 2; }, 200));
            check(frames - 1);
            EXPECT_EQ(count("onImageLost"), 1);
        }
        EXPECT_EQ(count("onImageRecognized"), count("onImageLost") + (trackable->isVisible() ? 1 : 0));
        std::printf("%s: %d of %d pictures shown on the target, worst corner error %.2f of the tolerance in full view, "
                    "%.2f px partly out of view, lost at %d\n",
                    kind.c_str(), shownOnTarget, frames, worst, worstPartly, lostAt);
        EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
    }
}

// Each collection URL with the texts the world hears.
TEST_F(SceneTrackingSequence, LoopbackDamagedAndUnreachableCollections) {
    const std::string damaged = fs::canonical(material_->collections.damaged).string();
    struct Case {
        std::string url;
        std::string resourceTriggers;
        Strings scripts;
    };
    const Case cases[] = {
        {peer_->url("/file" + fs::canonical(material_->collections.collection).string()),
         R"("onLoadedTriggerActive":true,"onErrorTriggerActive":true)",
         {"AR.om.getObjectForID(3).onLoaded()", "AR.om.getObjectForID(7).onTargetsLoaded();"}},
        {fileUrl(material_->collections.damaged), R"("onLoadedTriggerActive":true)",
         {"AR.om.getObjectForID(3).onLoaded()",
          "AR.om.getObjectForID(7).onError(\"The associated image target collection failed extraction\");"}},
        {"http://127.0.0.1:9/unreachable.nvc", R"("onErrorTriggerActive":true)",
         {"AR.om.getObjectForID(3).onError(\"The target collection resouce is not accessible from the given URL "
          "'http://127.0.0.1:9/unreachable.nvc'\")",
          "AR.om.getObjectForID(7).onError(\"The associated image target collection failed to load\");"}},
        {"http://127.0.0.1:9/unreachable.nvc", R"("onLoadedTriggerActive":true)",
         {"AR.om.getObjectForID(7).onError(\"The associated image target collection failed to load\");"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        TrackingWorld world(roots());
        TrackingScene scene(&world.manager());
        scene.request("AR.i.targetCollectionResourceInterface.createTargetCollectionResource",
                      R"("objectId":3,"url":")" + c.url + "\"," + c.resourceTriggers);
        scene.request("AR.i.imageTrackerInterface.createTracker",
                      R"("objectId":7,"sourceId":3,"enabled":true,"onTargetsLoadedTriggerActive":true,"onErrorTriggerActive":true,)"
                  R"("extendedRangeRecognition":2,"maximumNumberOfConcurrentlyTrackableTargets":1)");
        EXPECT_TRUE(world.showUntil(*material_, 0, [&] { return scene.scripts().size() >= c.scripts.size(); }, 100));
        for (int i = 0; i < 3; ++i) world.show(*material_, 0);
        // In either order (see above).
        Strings sorted = scene.scripts(), expected = c.scripts;
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
        EXPECT_EQ(scene.request("AR.i.targetCollectionResourceInterface.isLoading", R"("objectId":3)"), "false");
    }
}

// The scripted recognition server over TLS, reached through the base URL of the European region
// (custom URLs may not name a loopback host). A recognised answer with metadata stops
// continuous recognition and streams the target in, which the tracker on the service follows
// until it leaves; the loss starts recognition again with the interval the world gave; a
// not-recognised answer without metadata; held answers raise the interruption.
TEST_F(SceneTrackingSequence, CloudRecognitionCycleOnTheScriptedServer) {
    using Storage = common_code::NetworkURLStorage;
    norvaso::testing::HttpPeer server(norvaso::testing::HttpPeer::Transport::Tls);
    ASSERT_TRUE(server.running()) << "the TLS peer did not start";
    // The server's pose of the streamed target (the square of the photograph's width, centred
    // on the square) in picture 0: the truth moved by R d.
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
    const std::string token = "client-token-5f0c9a3e17";
    Json::Value held = cloud_testing::plainAnswer(204, "text/html", "");
    std::vector<Json::Value> answers = {
        cloud_testing::positiveAnswer(
            poseText, material_->collections.cloudStream.string(),
            R"({"targetInfo": {"name": "cloud astronaut", "rating": 3}, "metadata": {"shop": "x", "a": [1, 2]}})"),
        cloud_testing::plainAnswer(204, "text/html", "")};
    for (int i = 0; i < 4; ++i) {
        Json::Value gated = held;
        gated["gate"] = "scene-busy-" + std::to_string(i);
        answers.push_back(gated);
    }
    ASSERT_TRUE(cloud_testing::setScript(server, {cloud_testing::plainAnswer(200, "application/json", "{}")}, answers));
    Storage::setCloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Europe, server.url(""));

    // What reaches the standard streams while the service works (printed again afterwards).
    auto output = std::make_unique<norvaso::testing::CapturedOutput>();
    {
        TrackingWorld world(roots());
        CertifiedTrackerManager manager(world.manager(), server.certificate().string());
        TrackingScene scene(&manager);
        scene.services().setCloudRecognitionBaseURL(Storage::cloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Europe));
        scene.request("AR.i.cloudRecognitionServiceInterface.createCloudRecognitionService",
                      R"("objectId":4,"clientToken":")" + token +
                          R"(","targetCollectionId":"5e3f1a","onInitializedTriggerActive":true,"onErrorTriggerActive":true)");
        Storage::setCloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Europe, "");
        scene.request("AR.i.imageTrackerInterface.createTracker", R"("objectId":7,"sourceId":4,"enabled":true,"extendedRangeRecognition":2,)"
                                                                 R"("maximumNumberOfConcurrentlyTrackableTargets":1)");
        ImageTrackable* trackable = scene.trackable(20, 7, "*");
        ASSERT_TRUE(world.showUntil(*material_, 0, [&] { return !scene.scripts().empty(); }, 200));
        EXPECT_EQ(scene.scripts(), Strings{"AR.om.getObjectForID(4).onInitialized()"});
        scene.request("AR.i.cloudRecognitionServiceInterface.startContinuousRecognition",
                      R"("objectId":4,"continuousInterval":1000,"onRecognizedTriggerActive":true,)"
                      R"("onRecognitionErrorTriggerActive":true,"onContinuousRecognitionInterruptionTriggerActive":true)");
        const std::string recognized =
            "AR.om.getObjectForID(4).onRecognized(1,{targetInfo: {name:\"cloud astronaut\",rating:3}, "
            "metadata:{\"a\":[1,2],\"shop\":\"x\"}})";
        ASSERT_TRUE(world.showUntil(*material_, 0, [&] { return scene.scripts().size() >= 2; }, 200));
        EXPECT_EQ(scene.scripts()[1], recognized);
        CloudRecognitionServiceObject* service = scene.services().get(4);
        ASSERT_NE(service, nullptr);
        EXPECT_FALSE(service->isContinuousRecognitionActive()) << "a recognised target stops continuous recognition";
        // The streamed target is tracked until the photograph leaves.
        ASSERT_TRUE(world.showUntil(*material_, 0, [&] { return has(trackable->reports(), "recognized cloud astronaut"); }, 200));
        int lostAt = -1;
        for (int i = 1; i < static_cast<int>(material_->pictures.size()) && lostAt < 0; ++i) {
            world.show(*material_, i);
            if (has(trackable->reports(), "lost cloud astronaut")) lostAt = i;
        }
        EXPECT_GE(lostAt, 9);
        EXPECT_TRUE(service->isContinuousRecognitionActive()) << "the loss starts recognition again";
        EXPECT_EQ(service->getCurrentlyAppliedContinuousRecognitionInterval().count(), 1000);
        const int last = static_cast<int>(material_->pictures.size()) - 1;
        // The next answer names no target.
        ASSERT_TRUE(world.showUntil(*material_, last, [&] { return scene.scripts().size() >= 3; }, 200));
        EXPECT_EQ(scene.scripts()[2], "AR.om.getObjectForID(4).onRecognized(0,{targetInfo: {name:\"\",rating:0}, metadata:{}})");
        // A short interval while every session waits on a held answer: a due frame is dropped
        // with the interruption.
        scene.request("AR.i.cloudRecognitionServiceInterface.stopContinuousRecognition", R"("objectId":4)");
        world.show(*material_, last);
        scene.request("AR.i.cloudRecognitionServiceInterface.startContinuousRecognition",
                      R"("objectId":4,"continuousInterval":40,"onRecognizedTriggerActive":true,)"
                      R"("onRecognitionErrorTriggerActive":true,"onContinuousRecognitionInterruptionTriggerActive":true)");
        ASSERT_TRUE(world.showUntil(*material_, last, [&] { return scene.scripts().size() >= 4; }, 400));
        EXPECT_EQ(scene.scripts()[3], "AR.om.getObjectForID(4).onContinuousRecognitionInterruption(1000)");
        scene.request("AR.i.cloudRecognitionServiceInterface.stopContinuousRecognition", R"("objectId":4)");
        for (int i = 0; i < 4; ++i) server.openGate("scene-busy-" + std::to_string(i));
        const Json::Value requests = cloud_testing::recordedRequests(server);
        ASSERT_GE(requests.size(), 3u);
        EXPECT_EQ(cloud_testing::header(requests[0], "X-Token"), token);
        // The destruction while answers are still coming sends nothing more.
        const std::size_t before = scene.scripts().size();
        scene.destroy(7);
        scene.destroy(4);
        for (int i = 0; i < 5; ++i) world.show(*material_, last);
        EXPECT_EQ(scene.scripts().size(), before);
    }
    const std::string out = output->out(), err = output->err();
    output.reset();
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    EXPECT_EQ(out.find(token), std::string::npos) << "the client token is never logged";
    EXPECT_EQ(err.find(token), std::string::npos) << "the client token is never logged";
}

}  // namespace
}  // namespace norvaso::sdk_core::testing
