#include "engine3d/stock/terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "engine3d/base/rectangle.h"
#include "engine3d/core/animation/animation_value.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/material_parameter.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/stock/height_field.h"
#include "engine3d/stock/terrain_auto_binding_resolver.h"
#include "engine3d/stock/terrain_patch.h"
#include "engine3d/stock/terrain_testing.h"
#include "engine3d/testing/gl_recorder.h"
#include "testsupport/files.h"
#include "testsupport/global_locale.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

using testkit::heightFieldFile;

// A terrain file over the photograph's PNG field with extra lines in its namespace.
class TerrainFileTest : public testkit::TerrainTest {
  protected:
    Terrain* terrainFrom(const std::string& lines) {
        const std::string path = (_dir / "t.terrain").string();
        norvaso::testing::writeFileText(
            path, "terrain\n{\n    heightmap = " + heightFieldFile("heights.png") + "\n" + lines +
                      "}\n");
        return Terrain::create(path.c_str());
    }
    std::string dir() const { return _dir.str(); }

  private:
    norvaso::testing::TempDir _dir;
};

// The vertex rows and columns of a level over `cells` with `step`, with or without skirts.
unsigned int vertexSide(unsigned int cells, unsigned int step, bool skirts) {
    return (cells + step - 1) / step + 1 + (skirts ? 2 : 0);
}

// A scene with a camera at `eye` looking at the origin, and the terrain on a node of it.
struct TerrainScene {
    Scene* scene = Scene::create();
    Node* terrainNode = scene->addNode("terrain");
    Node* cameraNode = scene->addNode("camera");
    Camera* camera = Camera::createPerspective(45.0f, 640.0f / 480.0f, 0.5f, 2000.0f);

    explicit TerrainScene(Terrain* terrain) {
        cameraNode->setCamera(camera);
        scene->setActiveCamera(camera);
        terrainNode->setDrawable(terrain);
    }
    ~TerrainScene() {
        camera->release();
        scene->release();
    }
    void look(float height, float distance) {
        cameraNode->setIdentity();
        cameraNode->setTranslation(0.0f, height, distance);
        cameraNode->rotateX(-std::atan2(height, distance));
    }
};

// The level the projected area of a patch's world box asks for, written out.
unsigned int expectedLevel(Camera* camera, const TerrainPatch* patch, float width, float height) {
    Vector3 corners[8];
    patch->getBoundingBox(true).getCorners(corners);
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (const Vector3& corner : corners) {
        Vector2 at;
        camera->project(Rectangle(0.0f, 0.0f, width, height), corner, &at);
        minX = std::min(minX, at.x);
        maxX = std::max(maxX, at.x);
        minY = std::min(minY, at.y);
        maxY = std::max(maxY, at.y);
    }
    const double ratio = (width * height / 10.0) / ((maxX - minX) * (maxY - minY));
    return static_cast<unsigned int>(std::min<double>(patch->getLevelCount() - 1, ratio));
}

// The level whose material the patch hands out for the active camera.
int chosenLevel(const TerrainPatch* patch) {
    for (unsigned int level = 0; level < patch->getLevelCount(); ++level) {
        if (patch->getMaterial(-1) == patch->getMaterial(static_cast<int>(level))) {
            return static_cast<int>(level);
        }
    }
    return -1;
}

float floatOf(MaterialParameter* parameter) {
    AnimationValue value(1);
    parameter->getAnimationPropertyValue(MaterialParameter::ANIMATE_UNIFORM, &value);
    return value.getFloat(0);
}

