// Picking drawn on Mesa into an off-screen view of 128 x 96: flat quads at known pixels under an
// orthographic camera of one unit per pixel, so where each part lies is known exactly.
#include "render/scene/queues/pick_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine3d/base/ray.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/model.h"
#include "engine3d/graphics/frame_buffer.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/graphics/mesh_part.h"
#include "engine3d/graphics/vertex_format.h"
#include "render/scene/queues/picker.h"
#include "render/scene/queues/picking_gpu_testing.h"
#include "render/scene/queues/queues_testing.h"

namespace norvaso::sdk_render_core {
namespace {

using gameplay::Node;
using testing::kPickHeight;
using testing::kPickWidth;
using testing::kViewColor;
using testing::StubInstance;

// A rectangle of pixels: columns left to right, rows bottom to top (GL's order).
struct PixelArea {
    float left, bottom, right, top;
};

class PickManagerGpuTest : public testing::PickingGpuTest {
  protected:
    void SetUp() override {
        testing::PickingGpuTest::SetUp();
        addPixelCamera();
    }

    // A model of one quad per area at depth z (nearer for larger z), below parent or at the top
    // of the scene. With parts, each area is a mesh part with a material of its own; without,
    // the mesh has no parts and one shared material.
    Node* addQuads(Node* parent, const char* id, const std::vector<PixelArea>& areas, float z, bool parts = true) {
        static const gameplay::VertexFormat::Element kPosition[] = {{gameplay::VertexFormat::POSITION, 3}};
        std::vector<float> vertices;
        for (const PixelArea& a : areas) {
            const float l = a.left - kPickWidth / 2, r = a.right - kPickWidth / 2;
            const float b = a.bottom - kPickHeight / 2, t = a.top - kPickHeight / 2;
            vertices.insert(vertices.end(), {l, b, z, r, b, z, l, t, z, r, b, z, r, t, z, l, t, z});
        }
        const auto vertexCount = static_cast<unsigned int>(vertices.size() / 3);
        gameplay::Mesh* mesh = gameplay::Mesh::createMesh(gameplay::VertexFormat(kPosition, 1), vertexCount);
        mesh->setVertexData(vertices.data());
        if (parts) {
            for (unsigned int i = 0; i < areas.size(); ++i) {
                std::uint16_t indices[6];
                for (unsigned int k = 0; k < 6; ++k) indices[k] = static_cast<std::uint16_t>(6 * i + k);
                mesh->addPart(gameplay::Mesh::TRIANGLES, gameplay::Mesh::INDEX16, 6)->setIndexData(indices, 0, 6);
            }
        }
        gameplay::Model* model = gameplay::Model::create(mesh);
        mesh->release();
        for (int i = parts ? 0 : -1; i < (parts ? static_cast<int>(areas.size()) : 0); ++i) {
            EXPECT_NE(model->setMaterial(materialPath.c_str(), i), nullptr);
        }
        Node* node = Node::create(id);
        node->setDrawable(model);
        model->release();
        if (parent != nullptr) {
            parent->addChild(node);
        } else {
            scene->addNode(node);
        }
        node->release();
        return node;
    }

    static gameplay::Model* modelOf(Node* node) { return dynamic_cast<gameplay::Model*>(node->getDrawable()); }

    struct Picked {
        RenderableInstance* owner;
        std::vector<std::string> names;
    };
    // A pick at the centre of pixel (column, row from the bottom).
    Picked pickPixel(PickManager& manager, float column, float row) {
        return pickPoint(manager, ndcX(column), ndcY(row));
    }
    Picked pickPoint(PickManager& manager, float x, float y) {
        Picked result;
        result.owner = manager.pick(*scene, x, y, gameplay::Ray(), 100.0f, &result.names);
        return result;
    }

