// Real picking under the touch receptionist: a box model (the real model of the renderer's
// tests, whose mesh is the part "Cube") before a large red billboard, and a small green billboard
// beside it, each held by an AR object of its own, drawn off screen on Mesa at 128 x 96. The test
// touches pixels it finds in the drawn picture by their colour; the render core finds the model
// by colour picking and the billboards by their rays, and the page hears the model first, with
// the names of its parts, then the billboards along the touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/graphics/gl.h"
#include "gpu/offscreen_target.h"
#include "gpu/png_file.h"
#include "render/scene/model_folder_testing.h"
#include "render/scene/models/model_manager.h"
#include "render/scene/models/renderable_3d_model.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/texture.h"
#include "scene/objects/touch_testing.h"

namespace norvaso::sdk_core {
namespace {

using testing::TouchScene;

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr std::uint8_t kBackground[4] = {40, 90, 160, 255};

bool isRed(const std::uint8_t* c) { return c[0] > 200 && c[1] < 60 && c[2] < 60; }
bool isGreen(const std::uint8_t* c) { return c[1] > 200 && c[0] < 60 && c[2] < 60; }
bool isBackground(const std::uint8_t* c) {
    return c[0] == kBackground[0] && c[1] == kBackground[1] && c[2] == kBackground[2];
}

// A drawable whose camera-view renderable is a model folder's model.
class ModelDrawable : public Drawable,
                      public sdk_render_core::Renderable3dModelInstanceInitializedListener {
public:
    ModelDrawable(sdk_render_core::Core3DEngine& core, const std::string& folder)
        : Drawable(true, false, clickable(), core, QuorvelObject::Model) {
        model = core.getModelManager()->createRenderable3dModel(folder, this, false);
        model->rotatesToCamera = false;
    }
    static DrawableTriggers clickable() {
        DrawableTriggers t;
        t.onClick = true;
        return t;
    }
    sdk_render_core::Renderable* getArRenderable() override { return model; }
    sdk_render_core::Renderable* getRadarRenderable() override { return nullptr; }
    sdk_render_core::Renderable* getIndicatorRenderable() override { return nullptr; }
    sdk_render_core::RenderableInstance* createArRenderableInstance(long ownerId,
                                                                    unsigned char flags,
                                                                    void* owner,
                                                                    long locationId) override {
        return core3DEngine.getModelManager()->createRenderableInstance(ownerId, *model, *this,
                                                                         flags, owner, locationId);
    }
    void updateRenderables() override {}
    void renderable3dModelInstanceInitialized() override {}

    sdk_render_core::Renderable3dModel* model;
};

class TouchPickingGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = gpu::OffscreenTarget::create(kWidth, kHeight);
        ASSERT_TRUE(made.isSuccess()) << made.status.error.getMessage();
        target = std::make_unique<gpu::OffscreenTarget>(std::move(made.value));
        target->bind();
        t = std::make_unique<TouchScene>(true, kWidth, kHeight, TouchScene::Gl::Driver);
        t->core().cameraFieldOfViewChanged(60);
        draw();  // the renderer's programs exist from its first frame on
        const auto folder = sdk_render_core::testing::skinnedModelFolder();
        ASSERT_TRUE(folder);
        {
            EngineLockGuard lock(t->engine());
            model = new ModelDrawable(t->core(), folder->string());
            auto* drawables = dynamic_cast<DrawableInterface*>(
                t->engine().getInterfaceReceptionist().getRuntimeInterface("Drawable"));
            model->setOwnerInterface(drawables);
            drawables->extend(3, model);
        }
        // Model (3) at location 10, red billboard (1) at 11 behind it, green (2) at 12.
        for (int id : {10, 11, 12}) {
            t->ask(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":)" +
                   std::to_string(id) + R"(,"z":-5})");
        }
        t->ask(R"({"is":"AR.i.arProbeInterface.create","objectId":20,"locationIds":[10],"camDrawableIds":"[3]"})");
        draw();
        draw();
        ASSERT_NE(model->model->getModel(), nullptr) << "the model is loaded";
        const gameplay::BoundingSphere bounds =
            gameplay::SceneInitializer::getBoundingSphere(model->model->getModel());
        const float r = bounds.radius;
        ASSERT_GT(r, 0);
        // The model's centre 8 radii ahead; the red billboard filling the view at 16 radii; the
        // green one small, to the right of the model.
        move(10, -bounds.center.x, -bounds.center.y, -bounds.center.z - 8 * r);
        for (int i = 0; i < 2; ++i) draw();
        // The billboards are drawn over the main scene's models (whose depth is cleared before
        // them): the model's pixels are found before they come.
        ASSERT_TRUE(target->readRgba(picture).success);
        modelPixel = find([](const std::uint8_t* c) { return !isBackground(c); });
        move(11, 0, 0, -16 * r);
        move(12, 2.2f * r, 0, -8 * r);
        // Their sizes are apparent ones: at these distances the renderer scales flat drawables
        // to keep the size they would have at its near scaling distance. The green one, off the
        // view's axis, turns to face the camera.
        addBillboard(1, 0xFF2020E0u, 100.0f, 21, 11, false);
        addBillboard(2, 0xFF20E020u, 2.5f, 22, 12, true);
        for (int i = 0; i < 3; ++i) draw();
        ASSERT_TRUE(target->readRgba(picture).success);
    }
    void TearDown() override {
        if (HasFailure() && picture.width > 0) gpu::writePng(picture, "touch_picking_scene.png");
        t.reset();
        textures.clear();
        target.reset();
    }

