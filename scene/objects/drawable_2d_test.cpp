#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/resources/material.h"
#include "render/scene/scene_testing.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/request_table.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

using sdk_render_core::Renderable2d;

// A flat drawable that counts how often its state is pushed into the renderables.
class CountingDrawable2d : public Drawable2d {
public:
    using Drawable2d::Drawable2d;
    void updateRenderables() override {
        ++updates;
        Drawable2d::updateRenderables();
    }
    int updates = 0;
};

// The smallest flat kind a page can create: "AR.i.flatProbeInterface.create" with the common
// arguments; "AR.i.flatProbeInterface.destroy" destroys any object through the engine, which
// deletes a flat one along the chain.
class FlatProbeInterface : public QuorvelInterfaceObject<Drawable2d> {
public:
    explicit FlatProbeInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}
    void registerInterfaceMethods(MethodTable& table) override {
        registerMethod(table, "AR.i.flatProbeInterface.create", &FlatProbeInterface::create);
        registerMethod(table, "AR.i.flatProbeInterface.destroy", &FlatProbeInterface::destroy);
    }
    // What the engine runs when a page destroys an object.
    void destroy(const Json::Value& request) {
        EngineLockGuard lock(getEngine());
        const auto id = readObjectId(request);
        if (id) getEngine().destroyObject(getEngine().getObject(static_cast<long>(*id)));
    }
    std::string getSnapshot() override { return debugListing("FlatProbe", objects_); }
    void deleteObject(QuorvelObject* object) override {
        EngineLockGuard lock(getEngine());
        if (object == nullptr) return;
        forget(object);
        drawable2dInterfaceOf(getEngine())->deleteObject(object);
    }
    void create(const Json::Value& request) {
        Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine());
        Drawable2d* made = flat->createDrawable<Drawable2d>(
            *this, request,
            [](const Drawable2dCreateArguments& a, sdk_render_core::Core3DEngine& core) {
                return new CountingDrawable2d(a.enabled, a.mirrored, a.zOrder, a.triggers,
                                              a.anchorPoint, a.opacity, core,
                                              QuorvelObject::ImageDrawable);
            });
        if (made != nullptr) addObject(made);
    }
};

// An AR object as the drawables see it: a scene object that listens to their renderables.
class ListeningObject : public QuorvelObject, public RenderableChangedListener {
public:
    ListeningObject() : QuorvelObject(QuorvelObject::GeoObject) {}
    void renderableChanged(Drawable&) override { ++told; }
    std::atomic<int> told{0};
};

class Drawable2dTest : public ::testing::Test {
protected:
    Drawable2dTest() : scene(options(render)) {}

    static testing::HarnessOptions options(sdk_render_core::testing::CoreHarness& render) {
        testing::HarnessOptions o;
        o.extraInterfaces = {testing::interfaceRow<DrawableInterface>("Drawable"),
                             testing::interfaceRow<Drawable2dInterface>("Drawable2d"),
                             testing::interfaceRow<FlatProbeInterface>("FlatProbe")};
        o.core3DEngine = render.core.get();
        return o;
    }
    CountingDrawable2d* flat(long id) {
        return static_cast<CountingDrawable2d*>(drawable2dInterfaceOf(scene.engine())->get(id));
    }
    CountingDrawable2d* create(const std::string& members = "") {
        scene.request(R"({"is":"AR.i.flatProbeInterface.create","objectId":1)" + members + "}");
        return flat(1);
    }
    std::string ask(const std::string& key, const std::string& members = "") {
        return scene.request(R"({"is":")" + key + R"(","objectId":1)" + members + "}").getText();
    }

    // The renderer outlives the engine, whose shutdown hands the renderables back to it.
    sdk_render_core::testing::CoreHarness render{128, 96};
    testing::SceneHarness scene;
};

