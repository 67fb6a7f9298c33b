#include "engine3d/core/loading/bundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/curve.h"
#include "engine3d/core/loading/loading_testing.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/model/joint.h"
#include "engine3d/core/model/mesh_skin.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"

namespace gameplay::testkit {
namespace {

using BundleTest = LoadingTest;

GpbNode plainNode(const std::string& id) {
    GpbNode node;
    node.id = id;
    return node;
}

GpbNode modelNode(const std::string& id, const std::string& meshId,
                  std::vector<std::string> materials = {}) {
    GpbNode node = plainNode(id);
    node.model.meshReference = "#" + meshId;
    node.model.materials = std::move(materials);
    return node;
}

GpbFile oneScene(std::vector<GpbNode> nodes, std::uint8_t major = 4, std::uint8_t minor = 0) {
    GpbFile file;
    file.major = major;
    file.minor = minor;
    GpbScene scene;
    scene.nodes = std::move(nodes);
    file.scenes.push_back(std::move(scene));
    return file;
}


TEST_F(BundleTest, HeaderVersionsAndReferenceTable) {
    struct Case {
        std::uint8_t major, minor;
        bool accepted;
    };
    for (const Case& c : {Case{5, 0, false}, Case{4, 1, false}, Case{3, 7, true}, Case{4, 0, true},
                          Case{0, 0, true}}) {
        const std::string name = "v" + std::to_string(c.major) + "_" + std::to_string(c.minor) + ".gpb";
        writeBundle(name, oneScene({plainNode("a")}, c.major, c.minor));
        Owned<Bundle> bundle(Bundle::create(name.c_str()));
        EXPECT_EQ(bundle != nullptr, c.accepted) << name;
        if (bundle) {
            EXPECT_EQ(bundle->getVersionMajor(), c.major);
            EXPECT_EQ(bundle->getVersionMinor(), c.minor);
            Owned<Scene> scene(bundle->loadScene());
            ASSERT_TRUE(scene) << name;
            EXPECT_NE(scene->findNode("a"), nullptr);
        }
    }

    // One empty id anywhere in the table rejects the whole file; so do a wrong identifier and
    // a table cut short.
    GpbFile emptyId = oneScene({plainNode("a")});
    emptyId.extraReferences.push_back({"", 2, 0});
    writeBundle("empty_id.gpb", emptyId);
    EXPECT_EQ(Bundle::create("empty_id.gpb"), nullptr);

    std::string bytes = writeGpb(oneScene({plainNode("a")})).bytes;
    std::string wrongMagic = bytes;
    wrongMagic[4] = 0;
    writeBytes("magic.gpb", wrongMagic);
    EXPECT_EQ(Bundle::create("magic.gpb"), nullptr);
    writeBytes("cut.gpb", bytes.substr(0, 20));
    EXPECT_EQ(Bundle::create("cut.gpb"), nullptr);
    EXPECT_EQ(Bundle::create("missing.gpb"), nullptr);
}

TEST_F(BundleTest, OpenBundlesAreSharedByPath) {
    writeBundle("shared.gpb", oneScene({plainNode("a")}));
    Bundle* first = Bundle::create("shared.gpb");
    Bundle* second = Bundle::create("shared.gpb");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getRefCount(), 2u);
    second->release();
    first->release();
    // Gone from the list with its last reference: the next create reads the file again.
    writeBundle("shared.gpb", oneScene({plainNode("b")}));
    Owned<Bundle> again(Bundle::create("shared.gpb"));
    Owned<Scene> scene(again->loadScene());
    EXPECT_NE(scene->findNode("b"), nullptr);
}

TEST_F(BundleTest, FirstSceneIsTheFirstInTableOrder) {
    GpbFile file;
    GpbScene a;
    a.id = "sceneA";
    a.nodes = {plainNode("inA")};
    GpbScene b;
    b.id = "sceneB";
    b.nodes = {plainNode("inB")};
    file.scenes = {a, b};
    file.reverseReferenceTable = true;  // sceneB is listed first, though written second
    writeBundle("two.gpb", file);
    Owned<Bundle> bundle(Bundle::create("two.gpb"));
    Owned<Scene> first(bundle->loadScene());
    ASSERT_TRUE(first);
    EXPECT_STREQ(first->getId(), "sceneB");
    EXPECT_NE(first->findNode("inB"), nullptr);
    Owned<Scene> named(bundle->loadScene("sceneA"));
    ASSERT_TRUE(named);
    EXPECT_NE(named->findNode("inA"), nullptr);
    EXPECT_EQ(bundle->loadScene("inA"), nullptr);  // a node, not a scene
}

TEST_F(BundleTest, NodeRecordsOfBothVersionsAndSkippedRecords) {
    for (std::uint8_t major : {3, 4}) {
        SCOPED_TRACE(static_cast<int>(major));
        // "a" is read first; "b" names it again as its child, with a grandchild, so the second
        // record of "a" is skipped (64 or 128 bytes of transforms and its children) and b's
        // camera after it must still be read in place.
        GpbNode a = plainNode("a");
        a.transform = gpbTranslation(1, 2, 3);
        a.geometric = gpbTranslation(0, 0, 5);
        GpbNode grandchild;  // no reference: no id
        grandchild.transform = gpbTranslation(0, 7, 0);
        a.children.push_back(grandchild);
        GpbNode b = plainNode("b");
        b.children.push_back(a);
        b.camera.type = 1;
        b.camera.fieldOfView = 60.0f;
        GpbFile file = oneScene({a, b}, major);
        writeBundle("nodes.gpb", file);

        Owned<Bundle> bundle(Bundle::create("nodes.gpb"));
        Owned<Scene> scene(bundle->loadScene());
        ASSERT_TRUE(scene);
        Node* nodeA = scene->findNode("a");
        Node* nodeB = scene->findNode("b");
        ASSERT_NE(nodeA, nullptr);
        ASSERT_NE(nodeB, nullptr);
        EXPECT_EQ(nodeA->getParent(), nodeB);  // re-parented, not read twice
        EXPECT_EQ(scene->getNodeCount(), 1u);
        ASSERT_NE(nodeB->getCamera(), nullptr);
        EXPECT_FLOAT_EQ(nodeB->getCamera()->getFieldOfView(), 60.0f);
        ASSERT_EQ(nodeA->getChildCount(), 1u);
        EXPECT_STREQ(nodeA->getFirstChild()->getId(), "");
        EXPECT_FLOAT_EQ(nodeA->getTranslationX(), 1.0f);
        EXPECT_FLOAT_EQ(nodeA->getTranslationZ(), 3.0f);
        // The geometric transform only in version 4.
        EXPECT_FLOAT_EQ(nodeA->getWorldMatrix().m[14], major == 4 ? 8.0f : 3.0f);
    }
}

TEST_F(BundleTest, ShortMeshReferenceEndsTheRecord) {
    for (const std::string reference : {"", "#", "x"}) {
        GpbNode first = plainNode("first");
        first.model.meshReference = reference;  // nothing follows it
        GpbNode second = plainNode("second");
        second.light.type = 2;
        second.light.range = 4.0f;
        writeBundle("short.gpb", oneScene({first, second}));
        Bundle* bundle = Bundle::create("short.gpb");
        Owned<Scene> scene(bundle->loadScene());
        bundle->release();
        ASSERT_TRUE(scene) << reference;
        EXPECT_EQ(scene->findNode("first")->getDrawable(), nullptr);
        ASSERT_NE(scene->findNode("second"), nullptr);
        ASSERT_NE(scene->findNode("second")->getLight(), nullptr);
        EXPECT_FLOAT_EQ(scene->findNode("second")->getLight()->getRange(), 4.0f);
    }
}

TEST_F(BundleTest, ModelNodesAreTaggedFromTheirPartMaterials) {
    write("tags.material", materialText("blend", "", "        blend = true\n") +
                               materialText("occ", "            defines = OCCLUDER\n") +
                               materialText("plain"));
    struct Case {
        std::vector<std::string> materials;
        const char* tag;
    };
    const Case cases[] = {
        {{"blend", "occ"}, "transparent"},  // the walk stops at the blending part
        {{"occ", "blend"}, "occluder"},
        {{"plain", "plain"}, nullptr},
    };
    for (const Case& c : cases) {
        GpbFile file = oneScene({modelNode("n", "mesh", c.materials)});
        file.meshes.push_back(gpbTriangleMesh("mesh", 2));
        writeBundle("tags.gpb", file);
        Owned<Bundle> bundle(Bundle::create("tags.gpb"));
        Owned<Scene> scene(bundle->loadScene());
        Node* node = scene->findNode("n");
        ASSERT_NE(modelOf(node), nullptr);
        ASSERT_NE(modelOf(node)->getMaterial(0), nullptr);
        for (const char* tag : {"transparent", "occluder"}) {
            EXPECT_EQ(node->hasTag(tag), c.tag != nullptr && std::strcmp(tag, c.tag) == 0)
                << c.materials[0] << " " << tag;
        }
    }
}

TEST_F(BundleTest, MaterialFileFollowsTheBundleName) {
    write("car.material", materialText("paint"));
    write("ab.material", materialText("paint"));
    for (const std::string name : {"car.gpb", "ab.gpb"}) {
        GpbFile file = oneScene({modelNode("n", "mesh", {"paint"})});
        file.meshes.push_back(gpbTriangleMesh("mesh", 0));
        writeBundle(name, file);
        Owned<Bundle> bundle(Bundle::create(name.c_str()));
        Owned<Scene> scene(bundle->loadScene());
        Model* model = modelOf(scene->findNode("n"));
        ASSERT_NE(model, nullptr) << name;
        // Without parts the material is the shared one; "ab.gpb" has its last dot at index 2.
        EXPECT_EQ(model->getMaterial(-1) != nullptr, name == "car.gpb") << name;
        EXPECT_EQ(model->getMesh()->getUrl(), name + "#mesh");
    }
}

TEST_F(BundleTest, MaterialFileIsParsedOncePerBundle) {
    // The material file is padded with a long comment: ten models sharing it must read it
    // once, which the process's count of bytes read shows.
    const std::string padding = "// " + std::string(512 * 1024, 'x') + "\n";
    write("many.material", padding + materialText("paint"));
    auto bytesRead = [] {
        std::ifstream io("/proc/self/io");
        std::string key;
        long long value = 0;
        while (io >> key >> value) {
            if (key == "rchar:") return value;
        }
        return -1LL;
    };
    auto loadModels = [&](int count) {
        std::vector<GpbNode> nodes;
        for (int i = 0; i < count; ++i) nodes.push_back(modelNode("n" + std::to_string(i), "mesh", {"paint"}));
        GpbFile file = oneScene(nodes);
        file.meshes.push_back(gpbTriangleMesh("mesh", 1));
        writeBundle("many.gpb", file);
        const long long before = bytesRead();
        Owned<Bundle> bundle(Bundle::create("many.gpb"));
        Owned<Scene> scene(bundle->loadScene());
        int withMaterial = 0;
        for (int i = 0; i < count; ++i) {
            Model* model = modelOf(scene->findNode(("n" + std::to_string(i)).c_str()));
            withMaterial += model != nullptr && model->getMaterial(0) != nullptr;
        }
        EXPECT_EQ(withMaterial, count);
        return bytesRead() - before;
    };
    const long long one = loadModels(1);
    const long long ten = loadModels(10);
    ASSERT_GT(one, static_cast<long long>(padding.size()));
    EXPECT_LT(ten, one + static_cast<long long>(padding.size()) / 2);
}

TEST_F(BundleTest, ChannelsAreLinearAndChannelsOfAbsentTargetsAreSkipped) {
    GpbFile file = oneScene({plainNode("target")});
    GpbAnimations record;
    GpbAnimation animation;
    animation.id = "move";
    GpbChannel absent;
    absent.target = "nobody";
    absent.attribute = Transform::ANIMATE_TRANSLATE;
    absent.keyTimes = {0, 100};
    absent.keyValues = {0, 0, 0, 9, 9, 9};
    absent.interpolations = {1, 1};
    GpbChannel channel;
    channel.target = "target";
    channel.attribute = Transform::ANIMATE_TRANSLATE;
    channel.keyTimes = {0, 1000};
    channel.keyValues = {0, 0, 0, 10, 20, 30};
    channel.inTangents = {5, 5, 5, 5, 5, 5};
    channel.outTangents = {5, 5, 5, 5, 5, 5};
    channel.interpolations = {2, 2};  // STEP in the file
    animation.channels = {absent, channel};
    record.animations.push_back(animation);
    file.animations.push_back(record);
    writeBundle("anim.gpb", file);

    Owned<Bundle> bundle(Bundle::create("anim.gpb"));
    Owned<Scene> scene(bundle->loadScene());
    Node* target = scene->findNode("target");
    Animation* created = target->getAnimation("move");
    ASSERT_NE(created, nullptr);
    ASSERT_EQ(created->getChannels().size(), 1u);
    Curve* curve = created->getChannels()[0]->getCurve();
    ASSERT_EQ(curve->getPointCount(), 2u);
    EXPECT_EQ(curve->getPointInterpolation(0), Curve::LINEAR);
    float halfway[3];
    curve->evaluate(0.5f, halfway);
    EXPECT_FLOAT_EQ(halfway[0], 5.0f);
    EXPECT_FLOAT_EQ(halfway[1], 10.0f);
    EXPECT_FLOAT_EQ(halfway[2], 15.0f);
}

TEST_F(BundleTest, ShortKeyValueArraysSkipTheChannelAndKeepTheRecordAligned) {
    GpbFile file = oneScene({plainNode("a"), plainNode("b")});
    // Three keys of three floats need nine values, not four.
    file.animations.push_back(gpbAnimations(
        "anim", {gpbChannel("a", Transform::ANIMATE_TRANSLATE, {0, 100, 200}, {1, 2, 3, 4}),
                 gpbChannel("b", Transform::ANIMATE_TRANSLATE_X, {0, 100}, {1, 2})}));
    writeBundle("short_keys.gpb", file);

    Owned<Bundle> bundle(Bundle::create("short_keys.gpb"));
    Owned<Scene> scene(bundle->loadScene());
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->findNode("a")->getAnimation(), nullptr);
    EXPECT_NE(scene->findNode("b")->getAnimation("anim"), nullptr);
}