    void move(long location, float x, float y, float z) {
        EngineLockGuard lock(t->engine());
        dynamic_cast<Location*>(t->engine().getObject(location))->setXYZ(x, y, z);
    }
    void addBillboard(long id, std::uint32_t abgr, float size, long object, long location,
                      bool facesCamera) {
        t->ask(R"({"is":"AR.i.arProbeInterface.createDrawable","enabled":true,"opacity":1,)"
               R"("onClickTriggerActive":true,"rotatesToCamera":)" +
               std::string(facesCamera ? "true" : "false") + R"(,"objectId":)" +
               std::to_string(id) + "}");
        {
            EngineLockGuard lock(t->engine());
            auto texture = std::make_unique<sdk_render_core::Texture>();
            std::vector<std::uint32_t> pixels(16, abgr);
            ASSERT_TRUE(texture->importImageData(4, 4, pixels.data(), false));
            auto* flat = dynamic_cast<Drawable2d*>(t->engine().getObject(id));
            ASSERT_NE(flat, nullptr);
            flat->setMaterial(t->core().getMaterialManager()
                                  ->createSingleTextureMaterialWithDefaultProgram(texture.get()));
            flat->setScaleX(size);
            flat->setScaleY(size);
            textures.push_back(std::move(texture));
        }
        t->ask(R"({"is":"AR.i.arProbeInterface.create","objectId":)" + std::to_string(object) +
               R"(,"locationIds":[)" + std::to_string(location) + R"(],"camDrawableIds":")" +
               "[" + std::to_string(id) + R"(]"})");
    }
    void draw() {
        target->bind();
        gameplay::gl().glClearColor(kBackground[0] / 255.0f, kBackground[1] / 255.0f,
                                    kBackground[2] / 255.0f, 1);
        gameplay::gl().glClear(GL_COLOR_BUFFER_BIT);
        t->render->frameAt(time += 16);
    }
    // The first pixel, from the top left, whose 5 x 5 neighbourhood all passes `is`.
    template <class Is>
    std::optional<std::pair<int, int>> find(Is is) const {
        for (int y = 2; y + 2 < kHeight; ++y) {
            for (int x = 2; x + 2 < kWidth; ++x) {
                bool inside = true;
                for (int dy = -2; dy <= 2 && inside; ++dy)
                    for (int dx = -2; dx <= 2 && inside; ++dx) inside = is(picture.pixel(x + dx, y + dy));
                if (inside) return std::make_pair(x, y);
            }
        }
        return std::nullopt;
    }
    std::vector<std::string> clickAt(std::pair<int, int> p) {
        t->harness().platform.clear();
        t->engine().setScreenWasTouchedAtPosition((p.first + 0.5f) / kWidth,
                                                  (p.second + 0.5f) / kHeight, true);
        t->harness().frame();
        return t->harness().platform.scripts();
    }

    std::unique_ptr<gpu::OffscreenTarget> target;
    std::vector<std::unique_ptr<sdk_render_core::Texture>> textures;
    std::unique_ptr<TouchScene> t;
    ModelDrawable* model = nullptr;
    gpu::RgbaImage picture;
    std::optional<std::pair<int, int>> modelPixel;
    double time = 0;
};