TEST_F(TerrainFileTest, PatchSizeDefaultsToAtMost32CellsAndNeverMoreThanTheRows) {
    // The photograph's field: 64 x 48 cells.
    struct Case {
        const char* lines;
        unsigned int patchRows, patchColumns, cells;
    };
    const Case cases[] = {
        {"", 2, 2, 32},
        {"    patchSize = 0\n", 2, 2, 32},
        {"    patchSize = -5\n", 2, 2, 32},
        {"    patchSize = 50\n", 2, 2, 32},  // past the 49 rows (not the 65 columns)
        {"    patchSize = 16\n", 3, 4, 16},
        {"    patchSize = 48\n", 1, 2, 48},
    };
    for (const Case& c : cases) {
        Terrain* terrain = terrainFrom(c.lines);
        ASSERT_NE(terrain, nullptr) << c.lines;
        ASSERT_EQ(terrain->getPatchCount(), c.patchRows * c.patchColumns) << c.lines;
        for (unsigned int i = 0; i < terrain->getPatchCount(); ++i) {
            const TerrainPatch* patch = terrain->getPatch(i);
            // Rows of patches, each row's columns from 0.
            EXPECT_EQ(patch->getRow(), static_cast<int>(i / c.patchColumns)) << c.lines;
            EXPECT_EQ(patch->getColumn(), static_cast<int>(i % c.patchColumns)) << c.lines;
            const unsigned int vertices = patch->getLevelModel(0)->getMesh()->getVertexCount();
            EXPECT_LE(vertices, (c.cells + 1) * (c.cells + 1)) << c.lines;
        }
        const unsigned int first = terrain->getPatch(0)->getLevelModel(0)->getMesh()->getVertexCount();
        EXPECT_EQ(first, (c.cells + 1) * (c.cells + 1)) << c.lines;
        terrain->release();
    }

    // A field of 5 rows: patches of 5 cells, one row of them.
    HeightField* field = HeightField::create(9, 5);
    Terrain* small = Terrain::create(field, Vector3::one(), 0);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->getPatchCount(), 2u);
    EXPECT_EQ(small->getPatch(0)->getLevelModel(0)->getMesh()->getVertexCount(), 6u * 5u);
    EXPECT_EQ(small->getPatch(1)->getLevelModel(0)->getMesh()->getVertexCount(), 4u * 5u);
    small->release();
    // No cells: no terrain.
    HeightField* line = HeightField::create(9, 1);
    EXPECT_EQ(Terrain::create(line), nullptr);
    line->release();
    field->release();
}

TEST_F(TerrainFileTest, LevelsDoubleTheStepAndTheirStripsHaveTheDocumentedLength) {
    // 34 x 34 cells in patches of 32: the last patch of a row or column is 2 cells.
    HeightField* field = HeightField::create(35, 35);
    for (unsigned int i = 0; i < 35 * 35; ++i) field->getArray()[i] = static_cast<float>(i % 7);
    for (const float skirt : {0.0f, 0.5f}) {
        Terrain* terrain = Terrain::create(field, Vector3::one(), 32, 3, skirt);
        ASSERT_NE(terrain, nullptr);
        ASSERT_EQ(terrain->getPatchCount(), 4u);
        const bool skirts = skirt > 0.0f;
        struct Expected {
            unsigned int cellsX, cellsZ;
            std::vector<unsigned int> steps;
        };
        const Expected expected[] = {{32, 32, {1, 2, 4}}, {2, 32, {1, 2}}, {32, 2, {1, 2}},
                                     {2, 2, {1, 2}}};
        for (unsigned int p = 0; p < 4; ++p) {
            const TerrainPatch* patch = terrain->getPatch(p);
            ASSERT_EQ(patch->getLevelSteps(), expected[p].steps) << "patch " << p;
            for (unsigned int level = 0; level < patch->getLevelCount(); ++level) {
                const unsigned int step = expected[p].steps[level];
                const unsigned int columns = vertexSide(expected[p].cellsX, step, skirts);
                const unsigned int rows = vertexSide(expected[p].cellsZ, step, skirts);
                const Mesh* mesh = patch->getLevelModel(level)->getMesh();
                EXPECT_EQ(mesh->getVertexCount(), columns * rows);
                ASSERT_EQ(mesh->getPartCount(), 1u);
                EXPECT_EQ(mesh->getPart(0)->getIndexCount(),
                          2 * columns * (rows - 1) + 2 * (rows - 2))
                    << "patch " << p << " level " << level << " skirts " << skirts;
                EXPECT_EQ(mesh->getPart(0)->getIndexFormat(), static_cast<GLenum>(GL_UNSIGNED_SHORT));
                // Skirts reach below the box, which holds only the field's own vertices.
                EXPECT_GE(mesh->getBoundingBox().min.y, 0.0f);
                EXPECT_LE(mesh->getBoundingBox().max.y, 6.0f);
            }
            // The material built for every level, over the engine's own terrain shaders, with
            // its picking technique (whose pass has none of the patch's defines).
            for (unsigned int level = 0; level < patch->getLevelCount(); ++level) {
                Material* material = patch->getMaterial(static_cast<int>(level));
                ASSERT_NE(material, nullptr);
                EXPECT_NE(material->getTechnique("color_picking"), nullptr);
            }
        }
        terrain->release();
    }
    // detailLevels 0 is one level.
    Terrain* single = Terrain::create(field, Vector3::one(), 32, 0);
    EXPECT_EQ(single->getPatch(0)->getLevelSteps(), std::vector<unsigned int>{1});
    single->release();
    field->release();
}