TEST_F(Drawable2dTest, RequestTableRunsAsAPageWould) {
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/objects/drawables.jsonl";
    const auto failures = testing::replayRequestTable(scene, testing::loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST_F(Drawable2dTest, ConstructedDefaultsAndTheDebugText) {
    CountingDrawable2d d(false, false, 0, DrawableTriggers{}, 0, 1.0f, *render.core,
                         QuorvelObject::Circle);
    EXPECT_TRUE(d.rotatesToCamera);
    for (float v : {d.getScaleX(), d.getScaleY(), d.getScaleZ()}) EXPECT_EQ(v, 1.0f);
    for (float v : {d.getTranslateX(), d.getRotationY(), d.getGlobalRotationZ(),
                    d.globalTranslateX})
        EXPECT_EQ(v, 0.0f);
    d.onScaleChangedTriggerActive = true;
    const std::string text = d.printObject();
    EXPECT_EQ(text.rfind("Drawable2d:<br/>\nDrawable:<br/>\n - enabled: 0<br/>\n", 0), 0u) << text;
    EXPECT_NE(text.find(" - onScaleChanged: active<br/>\n"), std::string::npos);
    EXPECT_NE(text.find(" - onRotationChanged: inactive<br/>\n"), std::string::npos);
    EXPECT_NE(text.find(" - horizontalAnchor: AR.CONST.HORIZONTAL_ANCHOR.CENTER<br/>\n"),
              std::string::npos);
}

TEST_F(Drawable2dTest, GroupSettersRunOneUpdatePerPresentMember) {
    CountingDrawable2d* d = create(R"(,"scaleX":3,"scaleY":4,"scaleZ":5)");
    ASSERT_NE(d, nullptr);
    d->updates = 0;
    ask("AR.i.drawableInterface.setRotation", R"(,"globalRotationX":10,"globalRotationZ":30)");
    EXPECT_EQ(d->updates, 2);
    EXPECT_EQ(d->globalRotationX, 10.0f);
    EXPECT_EQ(d->globalRotationY, 0.0f);
    EXPECT_EQ(d->globalRotationZ, 30.0f);
    ask("AR.i.drawableInterface.setScale", R"(,"scaleX":2)");
    EXPECT_EQ(d->updates, 3);
    EXPECT_EQ(d->scaleY, 4.0f);
    ask("AR.i.drawableInterface.setTranslate", "");
    EXPECT_EQ(d->updates, 3);
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

TEST_F(Drawable2dTest, RenderableTakesRadiansClampedOpacityAndAnchoredCentre) {
    CountingDrawable2d* d = create(
        R"(,"scaleX":1,"scaleY":1,"horizontalAnchor":0,"verticalAnchor":3,"translateX":1,"translateY":1)");
    ASSERT_NE(d, nullptr);
    auto& billboard = static_cast<Renderable2d&>(*d->getArRenderable());
    d->setWidth(2.0f);
    d->setRotationZ(90.0f);
    EXPECT_EQ(billboard.rotationZ, 1.5707964f);
    float x = 0, y = 0;
    billboard.getAnchorCoords(x, y);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(y, 0.5f);
    auto box = d->getBoundingRectangle();
    EXPECT_NEAR(box.first, 1.0f, 1e-6f);
    EXPECT_NEAR(box.second, 2.0f, 1e-6f);
    d->setRotationZ(45.0f);
    box = d->getBoundingRectangle();
    EXPECT_NEAR(box.first, 3.0f * 0.70710677f, 1e-6f);
    EXPECT_NEAR(box.second, 3.0f * 0.70710677f, 1e-6f);

    struct Case { float stored, drawn; };
    for (Case c : {Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.25f, 0.25f}}) {
        d->setOpacity(c.stored);
        EXPECT_EQ(d->getOpacity(), c.stored);
        EXPECT_EQ(billboard.opacity, c.drawn);
    }
    // The other renderables, made later, get the whole state at once.
    auto& indicator = static_cast<Renderable2d&>(*d->getIndicatorRenderable());
    EXPECT_EQ(indicator.width, 2.0f);
    EXPECT_EQ(indicator.opacity, 0.25f);
}

// A transform setter writes its one value into every renderable the drawable has made; they
// must end up as a whole push leaves them (which a renderable made afterwards gets).
TEST_F(Drawable2dTest, TransformSettersLeaveTheRenderablesAsAWholePushDoes) {
    CountingDrawable2d* d = create(R"(,"scaleX":2,"rotationZ":30)");
    ASSERT_NE(d, nullptr);
    auto& billboard = static_cast<Renderable2d&>(*d->getArRenderable());
    auto& radar = static_cast<Renderable2d&>(*d->getRadarRenderable());
    using Setter = void (Drawable::*)(float);
    const Setter setters[] = {
        &Drawable::setGlobalRotationX, &Drawable::setGlobalRotationY, &Drawable::setGlobalRotationZ,
        &Drawable::setTranslateX,      &Drawable::setTranslateY,      &Drawable::setTranslateZ,
        &Drawable::setRotationX,       &Drawable::setRotationY,       &Drawable::setRotationZ,
        &Drawable::setScaleX,          &Drawable::setScaleY,          &Drawable::setScaleZ};
    float value = 10.0f;
    for (Setter setter : setters) {
        billboard.changed = false;
        radar.changed = false;
        (d->*setter)(value);
        EXPECT_TRUE(billboard.changed) << value;
        EXPECT_TRUE(radar.changed) << value;
        value += 7.0f;
    }
    auto& indicator = static_cast<Renderable2d&>(*d->getIndicatorRenderable());
    using Field = float Renderable2d::*;
    const Field fields[] = {
        &Renderable2d::globalRotationX,    &Renderable2d::globalRotationY,
        &Renderable2d::globalRotationZ,    &Renderable2d::globalTranslationX,
        &Renderable2d::globalTranslationY, &Renderable2d::globalTranslationZ,
        &Renderable2d::translationX,       &Renderable2d::translationY,
        &Renderable2d::translationZ,       &Renderable2d::rotationX,
        &Renderable2d::rotationY,          &Renderable2d::rotationZ,
        &Renderable2d::scaleX,             &Renderable2d::scaleY,
        &Renderable2d::scaleZ,             &Renderable2d::width,
        &Renderable2d::height,             &Renderable2d::opacity};
    for (size_t i = 0; i < std::size(fields); ++i) {
        EXPECT_EQ(billboard.*fields[i], indicator.*fields[i]) << i;
        EXPECT_EQ(radar.*fields[i], indicator.*fields[i]) << i;
    }
    EXPECT_EQ(billboard.rotationZ, degreesToRadians(66.0f));
    EXPECT_EQ(radar.scaleZ, 87.0f);
    // All three now take the lone push.
    d->setTranslateZ(-3.0f);
    for (const Renderable2d* r : {&billboard, &radar, &indicator}) {
        EXPECT_EQ(r->translationZ, -3.0f);
    }
}

TEST_F(Drawable2dTest, SetMaterialSwapsItOnTheRenderablesAndFreesTheOld) {
    CountingDrawable2d* d = create();
    ASSERT_NE(d, nullptr);
    auto* first = new sdk_render_core::ColorMaterial(nullptr);
    d->setMaterial(first);
    auto& billboard = static_cast<Renderable2d&>(*d->getArRenderable());
    auto& radar = static_cast<Renderable2d&>(*d->getRadarRenderable());
    EXPECT_EQ(billboard.material, first);
    auto* second = new sdk_render_core::ColorMaterial(nullptr);
    d->setMaterial(second);  // ASan reports it if the first one leaks
    EXPECT_EQ(billboard.material, second);
    EXPECT_EQ(radar.material, second);
    d->setMaterial(second);  // the same one again stays alive
    EXPECT_EQ(billboard.material->getProgram(), nullptr);
}

TEST_F(Drawable2dTest, ListenersAreHeldOnceAndDestroyedOnesAreNeverTold) {
    CountingDrawable2d* d = create();
    ASSERT_NE(d, nullptr);
    auto* kept = new ListeningObject;
    auto* gone = new ListeningObject;
    scene.engine().registerObject(50, kept);
    scene.engine().registerObject(51, gone);
    d->addRenderableListener(*kept);
    d->addRenderableListener(*kept);
    d->addRenderableListener(*gone);
    EXPECT_EQ(d->renderableListenerCount(), 2u);
    // A loader thread keeps announcing new renderables, under the engine lock as a model's
    // arrival does, while the AR object is destroyed.
    std::atomic<bool> stop{false};
    std::thread loader([&] {
        while (!stop) {
            EngineLockGuard engine(scene.engine());
            d->renderableChanged();
        }
    });
    scene.engine().destroyObject(gone);
    stop = true;
    loader.join();
    const int before = kept->told;
    d->renderableChanged();
    EXPECT_EQ(kept->told, before + 1);
    EXPECT_EQ(d->renderableListenerCount(), 1u);
}

TEST_F(Drawable2dTest, DeletionRunsAlongTheChainAndHandsTheBillboardBack) {
    CountingDrawable2d* d = create();
    ASSERT_NE(d, nullptr);
    d->getArRenderable();
    d->getRadarRenderable();
    d->setMaterial(new sdk_render_core::ColorMaterial(nullptr));
    auto* drawables = dynamic_cast<DrawableInterface*>(
        scene.engine().getInterfaceReceptionist().getRuntimeInterface("Drawable"));
    ASSERT_NE(drawables, nullptr);
    EXPECT_EQ(drawables->get(1L), d);
    scene.request(R"({"is":"AR.i.flatProbeInterface.destroy","objectId":1})");
    EXPECT_EQ(drawables->get(1L), nullptr);
    EXPECT_EQ(flat(1), nullptr);
    EXPECT_EQ(scene.engine().getObject(1), nullptr);
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

// The billboard lives in the drawable: once the drawable is gone, neither a pick nor the next
// draw may reach it or the instance its AR object removed (ASan reports either).
TEST_F(Drawable2dTest, DestroyedDrawableLeavesNothingForAPickOrTheNextDraw) {
    CountingDrawable2d* d = create();
    ASSERT_NE(d, nullptr);
    d->setMaterial(new sdk_render_core::ColorMaterial(nullptr));
    sdk_render_core::RenderableInstance* instance = d->createArRenderableInstance(1, 0, nullptr, 0);
    ASSERT_NE(instance, nullptr);
    instance->getRenderable()->removeRenderableInstance(instance);  // as its AR object does
    scene.request(R"({"is":"AR.i.flatProbeInterface.destroy","objectId":1})");
    sdk_render_core::BillboardManager& manager = *render.core->getBillboardManager();
    EXPECT_TRUE(manager.getBillboards().empty());
    EXPECT_TRUE(manager.getRenderableInstances().empty());
    manager.getHitOwners(PVRTVec3(0, 0, -1), PVRTVec3(0, 0, 1), 1000);
    manager.draw(PVRTMat4(), PVRTMat4(), false, 10);
}

TEST(CombinedAnchorPoint, TableOfHorizontalAndVerticalValues) {
    struct Case { uint32_t h, v, point; };
    for (Case c : {Case{0, 0, anchor::Left}, Case{1, 4, anchor::Center | anchor::Middle},
                   Case{2, 5, anchor::Right | anchor::Bottom}, Case{3, 3, anchor::Top},
                   Case{0xFFFFFFFFu, 6, 0}}) {
        EXPECT_EQ(Drawable2dInterface::combinedAnchorPoint(c.h, c.v), c.point) << c.h << "," << c.v;
    }
}

}  // namespace
}  // namespace norvaso::sdk_core