TEST_F(BundleTest, MeshesFailTheirChecksAndTheSceneGoesOn) {
    struct Case {
        const char* what;
        void (*breakIt)(GpbMesh&);
    };
    const Case cases[] = {
        {"index format", [](GpbMesh& m) { m.parts[0].indexFormat = 0x1402; }},
        {"index at the vertex count", [](GpbMesh& m) { m.parts[0].indices = {0, 1, 3}; }},
        {"huge index", [](GpbMesh& m) { m.parts[0].indices = {0, 1, 0xFFFF}; }},
        {"element of size 0", [](GpbMesh& m) { m.elements.push_back({2, 0}); }},
        {"element of size 5", [](GpbMesh& m) { m.elements[0].second = 5; }},
        {"no elements", [](GpbMesh& m) { m.elements.clear(); }},
        {"no vertex data", [](GpbMesh& m) { m.vertices.clear(); }},
    };
    for (const Case& c : cases) {
        GpbMesh mesh = gpbTriangleMesh("mesh", 1);
        c.breakIt(mesh);
        GpbNode after = plainNode("after");
        after.light.type = 1;
        GpbFile file = oneScene({modelNode("n", "mesh"), after});
        file.meshes.push_back(mesh);
        file.meshes.push_back(gpbTriangleMesh("good", 1));
        writeBundle("meshes.gpb", file);
        Owned<Bundle> bundle(Bundle::create("meshes.gpb"));
        Owned<Scene> scene(bundle->loadScene());
        ASSERT_TRUE(scene) << c.what;
        ASSERT_NE(scene->findNode("n"), nullptr) << c.what;
        EXPECT_EQ(scene->findNode("n")->getDrawable(), nullptr) << c.what;
        ASSERT_NE(scene->findNode("after"), nullptr) << c.what;
        EXPECT_NE(scene->findNode("after")->getLight(), nullptr) << c.what;
        EXPECT_EQ(bundle->loadMesh("mesh"), nullptr) << c.what;
        Owned<Mesh> good(bundle->loadMesh("good"));
        EXPECT_TRUE(good) << c.what;
    }

    // The last valid index is accepted, and the raw data comes back as written.
    GpbFile file = oneScene({});
    file.meshes.push_back(gpbTriangleMesh("mesh", 2, true));
    writeBundle("raw.gpb", file);
    std::unique_ptr<Bundle::MeshData> data(Bundle::readMeshData("raw.gpb#mesh"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->vertexCount, 3u);
    EXPECT_EQ(data->vertexFormat.getVertexSize(), 24u);
    ASSERT_EQ(data->parts.size(), 2u);
    EXPECT_EQ(data->parts[1]->indexCount, 3u);
    EXPECT_EQ(data->parts[1]->indexFormat, 0x1403u);
    EXPECT_FLOAT_EQ(data->boundingSphere.radius, 0.71f);
    EXPECT_EQ(Bundle::readMeshData("raw.gpb"), nullptr);
    EXPECT_EQ(Bundle::readMeshData("raw.gpb#nothing"), nullptr);
    EXPECT_EQ(Bundle::readMeshData(""), nullptr);
}

TEST_F(BundleTest, CountsAndSizesBeyondTheFileAreShortReads) {
    // Each field is set to a value far beyond the bytes the file has: the reader must fail the
    // item without allocating for it (a few gigabytes would show in the peak memory).
    GpbNode skinned = modelNode("skinned", "mesh");
    skinned.model.skin = GpbSkin{};
    skinned.model.skin->joints = {"#bone"};
    skinned.model.skin->inverseBindPoses = {gpbIdentity()};
    GpbNode bone = plainNode("bone");
    bone.kind = 2;
    GpbFile file = oneScene({skinned, bone});
    file.meshes.push_back(gpbTriangleMesh("mesh", 1));
    file.animations.push_back(gpbAnimations("anim", {gpbChannel("bone", Transform::ANIMATE_TRANSLATE_X, {0, 10}, {0, 1})}));
    const WrittenGpb written = writeGpb(file);
    const std::uint32_t sceneAt = written.offsets.at("__SCENE__");
    const std::uint32_t skinnedAt = written.offsets.at("skinned");
    const std::uint32_t meshAt = written.offsets.at("mesh");
    const std::uint32_t animationsAt = written.offsets.at("__Animations__");
    const std::uint32_t nodeFixed = 4 + 128;  // kind and both transforms

    struct Patch {
        const char* field;
        std::size_t offset;
    };
    const std::size_t modelAt = skinnedAt + nodeFixed + 4 + 4 + 1 + 1;  // parent id, children, camera, light
    const std::size_t skinAt = modelAt + 4 + 5 + 1;                      // "#mesh", has-skin flag
    const std::size_t partsAt = meshAt + 4 + 8 + 4 + 36 + 40;
    const Patch patches[] = {
        {"reference count", 11},
        {"scene node count", sceneAt},
        {"parent id length", skinnedAt + nodeFixed},
        {"child count", skinnedAt + nodeFixed + 4},
        {"mesh reference length", modelAt},
        {"joint count", skinAt + 64},
        {"material count", skinAt + 64 + 4 + 9 + 4 + 64},
        {"vertex element count", meshAt},
        {"vertex data size", meshAt + 4 + 8},
        {"part count", partsAt},
        {"index data size", partsAt + 4 + 8},
        {"animation count", animationsAt},
        {"animation id length", animationsAt + 4},
        {"channel count", animationsAt + 4 + 8},
        {"key time count", animationsAt + 4 + 8 + 4 + 8 + 4},
    };
    for (const Patch& patch : patches) {
        std::string bytes = written.bytes;
        patchU32(bytes, patch.offset, 0xFFFFFFF0u);
        writeBytes("huge.gpb", bytes);
        const long long before = peakResidentBytes();
        Bundle* bundle = Bundle::create("huge.gpb");
        if (bundle != nullptr) {
            Scene* scene = bundle->loadScene();
            if (scene != nullptr) scene->release();
            Node* node = bundle->loadNode("skinned");
            if (node != nullptr) node->release();
            Mesh* mesh = bundle->loadMesh("mesh");
            if (mesh != nullptr) mesh->release();
            bundle->release();
        }
        EXPECT_LT(peakResidentBytes() - before, 64LL << 20) << patch.field;
    }

    // Unpatched, everything is there: the offsets above point at the fields they name.
    writeBytes("whole.gpb", written.bytes);
    Owned<Bundle> bundle(Bundle::create("whole.gpb"));
    Owned<Scene> scene(bundle->loadScene());
    ASSERT_TRUE(scene);
    Model* model = modelOf(scene->findNode("skinned"));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->getSkin(), nullptr);
    EXPECT_EQ(model->getSkin()->getJoint(0u), scene->findNode("bone"));
    EXPECT_NE(scene->findNode("bone")->getAnimation("anim"), nullptr);
}

