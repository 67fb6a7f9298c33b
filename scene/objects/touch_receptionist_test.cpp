#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include <Eigen/Dense>

#include "engine3d/core/scene/node.h"
#include "render/scene/models/model_manager.h"
#include "render/scene/models/renderable_3d_model.h"
#include "render/scene/renderables/renderable.h"
#include "scene/objects/touch_testing.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

using testing::TouchScene;

TEST(TouchReceptionistTest, TouchTableRunsAsThePageAndTheViewWould) {
    TouchScene t;
    const auto failures =
        t.replay(norvaso::testing::sourceDir() / "testdata/scene/objects/touches.jsonl");
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace norvaso::sdk_core

namespace norvaso::sdk_core {
namespace {

using testing::TouchScene;
using TouchRay = TouchReceptionist::TouchRay;

Eigen::Matrix4f eigenOf(const PVRTMat4& m) {
    return Eigen::Map<const Eigen::Matrix4f>(m.f);  // column-major, as stored
}

PVRTMat4 pvrtOf(const Eigen::Matrix4f& m) {
    PVRTMat4 out;
    Eigen::Map<Eigen::Matrix4f>(out.f) = m;
    return out;
}

// One touch event of the view, as a touch line of a request table writes it.
Json::Value touches(uint64_t id, float x, float y) {
    Json::Value touch(Json::arrayValue);
    touch.append(Json::UInt64(id));
    touch.append(x);
    touch.append(y);
    Json::Value list(Json::arrayValue);
    list.append(touch);
    return list;
}

std::string matrixJson(const PVRTMat4& m) {
    std::string out = "[";
    for (int i = 0; i < 16; ++i) {
        out += (i ? "," : "") + std::to_string(m.f[i]);
    }
    return out + "]";
}

// A perspective camera looking at the plane from a pose: the kind of matrices a tracker sets.
struct Camera {
    PVRTMat4 projection;
    PVRTMat4 view;
};

Camera randomCamera(std::mt19937& random) {
    std::uniform_real_distribution<float> angle(-0.6f, 0.6f), offset(-0.5f, 0.5f),
        distance(2.0f, 6.0f);
    const float n = 0.1f, f = 100.0f, t = 0.7f;
    Eigen::Matrix4f p = Eigen::Matrix4f::Zero();
    p(0, 0) = 1.0f / t;
    p(1, 1) = 1.0f / (t * 0.75f);
    p(2, 2) = -(f + n) / (f - n);
    p(2, 3) = -2.0f * f * n / (f - n);
    p(3, 2) = -1.0f;
    Eigen::Affine3f v = Eigen::Affine3f::Identity();
    v.translate(Eigen::Vector3f(offset(random), offset(random), -distance(random)));
    v.rotate(Eigen::AngleAxisf(angle(random), Eigen::Vector3f::UnitX()));
    v.rotate(Eigen::AngleAxisf(angle(random), Eigen::Vector3f::UnitY()));
    return {pvrtOf(p), pvrtOf(v.matrix())};
}

// The oracle: the ray's two points taken back through the camera in double precision, met
// with the plane z = 0 by Eigen's own hyperplane intersection.
Eigen::Vector3d oracleIntersection(const Camera& camera, float x, float y) {
    const Eigen::Matrix4d back =
        (eigenOf(camera.projection).cast<double>() * eigenOf(camera.view).cast<double>())
            .inverse();
    Eigen::Vector3d points[2];
    for (int i = 0; i < 2; ++i) {
        const Eigen::Vector4d h = back * Eigen::Vector4d(x, y, i == 0 ? -1.0 : 1.0, 1.0);
        points[i] = h.head<3>() / h.w();
    }
    const Eigen::ParametrizedLine<double, 3> line =
        Eigen::ParametrizedLine<double, 3>::Through(points[0], points[1]);
    const Eigen::Hyperplane<double, 3> plane(Eigen::Vector3d::UnitZ(), 0.0);
    return line.intersectionPoint(plane);
}

TEST(TrackingPlaneTest, RayMeetsThePlaneWhereEigenSaysAndInversesAreCached) {
    std::mt19937 random(120);
    std::uniform_real_distribution<float> ndc(-0.9f, 0.9f);
    Location location(false, true, QuorvelObject::InternalLocation);
    for (int round = 0; round < 20; ++round) {
        const Camera camera = randomCamera(random);
        location.setProjectionMatrix(camera.projection);
        location.setViewMatrix(camera.view);
        const uint64_t inversions = location.inversionCount();
        for (int i = 0; i < 10; ++i) {
            const float x = ndc(random), y = ndc(random);
            const TouchRay ray{PVRTVec3(x, y, -1.0f), PVRTVec3(x, y, 1.0f)};
            const PVRTVec3 p = TouchReceptionist::intersectionPositionForLocation(&location, ray);
            const Eigen::Vector3d expected = oracleIntersection(camera, x, y);
            EXPECT_NEAR(p.x, expected.x(), 1e-3 * (1 + std::fabs(expected.x()))) << round;
            EXPECT_NEAR(p.y, expected.y(), 1e-3 * (1 + std::fabs(expected.y()))) << round;
            EXPECT_NEAR(p.z, 0.0, 1e-3);
        }
        // Each inverse once per change of its matrix, however many rays: the view changes
        // every round, the projection only in the first.
        EXPECT_EQ(location.inversionCount(), inversions + (round == 0 ? 2 : 1));
    }
}

TEST(TrackingPlaneTest, ARayParallelToThePlaneSendsNothingAndRecordsNothing) {
    TouchScene t;
    // The location's plane holds the viewing direction: every ray runs along it.
    const PVRTMat4 edgeOn = PVRTMat4::RotationX(1.5707964f);
    t.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":1,"enabled":true,)"
          R"("onDragBeganTriggerActive":true})");
    t.ask(R"({"is":"AR.i.instantProbeInterface.create","objectId":30,"visible":true,)"
          R"("camDrawableIds":"[1]","onTrackingPlaneClickTriggerActive":true,)"
          R"("onTrackingPlaneDragBeganTriggerActive":true})");
    t.ask(R"({"is":"AR.i.instantProbeInterface.setMatrices","objectId":30,"view":)" +
          matrixJson(edgeOn) + "}");
    t.ask(R"({"is":"AR.i.touchProbeInterface.setHits","hits":[{"owner":30,"drawable":1}]})");
    t.engine().setScreenWasTouchedAtPosition(0.3f, 0.6f, true);
    t.harness().frame();
    EXPECT_TRUE(t.harness().platform.scripts().empty());
    t.feed("began", touches(1, 0.3f, 0.6f));
    t.harness().frame();
    ASSERT_EQ(t.harness().platform.scripts().size(), 1u);
    EXPECT_EQ(t.harness().platform.scripts()[0],
              R"(AR.js.touch.onDragBegan({"arObjects":[30],"drawables":[{"arObject":30,"drawable":1}]},0,0))");
    EXPECT_TRUE(t.receptionist->getDragPlaneIntersections().empty());
}

// A drawable that gives a 3D model instance whose node tree is root, child, grandchild.
class ModelProbeDrawable : public Drawable,
                           public sdk_render_core::Renderable3dModelInstanceInitializedListener {
public:
    ModelProbeDrawable(sdk_render_core::Core3DEngine& core, gameplay::Node* (*tree)())
        : Drawable(true, false, triggers(), core, QuorvelObject::Model), tree_(tree) {
        model_ = core.getModelManager()->createRenderable3dModel("probe", this, false);
    }
    static DrawableTriggers triggers() {
        DrawableTriggers t;
        t.onDragBegan = true;
        return t;
    }
    sdk_render_core::Renderable* getArRenderable() override { return model_; }
    sdk_render_core::Renderable* getRadarRenderable() override { return nullptr; }
    sdk_render_core::Renderable* getIndicatorRenderable() override { return nullptr; }
    sdk_render_core::RenderableInstance* createArRenderableInstance(long ownerId,
                                                                    unsigned char flags,
                                                                    void* owner,
                                                                    long locationId) override {
        auto* instance = core3DEngine.getModelManager()->createRenderableInstance(
            ownerId, *model_, *this, flags, owner, locationId);
        instance->setNode(tree_());
        return instance;
    }
    void updateRenderables() override {}
    void renderable3dModelInstanceInitialized() override {}

private:
    gameplay::Node* (*tree_)();
    sdk_render_core::Renderable3dModel* model_;
};

gameplay::Node* placedTree() {
    gameplay::Node* root = gameplay::Node::create("root");
    gameplay::Node* child = gameplay::Node::create("global");
    gameplay::Node* grandchild = gameplay::Node::create("local");
    child->setTranslation(1.0f, 0.0f, 0.0f);
    child->setRotation(gameplay::Vector3(0, 0, 1), 1.5707964f);
    grandchild->setTranslation(0.0f, 2.0f, 0.5f);
    child->addChild(grandchild);
    root->addChild(child);
    grandchild->release();
    child->release();
    return root;
}

gameplay::Node* shallowTree() {
    gameplay::Node* root = gameplay::Node::create("root");
    gameplay::Node* child = gameplay::Node::create("global");
    root->addChild(child);
    child->release();
    return root;
}

class DragAnchorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::mt19937 random(7);
        camera = randomCamera(random);
        // A billboard (1), a model with a full tree (2) and one whose tree is too shallow (3),
        // on one instant trackable.
        t.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":1,"enabled":true,)"
              R"("onDragBeganTriggerActive":true})");
        addModel(2, &placedTree);
        addModel(3, &shallowTree);
        t.ask(R"({"is":"AR.i.instantProbeInterface.create","objectId":30,"visible":true,)"
              R"("camDrawableIds":"[1,2]"})");
        t.ask(R"({"is":"AR.i.instantProbeInterface.setMatrices","objectId":30,"view":)" +
              matrixJson(camera.view) + R"(,"projection":)" + matrixJson(camera.projection) +
              "}");
        instant = dynamic_cast<testing::ProbeTrackable*>(t.engine().getObject(30));
        ASSERT_NE(instant, nullptr);
    }
    void addModel(long id, gameplay::Node* (*tree)()) {
        EngineLockGuard lock(t.engine());
        auto* model = new ModelProbeDrawable(t.core(), tree);
        auto* drawables = dynamic_cast<DrawableInterface*>(
            t.engine().getInterfaceReceptionist().getRuntimeInterface("Drawable"));
        model->setOwnerInterface(drawables);
        drawables->extend(id, model);
    }
    void hits(const std::string& drawables) {
        t.ask(R"({"is":"AR.i.touchProbeInterface.setHits","hits":[)" + drawables + "]}");
    }
    void dragAt(uint64_t id, float x, float y) {
        t.feed("began", touches(id, x, y));
        t.harness().frame();
    }
    // Where the camera puts a point of the location's space, in device coordinates.
    Eigen::Vector2f projected(const Eigen::Vector3f& point) {
        const Eigen::Vector4f c = eigenOf(camera.projection) * eigenOf(camera.view) *
                                  Eigen::Vector4f(point.x(), point.y(), point.z(), 1.0f);
        return c.head<2>() / c.w();
    }

    TouchScene t;
    Camera camera;
    testing::ProbeTrackable* instant = nullptr;
};

