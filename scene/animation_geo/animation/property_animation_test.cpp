#include "scene/animation_geo/animation/property_animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "scene/animation_geo/animation/animation_testing.h"
#include "scene/animation_geo/animation/property_animation_interface.h"
#include "scene/media/label.h"
#include "scene/testing/request_table.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

using animation_testing::AnimationScene;
using animation_testing::onFinish;
using animation_testing::onStart;

// A flat drawable of a kind whose own class is elsewhere: it keeps the sizes its overridable
// setters are given and, like an HTML drawable, may keep its aspect ratio.
class SizedDrawable : public Drawable2d {
public:
    SizedDrawable(sdk_render_core::Core3DEngine& core, QuorvelObject::Type type, bool keepAspect)
        : Drawable2d(true, false, 0, DrawableTriggers(), 0, 1.0f, core, type), keepAspect_(keepAspect) {}
    void setWidth(float width) override {
        Drawable2d::setWidth(width);
        if (keepAspect_) Drawable2d::setHeight(width / 2.0f);
        ++sizeWrites;
    }
    void setHeight(float height) override {
        Drawable2d::setHeight(height);
        ++sizeWrites;
    }
    int sizeWrites = 0;

private:
    bool keepAspect_;
};

// A 3D drawable: the drawable table without the flat drawables' opacity.
class SolidDrawable : public Drawable {
public:
    explicit SolidDrawable(sdk_render_core::Core3DEngine& core)
        : Drawable(true, false, DrawableTriggers(), core, QuorvelObject::Model) {}
    sdk_render_core::Renderable* getArRenderable() override { return nullptr; }
    sdk_render_core::Renderable* getRadarRenderable() override { return nullptr; }
    sdk_render_core::Renderable* getIndicatorRenderable() override { return nullptr; }
    sdk_render_core::RenderableInstance* createArRenderableInstance(long, unsigned char, void*, long) override {
        return nullptr;
    }
    void updateRenderables() override {}
};

class PropertyAnimationTest : public ::testing::Test, public AnimationScene {
protected:
    // Registered as a page's object would be; the engine deletes it at the end.
    template <class T>
    T* add(long id, T* object) {
        scene.engine().registerObject(id, object);
        return object;
    }
};

TEST_F(PropertyAnimationTest, RequestTableRunsAsAPageWould) {
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/animation/animations.jsonl";
    const auto failures = testing::replayRequestTable(scene, testing::loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST_F(PropertyAnimationTest, TheFourInterfacesAnswerTheListedKeys) {
    std::ifstream file(norvaso::testing::sourceDir() / "testdata/scene/method_keys.txt");
    std::set<std::string> listed;
    for (std::string key; std::getline(file, key);) {
        if (key.find("nimation") != std::string::npos) listed.insert(key);
    }
    std::set<std::string> registered;
    for (const auto& [key, descriptor] : scene.engine().getInterfaceReceptionist().getMethodTable()) {
        if (key.find("nimation") != std::string::npos) registered.insert(key);
    }
    EXPECT_EQ(listed.size(), 10u);
    EXPECT_EQ(registered, listed);
}

TEST_F(PropertyAnimationTest, RadiusTwoToFourOverASecond) {
    createCircle(5, 2.0f);
    ASSERT_EQ(createProperty(10, 5, "radius", "", "[4]", 1000), "10");
    frameAt(5000);
    takeScripts();
    start(10, 1);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onStart(10)});
    EXPECT_EQ(circle(5)->getRadius(), 2.0f);
    frameAt(5500);
    EXPECT_EQ(circle(5)->getRadius(), 3.0f);
    EXPECT_EQ(circle(5)->getWidth(), 6.0f);
    frameAt(5999);
    EXPECT_TRUE(isRunning(10));
    EXPECT_TRUE(takeScripts().empty());
    frameAt(6000);
    EXPECT_EQ(circle(5)->getRadius(), 4.0f);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onFinish(10)});
    EXPECT_FALSE(isRunning(10));
    frameAt(6100);
    EXPECT_TRUE(takeScripts().empty());
    EXPECT_EQ(circle(5)->getRadius(), 4.0f);
}

