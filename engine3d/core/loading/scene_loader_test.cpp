#include "engine3d/core/loading/scene_loader.h"

#include <gtest/gtest.h>

#include "engine3d/core/animation/animation.h"
#include "engine3d/core/loading/loading_testing.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"

namespace gameplay::testkit {
namespace {

class SceneLoaderTest : public LoadingTest {
  protected:
    // main.gpb: "car" (a model of three parts) with child "wheel"; "lamp" with a point light.
    void writeMainBundle() {
        GpbFile file;
        GpbScene scene;
        GpbNode car;
        car.id = "car";
        car.model.meshReference = "#carMesh";
        GpbNode wheel;
        wheel.id = "wheel";
        car.children.push_back(wheel);
        GpbNode lamp;
        lamp.id = "lamp";
        lamp.light.type = 2;
        scene.nodes = {car, lamp};
        file.scenes.push_back(scene);
        file.meshes.push_back(gpbTriangleMesh("carMesh", 3));
        writeBundle("main.gpb", file);
    }
    Scene* loadText(const std::string& text) {
        write("test.scene", text);
        return Scene::load("test.scene");
    }
};


TEST_F(SceneLoaderTest, WithoutPathTheSceneIsBuiltFromItsNodes) {
    Owned<Scene> scene(loadText("scene garden\n{\n    node tree\n    {\n        translate = 1, 2, 3\n"
                                "        node leaf\n        {\n        }\n    }\n"
                                "    node rock\n    {\n    }\n    physics\n    {\n    }\n}\n"));
    ASSERT_TRUE(scene);
    EXPECT_STREQ(scene->getId(), "garden");
    Node* tree = scene->findNode("tree", false);
    ASSERT_NE(tree, nullptr);
    EXPECT_FLOAT_EQ(tree->getTranslationY(), 2.0f);
    ASSERT_NE(tree->getFirstChild(), nullptr);
    EXPECT_STREQ(tree->getFirstChild()->getId(), "leaf");
    EXPECT_NE(scene->findNode("rock", false), nullptr);

    // Not a scene, or not there at all.
    write("other.scene", "material m\n{\n}\n");
    EXPECT_EQ(Scene::load("other.scene"), nullptr);
    EXPECT_EQ(Scene::load("missing.scene"), nullptr);
    // A bundle that yields no scene fails the load.
    write("empty.gpb", "");
    EXPECT_EQ(loadText("scene s\n{\n    path = empty.gpb\n}\n"), nullptr);
}

TEST_F(SceneLoaderTest, NodeUrlsLoadAndRenameNodes) {
    writeMainBundle();
    // parts.gpb holds stand-alone nodes "part_a", "part_b" and "other".
    GpbFile parts;
    for (const char* id : {"part_a", "part_b", "other"}) {
        GpbNode node;
        node.id = id;
        parts.nodes.push_back(node);
    }
    writeBundle("parts.gpb", parts);

    Owned<Scene> scene(loadText(
        "scene s\n{\n    path = main.gpb\n"
        "    node kit\n    {\n        url = parts.gpb#part_*\n        translate = 0, 5, 0\n    }\n"
        "    node single\n    {\n        url = parts.gpb#other\n    }\n"
        "    node auto\n    {\n        url = car\n        translate = 10, 0, 0\n"
        "        node rim\n        {\n            url = wheel\n        }\n    }\n"
        "    node ghost\n    {\n        url = nowhere\n        translate = 1, 1, 1\n"
        "        tags\n        {\n            seen = yes\n        }\n    }\n}\n"));
    ASSERT_TRUE(scene);
    // Prefix rule: the scene node's id followed by the rest of each object id.
    Node* kitA = scene->findNode("kita", false);
    Node* kitB = scene->findNode("kitb", false);
    ASSERT_NE(kitA, nullptr);
    ASSERT_NE(kitB, nullptr);
    EXPECT_FLOAT_EQ(kitA->getTranslationY(), 5.0f);
    EXPECT_FLOAT_EQ(kitB->getTranslationY(), 5.0f);
    EXPECT_EQ(scene->findNode("kitother"), nullptr);
    EXPECT_NE(scene->findNode("single", false), nullptr);
    // An existing node renamed; the translation moves the node the url produced, and the child
    // scene node renames the child.
    Node* car = scene->findNode("auto");
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(scene->findNode("car"), nullptr);
    EXPECT_FLOAT_EQ(car->getTranslationX(), 10.0f);
    EXPECT_NE(car->findNode("rim"), nullptr);
    // A url naming no node records nothing: no node, no tag, no translation anywhere.
    EXPECT_EQ(scene->findNode("ghost"), nullptr);
    EXPECT_EQ(scene->findNode("nowhere"), nullptr);
    EXPECT_FLOAT_EQ(scene->findNode("lamp")->getTranslationX(), 0.0f);
}

TEST_F(SceneLoaderTest, MaterialsLightsCamerasAndTags) {
    writeMainBundle();
    write("looks.material", materialText("glass", "", "        blend = true\n") +
                                materialText("paint", "            defines = OCCLUDER\n"));
    write("props.light", "light sun\n{\n    type = DIRECTIONAL\n    color = 1, 0.5, 0\n}\n");
    Owned<Scene> scene(loadText(
        "scene s\n{\n    path = main.gpb\n    activeCamera = eye\n    ambientColor = 0.1, 0.2, 0.3\n"
        "    node car\n    {\n        material = looks.material#paint\n"
        "        material[2] = looks.material#glass\n        light = props.light#sun\n"
        "        tags\n        {\n            picked = yes\n        }\n    }\n"
        "    node eye\n    {\n        camera\n        {\n            type = PERSPECTIVE\n"
        "            fieldOfView = 50\n            nearPlane = 0.5\n            farPlane = 50\n"
        "        }\n    }\n}\n"));
    ASSERT_TRUE(scene);
    Node* car = scene->findNode("car");
    Model* model = modelOf(car);
    ASSERT_NE(model, nullptr);
    Material* shared = model->getMaterial(-1);
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->isDefined("OCCLUDER"));
    ASSERT_TRUE(model->hasMaterial(2));
    EXPECT_FALSE(model->hasMaterial(0));
    EXPECT_TRUE(model->getMaterial(2)->getStateBlock()->getBlend());
    // Blending tags "transparent"; the scene loader never tags "occluder".
    EXPECT_TRUE(car->hasTag("transparent"));
    EXPECT_FALSE(car->hasTag("occluder"));
    EXPECT_STREQ(car->getTag("picked"), "yes");
    ASSERT_NE(car->getLight(), nullptr);
    EXPECT_EQ(car->getLight()->getLightType(), Light::DIRECTIONAL);
    EXPECT_FLOAT_EQ(car->getLight()->getColor().y, 0.5f);