TEST_F(TerrainFileTest, PatchesNeverHoldMoreVerticesThanSixteenBitIndicesReach) {
    HeightField* field = HeightField::create(301, 301);
    for (const float skirt : {0.0f, 1.0f}) {
        Terrain* terrain = Terrain::create(field, Vector3::one(), 300, 1, skirt);
        ASSERT_NE(terrain, nullptr);
        // 255 cells (253 with skirts) per patch: two patches along each side.
        ASSERT_EQ(terrain->getPatchCount(), 4u);
        const unsigned int side = skirt > 0.0f ? 253 + 3 : 255 + 1;
        EXPECT_EQ(terrain->getPatch(0)->getLevelModel(0)->getMesh()->getVertexCount(), side * side);
        for (unsigned int i = 0; i < 4; ++i) {
            EXPECT_LE(terrain->getPatch(i)->getLevelModel(0)->getMesh()->getVertexCount(), 65536u);
        }
        terrain->release();
    }
    field->release();
}

TEST_F(TerrainFileTest, DefinesNameLayersSamplersNormalMapAndDebugPatches) {
    const std::string grass = heightFieldFile("grass.png");
    const std::string rock = heightFieldFile("rock.png");
    const std::string blend = heightFieldFile("blend.png");
    Terrain* terrain = terrainFrom(
        "    normalMap = " + heightFieldFile("normal.png") +
        "\n    layer\n    {\n        texture\n        {\n            path = " + grass +
        "\n            repeat = 4, 4\n        }\n    }\n"
        "    layer\n    {\n        texture\n        {\n            path = " + rock +
        "\n            repeat = 2.5, 2\n        }\n        blend\n        {\n            path = " +
        blend + "\n            channel = g\n        }\n    }\n"
        // Only the patch of row 1, column 0; the blend map shared with layer 1.
        "    layer\n    {\n        index = 5\n        row = 1\n        column = 0\n"
        "        texture\n        {\n            path = " + grass +
        "\n        }\n        blend\n        {\n            path = " + blend +
        "\n            channel = Alpha\n        }\n    }\n");
    ASSERT_NE(terrain, nullptr);
    ASSERT_EQ(terrain->getPatchCount(), 4u);
    ASSERT_NE(terrain->getNormalMap(), nullptr);
    const std::string twoLayers =
        "LAYER_COUNT 2;SAMPLER_COUNT 3;NORMAL_MAP;TEXTURE_INDEX_0 0;TEXTURE_REPEAT_0 vec2(4,4);"
        "TEXTURE_INDEX_1 1;TEXTURE_REPEAT_1 vec2(2.5,2);BLEND_INDEX_1 2;BLEND_CHANNEL_1 1";
    EXPECT_EQ(terrain->getPatch(0)->getMaterialDefines(), twoLayers);
    EXPECT_EQ(terrain->getPatch(2)->getMaterialDefines(),
              "LAYER_COUNT 3" + twoLayers.substr(13) + ";TEXTURE_INDEX_2 0;TEXTURE_REPEAT_2 vec2(1,1);BLEND_INDEX_2 2;"
                          "BLEND_CHANNEL_2 3");
    {
        // A process that writes decimal commas still gives the shaders "2.5".
        const norvaso::testing::GlobalLocale german("de_DE.UTF-8");
        EXPECT_EQ(terrain->getPatch(0)->getMaterialDefines(), twoLayers);
    }
    // One sampler per texture, a reference per use.
    EXPECT_EQ(terrain->getPatch(2)->getSamplers().size(), 3u);

    terrain->setFlag(Terrain::DEBUG_PATCHES, true);
    EXPECT_EQ(terrain->getPatch(0)->getMaterialDefines(),
              "LAYER_COUNT 2;SAMPLER_COUNT 3;DEBUG_PATCHES;NORMAL_MAP;TEXTURE_INDEX_0 0;"
              "TEXTURE_REPEAT_0 vec2(4,4);TEXTURE_INDEX_1 1;TEXTURE_REPEAT_1 vec2(2.5,2);"
              "BLEND_INDEX_1 2;BLEND_CHANNEL_1 1");

    // Drawing rebuilds the materials with the debug define, and the driver compiles them.
    TerrainScene world(terrain);
    world.look(40.0f, 60.0f);
    testkit::GlRecorder recorder;
    EXPECT_EQ(terrain->draw(), 4u);
    EXPECT_EQ(recorder.count("glDrawElements"), 4u);
    for (unsigned int p = 0; p < 4; ++p) {
        Material* material = terrain->getPatch(p)->getMaterial(0);
        ASSERT_NE(material, nullptr);
        // The pass callback set the pass's row; the resolver bound the material's row and
        // column while the patch rebuilt it.
        EXPECT_FLOAT_EQ(floatOf(material->getTechnique()->getPassByIndex(0)->getParameter("u_row")),
                        static_cast<float>(terrain->getPatch(p)->getRow()));
        EXPECT_FLOAT_EQ(floatOf(material->getParameter("u_column")),
                        static_cast<float>(terrain->getPatch(p)->getColumn()));
        EXPECT_EQ(material->getParameter("u_surfaceLayerMaps")->getCount(), 3u);
    }
    terrain->release();
}