TEST_F(PropertyAnimationTest, PropertyTableByTargetKind) {
    sdk_render_core::Core3DEngine& core = *render.core;
    createCircle(1, 1.0f);
    request(R"({"is":"AR.i.labelInterface.createLabel","objectId":2,"text":"a","height":1})");
    request(R"({"is":"AR.i.imageResourceInterface.createImageResource","objectId":20,"uri":"@native"})");
    request(R"({"is":"AR.i.imageDrawableInterface.createImageDrawable","objectId":3,"imageResourceId":20,)"
            R"("height":1})");
    request(R"({"is":"AR.i.animatedImageDrawableInterface.createAnimatedImageDrawable","objectId":4,)"
            R"("imageResourceId":20,"keyFrameWidth":8,"keyFrameHeight":8,"height":1})");
    ASSERT_EQ(scene.engine().getObject(3)->getType(), QuorvelObject::ImageDrawable);
    ASSERT_EQ(scene.engine().getObject(4)->getType(), QuorvelObject::AnimatedImageDrawable);
    // A fake of the image kind is no image drawable.
    add(12, new SizedDrawable(core, QuorvelObject::ImageDrawable, false));
    add(5, new SizedDrawable(core, QuorvelObject::VideoDrawable, false));
    add(6, new SizedDrawable(core, QuorvelObject::HtmlDrawable, true));
    add(7, new SolidDrawable(core));
    add(8, new testing::ProbeObject(QuorvelObject::GeoLocation, scene.log));
    add(9, new testing::ProbeObject(QuorvelObject::RelativeLocation, scene.log));
    add(11, new testing::ProbeObject(QuorvelObject::PropertyAnimation, scene.log));
    struct Case {
        long target;
        const char* property;
        bool accepted;
    };
    const Case cases[] = {
        {1, "radius", true},         {1, "opacity", true},          {1, "rotate.heading", true},
        {1, "scale", true},          {1, "offsetY", true},          {1, "height", false},
        {1, "width", false},         {1, "Radius", false},          {1, "radius ", false},
        {1, "rotate", false},        {2, "height", true},           {2, "radius", false},
        {2, "rotate.tilt", true},    {2, "width", false},           {3, "height", true},
        {3, "width", false},         {3, "opacity", true},          {4, "height", true},
        {5, "height", true},         {6, "width", true},            {6, "height", false},
        {6, "rotation", true},       {7, "scale.x", true},          {7, "translate.z", true},
        {7, "rotate.roll", true},    {7, "opacity", false},         {7, "height", false},
        {8, "latitude", false},      {9, "northing", false},        {11, "opacity", false},
        {12, "height", false},       {99, "opacity", false},
    };
    long id = 100;
    for (const Case& c : cases) {
        const std::string reply = createProperty(id, c.target, c.property, "[1]", "[2]", 100);
        EXPECT_EQ(reply, c.accepted ? std::to_string(id) : "-1") << c.target << " " << c.property;
        EXPECT_EQ(animation(id) != nullptr, c.accepted) << c.target << " " << c.property;
        ++id;
    }

    // Overridable setters are the ones written: an HTML drawable keeps its aspect ratio.
    auto* html = dynamic_cast<SizedDrawable*>(scene.engine().getObject(6));
    ASSERT_EQ(createProperty(200, 6, "width", "[2]", "[4]", 0), "200");
    start(200, 1);
    frameAt(10);
    EXPECT_EQ(html->getWidth(), 4.0f);
    EXPECT_EQ(html->getHeight(), 2.0f);
    EXPECT_GE(html->sizeWrites, 2);
}

TEST_F(PropertyAnimationTest, AliasesAndScaleMoveTheSameValues) {
    createCircle(1, 1.0f);
    Circle& c = *circle(1);
    c.setScaleX(2.0f);
    c.setScaleY(5.0f);
    c.setScaleZ(7.0f);
    ASSERT_EQ(createProperty(10, 1, "scale", "", "[4]", 1000), "10");
    ASSERT_EQ(createProperty(11, 1, "rotate.heading", "[0]", "[90]", 1000), "11");
    frameAt(0);
    start(10, 1);
    start(11, 1);
    // Both scales start from the x scale; z is left alone.
    EXPECT_EQ(c.getScaleX(), 2.0f);
    EXPECT_EQ(c.getScaleY(), 2.0f);
    frameAt(500);
    EXPECT_EQ(c.getScaleX(), 3.0f);
    EXPECT_EQ(c.getScaleY(), 3.0f);
    EXPECT_EQ(c.getScaleZ(), 7.0f);
    EXPECT_EQ(c.getGlobalRotationY(), 45.0f);
    // The alias and the full name are one value: a second animation on "rotate.global.y" starts
    // from where the first left it.
    call("stop", 11);
    ASSERT_EQ(createProperty(12, 1, "rotate.global.y", "", "[0]", 1000), "12");
    start(12, 1);
    frameAt(1000);
    EXPECT_EQ(c.getGlobalRotationY(), 22.5f);
}