TEST_F(DragAnchorTest, BillboardsAnchorAtTheirPlacementAndModelsAtTheirGrandchild) {
    // The billboard's placement as its renderable computed it when drawing.
    for (auto& [location, list] : instant->getRenderableInstances()) {
        for (sdk_render_core::RenderableInstance* instance : list) {
            if (instance->getRenderable()->owner == static_cast<void*>(t.engine().getObject(1))) {
                instance->modelMatrix = PVRTMat4::Translation(0.5f, 0.25f, 0.0f);
            }
        }
    }
    hits(R"({"owner":30,"drawable":1},{"owner":30,"drawable":2})");
    dragAt(1, 0.5f, 0.5f);
    const auto& origins = t.receptionist->getDragNdcRayOrigins();
    ASSERT_EQ(origins.size(), 2u);
    const Eigen::Vector2f billboard = projected({0.5f, 0.25f, 0.0f});
    EXPECT_NEAR(origins.at(1).first, billboard.x(), 1e-5f);
    EXPECT_NEAR(origins.at(1).second, billboard.y(), 1e-5f);
    // Child: translation (1, 0, 0) after a quarter turn about z; grandchild (0, 2, 0.5).
    const Eigen::Vector3f placed =
        Eigen::Translation3f(1, 0, 0) * Eigen::AngleAxisf(1.5707964f, Eigen::Vector3f::UnitZ()) *
        Eigen::Vector3f(0, 2, 0.5f);
    const Eigen::Vector2f model = projected(placed);
    EXPECT_NEAR(origins.at(2).first, model.x(), 1e-4f);
    EXPECT_NEAR(origins.at(2).second, model.y(), 1e-4f);
    // Translation 0: each anchor meets the plane where the camera sees it.
    const auto& planes = t.receptionist->getDragPlaneIntersections();
    const Eigen::Vector3d onPlane = oracleIntersection(camera, billboard.x(), billboard.y());
    EXPECT_NEAR(planes.at(1).first, onPlane.x(), 1e-3);
    EXPECT_NEAR(planes.at(1).second, onPlane.y(), 1e-3);
}