TEST_F(TerrainFileTest, TheResolverBindsThePatchsSamplersNormalMapRowAndColumn) {
    const std::string grass = heightFieldFile("grass.png");
    Terrain* terrain = terrainFrom(
        "    normalMap = " + heightFieldFile("normal.png") +
        "\n    layer\n    {\n        texture\n        {\n            path = " + grass +
        "\n        }\n    }\n");
    ASSERT_NE(terrain, nullptr);
    Node* node = Node::create("terrain");
    node->setDrawable(terrain);
    for (unsigned int p = 0; p < terrain->getPatchCount(); ++p) {
        const TerrainPatch* patch = terrain->getPatch(p);
        Material* material = patch->getMaterial(0);
        ASSERT_NE(material, nullptr);
        MaterialParameter* maps = material->getParameter("u_surfaceLayerMaps");
        ASSERT_EQ(maps->getType(), MaterialParameter::SAMPLER_ARRAY);
        ASSERT_EQ(maps->getCount(), 1u);
        EXPECT_EQ(maps->getSampler(0), patch->getSamplers()[0]);
        EXPECT_EQ(material->getParameter("u_normalMap")->getSampler(), terrain->getNormalMap());
        EXPECT_FLOAT_EQ(floatOf(material->getParameter("u_row")), static_cast<float>(patch->getRow()));
        EXPECT_FLOAT_EQ(floatOf(material->getParameter("u_column")),
                        static_cast<float>(patch->getColumn()));
        // The other names fell through to the built-in ones.
        MethodBinding* matrix = material->getParameter("u_worldViewProjectionMatrix")->getMethodBinding();
        ASSERT_NE(matrix, nullptr);
        EXPECT_TRUE(matrix->isAutomatic());
        EXPECT_NE(material->getParameter("u_ambientColor")->getMethodBinding(), nullptr);
    }
    EXPECT_EQ(TerrainAutoBindingResolver::currentPatchIndex(), -1);
    node->release();
    terrain->release();
}

TEST_F(TerrainFileTest, TheResolverAnswersForItsFourNamesOnlyEvenWithNothingToBind) {
    TerrainAutoBindingResolver resolver;
    Node* plain = Node::create("plain");
    MaterialParameter* parameter = MaterialParameter::create("u_x");
    for (const char* name : {"TERRAIN_LAYER_MAPS", "TERRAIN_NORMAL_MAP", "TERRAIN_ROW", "TERRAIN_COLUMN"}) {
        EXPECT_TRUE(resolver.resolveAutoBinding(name, nullptr, parameter)) << name;
        EXPECT_TRUE(resolver.resolveAutoBinding(name, plain, parameter)) << name;
        EXPECT_EQ(parameter->getType(), MaterialParameter::NONE) << name;
    }
    for (const char* name : {"WORLD_VIEW_PROJECTION_MATRIX", "TERRAIN_ROWS", "terrain_row", ""}) {
        EXPECT_FALSE(resolver.resolveAutoBinding(name, plain, parameter)) << name;
    }
    parameter->release();
    plain->release();
}