// Each name of the drawables' table reads and writes the value it names and leaves the others.
TEST_F(PropertyAnimationTest, EachDrawableNameMovesItsOwnValue) {
    using Getter = float (Drawable::*)() const;
    const Getter values[] = {&Drawable::getGlobalRotationX, &Drawable::getGlobalRotationY,
                             &Drawable::getGlobalRotationZ, &Drawable::getRotationX,
                             &Drawable::getRotationY,       &Drawable::getRotationZ,
                             &Drawable::getTranslateX,      &Drawable::getTranslateY,
                             &Drawable::getTranslateZ,      &Drawable::getScaleX,
                             &Drawable::getScaleY,          &Drawable::getScaleZ};
    struct Case {
        const char* property;
        Getter moved;
    };
    const Case cases[] = {
        {"rotate.global.x", &Drawable::getGlobalRotationX}, {"rotate.tilt", &Drawable::getGlobalRotationX},
        {"rotate.global.y", &Drawable::getGlobalRotationY}, {"rotate.heading", &Drawable::getGlobalRotationY},
        {"rotate.global.z", &Drawable::getGlobalRotationZ}, {"rotate.roll", &Drawable::getGlobalRotationZ},
        {"rotate.x", &Drawable::getRotationX},              {"rotate.y", &Drawable::getRotationY},
        {"rotate.z", &Drawable::getRotationZ},              {"rotation", &Drawable::getRotationZ},
        {"translate.x", &Drawable::getTranslateX},          {"offsetX", &Drawable::getTranslateX},
        {"translate.y", &Drawable::getTranslateY},          {"offsetY", &Drawable::getTranslateY},
        {"translate.z", &Drawable::getTranslateZ},          {"scale.x", &Drawable::getScaleX},
        {"scale.y", &Drawable::getScaleY},                  {"scale.z", &Drawable::getScaleZ},
    };
    using Setter = void (Drawable::*)(float);
    const Setter setters[] = {&Drawable::setGlobalRotationX, &Drawable::setGlobalRotationY,
                              &Drawable::setGlobalRotationZ, &Drawable::setRotationX,
                              &Drawable::setRotationY,       &Drawable::setRotationZ,
                              &Drawable::setTranslateX,      &Drawable::setTranslateY,
                              &Drawable::setTranslateZ,      &Drawable::setScaleX,
                              &Drawable::setScaleY,          &Drawable::setScaleZ};
    static_assert(std::size(setters) == std::size(values));
    long id = 100;
    uint64_t time = 0;
    for (const Case& c : cases) {
        createCircle(id, 1.0f);
        Drawable& target = *circle(id);
        // Distinct values, so a read of the wrong one shows as a wrong start.
        float before[std::size(values)];
        for (size_t v = 0; v < std::size(values); ++v) {
            before[v] = 10.0f + static_cast<float>(v);
            (target.*setters[v])(before[v]);
        }
        const float own = (target.*c.moved)();
        // No start value: the run starts from the property's own value; halfway it is between.
        ASSERT_EQ(createProperty(id + 1000, id, c.property, "", "[40]", 1000), std::to_string(id + 1000));
        frameAt(time);
        start(id + 1000, 1);
        frameAt(time + 500);
        time += 2000;
        for (size_t v = 0; v < std::size(values); ++v) {
            const float expected = values[v] == c.moved ? (own + 40.0f) / 2.0f : before[v];
            EXPECT_EQ((target.*values[v])(), expected) << c.property << " value " << v;
        }
        call("stop", id + 1000);
        id += 2;
    }
}