TEST_F(DragAnchorTest, AModelWithoutGrandchildEndsTheAnchorsOfItsTrackable) {
    t.ask(R"({"is":"AR.i.instantProbeInterface.create","objectId":31,"visible":true,)"
          R"("camDrawableIds":"[3,1]"})");
    hits(R"({"owner":31,"drawable":3},{"owner":31,"drawable":1})");
    dragAt(1, 0.5f, 0.5f);
    // Trackable 30 holds drawable 1 and anchors it; 31's shallow model stops its own walk.
    const auto& origins = t.receptionist->getDragNdcRayOrigins();
    EXPECT_EQ(origins.count(3), 0u);
    EXPECT_EQ(origins.count(1), 1u);
}

TEST_F(DragAnchorTest, ADrawablesPlaneIntersectionComesFromTheTrackableThatHoldsIt) {
    // An image trackable visited after the instant one, with a location of another camera:
    // it must neither place the instant trackable's drawable nor scale its value by 320.
    t.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":13,"tracked":true})");
    t.ask(R"({"is":"AR.i.imageProbeInterface.create","objectId":41,"visible":true,"locationIds":[13]})");
    t.ask(R"({"is":"AR.i.imageProbeInterface.setMatrices","objectId":41,"locationId":13,"view":)" +
          matrixJson(PVRTMat4::Translation(3, 1, -4)) + "}");
    hits(R"({"owner":30,"drawable":1})");
    dragAt(1, 0.5f, 0.5f);
    const auto& origins = t.receptionist->getDragNdcRayOrigins();
    ASSERT_EQ(origins.count(1), 1u);
    const Eigen::Vector3d onPlane =
        oracleIntersection(camera, origins.at(1).first, origins.at(1).second);
    const auto& planes = t.receptionist->getDragPlaneIntersections();
    ASSERT_EQ(planes.count(1), 1u);
    EXPECT_NEAR(planes.at(1).first, onPlane.x(), 1e-3);
    EXPECT_NEAR(planes.at(1).second, onPlane.y(), 1e-3);
    // A move by (0.1, -0.05) of the view moves the device-coordinate ray by (0.2, 0.1).
    t.harness().clock->advanceNanoseconds(20000000);
    t.feed("moved", touches(1, 0.6f, 0.45f));
    t.harness().frame();
    const Eigen::Vector3d movedOnPlane = oracleIntersection(
        camera, origins.at(1).first + 0.2f, origins.at(1).second + 0.1f);
    EXPECT_NEAR(planes.at(1).first, movedOnPlane.x(), 1e-3);
    EXPECT_NEAR(planes.at(1).second, movedOnPlane.y(), 1e-3);
}