TEST_F(TerrainFileTest, LevelFollowsTheProjectedAreaAndIsHeldUntilTheCameraChanges) {
    Terrain* terrain = terrainFrom("    detailLevels = 4\n    patchSize = 16\n");
    ASSERT_NE(terrain, nullptr);
    TerrainScene world(terrain);
    world.look(8.0f, 40.0f);
    terrain->setFlag(Terrain::FRUSTUM_CULLING, false);
    terrain->draw();
    std::vector<int> near;
    for (unsigned int p = 0; p < terrain->getPatchCount(); ++p) {
        const TerrainPatch* patch = terrain->getPatch(p);
        near.push_back(chosenLevel(patch));
        EXPECT_EQ(near.back(), static_cast<int>(expectedLevel(world.camera, patch, 640, 480)))
            << "patch " << p;
    }
    // Patches near the camera and far from it differ.
    EXPECT_NE(*std::min_element(near.begin(), near.end()), *std::max_element(near.begin(), near.end()));

    // An empty screen would give every patch the coarsest level: the choices are held instead.
    game().resizeEventInternal(0, 0);
    terrain->draw();
    for (unsigned int p = 0; p < terrain->getPatchCount(); ++p) {
        EXPECT_EQ(chosenLevel(terrain->getPatch(p)), near[p]) << "patch " << p;
    }

    // The camera moving away reports a change: every patch chooses again.
    game().resizeEventInternal(640, 480);
    world.look(150.0f, 400.0f);
    terrain->draw();
    std::vector<int> far;
    for (unsigned int p = 0; p < terrain->getPatchCount(); ++p) {
        const TerrainPatch* patch = terrain->getPatch(p);
        far.push_back(chosenLevel(patch));
        EXPECT_EQ(far.back(), static_cast<int>(expectedLevel(world.camera, patch, 640, 480)));
        EXPECT_GE(far.back(), near[p]);
    }
    EXPECT_NE(far, near);

    // Without the level-of-detail flag the finest level draws.
    terrain->setFlag(Terrain::LEVEL_OF_DETAIL, false);
    testkit::GlRecorder recorder;
    terrain->draw();
    const auto draws = recorder.callsNamed("glDrawElements");
    ASSERT_EQ(draws.size(), terrain->getPatchCount());
    for (unsigned int p = 0; p < terrain->getPatchCount(); ++p) {
        EXPECT_EQ(draws[p].args[1],
                  terrain->getPatch(p)->getLevelModel(0)->getMesh()->getPart(0)->getIndexCount());
    }
    terrain->release();
}

TEST_F(TerrainFileTest, PatchesOutsideTheFrustumOrWithoutACameraAreNotDrawn) {
    Terrain* terrain = terrainFrom("");
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->draw(), 0u);  // no node
    {
        TerrainScene world(terrain);
        world.look(40.0f, 60.0f);
        EXPECT_EQ(terrain->draw(), 4u);
        // Looking up, away from every patch.
        world.cameraNode->setIdentity();
        world.cameraNode->setTranslation(0.0f, 40.0f, 0.0f);
        world.cameraNode->rotateX(1.5f);
        EXPECT_EQ(terrain->draw(), 0u);
        terrain->setFlag(Terrain::FRUSTUM_CULLING, false);
        EXPECT_EQ(terrain->draw(), 4u);
        world.scene->setActiveCamera(nullptr);
        EXPECT_EQ(terrain->draw(), 0u);
        world.terrainNode->setDrawable(nullptr);
    }
    NodeCloneContext context;
    EXPECT_EQ(terrain->clone(context), nullptr);
    terrain->release();
}

TEST_F(TerrainFileTest, HeightAtAWorldPointScalesByTheNodeAndTheLocalScale) {
    Terrain* terrain = terrainFrom("    size = 128, 8, 96\n");
    ASSERT_NE(terrain, nullptr);
    EXPECT_FLOAT_EQ(terrain->getLocalScale().x, 2.0f);
    EXPECT_FLOAT_EQ(terrain->getLocalScale().y, 8.0f);
    EXPECT_FLOAT_EQ(terrain->getLocalScale().z, 2.0f);
    HeightField* field = terrain->getHeightField();
    // Without a node: the local scale only; the centre of the field at the origin.
    EXPECT_FLOAT_EQ(terrain->getHeight(0.0f, 0.0f), field->getHeight(32.0f, 24.0f) * 8.0f);
    EXPECT_FLOAT_EQ(terrain->getHeight(-64.0f, 48.0f), field->getHeight(0.0f, 48.0f) * 8.0f);
    EXPECT_FLOAT_EQ(terrain->getHeight(1000.0f, -1000.0f), field->getHeight(64.0f, 0.0f) * 8.0f);

    Node* node = Node::create("terrain");
    node->setDrawable(terrain);
    node->setScale(0.5f, 3.0f, 0.25f);
    // The translation is not followed (kept as documented).
    node->setTranslation(100.0f, 7.0f, 100.0f);
    EXPECT_NEAR(terrain->getHeight(5.0f, -6.0f),
                field->getHeight(5.0f / 1.0f + 32.0f, -6.0f / 0.5f + 24.0f) * 3.0f * 8.0f, 1e-4f);
    node->release();
    terrain->release();
}