    Node* eye = scene->findNode("eye");
    ASSERT_NE(eye, nullptr);
    ASSERT_NE(eye->getCamera(), nullptr);
    EXPECT_EQ(scene->getActiveCamera(), eye->getCamera());
    EXPECT_FLOAT_EQ(eye->getCamera()->getFieldOfView(), 50.0f);
    EXPECT_FLOAT_EQ(scene->getAmbientColor().z, 0.3f);
}

TEST_F(SceneLoaderTest, AnimationsBindToTheirTargets) {
    writeMainBundle();
    write("moves.animation",
          "animation slide\n{\n    property = ANIMATE_TRANSLATE_X\n    keyCount = 2\n"
          "    keyTimes = 0, 1000\n    keyValues = 0, 4\n    curve = LINEAR\n}\n");
    Owned<Scene> scene(loadText(
        "scene s\n{\n    path = main.gpb\n    animations\n    {\n"
        "        animation slide\n        {\n            url = moves.animation#slide\n"
        "            target = wheel\n        }\n"
        "        animation lost\n        {\n            url = moves.animation#slide\n"
        "            target = nobody\n        }\n"
        "        animation incomplete\n        {\n            target = lamp\n        }\n    }\n}\n"));
    ASSERT_TRUE(scene);
    Animation* animation = scene->findNode("wheel")->getAnimation("slide");
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->getDuration(), 1000u);
    EXPECT_EQ(scene->findNode("lamp")->getAnimation(), nullptr);
}

}  // namespace
}  // namespace gameplay::testkit