TEST(TouchReceptionistTest, HostileTouchesNeitherCrashNorGrowWithoutBound) {
    TouchScene t;
    t.ask(R"({"is":"AR.i.contextInterface.setOnDragBeganTriggerActive","onDragBeganTriggerActive":true})");
    const float values[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.5f};
    for (int round = 0; round < 3000; ++round) {
        TouchSet set;
        for (int i = 0; i < 1 + round % 5; ++i) {
            set.insert({static_cast<uint64_t>((round * 7 + i) % 200), values[(round + i) % 6],
                        values[(round + 2 * i) % 6]});
        }
        switch (round % 4) {
            case 0: t.receptionist->touchesBegan(set); break;
            case 1: t.receptionist->touchesMoved(set); break;
            case 2: t.receptionist->touchesCancelled(set); break;
            default: t.receptionist->touchesEnded(set); break;
        }
        t.harness().clock->advanceNanoseconds(1000000);
        EXPECT_LE(t.receptionist->queuedEvents(), 4 * TouchReceptionist::kMaxQueuedEvents);
        EXPECT_LE(t.receptionist->getCurrentTouches().size(), 64u);
        if (round % 97 == 0) t.harness().frame();
    }
    // A flood between two frames stops at the queue bound.
    for (uint64_t id = 0; id < 3000; ++id) {
        t.receptionist->touchesBegan({{1000 + id, 0.5f, 0.5f}});
        t.receptionist->touchesEnded({{1000 + id, 0.5f, 0.5f}});
    }
    EXPECT_LE(t.receptionist->queuedEvents(), 4 * TouchReceptionist::kMaxQueuedEvents);
    t.harness().frame();
    EXPECT_EQ(t.receptionist->queuedEvents(), 0u);
    EXPECT_EQ(t.engine().lockDepthForTesting(), 0);
}