TEST_F(TerrainFileTest, FilesWithoutAUsableHeightMapGiveNoTerrain) {
    norvaso::testing::TempDir dir;
    const std::string raw = heightFieldFile("heights.raw");
    const auto terrainFile = [&](const std::string& body) {
        const std::string path = (dir / "t.terrain").string();
        norvaso::testing::writeFileText(path, "terrain\n{\n" + body + "}\n");
        return Terrain::create(path.c_str());
    };
    for (const std::string& body : {
             std::string(""),
             "    heightmap = " + raw + "\n",  // a headerless file needs a size
             "    heightmap\n    {\n        path = " + raw + "\n    }\n",
             "    heightmap\n    {\n        path = " + raw + "\n        size = 66, 49\n    }\n",
             "    heightmap\n    {\n        path = " + raw + "\n        size = -65, 49\n    }\n",
             "    heightmap = " + heightFieldFile("missing.png") + "\n",
             "    heightmap = " + heightFieldFile("grass.jpg") + "\n",
         }) {
        EXPECT_EQ(terrainFile(body), nullptr) << body;
    }
    EXPECT_EQ(Terrain::create((dir / "none.terrain").c_str()), nullptr);
    EXPECT_EQ(Terrain::create(static_cast<Properties*>(nullptr)), nullptr);

    // The same file with its size, and a material that cannot be made: a terrain that draws
    // nothing.
    Terrain* terrain = terrainFile("    heightmap\n    {\n        path = " + raw +
                                   "\n        size = 65, 49\n    }\n    material = none.material\n");
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->getPatchCount(), 4u);
    TerrainScene world(terrain);
    world.look(40.0f, 60.0f);
    EXPECT_EQ(terrain->draw(), 0u);
    terrain->release();
}

TEST_F(TerrainFileTest, LayersReplaceTheirIndexAndFailWithoutALoadableTexture) {
    Terrain* terrain = terrainFrom("");
    ASSERT_NE(terrain, nullptr);
    const std::string grass = heightFieldFile("grass.png");
    const std::string rock = heightFieldFile("rock.png");
    EXPECT_FALSE(terrain->setLayer(0, nullptr));
    EXPECT_FALSE(terrain->setLayer(0, heightFieldFile("missing.png").c_str()));
    EXPECT_FALSE(terrain->setLayer(0, grass.c_str(), Vector2::one(), "missing.png", 0));
    const TerrainPatch* patch = terrain->getPatch(0);
    EXPECT_EQ(patch->getLayerCount(), 0u);
    // A failed blend map gave its texture's sampler back.
    EXPECT_EQ(std::count(patch->getSamplers().begin(), patch->getSamplers().end(), nullptr),
              static_cast<long>(patch->getSamplers().size()));

    ASSERT_TRUE(terrain->setLayer(0, grass.c_str()));
    ASSERT_TRUE(terrain->setLayer(0, rock.c_str(), Vector2(3.0f, 3.0f)));
    EXPECT_EQ(patch->getLayerCount(), 1u);
    // The grass sampler went with its layer; the rock took its slot.
    ASSERT_EQ(patch->getSamplers().size(), 1u);
    Texture* rockTexture = Texture::create(rock.c_str(), true);
    EXPECT_EQ(patch->getSamplers()[0]->getTexture(), rockTexture);
    rockTexture->release();
    EXPECT_EQ(patch->getMaterialDefines(),
              "LAYER_COUNT 1;SAMPLER_COUNT 1;TEXTURE_INDEX_0 0;TEXTURE_REPEAT_0 vec2(3,3)");
    terrain->release();
}

}  // namespace
}  // namespace gameplay