TEST_F(PropertyAnimationTest, Durations) {
    createCircle(1, 0.0f);
    // 0: the first step writes the end value and ends; negative counts as 0; 999.9 runs 999 ms.
    ASSERT_EQ(createProperty(10, 1, "radius", "[0]", "[1]", 0), "10");
    ASSERT_EQ(createProperty(11, 1, "opacity", "[0]", "[1]", -50), "11");
    ASSERT_EQ(createProperty(12, 1, "rotation", "[0]", "[999]", 999.9), "12");
    auto* zero = dynamic_cast<PropertyAnimation*>(animation(10));
    EXPECT_EQ(zero->getDuration(), 0u);
    EXPECT_EQ(dynamic_cast<PropertyAnimation*>(animation(11))->getDuration(), 0u);
    EXPECT_EQ(dynamic_cast<PropertyAnimation*>(animation(12))->getDuration(), 999u);
    frameAt(100);
    takeScripts();
    start(10, 1);
    start(11, 1);
    start(12, 1);
    takeScripts();
    frameAt(100);
    EXPECT_EQ(circle(1)->getRadius(), 1.0f);
    EXPECT_EQ(circle(1)->getOpacity(), 1.0f);
    std::vector<std::string> finished = takeScripts();
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(finished, (std::vector<std::string>{onFinish(10), onFinish(11)}));
    frameAt(1098);
    EXPECT_EQ(circle(1)->getRotationZ(), 998.0f);
    EXPECT_TRUE(takeScripts().empty());
    frameAt(1099);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onFinish(12)});
}

TEST_F(PropertyAnimationTest, LoopsWithAndWithoutAStartValue) {
    createCircle(1, 2.0f);
    createCircle(2, 2.0f);
    ASSERT_EQ(createProperty(10, 1, "radius", "", "[4]", 100), "10");
    ASSERT_EQ(createProperty(11, 2, "radius", "[0]", "[4]", 100), "11");
    frameAt(0);
    start(10, 3);
    start(11, 2);
    takeScripts();
    frameAt(50);
    EXPECT_EQ(circle(1)->getRadius(), 3.0f);
    EXPECT_EQ(circle(2)->getRadius(), 2.0f);
    // End of the first run: the next run's start value shows in the same step.
    frameAt(100);
    EXPECT_EQ(circle(1)->getRadius(), 4.0f);
    EXPECT_EQ(circle(2)->getRadius(), 0.0f);
    frameAt(150);
    // Without a start value the later runs start at the end value: nothing moves.
    EXPECT_EQ(circle(1)->getRadius(), 4.0f);
    EXPECT_EQ(circle(2)->getRadius(), 2.0f);
    frameAt(200);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onFinish(11)});
    EXPECT_TRUE(isRunning(10));
    frameAt(300);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onFinish(10)});
    EXPECT_FALSE(isRunning(10));
    frameAt(400);
    EXPECT_TRUE(takeScripts().empty());

    // 0 changes nothing but sends onStart; -1 runs until stopped.
    start(10, 0);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onStart(10)});
    EXPECT_FALSE(isRunning(10));
    start(11, -1);
    for (uint64_t t = 450; t < 2000; t += 50) frameAt(t);
    EXPECT_TRUE(isRunning(11));
    call("stop", 11);
    frameAt(2000);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onStart(11)});
}

TEST_F(PropertyAnimationTest, PauseAndResumeTenSecondsLater) {
    createCircle(1, 0.0f);
    ASSERT_EQ(createProperty(10, 1, "radius", "[0]", "[1000]", 1000), "10");
    frameAt(1000);
    start(10, 1);
    frameAt(1400);
    call("pause", 10);
    EXPECT_FALSE(isRunning(10));
    frameAt(5000);
    EXPECT_EQ(circle(1)->getRadius(), 400.0f);
    frameAt(11400);
    call("resume", 10);
    EXPECT_TRUE(isRunning(10));
    frameAt(11400);
    EXPECT_EQ(circle(1)->getRadius(), 400.0f);
    frameAt(11500);
    EXPECT_EQ(circle(1)->getRadius(), 500.0f);
    takeScripts();
    frameAt(12000);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onFinish(10)});
}