// Scripts that begin with `prefix`.
std::vector<std::string> scriptsStarting(TouchScene& t, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& script : t.harness().platform.scripts()) {
        if (script.rfind(prefix, 0) == 0) out.push_back(script);
    }
    return out;
}

// A drawable (1) with every gesture and click flag on an AR object (20) at location 10, hit on
// the left half of the view only.
void gestureWorld(TouchScene& t) {
    t.ask(R"({"is":"AR.i.arProbeInterface.createDrawable","objectId":1,"enabled":true,)"
          R"("onClickTriggerActive":true,"onDragBeganTriggerActive":true,)"
          R"("onDragChangedTriggerActive":true,"onDragEndedTriggerActive":true,)"
          R"("onPanBeganTriggerActive":true,"onPanChangedTriggerActive":true,)"
          R"("onPanEndedTriggerActive":true,"onRotationChangedTriggerActive":true,)"
          R"("onScaleChangedTriggerActive":true})");
    t.ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":10,"tracked":true})");
    t.ask(R"({"is":"AR.i.arProbeInterface.create","objectId":20,"locationIds":[10],)"
          R"("camDrawableIds":"[1]","onClickTriggerActive":true})");
    t.ask(R"({"is":"AR.i.touchProbeInterface.setHits","hits":[{"owner":20,"drawable":1,)"
          R"("rect":[-1,-1,0,1]}]})");
    for (const char* flag : {"DragBegan", "DragChanged", "DragEnded"}) {
        t.ask(std::string(R"({"is":"AR.i.contextInterface.setOn)") + flag +
              R"(TriggerActive","on)" + flag + R"(TriggerActive":true})");
    }
}

const char kDrawableOnLeft[] = R"({"arObjects":[20],"drawables":[{"arObject":20,"drawable":1}]})";