    static GLint boundFrameBuffer() {
        GLint name = -1;
        gameplay::gl().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &name);
        return name;
    }
    static std::array<GLint, 4> viewportInGl() {
        std::array<GLint, 4> v{};
        gameplay::gl().glGetIntegerv(GL_VIEWPORT, v.data());
        return v;
    }
};

TEST_F(PickManagerGpuTest, EachPartAnswersItsOwnerAndName) {
    StubInstance house, window, ghost, plain;
    ghost.instance.setEnabled(false);
    Node* houseNode = scene->addNode("house");
    houseNode->setUserPointer(&house.instance);
    // The owner comes from the nearest ancestor with an instance; names drop "__<digit>".
    addQuads(houseNode, "door__2", {{4, 50, 20, 70}, {24, 50, 40, 70}, {44, 50, 60, 70}}, -5);
    addQuads(nullptr, "window", {{70, 50, 90, 70}}, -5)->setUserPointer(&window.instance);
    // Disabled and nearer: neither it nor its occluder child is drawn or reported.
    Node* ghostNode = addQuads(nullptr, "ghost", {{70, 60, 90, 80}}, -2);
    ghostNode->setUserPointer(&ghost.instance);
    addQuads(ghostNode, "ghostChild", {{4, 10, 40, 30}}, -2)->setTag("occluder");
    addQuads(nullptr, "sign__1", {{100, 50, 120, 70}}, -5);
    // A part whose material has no picking technique draws its own yellow, farther than 0.5
    // from every picking colour of this scene.
    Node* plainNode = addQuads(nullptr, "plain", {{50, 10, 80, 30}}, -5, false);
    plainNode->setUserPointer(&plain.instance);
    gameplay::Effect* yellow = gameplay::Effect::createFromSource(
        "attribute vec3 a_position;\nuniform mat4 u_worldViewProjectionMatrix;\n"
        "void main() { gl_Position = u_worldViewProjectionMatrix * vec4(a_position, 1.0); }\n",
        "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0); }\n");
    ASSERT_NE(yellow, nullptr);
    gameplay::Material* yellowMaterial = gameplay::Material::create(yellow);
    yellow->release();
    yellowMaterial->setParameterAutoBinding("u_worldViewProjectionMatrix", "WORLD_VIEW_PROJECTION_MATRIX");
    modelOf(plainNode)->setMaterial(yellowMaterial);
    yellowMaterial->release();

    struct Case {
        float column, row;
        RenderableInstance* owner;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {12, 60, &house.instance, {"door[0]"}},
        {32, 60, &house.instance, {"door[1]"}},
        {52, 60, &house.instance, {"door[2]"}},
        {80, 55, &window.instance, {"window"}},
        {80, 65, &window.instance, {"window"}},  // under the disabled ghost
        {80, 75, nullptr, {}},                   // the ghost alone
        {20, 20, nullptr, {}},                   // its occluder child
        {110, 60, nullptr, {"sign"}},            // no owner, still named
        {65, 20, nullptr, {}},                   // a colour no part was given
        {64, 90, nullptr, {}},                   // background
        {1, 1, nullptr, {}},
    };
    PickManager manager;
    manager.begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.column << ", " << c.row);
        const Picked picked = pickPixel(manager, c.column, c.row);
        EXPECT_EQ(picked.owner, c.owner);
        EXPECT_EQ(picked.names, c.names);
    }
    // Names are appended to what the caller holds.
    std::vector<std::string> names = {"earlier"};
    EXPECT_EQ(manager.pick(*scene, ndcX(12), ndcY(60), gameplay::Ray(), 1.0f, &names), &house.instance);
    EXPECT_EQ(names, (std::vector<std::string>{"earlier", "door[0]"}));
    EXPECT_EQ(manager.pick(*scene, ndcX(12), ndcY(60), gameplay::Ray(), 1.0f, nullptr), &house.instance);
    manager.end();
}

