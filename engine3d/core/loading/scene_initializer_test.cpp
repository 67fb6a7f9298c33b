#include "engine3d/core/loading/scene_initializer.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/loading/loading_testing.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/method_binding.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/base/logger.h"
#include "engine3d/graphics/image.h"

namespace gameplay::testkit {
namespace {

GpbNode idNode(const std::string& id) {
    GpbNode node;
    node.id = id;
    return node;
}

// A bundle of one scene: "top" with the model "body" under it; a directional light on "sun".
GpbFile modelBundle() {
    GpbFile file;
    GpbScene scene;
    GpbNode top = idNode("top");
    GpbNode body = idNode("body");
    body.model.meshReference = "#mesh";
    body.model.materials = {"lit"};
    top.children.push_back(body);
    GpbNode sun = idNode("sun");
    sun.light.type = 1;
    scene.nodes = {top, sun};
    scene.ambient = {0.25f, 0.5f, 0.75f};
    file.scenes.push_back(scene);
    file.meshes.push_back(gpbTriangleMesh("mesh", 0));
    return file;
}

// A model.animation text: the animation's namespace with two clips over 30 frames.
std::string animationText(const std::string& animationId) {
    return "animation " + animationId +
           "\n{\n    frameCount = 30\n    clip first\n    {\n        begin = 0\n        end = 10\n"
           "    }\n    clip second\n    {\n        begin = 10\n        end = 30\n    }\n}\n";
}

class SceneInitializerTest : public LoadingTest {};


TEST_F(SceneInitializerTest, LoadsBundleFilesAndModelFolders) {
    for (const std::string name : {"m.gpb", "m.GPB", "m.Gpb"}) {
        writeBundle(name, modelBundle());
        Vector3 ambient;
        Owned<Node> root(SceneInitializer::load(pathOf(name).c_str(), nullptr, &ambient));
        ASSERT_TRUE(root) << name;
        EXPECT_STREQ(root->getId(), "_ROOT_NODE_");
        EXPECT_EQ(root->getChildCount(), 2u);
        EXPECT_EQ(root->getParent(), nullptr);
        EXPECT_FLOAT_EQ(ambient.z, 0.75f);
        EXPECT_EQ(root->getRefCount(), 1u);
    }
    write("m.nv3", writeGpb(modelBundle()).bytes);
    EXPECT_EQ(SceneInitializer::load(pathOf("m.nv3").c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(SceneInitializer::load(pathOf("none.gpb").c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(SceneInitializer::loadScene(pathOf("m.nv3").c_str(), nullptr), nullptr);

    // Folders: model.gpb alone, with model.scene, with model.animation; without model.gpb.
    const std::string alone = folder() + "alone/";
    writeBundle("alone/model.gpb", modelBundle());
    Owned<Node> fromBundle(SceneInitializer::load(alone.c_str(), "mine", nullptr));
    ASSERT_TRUE(fromBundle);
    EXPECT_STREQ(fromBundle->getId(), "mine");
    EXPECT_NE(fromBundle->findNode("body"), nullptr);
    EXPECT_STREQ(FileSystem::getResourcePath(), alone.c_str());

    const std::string scened = folder() + "scened/";
    writeBundle("scened/model.gpb", modelBundle());
    write("scened/model.scene", "scene s\n{\n    path = model.gpb\n    ambientColor = 1, 0, 0\n"
                                "    node extra\n    {\n    }\n}\n");
    Vector3 ambient;
    Owned<Node> fromScene(SceneInitializer::load(scened.c_str(), nullptr, &ambient));
    ASSERT_TRUE(fromScene);
    EXPECT_NE(fromScene->findNode("extra"), nullptr);
    EXPECT_FLOAT_EQ(ambient.x, 1.0f);

    const std::string animated = folder() + "animated/";
    GpbFile file = modelBundle();
    file.animations.push_back(gpbAnimations("spin", {gpbChannel("body", Transform::ANIMATE_TRANSLATE_X, {0, 1000}, {0, 1})}));
    writeBundle("animated/model.gpb", file);
    write("animated/model.animation", animationText("spin"));
    Owned<Node> withClips(SceneInitializer::load(animated.c_str(), nullptr, nullptr));
    ASSERT_TRUE(withClips);
    std::map<std::string, AnimationClip*> clips;
    EXPECT_EQ(SceneInitializer::getAnimationClips(withClips.get(), clips), 3);
    EXPECT_TRUE(clips.count("spin") && clips.count("first") && clips.count("second"));
    EXPECT_EQ(SceneInitializer::animationProperties, nullptr);

    std::filesystem::create_directories(dir() / "empty");
    EXPECT_EQ(SceneInitializer::load((folder() + "empty/").c_str(), nullptr, nullptr), nullptr);
    EXPECT_EQ(SceneInitializer::load(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(SceneInitializerTest, LitMaterialsTakeTheClosestLightOfTheirKind) {
    write("m.material", materialText("spotAndPoint", "            defines = POINT_LIGHT;SPOT_LIGHT\n") +
                            materialText("point", "            defines = POINT_LIGHT\n") +
                            materialText("directional", "            defines = SPECULAR\n") +
                            materialText("unlit"));
    // parent (point light "far") -> { lamp (point light), model, spotlight (spot) }
    GpbFile file;
    GpbScene scene;
    GpbNode parent = idNode("parent");
    parent.light.type = 2;
    parent.light.range = 100.0f;
    GpbNode lamp = idNode("lamp");
    lamp.light.type = 2;
    lamp.light.range = 4.0f;
    lamp.transform = gpbTranslation(0, 3, 0);
    GpbNode spot = idNode("spotlight");
    spot.light.type = 3;
    spot.light.range = 8.0f;
    auto modelWith = [](const std::string& id, const std::string& material) {
        GpbNode node = idNode(id);
        node.model.meshReference = "#mesh";
        node.model.materials = {material};
        return node;
    };
    parent.children = {lamp, modelWith("spotLit", "spotAndPoint"), modelWith("pointLit", "point"),
                       modelWith("unlit", "unlit"), spot};
    GpbNode sun = idNode("sun");
    sun.light.type = 1;
    scene.nodes = {parent, sun, modelWith("sunLit", "directional")};
    file.scenes.push_back(scene);
    file.meshes.push_back(gpbTriangleMesh("mesh", 0));
    writeBundle("m.gpb", file);

    Owned<Node> root(SceneInitializer::load(pathOf("m.gpb").c_str(), nullptr, nullptr));
    ASSERT_TRUE(root);
    auto shared = [&](const char* id) { return modelOf(root->findNode(id))->getMaterial(-1); };
    auto boundTo = [](Material* material, const char* name) -> Ref* {
        MethodBinding* binding = material->getParameter(name)->getMethodBinding();
        return binding != nullptr ? binding->getBinding() : nullptr;
    };
    Node* lampNode = root->findNode("lamp");
    Node* spotNode = root->findNode("spotlight");

    // Spot wins over point in one material; the sibling's light before the parent's.
    Material* spotLit = shared("spotLit");
    EXPECT_EQ(boundTo(spotLit, "u_spotLightPosition"), spotNode);
    EXPECT_EQ(boundTo(spotLit, "u_pointLightPosition"), nullptr);
    AnimationValue value(1);
    spotLit->getParameter("u_spotLightRangeInverse")->getAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &value);
    EXPECT_FLOAT_EQ(value.getFloat(0), 1.0f / 8.0f);

    Material* pointLit = shared("pointLit");
    EXPECT_EQ(boundTo(pointLit, "u_pointLightPosition"), lampNode);
    pointLit->getParameter("u_pointLightRangeInverse")->getAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &value);
    EXPECT_FLOAT_EQ(value.getFloat(0), 1.0f / 4.0f);
    // The position is read at draw time from the light's node.
    EXPECT_EQ(shared("unlit")->getParameterCount(), 0u);

    // A directional light's direction goes on the first technique.
    Material* sunLit = shared("sunLit");
    Technique* first = sunLit->getTechniqueByIndex(0);
    EXPECT_EQ(first->getParameter("u_lightDirection")->getMethodBinding()->getBinding(), root->findNode("sun"));
    AnimationValue color(3);
    sunLit->getParameter("u_lightColor")->getAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &color);
    EXPECT_FLOAT_EQ(color.getFloat(0), 1.0f);
}

TEST_F(SceneInitializerTest, ClipsArriveOncePerNodeOnThePathToTheTarget) {
    // top -> middle -> target; the animation on target receives its clips from top, middle and
    // target itself.
    GpbFile file;
    GpbScene scene;
    GpbNode target = idNode("target");
    GpbNode middle = idNode("middle");
    middle.children.push_back(target);
    GpbNode top = idNode("top");
    top.children.push_back(middle);
    scene.nodes = {top};
    file.scenes.push_back(scene);
    file.animations.push_back(gpbAnimations("wave", {gpbChannel("target", Transform::ANIMATE_TRANSLATE_X, {0, 1000}, {0, 1})}));
    writeBundle("deep/model.gpb", file);
    write("deep/model.animation", animationText("wave"));

    Owned<Node> root(SceneInitializer::load((folder() + "deep/").c_str(), nullptr, nullptr));
    ASSERT_TRUE(root);
    Animation* wave = root->findNode("target")->getAnimation("wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->getClipCount(), 6u);
}

TEST_F(SceneInitializerTest, ClipsBoundsAndCounts) {
    // Two animations with one id on two nodes: the later one's default clip wins.
    Owned<Node> root(Node::create("root"));
    Node* a = Node::create("a");
    Node* b = Node::create("b");
    root->addChild(a);
    root->addChild(b);
    const unsigned int times[2] = {0, 100};
    const float values[2] = {0, 1};
    a->createAnimation("same", Transform::ANIMATE_TRANSLATE_X, 2, times, values, Curve::LINEAR);
    Animation* later = b->createAnimation("same", Transform::ANIMATE_TRANSLATE_Y, 2, times, values, Curve::LINEAR);
    std::map<std::string, AnimationClip*> clips;
    EXPECT_EQ(SceneInitializer::getAnimationClips(root.get(), clips), 1);
    EXPECT_EQ(clips["same"], later->getClip(nullptr));

    // No node with a valid box: the zero box and sphere.
    const BoundingBox zero = SceneInitializer::getBoundingBox(root.get());
    EXPECT_TRUE(zero.min.isZero() && zero.max.isZero());
    EXPECT_FLOAT_EQ(SceneInitializer::getBoundingSphere(root.get()).radius, 0.0f);
    EXPECT_EQ(SceneInitializer::getNodesCount(root.get()), 3u);
    EXPECT_EQ(SceneInitializer::getVertexCount(root.get()), 0u);
    a->release();
    b->release();

    GpbFile file = modelBundle();
    file.meshes[0] = gpbTriangleMesh("mesh", 2);
    GpbMesh cube = gpbTriangleMesh("mesh", 2);
    cube.boxMin = {-1, -2, -3};
    cube.boxMax = {1, 2, 3};
    file.meshes[0] = cube;
    writeBundle("boxed.gpb", file);
    Owned<Node> model(SceneInitializer::load(pathOf("boxed.gpb").c_str(), nullptr, nullptr));
    ASSERT_TRUE(model);
    const BoundingBox box = SceneInitializer::getBoundingBox(model.get());
    EXPECT_FLOAT_EQ(box.min.z, -3.0f);
    EXPECT_FLOAT_EQ(box.max.y, 2.0f);
    EXPECT_FLOAT_EQ(SceneInitializer::getBoundingSphere(model.get()).radius, std::sqrt(4.0f + 16.0f + 36.0f));
    EXPECT_EQ(SceneInitializer::getVertexCount(model.get()), 3u);
    EXPECT_EQ(SceneInitializer::getMeshCount(model.get()), 2u);
    EXPECT_EQ(SceneInitializer::getNodesCount(model.get()), 4u);
    EXPECT_TRUE(isEqualIgnoreCase("GpB", "gpb"));
    EXPECT_FALSE(isEqualIgnoreCase("gpb", "gpbx"));
}

// Watches a folder for any opening of its files.
class OpenWatch {
  public:
    explicit OpenWatch(const std::filesystem::path& folder)
        : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(_fd, folder.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { close(_fd); }
    // The names opened since the last call.
    std::vector<std::string> opened() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        while ((length = read(_fd, buffer, sizeof(buffer))) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                names.emplace_back(event->len > 0 ? event->name : "");
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

  private:
    int _fd;
};

// The errors logged while the test runs.
std::vector<std::string>& loggedErrors() {
    static std::vector<std::string> errors;
    return errors;
}

TEST_F(SceneInitializerTest, TexturesPastTheLoadsDecodeBudgetAreRefusedWithAnError) {
    // Two 64 x 64 RGB textures of one material: 12,288 bytes each once decoded.
    constexpr std::size_t kOne = 64 * 64 * 3;
    const std::vector<unsigned char> pixels(kOne, 200);
    std::filesystem::create_directories(dir() / "tex");
    for (const char* name : {"a.png", "b.png"}) {
        Owned<Image> image(Image::create(64, 64, Image::RGB, pixels.data()));
        ASSERT_TRUE(image->writePNG((dir() / "tex" / name).c_str()));
    }
    writeBundle("tex/model.gpb", modelBundle());
    write("tex/flat.vert", kLoadingVertexShader);
    write("tex/flat.frag", kLoadingFragmentShader);
    write("tex/model.material",
          "material lit\n{\n    sampler u_a\n    {\n        path = a.png\n    }\n"
          "    sampler u_b\n    {\n        path = b.png\n    }\n    technique t\n    {\n"
          "        pass p\n        {\n            vertexShader = flat.vert\n"
          "            fragmentShader = flat.frag\n        }\n    }\n}\n");
    Logger::set(Logger::LEVEL_ERROR, [](Logger::Level, const char* message) {
        loggedErrors().emplace_back(message);
    });

    const struct {
        std::size_t budget;
        bool a;
        bool b;
    } cases[] = {
        {SceneInitializer::kDefaultDecodedTextureBudget, true, true},
        {2 * kOne, true, true},
        {2 * kOne - 1, true, false},  // the budget covers the whole load, not each texture
        {kOne - 1, false, false},
        {0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        loggedErrors().clear();
        SceneInitializer::setDecodedTextureBudget(c.budget);
        // Each load has the whole budget again.
        for (int load = 0; load < 2; ++load) {
            Owned<Node> root(SceneInitializer::load(pathOf("tex/").c_str(), nullptr, nullptr));
            ASSERT_TRUE(root);
            Material* material = modelOf(root->findNode("body"))->getMaterial(-1);
            ASSERT_NE(material, nullptr);
            EXPECT_EQ(material->getParameter("u_a")->getSampler() != nullptr, c.a);
            EXPECT_EQ(material->getParameter("u_b")->getSampler() != nullptr, c.b);
        }
        const std::size_t refused = (c.a ? 0 : 1) + (c.b ? 0 : 1);
        ASSERT_EQ(loggedErrors().size(), 2 * refused);
        for (const std::string& error : loggedErrors()) {
            EXPECT_NE(error.find(".png' (64 x 64, 3 channels) refused"), std::string::npos) << error;
            EXPECT_NE(error.find("decoded-texture budget"), std::string::npos) << error;
        }
    }
}

TEST_F(SceneInitializerTest, NamesLeavingTheModelFolderAreMissingFiles) {
    // The model folder is <tmp>/a/b/; readable decoys lie in <tmp>/decoys/, reached as
    // "../../decoys/<name>" or by absolute path. Every decoy would change the model if read.
    const std::filesystem::path decoys = dir() / "decoys";
    std::filesystem::create_directories(decoys);
    GpbFile decoyBundle;
    GpbScene decoyScene;
    decoyScene.nodes = {idNode("DECOY")};
    decoyBundle.scenes.push_back(decoyScene);
    decoyBundle.nodes.push_back(idNode("DECOYNODE"));
    writeBundle("decoys/d.gpb", decoyBundle);
    write("decoys/d.material", materialText("m"));
    write("decoys/d.light", "light l\n{\n    type = POINT\n    color = 1, 1, 1\n    range = 5\n}\n");
    write("decoys/d.camera", "camera c\n{\n    type = PERSPECTIVE\n}\n");
    write("decoys/d.animation", "animation a\n{\n    property = ANIMATE_TRANSLATE_X\n    keyCount = 2\n"
                                "    keyTimes = 0, 10\n    keyValues = 0, 1\n    curve = LINEAR\n}\n");
    write("decoys/d.properties", "node n\n{\n}\n");
    write("decoys/d.vert", kLoadingVertexShader);
    write("decoys/d.frag", kLoadingFragmentShader);
    write("decoys/d.h", "// decoy include\n");
    write("decoys/d.png", "not read");
    write("decoys/model.animation", animationText("spin"));

    const std::string model = "a/b/";
    const std::string modelFolder = folder() + model;
    for (const bool absolute : {false, true}) {
        const std::string up = absolute ? decoys.string() + "/" : "../../decoys/";
        SCOPED_TRACE(up);
        struct Position {
            const char* where;
            std::string scene;     // model.scene ("" for none)
            std::string material;  // model.material ("" for none)
            std::string shader;    // extra.vert text ("" for none)
        };
        const std::string nodeBlock = "    node body\n    {\n        url = model.gpb#body\n";
        const std::vector<Position> positions = {
            {"scene path", "scene s\n{\n    path = " + up + "d.gpb\n}\n", "", ""},
            {"node url of a bundle", "scene s\n{\n    path = model.gpb\n    node x\n    {\n        url = " + up + "d.gpb#DECOYNODE\n    }\n}\n", "", ""},
            {"node url of a properties file", "scene s\n{\n    path = model.gpb\n    node top\n    {\n        url = " + up + "d.properties#n\n    }\n}\n", "", ""},
            {"material url", "scene s\n{\n    path = model.gpb\n" + nodeBlock.substr(0, nodeBlock.find("        url")) + "        material = " + up + "d.material#m\n    }\n}\n", "", ""},
            {"light url", "scene s\n{\n    path = model.gpb\n    node top\n    {\n        light = " + up + "d.light#l\n    }\n}\n", "", ""},
            {"camera url", "scene s\n{\n    path = model.gpb\n    node top\n    {\n        camera = " + up + "d.camera#c\n    }\n}\n", "", ""},
            {"animation url", "scene s\n{\n    path = model.gpb\n    animations\n    {\n        animation a\n        {\n            url = " + up + "d.animation#a\n            target = top\n        }\n    }\n}\n", "", ""},
            {"shader path", "", "material lit\n{\n    technique t\n    {\n        pass p\n        {\n            vertexShader = " + up + "d.vert\n            fragmentShader = " + up + "d.frag\n        }\n    }\n}\n", ""},
            {"shader include", "", "material lit\n{\n    technique t\n    {\n        pass p\n        {\n            vertexShader = extra.vert\n            fragmentShader = flat.frag\n        }\n    }\n}\n",
             "#include \"" + up + "d.h\"\n" + kLoadingVertexShader},
            {"sampler path", "", "material lit\n{\n    sampler u_diffuseTexture\n    {\n        path = " + up + "d.png\n    }\n    technique t\n    {\n        pass p\n        {\n            vertexShader = flat.vert\n            fragmentShader = flat.frag\n        }\n    }\n}\n", ""},
        };
        for (const Position& position : positions) {
            SCOPED_TRACE(position.where);
            std::filesystem::remove_all(dir() / "a");
            writeBundle(model + "model.gpb", modelBundle());
            write(model + "flat.vert", kLoadingVertexShader);
            write(model + "flat.frag", kLoadingFragmentShader);
            if (!position.scene.empty()) write(model + "model.scene", position.scene);
            if (!position.material.empty()) write(model + "model.material", position.material);
            if (!position.shader.empty()) write(model + "extra.vert", position.shader);

            OpenWatch watch(decoys);
            Owned<Node> root(SceneInitializer::load(modelFolder.c_str(), nullptr, nullptr));
            EXPECT_EQ(watch.opened(), std::vector<std::string>());
            if (root) {
                EXPECT_EQ(root->findNode("DECOY"), nullptr);
                EXPECT_EQ(root->findNode("DECOYNODE"), nullptr);
                if (Node* top = root->findNode("top")) {
                    EXPECT_EQ(top->getLight(), nullptr);
                    EXPECT_EQ(top->getCamera(), nullptr);
                    EXPECT_EQ(top->getAnimation(), nullptr);
                }
            }
            // As a missing file: a pass whose shader is missing makes no material (a missing
            // include or texture leaves the material without it).
            if (std::string(position.where) == "shader path" && root) {
                Model* body = modelOf(root->findNode("body"));
                ASSERT_NE(body, nullptr);
                EXPECT_EQ(body->getMaterial(-1), nullptr);
            }
        }
    }

    // Fixed names that are links out of the folder: model.animation and the bundle's material.
    std::filesystem::remove_all(dir() / "a");
    GpbFile file = modelBundle();
    file.animations.push_back(gpbAnimations("spin", {gpbChannel("body", Transform::ANIMATE_TRANSLATE_X, {0, 10}, {0, 1})}));
    writeBundle(model + "model.gpb", file);
    std::filesystem::create_symlink(decoys / "model.animation", dir() / model / "model.animation");
    std::filesystem::create_symlink(decoys / "d.material", dir() / model / "model.material");
    OpenWatch watch(decoys);
    Owned<Node> root(SceneInitializer::load(modelFolder.c_str(), nullptr, nullptr));
    ASSERT_TRUE(root);
    EXPECT_EQ(watch.opened(), std::vector<std::string>());
    std::map<std::string, AnimationClip*> clips;
    EXPECT_EQ(SceneInitializer::getAnimationClips(root.get(), clips), 1);  // the default clip only
    EXPECT_EQ(modelOf(root->findNode("body"))->getMaterial(-1), nullptr);

    // After the load the confinement is off again.
    EXPECT_TRUE(FileSystem::fileExists((decoys / "d.h").c_str()));
}

}  // namespace
}  // namespace gameplay::testkit