// More reports between two frames than a queue holds (a render thread held up, a flood of
// touches): every begin the page hears has its end, and the next gesture starts afresh.
TEST(TouchReceptionistTest, AFloodBetweenTwoFramesKeepsEveryBeginWithItsEnd) {
    TouchScene t;
    gestureWorld(t);
    t.feed("began", touches(1, 0.25f, 0.5f));
    const int moves = 3 * static_cast<int>(TouchReceptionist::kMaxQueuedEvents);
    for (int i = 1; i <= moves; ++i) {
        t.harness().clock->advanceNanoseconds(17000000);
        t.feed("moved", touches(1, 0.25f, 0.5f + 0.0001f * static_cast<float>(i)));
    }
    t.feed("ended", touches(1, 0.25f, 0.8f));
    EXPECT_LE(t.receptionist->queuedEvents(), TouchReceptionist::kMaxQueuedEvents);
    t.harness().frame();
    EXPECT_EQ(scriptsStarting(t, "AR.js.touch.onDragBegan("),
              std::vector<std::string>{std::string("AR.js.touch.onDragBegan(") + kDrawableOnLeft +
                                       ",0,0)"});
    const auto ended = scriptsStarting(t, "AR.js.touch.onDragEnded(");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].rfind(std::string("AR.js.touch.onDragEnded(") + kDrawableOnLeft + ",0,0.3", 0), 0u)
        << ended[0];
    // The changes merged into the last one the queue had room for: the newest value is heard.
    const auto changed = scriptsStarting(t, "AR.js.touch.onDragChanged(");
    ASSERT_FALSE(changed.empty());
    EXPECT_LE(changed.size(), TouchReceptionist::kMaxQueuedEvents);
    EXPECT_NE(changed.back().find(",0,0.3"), std::string::npos) << changed.back();

    // A drag on empty space lists nothing of the one before.
    t.harness().platform.clear();
    t.feed("began", touches(2, 0.75f, 0.5f));
    t.feed("ended", touches(2, 0.75f, 0.5f));
    t.harness().frame();
    EXPECT_EQ(scriptsStarting(t, "AR.js.touch.onDrag"),
              (std::vector<std::string>{R"(AR.js.touch.onDragBegan({"arObjects":[],"drawables":[]},0,0))",
                                        R"(AR.js.touch.onDragEnded({"arObjects":[],"drawables":[]},0,0))"}));

    // Taps faster than frames: the oldest whole taps go, each one heard is heard whole.
    t.harness().platform.clear();
    for (uint64_t i = 0; i < 2 * TouchReceptionist::kMaxQueuedEvents; ++i) {
        const float x = i % 2 == 0 ? 0.25f : 0.75f;
        t.feed("began", touches(100 + i, x, 0.5f));
        t.feed("ended", touches(100 + i, x, 0.5f));
    }
    EXPECT_LE(t.receptionist->queuedEvents(), TouchReceptionist::kMaxQueuedEvents);
    t.harness().frame();
    const auto taps = scriptsStarting(t, "AR.js.touch.onDrag");
    ASSERT_FALSE(taps.empty());
    ASSERT_EQ(taps.size() % 2, 0u);
    for (size_t i = 0; i < taps.size(); i += 2) {
        const std::string lists = taps[i].substr(std::string("AR.js.touch.onDragBegan(").size());
        EXPECT_EQ(taps[i].rfind("AR.js.touch.onDragBegan(", 0), 0u) << taps[i];
        EXPECT_EQ(taps[i + 1], "AR.js.touch.onDragEnded(" + lists) << i;
    }
    // The newest taps are the ones kept.
    EXPECT_EQ(taps.back(), R"(AR.js.touch.onDragEnded({"arObjects":[],"drawables":[]},0,0))");
    EXPECT_EQ(t.engine().lockDepthForTesting(), 0);
}

// Further fingers during a two-finger gesture restart it: the gesture lists each drawable it
// hit once, however many fingers came and went.
TEST(TouchReceptionistTest, FingersTappingDuringAPinchListEachDrawableOnce) {
    TouchScene t;
    gestureWorld(t);
    t.ask(R"({"is":"AR.i.touchProbeInterface.setHits","hits":[{"owner":20,"drawable":1}]})");
    TouchSet two{{1, 0.4f, 0.5f}, {2, 0.6f, 0.5f}};
    t.receptionist->touchesBegan(two);
    t.harness().frame();
    for (uint64_t tap = 0; tap < 3; ++tap) {
        t.receptionist->touchesBegan({{10 + tap, 0.5f, 0.8f}});
        t.receptionist->touchesEnded({{10 + tap, 0.5f, 0.8f}});
        t.harness().clock->advanceNanoseconds(17000000);
        t.receptionist->touchesMoved(
            {{1, 0.4f - 0.01f * static_cast<float>(tap), 0.5f}, {2, 0.6f, 0.5f}});
        t.harness().frame();
    }
    t.receptionist->touchesEnded(two);
    t.harness().frame();
    size_t heard = 0;
    for (const char* gesture : {"AR.js.touch.onPan", "AR.js.touch.onRotation", "AR.js.touch.onScale"}) {
        for (const std::string& script : scriptsStarting(t, gesture)) {
            SCOPED_TRACE(script);
            ++heard;
            EXPECT_NE(script.find(kDrawableOnLeft), std::string::npos);
        }
    }
    // Each gesture: a begin for each of the 4 starts, 3 changes and an end.
    EXPECT_EQ(heard, 3u * 8u);
}