TEST_F(TouchPickingGpuTest, TheModelComesBeforeTheBillboardsWithItsPartNames) {
    ASSERT_TRUE(modelPixel) << "the model is drawn";
    ASSERT_TRUE(find(isGreen)) << "the green billboard is drawn";
    ASSERT_TRUE(isRed(picture.pixel(2, 2))) << "the red billboard fills the view";

    // The model's part first, named, then the billboards the ray passes; the click location in
    // pixels of the view.
    const std::vector<std::string> onModel = clickAt(*modelPixel);
    ASSERT_EQ(onModel.size(), 1u);
    EXPECT_EQ(onModel[0].rfind(R"(AR.js.click.onClickTrigger({"arObjects":[],"drawables":[{"arObject":20,"drawable":3,"drawableParts":["Cube"]},{)", 0), 0u)
        << onModel[0];
    EXPECT_NE(onModel[0].find(R"({"arObject":21,"drawable":1})"), std::string::npos) << onModel[0];
    EXPECT_NE(onModel[0].find(R"("touchLocation":{"x":)" + std::to_string(modelPixel->first) +
                              R"(.5,"y":)" + std::to_string(modelPixel->second) + ".5}"),
              std::string::npos)
        << onModel[0];
    // The frame's click text reached the page after the scene was drawn; no other text came.
    EXPECT_EQ(t->engine().heldScriptTextCount(), 0u);
}

// The billboards are hit exactly where they are drawn (both have a z scale of 0 and distance-based
// scaling; the green one faces the camera): every pixel on the green one's edges, none of the
// pixels just outside it, and the red one, which fills the view, at its corners.
TEST_F(TouchPickingGpuTest, BillboardsAreHitWhereTheyAreDrawn) {
    int minX = kWidth, minY = kHeight, maxX = -1, maxY = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (!isGreen(picture.pixel(x, y))) continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    }
    ASSERT_GE(maxX - minX, 4) << "the green billboard is drawn";
    ASSERT_GE(maxY - minY, 4);
    ASSERT_TRUE(minX > 0 && maxX + 1 < kWidth && minY > 0 && maxY + 1 < kHeight)
        << "it lies inside the view";
    const int cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    const std::string red = R"({"arObject":21,"drawable":1})",
                      green = R"({"arObject":22,"drawable":2})";

    struct Case {
        int x, y;
        bool green;
    } cases[] = {{cx, cy, true},
                 {minX, minY, true},
                 {maxX, maxY, true},
                 {minX, maxY, true},
                 {maxX, minY, true},
                 {minX - 1, cy, false},
                 {maxX + 1, cy, false},
                 {cx, minY - 1, false},
                 {cx, maxY + 1, false},
                 {0, 0, false},
                 {kWidth - 1, kHeight - 1, false},
                 {modelPixel->first, modelPixel->second, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(isGreen(picture.pixel(c.x, c.y)), c.green) << c.x << ", " << c.y;
        ASSERT_TRUE(c.green || isRed(picture.pixel(c.x, c.y))) << c.x << ", " << c.y;
        const std::vector<std::string> texts = clickAt({c.x, c.y});
        ASSERT_EQ(texts.size(), 1u) << c.x << ", " << c.y;
        EXPECT_EQ(texts[0].find(green) != std::string::npos, c.green)
            << c.x << ", " << c.y << ": " << texts[0];
        EXPECT_NE(texts[0].find(red), std::string::npos) << c.x << ", " << c.y << ": " << texts[0];
    }
}

}  // namespace
}  // namespace norvaso::sdk_core