TEST_F(PickManagerGpuTest, FirstPartsAreBlueAndGreyAndEveryPartGoesBackToItsTechnique) {
    Node* first = addQuads(nullptr, "first", {{10, 10, 30, 30}}, -5);
    Node* second = addQuads(nullptr, "second", {{40, 10, 60, 30}, {70, 10, 90, 30}, {100, 10, 120, 30}}, -5);
    gameplay::Material* firstMaterial = modelOf(first)->getMaterial(0);
    firstMaterial->getStateBlock()->setDepthTest(false);
    modelOf(second)->getMaterial(1)->setTechnique("color_picking");

    PickManager manager;
    manager.begin();
    for (int pick = 0; pick < 2; ++pick) {
        SCOPED_TRACE(pick);
        std::vector<std::string> names;
        ASSERT_EQ(manager.pick(*scene, ndcX(20), ndcY(20), gameplay::Ray(), 1.0f, &names), nullptr);
        EXPECT_EQ(names, (std::vector<std::string>{"first"}));
        // Every pick starts the colours afresh.
        const std::array<int, 4> blue = readPixel(20, 20);
        EXPECT_EQ(blue, (std::array<int, 4>{0, 0, 255, 255}));
        const std::array<int, 4> grey = readPixel(50, 20);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(grey[c], 127.5, 1.0) << c;
        EXPECT_EQ(readPixel(5, 5), (std::array<int, 4>{0, 0, 0, 255}));
    }
    manager.end();

    EXPECT_STREQ(firstMaterial->getTechnique()->getId(), "t");
    EXPECT_STREQ(modelOf(second)->getMaterial(0)->getTechnique()->getId(), "t");
    EXPECT_STREQ(modelOf(second)->getMaterial(1)->getTechnique()->getId(), "color_picking");
    EXPECT_STREQ(modelOf(second)->getMaterial(2)->getTechnique()->getId(), "t");
    EXPECT_TRUE(firstMaterial->getStateBlock()->getDepthTest());
    // The view itself was not drawn into.
    EXPECT_EQ(readPixel(20, 20), (std::array<int, 4>{kViewColor[0], kViewColor[1], kViewColor[2], 255}));
}

TEST_F(PickManagerGpuTest, ABeginWithoutAViewSizeOrAFramebufferBindsNothingUntilTheViewIsLaidOut) {
    StubInstance owner;
    addQuads(nullptr, "model", {{0, 0, 128, 96}}, -5)->setUserPointer(&owner.instance);
    const std::array<int, 4> viewColor = {kViewColor[0], kViewColor[1], kViewColor[2], 255};
    // Not laid out; less than a pixel; wider than the driver takes (an incomplete framebuffer).
    for (const gameplay::Rectangle& empty : {gameplay::Rectangle(0, 0, 0, 0), gameplay::Rectangle(0, 0, 128, 0.5f),
                                             gameplay::Rectangle(0, 0, 100000, 1)}) {
        SCOPED_TRACE(::testing::Message() << empty.width << " x " << empty.height);
        game->setViewport(empty);
        PickManager manager;
        manager.begin();
        EXPECT_EQ(gameplay::FrameBuffer::getFrameBuffer("PickingFrameBuffer"), nullptr);
        EXPECT_EQ(boundFrameBuffer(), static_cast<GLint>(view.framebuffer()));
        std::vector<std::string> names;
        EXPECT_EQ(manager.pick(*scene, 0.0f, 0.0f, gameplay::Ray(), 1.0f, &names), nullptr);
        EXPECT_TRUE(names.empty());
        manager.end();
        EXPECT_EQ(boundFrameBuffer(), static_cast<GLint>(view.framebuffer()));
        EXPECT_EQ(game->getViewport().width, empty.width);
        EXPECT_EQ(game->getViewport().height, empty.height);
        // Nothing was drawn or cleared in the view.
        EXPECT_EQ(readPixel(64, 48), viewColor);
        while (gameplay::gl().glGetError() != GL_NO_ERROR) {
        }

        // Once the view has its size, the next begin makes the framebuffer.
        game->setViewport(gameplay::Rectangle(0, 0, kPickWidth, kPickHeight));
        manager.begin();
        gameplay::FrameBuffer* made = gameplay::FrameBuffer::getFrameBuffer("PickingFrameBuffer");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->getWidth(), 128u);
        EXPECT_EQ(manager.pick(*scene, 0.0f, 0.0f, gameplay::Ray(), 1.0f, &names), &owner.instance);
        EXPECT_EQ(names, (std::vector<std::string>{"model"}));
        manager.end();
        EXPECT_EQ(readPixel(64, 48), viewColor);
    }
    // A pick without begin draws nothing either.
    PickManager idle;
    EXPECT_EQ(idle.pick(*scene, 0.0f, 0.0f, gameplay::Ray(), 1.0f, nullptr), nullptr);
    EXPECT_EQ(readPixel(64, 48), viewColor);
}