// In stereo both eyes draw the frame, but one tap is one click wherever it lands, the middle
// line included: one click callback and one tracking-plane click.
TEST(TouchReceptionistTest, OneTapInStereoIsOneClick) {
    for (const float x : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE(x);
        TouchScene t;
        gestureWorld(t);
        t.ask(R"({"is":"AR.i.touchProbeInterface.setHits","hits":[{"owner":20,"drawable":1}]})");
        t.ask(R"({"is":"AR.i.instantProbeInterface.create","objectId":30,"visible":true,)"
              R"("onTrackingPlaneClickTriggerActive":true})");
        t.harness().renderCore()->eyes = {1, 0};
        t.engine().setScreenWasTouchedAtPosition(x, 0.5f, true);
        t.harness().frame();
        EXPECT_EQ(scriptsStarting(t, "AR.js.click.onClickTrigger(").size(), 1u);
        EXPECT_EQ(scriptsStarting(t, "AR.om.getObjectForID(30).onTrackingPlaneClick(").size(), 1u);
        t.harness().frame();
        EXPECT_EQ(scriptsStarting(t, "AR.js.click.onClickTrigger(").size(), 1u);
    }
}

// Requests that touch the render core's observers (as adding a trackable does) while touches
// are handled: the frame's texts wait until the core has left its observer lock, so the request
// thread holding the engine lock and the render thread never wait for each other.
TEST(TouchReceptionistStressTest, RequestsAddingObserversWhileTouchesAreHandled) {
    TouchScene t;
    for (const char* flag : {"DragBegan", "DragChanged", "DragEnded", "PanBegan", "ScaleChanged"}) {
        t.ask(std::string(R"({"is":"AR.i.contextInterface.setOn)") + flag +
              R"(TriggerActive","on)" + flag + R"(TriggerActive":true})");
    }
    t.ask(R"({"is":"AR.i.contextInterface.setOn2FingerGestureStartedTriggerActive","on2FingerGestureStartedTriggerActive":true})");
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::atomic<int> touched{0};
    std::thread requests([&] {
        for (; !stop.load(); ++asked) t.ask(R"({"is":"AR.i.touchProbeInterface.touchRenderCore"})");
    });
    std::thread view([&] {
        for (int i = 0; !stop.load(); ++i) {
            const uint64_t id = static_cast<uint64_t>(i);
            t.receptionist->touchesBegan({{id, 0.5f, 0.5f}, {id + 1000000, 0.6f, 0.4f}});
            t.harness().clock->advanceNanoseconds(17000000);
            t.receptionist->touchesMoved({{id, 0.55f, 0.5f}});
            t.receptionist->touchesEnded({{id, 0.55f, 0.5f}, {id + 1000000, 0.6f, 0.4f}});
            ++touched;
        }
    });
    // The frames must go on while both threads press on the engine: a run draws 20 frames and
    // lasts until each thread has been through its loop a few times. The deadline only bounds a
    // run that stopped making progress (a sanitizer build on two busy cores drew 8 frames in 1.5 s).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int frames = 0;
    while ((frames < 20 || asked.load() < 20 || touched.load() < 20) &&
           std::chrono::steady_clock::now() < until) {
        t.harness().frame();
        ++frames;
    }
    stop = true;
    requests.join();
    view.join();
    t.harness().frame();
    EXPECT_GE(frames, 20);
    EXPECT_GE(asked.load(), 20);
    EXPECT_GE(touched.load(), 20);
    EXPECT_GT(t.harness().platform.scripts().size(), 0u);
    EXPECT_EQ(t.engine().lockDepthForTesting(), 0);
    EXPECT_EQ(t.engine().heldScriptTextCount(), 0u);
}

}  // namespace
}  // namespace norvaso::sdk_core