TEST_F(PropertyAnimationTest, StartAndEndTexts) {
    createCircle(1, 3.0f);
    const std::pair<const char*, const char*> refused[] = {
        {"[1]", "[]"}, {"[1]", "[\"4\"]"}, {"[1]", "4"}, {"[1]", "[true]"}, {"[1]", "[4"}, {"[1]", "{\"v\":4}"},
    };
    long id = 10;
    for (const auto& [start, end] : refused) {
        EXPECT_EQ(createProperty(id, 1, "radius", start, end, 100), "-1") << end;
        EXPECT_EQ(animation(id), nullptr);
        ++id;
    }
    // A start text that gives no value starts from the current value.
    for (const char* start : {"[]", "[\"1\"]", "1", "[null]"}) {
        ASSERT_EQ(createProperty(id, 1, "radius", start, "[5]", 100), std::to_string(id)) << start;
        frameAt(0);
        circle(1)->setRadius(3.0f);
        this->start(id, 1);
        EXPECT_EQ(circle(1)->getRadius(), 3.0f) << start;
        frameAt(50);
        EXPECT_EQ(circle(1)->getRadius(), 4.0f) << start;
        call("stop", id);
        ++id;
    }
    // Further refusals: no curve, a curve of no name, no target, a taken id. The curves made
    // for them are freed (the leak check sees to that).
    EXPECT_EQ(createProperty(id, 1, "radius", "[1]", "[2]", 100, "Linear"), "-1");
    EXPECT_EQ(createProperty(id, 77, "radius", "[1]", "[2]", 100), "-1");
    EXPECT_EQ(createProperty(1, 1, "radius", "[1]", "[2]", 100), "-1");
    EXPECT_EQ(createProperty(id - 1, 1, "radius", "[1]", "[2]", 100), "-1");
    EXPECT_EQ(request(R"({"is":"AR.i.propertyAnimationInterface.createPropertyAnimation","objectId":90,)"
                      R"("targetId":1,"property":"radius","end":"[2]"})"),
              "-1");
}

// A location kind whose latitude is a double.
struct DoublePlace {
    double getLatitude() const { return latitude; }
    void setLatitude(double value) { latitude = value; }
    double latitude = 0.0;
};

TEST_F(PropertyAnimationTest, DoubleValuesStayDouble) {
    DoublePlace place;
    testing::ProbeObject object(QuorvelObject::GeoLocation, scene.log);
    Animator<DoublePlace, double> animator(&place, &object, {&DoublePlace::getLatitude},
                                           {&DoublePlace::setLatitude});
    animator.startValue = 47.123456789;
    animator.endValue = 47.123456799;
    animator.applyAnimation(0.5f);
    EXPECT_DOUBLE_EQ(place.latitude, 47.123456794);
    animator.applyAnimation(1.0f);
    EXPECT_EQ(place.latitude, 47.123456799);

    // A first element that is no number counts as absent, as for floats: no unset value is used.
    double value = 1.5;
    for (const char* text : {"[\"47\"]", "[null]", "[]", "[[47]]", "47", "[47", "{}"}) {
        EXPECT_FALSE(PropertyAnimationInterface::getValueDouble(text, value)) << text;
        EXPECT_EQ(value, 1.5) << text;
    }
    EXPECT_TRUE(PropertyAnimationInterface::getValueDouble("[47.123456789, \"x\"]", value));
    EXPECT_EQ(value, 47.123456789);
}

TEST_F(PropertyAnimationTest, DestroyedTargetStopsWithoutFinish) {
    createCircle(1, 0.0f);
    ASSERT_EQ(createProperty(10, 1, "radius", "[0]", "[1]", 1000), "10");
    ASSERT_EQ(createProperty(11, 1, "opacity", "[0]", "[1]", 1000), "11");
    frameAt(0);
    start(10, -1);
    frameAt(100);
    destroy(1);
    EXPECT_FALSE(isRunning(10));
    EXPECT_EQ(dynamic_cast<PropertyAnimation*>(animation(10))->getAnimator(), nullptr);
    takeScripts();
    for (uint64_t t = 200; t < 3000; t += 100) frameAt(t);
    // Neither the running one nor a later start or resume sends anything.
    start(11, 1);
    call("resume", 10);
    frameAt(3100);
    EXPECT_EQ(takeScripts(), std::vector<std::string>{onStart(11)});
    EXPECT_FALSE(isRunning(10));
    EXPECT_FALSE(isRunning(11));
    destroy(10);
    EXPECT_EQ(animation(10), nullptr);
}

}  // namespace
}  // namespace norvaso::sdk_core