TEST_F(PickManagerGpuTest, TheEdgesOfTheViewPickTheirLastPixelAndPointsOutsidePickNothing) {
    StubInstance topRight, bottomLeft;
    addQuads(nullptr, "topRight", {{118, 86, 128, 96}}, -5)->setUserPointer(&topRight.instance);
    addQuads(nullptr, "bottomLeft", {{0, 0, 10, 10}}, -5)->setUserPointer(&bottomLeft.instance);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y;
        RenderableInstance* owner;
    };
    PickManager manager;
    manager.begin();
    for (const Case& c : {Case{1.0f, 1.0f, &topRight.instance}, Case{-1.0f, -1.0f, &bottomLeft.instance},
                          Case{1.0f, -1.0f, nullptr}, Case{1.5f, 1.0f, nullptr}, Case{1.0f, 1.01f, nullptr},
                          Case{-1.01f, -1.0f, nullptr}, Case{nan, 0.0f, nullptr},
                          Case{0.0f, std::numeric_limits<float>::infinity(), nullptr}}) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(pickPoint(manager, c.x, c.y).owner, c.owner);
    }
    manager.end();
}

TEST_F(PickManagerGpuTest, TheFramebufferKeepsItsFirstSizeAndEndGivesBackTheBindingAndViewport) {
    StubInstance owner;
    addQuads(nullptr, "model", {{60, 40, 70, 50}}, -5)->setUserPointer(&owner.instance);
    PickManager manager;
    manager.createPickingMaterial();
    manager.createPickingMaterial();  // replaces the first, which is released
    manager.debugDraw();
    for (const gameplay::Rectangle& viewport :
         {gameplay::Rectangle(0, 0, kPickWidth, kPickHeight), gameplay::Rectangle(10, 5, 64, 48)}) {
        SCOPED_TRACE(viewport.width);
        game->setViewport(viewport);
        const std::array<GLint, 4> glBefore = viewportInGl();
        manager.begin();
        gameplay::FrameBuffer* picking = gameplay::FrameBuffer::getFrameBuffer("PickingFrameBuffer");
        ASSERT_NE(picking, nullptr);
        EXPECT_EQ(picking->getWidth(), 128u);
        EXPECT_EQ(picking->getHeight(), 96u);
        EXPECT_EQ(boundFrameBuffer(), static_cast<GLint>(picking->getHandle()));
        EXPECT_EQ(viewportInGl(), (std::array<GLint, 4>{0, 0, 128, 96}));
        EXPECT_EQ(pickPixel(manager, 65, 45).owner, &owner.instance);
        manager.end();
        EXPECT_EQ(boundFrameBuffer(), static_cast<GLint>(view.framebuffer()));
        EXPECT_EQ(viewportInGl(), glBefore);
        EXPECT_EQ(game->getViewport().x, viewport.x);
        EXPECT_EQ(game->getViewport().width, viewport.width);
    }
}

TEST_F(PickManagerGpuTest, TheDebuggingCrossIsRedThroughThePoint) {
    gameplay::Effect* effect = gameplay::Effect::createFromSource(
        "attribute vec4 a_position;\nuniform mat4 u_worldViewProjectionMatrix;\n"
        "void main() { gl_Position = u_worldViewProjectionMatrix * a_position; }\n",
        "precision mediump float;\nuniform vec4 u_diffuseColor;\nvoid main() { gl_FragColor = u_diffuseColor; }\n");
    ASSERT_NE(effect, nullptr);
    gameplay::Material* material = gameplay::Material::create(effect);
    effect->release();
    gameplay::gl().glClearColor(0, 0, 0, 1);
    gameplay::gl().glClear(GL_COLOR_BUFFER_BIT);
    {
        Picker picker(*scene, material);
        // The cross's arms run along the view's diagonals through the centre.
        picker.drawDebuggingViewport(0.0f, 0.0f);
    }
    int redNearCentre = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) redNearCentre += readPixel(64 + dx, 48 + dy) == std::array<int, 4>{255, 0, 0, 255};
    }
    EXPECT_GT(redNearCentre, 0);
    EXPECT_EQ(readPixel(64, 10), (std::array<int, 4>{0, 0, 0, 255}));
    Picker without(*scene, nullptr);
    without.drawDebuggingViewport(0.0f, 0.0f);
    material->release();
}

}  // namespace
}  // namespace norvaso::sdk_render_core