TEST_F(BundleTest, UnknownCameraOrLightTypesFailTheirNodeRecord) {
    for (int which = 0; which < 2; ++which) {
        GpbNode broken = plainNode("broken");
        if (which == 0) broken.camera.type = 3;
        if (which == 1) broken.light.type = 4;
        GpbFile file = oneScene({broken});
        file.nodes.push_back(plainNode("standalone"));
        writeBundle("types.gpb", file);
        Owned<Bundle> bundle(Bundle::create("types.gpb"));
        Owned<Scene> scene(bundle->loadScene());
        ASSERT_TRUE(scene);
        EXPECT_EQ(scene->findNode("broken"), nullptr);
        EXPECT_EQ(bundle->loadNode("broken"), nullptr);
        Owned<Node> standalone(bundle->loadNode("standalone"));
        EXPECT_TRUE(standalone);
    }
}

TEST_F(BundleTest, NestingIsBoundedAndAncestorsAreNoChildren) {
    auto chain = [](unsigned int levels) {
        GpbNode top = plainNode("top");
        GpbNode* at = &top;
        for (unsigned int i = 0; i < levels; ++i) {
            at->children.emplace_back();
            at = &at->children.back();
        }
        return top;
    };
    for (unsigned int levels : {Bundle::kMaxNodeDepth, Bundle::kMaxNodeDepth + 1, 300u}) {
        writeBundle("deep.gpb", oneScene({chain(levels)}));
        Owned<Bundle> bundle(Bundle::create("deep.gpb"));
        Owned<Scene> scene(bundle->loadScene());
        ASSERT_TRUE(scene);
        EXPECT_EQ(scene->findNode("top") != nullptr, levels <= Bundle::kMaxNodeDepth) << levels;
    }

    // A record inside "outer" carries the id "outer" again: loading "outer" meets it as a node
    // already loaded, an ancestor, which addChild refuses; the record is skipped and the tree
    // stays a tree.
    GpbNode outer = plainNode("outer");
    GpbNode inner = plainNode("inner");
    GpbNode again = plainNode("outer");
    again.light.type = 1;
    inner.children.push_back(again);
    GpbNode sibling = plainNode("sibling");
    inner.children.push_back(sibling);
    outer.children.push_back(inner);
    GpbFile file;
    file.nodes.push_back(outer);
    writeBundle("cycle.gpb", file);
    Owned<Bundle> bundle(Bundle::create("cycle.gpb"));
    Owned<Node> loaded(bundle->loadNode("outer"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getParent(), nullptr);
    Node* innerNode = loaded->findNode("inner");
    ASSERT_NE(innerNode, nullptr);
    ASSERT_EQ(innerNode->getChildCount(), 1u);
    EXPECT_STREQ(innerNode->getFirstChild()->getId(), "sibling");

    // Two skeleton nodes naming each other as parents: the walk up stops where it began.
    GpbNode x = plainNode("x");
    x.kind = 2;
    x.parentId = "y";
    GpbNode y = plainNode("y");
    y.kind = 2;
    y.parentId = "x";
    GpbNode body = modelNode("body", "mesh");
    body.model.skin = GpbSkin{};
    body.model.skin->joints = {"#x"};
    GpbFile loop = oneScene({body, x});
    loop.nodes.push_back(y);
    loop.meshes.push_back(gpbTriangleMesh("mesh", 1));
    writeBundle("loop.gpb", loop);
    Owned<Bundle> loopBundle(Bundle::create("loop.gpb"));
    Owned<Scene> scene(loopBundle->loadScene());
    ASSERT_TRUE(scene);
    Model* model = modelOf(scene->findNode("body"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->getSkin()->getJoint(0u), scene->findNode("x"));
    // "y" was read from the file for the walk, did not take "x" and was let go again.
    EXPECT_EQ(scene->findNode("x")->getParent(), nullptr);
}

TEST_F(BundleTest, JointsResolveThroughTheSceneTheSearchRootAndTheFile) {
    // hips -> spine -> head is the skeleton; the mesh names spine and head. "hips" is referenced
    // but outside the scene: the walk upwards reads it from the file.
    GpbNode head = plainNode("head");
    head.kind = 2;
    head.parentId = "spine";
    head.transform = gpbTranslation(0, 1, 0);
    GpbNode spine = plainNode("spine");
    spine.kind = 2;
    spine.parentId = "hips";
    spine.children.push_back(head);
    GpbNode hips = plainNode("hips");
    hips.kind = 2;
    hips.children.push_back(spine);  // a second record of spine (and head) inside hips

    GpbNode mesh = modelNode("body", "mesh");
    mesh.model.skin = GpbSkin{};
    mesh.model.skin->joints = {"#spine", "#head", "spine"};
    mesh.model.skin->inverseBindPoses = {gpbTranslation(0, -1, 0), gpbTranslation(0, -2, 0),
                                         gpbIdentity()};
    mesh.model.skin->bindShape = gpbTranslation(3, 0, 0);

    GpbFile file;
    file.major = 3;
    GpbScene scene;
    scene.nodes = {mesh, spine};
    file.scenes.push_back(scene);
    file.nodes.push_back(hips);
    file.meshes.push_back(gpbTriangleMesh("mesh", 1));
    writeBundle("skin.gpb", file);

    Owned<Bundle> bundle(Bundle::create("skin.gpb"));
    Owned<Scene> loaded(bundle->loadScene());
    ASSERT_TRUE(loaded);
    Model* model = modelOf(loaded->findNode("body"));
    ASSERT_NE(model, nullptr);
    MeshSkin* skin = model->getSkin();
    ASSERT_NE(skin, nullptr);
    // The joints were found in the scene; then the walk up read hips from the file, and its
    // record took spine (and head with it) out of the scene.
    Node* spineNode = skin->getJoint(0u);
    Node* headNode = skin->getJoint(1u);
    ASSERT_NE(spineNode, nullptr);
    ASSERT_NE(headNode, nullptr);
    EXPECT_STREQ(spineNode->getId(), "spine");
    EXPECT_EQ(headNode->getParent(), spineNode);
    EXPECT_EQ(loaded->findNode("spine"), nullptr);
    EXPECT_EQ(skin->getJoint(2u), nullptr);  // no '#'
    ASSERT_NE(headNode->getInverseBindPose(), nullptr);
    EXPECT_FLOAT_EQ(headNode->getInverseBindPose()->m[13], -2.0f);
    ASSERT_NE(spineNode->getParent(), nullptr);
    EXPECT_STREQ(spineNode->getParent()->getId(), "hips");
    ASSERT_EQ(skin->getRootJoints().size(), 1u);
    EXPECT_EQ(skin->getRootJoints()[0], spineNode);
    // Version 3: the initial world matrix of a skinned model's node is its bind shape.
    EXPECT_FLOAT_EQ(loaded->findNode("body")->getInitialWorldMatrix().m[12], 3.0f);
    // hips is in no tree: the skin keeps it (and the skeleton under it) alive.
    EXPECT_EQ(spineNode->getParent()->getParent(), nullptr);
    EXPECT_EQ(spineNode->getParent()->getRefCount(), 1u);
}

// A skinned model whose joint's parent record does not hold the joint and itself carries a
// skinned model naming that joint: each walk up the skeleton needs the parent again, and each
// read of it brings one more skin to resolve.
GpbFile parentLoopFile() {
    GpbNode body = modelNode("body", "mesh");
    body.model.skin = GpbSkin{};
    body.model.skin->joints = {"#j"};
    GpbNode joint = plainNode("j");
    joint.kind = 2;
    joint.parentId = "p";
    GpbNode parent = modelNode("p", "mesh");
    parent.model.skin = GpbSkin{};
    parent.model.skin->joints = {"#j"};
    GpbFile file = oneScene({body});
    file.nodes = {joint, parent};
    file.meshes.push_back(gpbTriangleMesh("mesh", 1));
    return file;
}

TEST_F(BundleTest, ANodeRecordIsReadAtMostOncePerLoad) {
    writeBundle("loop.gpb", parentLoopFile());
    Owned<Bundle> bundle(Bundle::create("loop.gpb"));
    ASSERT_TRUE(bundle);
    // Needing a record read before in the same load is a malformed file: the load fails.
    EXPECT_EQ(bundle->loadScene(), nullptr);
    // Loading the parent alone meets it again as a node of this load: the skipped record
    // brings no further skin, and the joint stays outside the parent.
    Owned<Node> parent(bundle->loadNode("p"));
    ASSERT_TRUE(parent);
    Node* joint = modelOf(parent.get())->getSkin()->getJoint(0u);
    ASSERT_NE(joint, nullptr);
    EXPECT_STREQ(joint->getId(), "j");
    // The bundle stays usable after the failed load.
    Owned<Node> alone(bundle->loadNode("j"));
    EXPECT_TRUE(alone);

    // The model manager's path: a model folder holding that bundle.
    write("folder/model.gpb", writeGpb(parentLoopFile()).bytes);
    EXPECT_EQ(SceneInitializer::load(pathOf("folder/").c_str(), nullptr, nullptr), nullptr);
}

// Skins whose joints are plain nodes, stand-alone nodes and joints, released in every order:
// a skin never reads a node that is gone.
TEST_F(BundleTest, SkinsNeverReadReleasedJoints) {
    GpbNode plain = plainNode("plain");
    GpbNode joint = plainNode("joint");
    joint.kind = 2;
    GpbNode body = modelNode("body", "mesh");
    body.model.skin = GpbSkin{};
    body.model.skin->joints = {"#plain", "#joint", "#loose", "#plain"};
    GpbNode loose = plainNode("loose");  // read from the file, kept by the skin
    GpbFile file = oneScene({plain, joint, body});
    file.nodes.push_back(loose);
    file.meshes.push_back(gpbTriangleMesh("mesh", 1));
    writeBundle("joints.gpb", file);

    enum Order { SCENE_FIRST, BUNDLE_FIRST, JOINTS_BEFORE_MODEL, MODEL_BEFORE_JOINTS };
    for (Order order : {SCENE_FIRST, BUNDLE_FIRST, JOINTS_BEFORE_MODEL, MODEL_BEFORE_JOINTS}) {
        SCOPED_TRACE(order);
        Bundle* bundle = Bundle::create("joints.gpb");
        ASSERT_NE(bundle, nullptr);
        Scene* scene = bundle->loadScene();
        ASSERT_NE(scene, nullptr);
        Node* bodyNode = scene->findNode("body");
        MeshSkin* skin = modelOf(bodyNode)->getSkin();
        ASSERT_EQ(skin->getJoint(0u), scene->findNode("plain"));
        ASSERT_EQ(skin->getJoint(3u), scene->findNode("plain"));
        ASSERT_NE(skin->getJoint(2u), nullptr);
        if (order == SCENE_FIRST || order == BUNDLE_FIRST) {
            if (order == BUNDLE_FIRST) bundle->release();
            scene->release();
            if (order == SCENE_FIRST) bundle->release();
            continue;
        }
        bodyNode->addRef();
        if (order == JOINTS_BEFORE_MODEL) {
            scene->removeNode(scene->findNode("plain"));
            scene->removeNode(scene->findNode("joint"));
            // The slots of the released joints are empty; the palette keeps identity rows.
            EXPECT_EQ(skin->getJoint(0u), nullptr);
            EXPECT_EQ(skin->getJoint(1u), nullptr);
            EXPECT_EQ(skin->getJoint(3u), nullptr);
            EXPECT_NE(skin->getMatrixPalette(), nullptr);
            EXPECT_FLOAT_EQ(skin->getMatrixPalette()[0].x, 1.0f);
        }
        if (order == MODEL_BEFORE_JOINTS) scene->removeNode(bodyNode);
        bodyNode->release();
        scene->release();
        bundle->release();
    }
}

TEST_F(BundleTest, LoadNodeBindsChannelsOnlyToTheNodesItLoaded) {
    GpbNode child = plainNode("child");
    GpbNode parent = plainNode("parent");
    parent.children.push_back(child);
    GpbNode other = plainNode("other");
    GpbFile file = oneScene({parent, other});
    std::vector<GpbChannel> channels;
    for (const char* target : {"other", "child", "parent"})
        channels.push_back(gpbChannel(target, Transform::ANIMATE_TRANSLATE_Y, {0, 10}, {0, 1}));
    file.animations.push_back(gpbAnimations("anim", channels));
    writeBundle("load_node.gpb", file);

    Owned<Bundle> bundle(Bundle::create("load_node.gpb"));
    Owned<Node> node(bundle->loadNode("parent"));
    ASSERT_TRUE(node);
    Node* childNode = node->findNode("child");
    ASSERT_NE(childNode, nullptr);
    Animation* onChild = childNode->getAnimation("anim");
    ASSERT_NE(onChild, nullptr);
    // One animation for both loaded nodes; "other" was not loaded.
    EXPECT_EQ(node->getAnimation("anim"), onChild);
    EXPECT_EQ(onChild->getChannels().size(), 2u);

    // A node already in the scene is answered as it is.
    Owned<Scene> scene(Scene::create("s"));
    Node* existing = scene->addNode("parent");
    Owned<Node> found(bundle->loadNode("parent", scene.get()));
    EXPECT_EQ(found.get(), existing);
    EXPECT_EQ(bundle->loadNode("nothing"), nullptr);
}

TEST_F(BundleTest, InitialWorldMatrixByVersion) {
    GpbNode node = plainNode("n");
    node.transform = gpbTranslation(1, 2, 3);
    for (std::uint8_t major : {3, 4}) {
        writeBundle("initial.gpb", oneScene({node}, major));
        Owned<Bundle> bundle(Bundle::create("initial.gpb"));
        Owned<Scene> scene(bundle->loadScene());
        // Version 4 records every node's world matrix; version 3 only skinned models' bind shape.
        EXPECT_FLOAT_EQ(scene->findNode("n")->getInitialWorldMatrix().m[13], major == 4 ? 2.0f : 0.0f);
    }
}

TEST_F(BundleTest, ObjectTableQueries) {
    GpbFile file = oneScene({plainNode("a")});
    file.meshes.push_back(gpbTriangleMesh("mesh", 1));
    writeBundle("table.gpb", file);
    Owned<Bundle> bundle(Bundle::create("table.gpb"));
    ASSERT_EQ(bundle->getObjectCount(), 3u);
    EXPECT_STREQ(bundle->getObjectId(0), "__SCENE__");
    EXPECT_STREQ(bundle->getObjectId(1), "a");
    EXPECT_STREQ(bundle->getObjectId(2), "mesh");
    EXPECT_EQ(bundle->getObjectId(3), nullptr);
    EXPECT_TRUE(bundle->contains("mesh"));
    EXPECT_FALSE(bundle->contains("mes"));
    EXPECT_FALSE(bundle->contains(nullptr));
}

}  // namespace
}  // namespace gameplay::testkit
