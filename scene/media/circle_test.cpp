#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/resources/material.h"
#include "render/scene/scene_testing.h"
#include "scene/media/circle_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/request_table.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

using sdk_render_core::CircleMaterial;

class CircleTest : public ::testing::Test {
protected:
    CircleTest() : scene(options(render)) {}

    static testing::HarnessOptions options(sdk_render_core::testing::CoreHarness& render) {
        testing::HarnessOptions o;
        o.extraInterfaces = {testing::interfaceRow<DrawableInterface>("Drawable"),
                             testing::interfaceRow<Drawable2dInterface>("Drawable2d"),
                             testing::interfaceRow<CircleInterface>("Circle")};
        o.core3DEngine = render.core.get();
        return o;
    }
    Circle* circle(long id) {
        auto* circles = dynamic_cast<CircleInterface*>(
            scene.engine().getInterfaceReceptionist().getRuntimeInterface("Circle"));
        return circles != nullptr ? circles->get(id) : nullptr;
    }
    CircleMaterial* material(Circle& c) { return static_cast<CircleMaterial*>(c.getMaterial()); }
    void request(const std::string& text) { scene.request(text); }

    // The renderer outlives the engine, whose shutdown hands the renderables back to it.
    sdk_render_core::testing::CoreHarness render{128, 96};
    testing::SceneHarness scene;
};

TEST_F(CircleTest, RequestTableRunsAsAPageWould) {
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/media/circles.jsonl";
    const auto failures = testing::replayRequestTable(scene, testing::loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST_F(CircleTest, ColoursSizeAndInvalidTexts) {
    request(R"({"is":"AR.i.circleInterface.createCircle","objectId":5,"radius":2,)"
            R"("fillColor":"#FF0000","outlineColor":"#00FF0080","outlineSize":32})");
    Circle* c = circle(5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getWidth(), 4.0f);
    EXPECT_EQ(c->getHeight(), 4.0f);
    auto& billboard = static_cast<sdk_render_core::Renderable2d&>(*c->getArRenderable());
    billboard.changed = false;
    c->setRadius(0.5f);
    EXPECT_EQ(c->getWidth(), 1.0f);
    // The size reaches the renderables (with the mark that they changed).
    EXPECT_EQ(billboard.width, 1.0f);
    EXPECT_EQ(billboard.height, 1.0f);
    EXPECT_TRUE(billboard.changed);
    CircleMaterial* m = material(*c);
    ASSERT_NE(m, nullptr);
    const float fill[4] = {1, 0, 0, 1}, outline[4] = {0, 1, 0, 0.5019608f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m->fillColor[i], fill[i]) << i;
        EXPECT_EQ(m->outlineColor[i], outline[i]) << i;
    }
    EXPECT_EQ(m->outlineSize, 0.25f);

    // An invalid text leaves the style alone afterwards...
    request(R"({"is":"AR.i.circleInterface.setStyle","objectId":5,"fillColor":"red",)"
            R"("outlineColor":"#00FF0080","outlineSize":0})");
    EXPECT_EQ(c->getStyle().fillColor, 0xFF0000FFu);
    EXPECT_EQ(m->outlineSize, 0.25f);
    // ...but is opaque black at creation.
    request(R"({"is":"AR.i.circleInterface.createCircle","objectId":6,"fillColor":"red"})");
    ASSERT_NE(circle(6), nullptr);
    EXPECT_EQ(circle(6)->getStyle().fillColor, 255u);
    EXPECT_EQ(material(*circle(6))->fillColor[3], 1.0f);
    EXPECT_EQ(material(*circle(6))->fillColor[0], 0.0f);
}

TEST_F(CircleTest, PauseAndResumeRebuildTheMaterialAndTheSameStyleChangesNothing) {
    request(R"({"is":"AR.i.circleInterface.createCircle","objectId":5,"radius":1,)"
            R"("fillColor":"#11223344","outlineColor":"#55667788","outlineSize":64})");
    Circle* c = circle(5);
    ASSERT_NE(c, nullptr);
    auto& billboard = static_cast<sdk_render_core::Renderable2d&>(*c->getArRenderable());
    const StyleOptionsCircle style = c->getStyle();
    c->pause();
    EXPECT_EQ(c->getMaterial(), nullptr);
    EXPECT_EQ(billboard.material, nullptr);
    // The same style makes no material: nothing to apply.
    c->setStyle(style);
    EXPECT_EQ(c->getMaterial(), nullptr);
    c->resume();
    CircleMaterial* m = material(*c);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(billboard.material, m);
    EXPECT_EQ(m->fillColor[0], 0x11 / 255.0f);
    EXPECT_EQ(m->outlineColor[3], 0x88 / 255.0f);
    EXPECT_EQ(m->outlineSize, 0.5f);
    EXPECT_TRUE(c->getStyle() == style);
    EXPECT_NE(c->printObject().find(" - style.outlineSize: 64<br/>\n"), std::string::npos);
}

}  // namespace
}  // namespace norvaso::sdk_core
