#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/overlays/indicator_manager.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"

namespace norvaso::sdk_render_core::overlay_testing {
namespace {

using Mat = Eigen::Matrix4f;
using testing::CapturingMaterial;
using testing::CapturingProgram;
using testing::CoreHarness;

constexpr float kPi = 3.1415927f;

Mat toEigen(const PVRTMat4& m) { return Eigen::Map<const Mat>(m.f); }
PVRTMat4 toPvrt(const Mat& m) { return PVRTMat4(m.data()); }
Mat translation(float x, float y, float z) { return Eigen::Affine3f(Eigen::Translation3f(x, y, z)).matrix(); }
Mat scaling(float x, float y, float z) {
    Mat m = Mat::Identity();
    m(0, 0) = x, m(1, 1) = y, m(2, 2) = z;
    return m;
}
Mat rotation(float radians, const Eigen::Vector3f& axis) {
    return Eigen::Affine3f(Eigen::AngleAxisf(radians, axis)).matrix();
}
// The overlay projection in x and y (2 / w, 2 / h); its depth rows are the core's.
Mat ortho(const Core3DEngine& core, float w, float h) {
    Mat m = toEigen(core.getViewportOrtho());
    EXPECT_NEAR(m(0, 0), 2 / w, 1e-6f);
    EXPECT_NEAR(m(1, 1), 2 / h, 1e-6f);
    EXPECT_EQ(m(0, 3), 0);
    EXPECT_EQ(m(1, 3), 0);
    return m;
}
Mat perspective(float fovDegrees, float aspect, float n, float f) {
    const float cot = 1 / std::tan(fovDegrees / 180 * kPi * 0.5f);
    Mat p = Mat::Zero();
    p(0, 0) = cot / aspect, p(1, 1) = cot, p(2, 2) = (n + f) / (n - f), p(3, 2) = -1, p(2, 3) = 2 * n * f / (n - f);
    return p;
}

void expectNear(const PVRTMat4& actual, const Mat& expected, float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.f[i], expected.data()[i], tolerance * (1 + std::abs(expected.data()[i]))) << "element " << i;
    }
}
bool finite(const PVRTMat4& m) {
    return std::all_of(std::begin(m.f), std::end(m.f), [](float v) { return std::isfinite(v); });
}

// A core at a size with its viewport computed (field of view 60 degrees), the recorder answering.
class OverlayTest : public ::testing::Test {
  protected:
    explicit OverlayTest(unsigned w = 640, unsigned h = 480) : harness(w, h) {
        harness.core->cameraFieldOfViewChanged(60);
        harness.frameAt(0);
    }
    Core3DEngine& core() { return *harness.core; }
    BillboardManager& billboards() { return *core().getBillboardManager(); }
    IndicatorManager& indicators() { return *core().getIndicatorManager(); }
    RadarManager& radar() { return *core().getRadarManager(); }
    std::size_t draws() const { return harness.recorder->count("glDrawArrays"); }

    CoreHarness harness;
    CapturingProgram program;
    std::vector<std::unique_ptr<CapturingMaterial>> materials;
    IMaterial* material(const void* tag) {
        materials.push_back(std::make_unique<CapturingMaterial>(program, tag));
        return materials.back().get();
    }
};

// ---- Billboards ----

struct SortCase {
    const char* name;
    int orderA, orderB;
    float distanceA, distanceB;
    long idA, idB;
    int zA, zB;
    float depthA, depthB;
    bool sameRenderable;
    bool aBeforeB;
};

TEST_F(OverlayTest, SortKeysInTheirOrder) {
    Billboard quadA(core(), nullptr), quadB(core(), nullptr);
    const SortCase cases[] = {
        {"higher order first (drawn last)", 2, 1, 5, 10, 1, 2, 0, 0, 0, 0, false, true},
        {"nearer first (drawn last)", 0, 0, 5, 10, 2, 1, 0, 0, 0, 0, false, true},
        {"farther after", 0, 0, 10, 5, 1, 2, 0, 0, 0, 0, false, false},
        {"smaller id first", 0, 0, 5, 5, 1, 2, 0, 0, 0, 0, false, true},
        {"higher z order first", 0, 0, 5, 5, 3, 3, 2, 1, 0, 0, false, true},
        {"greater depth value first", 0, 0, 5, 5, 3, 3, 1, 1, -2, -3, false, true},
        {"smaller depth value after", 0, 0, 5, 5, 3, 3, 1, 1, -3, -2, false, false},
    };
    for (const SortCase& c : cases) {
        quadA.zOrder = c.zA;
        quadB.zOrder = c.zB;
        RenderableInstance a(c.idA, quadA, 0, nullptr), b(c.idB, c.sameRenderable ? quadA : quadB, 0, nullptr);
        a.renderingOrder = c.orderA, b.renderingOrder = c.orderB;
        a.distance = c.distanceA, b.distance = c.distanceB;
        a.modelMatrix = PVRTMat4::Translation(0, 0, c.depthA);
        b.modelMatrix = PVRTMat4::Translation(0, 0, c.depthB);
        EXPECT_EQ(BillboardManager::SortBillboardsByRenderOrder(&a, &b), c.aBeforeB) << c.name;
        EXPECT_EQ(BillboardManager::SortBillboardsByRenderOrder(&b, &a), !c.aBeforeB) << c.name;
    }
    // All else equal, the renderable at the higher address comes first.
    RenderableInstance a(1, quadA, 0, nullptr), b(1, quadB, 0, nullptr);
    EXPECT_EQ(BillboardManager::SortBillboardsByRenderOrder(&a, &b), &quadA > &quadB);
    EXPECT_TRUE(BillboardManager::SortBillboardsByDistance(&(b.distance = 1, b), &(a.distance = 2, a)));
}

TEST_F(OverlayTest, DrawOrderIsTheComparatorsOrderOverRandomTies) {
    std::mt19937 random(111);
    std::vector<Billboard*> quads;
    for (int i = 0; i < 4; ++i) {
        quads.push_back(billboards().createBillboard(nullptr));
        quads.back()->zOrder = i % 2;
    }
    std::vector<RenderableInstance*> made;
    for (int i = 0; i < 40; ++i) {
        Billboard* quad = quads[random() % 4];
        RenderableInstance* instance = billboards().createRenderableInstance(random() % 3, *quad, 0, nullptr, nullptr);
        instance->setEnabled(true);
        instance->renderingOrder = static_cast<int>(random() % 3);
        // Few distinct distances and depths, so that every key decides somewhere.
        instance->setPosition(PVRTVec3(0, 0, -static_cast<float>(5 * (1 + random() % 2))));
        instance->locationModelMatrix = PVRTMat4::Translation(0, 0, -static_cast<float>(random() % 2));
        quad->material = material(instance);
        made.push_back(instance);
    }
    // The first frame computes the model matrices that the depth key reads.
    const PVRTMat4 vp = toPvrt(perspective(60, 4.0f / 3, 1, 100));
    billboards().draw(vp, PVRTMat4(), true, 1000);
    program.draws.clear();
    for (Billboard* quad : quads) quad->changed = true;
    billboards().draw(vp, PVRTMat4(), false, 1000);
    ASSERT_EQ(program.draws.size(), made.size());
    // The list is drawn from its end; with the depth key computed once per frame it must still
    // be sorted by the comparator that computes it per comparison (identical entries may come
    // in either order).
    const std::vector<RenderableInstance*>& list = billboards().getRenderableInstances();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), BillboardManager::SortBillboardsByRenderOrder));
    std::vector<RenderableInstance*> drawn(list.rbegin(), list.rend());
    for (std::size_t i = 0; i + 1 < drawn.size(); ++i) {
        EXPECT_LE(drawn[i]->renderingOrder, drawn[i + 1]->renderingOrder);
    }

    // A frame that changes nothing keeps the order; one that reorders some instances is sorted
    // anew from the order the last frame left.
    const std::vector<RenderableInstance*> before = list;
    billboards().draw(vp, PVRTMat4(), false, 1000);
    EXPECT_EQ(list, before);
    for (int i = 0; i < 10; ++i) made[random() % made.size()]->renderingOrder = static_cast<int>(random() % 3);
    made.front()->renderingOrder = 3;  // above every other: drawn last, first in the list
    billboards().draw(vp, PVRTMat4(), false, 1000);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), BillboardManager::SortBillboardsByRenderOrder));
    EXPECT_EQ(list.front(), made.front());
}

// A script's NaN position must not leave the sort without an order: NaN distances go last in
// the list (drawn first), and the list stays sorted by the comparator.
TEST_F(OverlayTest, NaNDistancesKeepTheSortOrdered) {
    Billboard* quad = billboards().createBillboard(nullptr);
    quad->material = material(quad);
    for (int i = 0; i < 40; ++i) {
        RenderableInstance* instance = billboards().createRenderableInstance(i % 3, *quad, 0, nullptr, nullptr);
        instance->setEnabled(true);
        instance->setPosition(i % 2 ? PVRTVec3(std::nanf(""), 0, 0) : PVRTVec3(0, 0, -static_cast<float>(i % 5)));
    }
    billboards().draw(PVRTMat4(), PVRTMat4(), true, 1000);
    billboards().draw(PVRTMat4(), PVRTMat4(), false, 1000);
    const auto& list = billboards().getRenderableInstances();
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(), BillboardManager::SortBillboardsByRenderOrder));
    EXPECT_FALSE(std::isnan(list.front()->distance));
    EXPECT_TRUE(std::isnan(list.back()->distance));
}

TEST_F(OverlayTest, CullingDistanceIsInclusiveAndAnOutOfRangeChangeIsKept) {
    Billboard* quad = billboards().createBillboard(nullptr);
    quad->material = material(quad);
    RenderableInstance* at = billboards().createRenderableInstance(1, *quad, 0, nullptr, nullptr);
    RenderableInstance* beyond = billboards().createRenderableInstance(2, *quad, 0, nullptr, nullptr);
    at->setEnabled(true), beyond->setEnabled(true);
    at->setPosition(PVRTVec3(0, 0, -100));
    beyond->setPosition(PVRTVec3(0, 0, -100.01f));
    billboards().draw(PVRTMat4(), PVRTMat4(), true, 100);
    ASSERT_EQ(program.draws.size(), 1u);
    EXPECT_FALSE(at->dirty);
    EXPECT_FALSE(quad->changed);

    beyond->dirty = false;
    billboards().draw(PVRTMat4(), PVRTMat4(), false, 100);
    EXPECT_FALSE(beyond->dirty) << "unchanged billboard";
    quad->changed = true;
    billboards().draw(PVRTMat4(), PVRTMat4(), false, 100);
    EXPECT_TRUE(beyond->dirty);
}

// A change made while the quad is not drawn (its billboard disabled or without material, the
// instance disabled) must show once it is drawn again, even when it is shown again by a plain
// field write that marks nothing.
TEST_F(OverlayTest, ChangesMadeWhileHiddenShowWhenDrawnAgain) {
    struct Case {
        const char* name;
        std::function<void(Billboard&, RenderableInstance&, IMaterial*)> hide, show;
    };
    const Case hidings[] = {
        {"billboard disabled", [](Billboard& q, RenderableInstance&, IMaterial*) { q.enabled = false; },
         [](Billboard& q, RenderableInstance&, IMaterial*) { q.enabled = true; }},
        {"no material", [](Billboard& q, RenderableInstance&, IMaterial*) { q.material = nullptr; },
         [](Billboard& q, RenderableInstance&, IMaterial* m) { q.material = m; }},
        {"instance disabled", [](Billboard&, RenderableInstance& i, IMaterial*) { i.enabled = false; },
         [](Billboard&, RenderableInstance& i, IMaterial*) { i.enabled = true; }},
    };
    struct Change {
        const char* name;
        std::function<void(Billboard&, RenderableInstance&)> apply;
    };
    const Change changes[] = {
        {"moved", [](Billboard&, RenderableInstance& i) { i.setPosition(PVRTVec3(3, -2, -9)); }},
        {"resized", [](Billboard& q, RenderableInstance&) { q.width = 4, q.changed = true; }},
    };
    for (const Case& hiding : hidings) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(hiding.name) + ", " + change.name);
            Billboard* quad = billboards().createBillboard(nullptr);
            IMaterial* shown = material(quad);
            quad->material = shown;
            RenderableInstance* instance = billboards().createRenderableInstance(1, *quad, 0, nullptr, nullptr);
            instance->setEnabled(true);
            instance->setPosition(PVRTVec3(1, 1, -5));
            billboards().draw(PVRTMat4(), PVRTMat4(), false, 100);
            hiding.hide(*quad, *instance, shown);
            change.apply(*quad, *instance);
            billboards().draw(PVRTMat4(), PVRTMat4(), false, 100);
            hiding.show(*quad, *instance, shown);
            program.draws.clear();
            billboards().draw(PVRTMat4(), PVRTMat4(), false, 100);
            ASSERT_EQ(program.draws.size(), 1u);
            const PVRTVec3& p = instance->position;
            expectNear(program.draws[0].matrix, translation(p.x, p.y, p.z) * scaling(quad->width, quad->height, 1));
            billboards().removeRenderableInstance(instance);
            billboards().destroy(quad);
        }
    }
}

// A world-placed instance sends last frame's model-view-projection again while nothing it is
// built from changed. Whatever changed, it must send the bits that a fresh instance at the same
// place computes from scratch.
TEST_F(OverlayTest, KeptBillboardMatricesHoldTheBitsOfFreshOnes) {
    Billboard* quad = billboards().createBillboard(nullptr);
    quad->material = material(quad);
    quad->rotatesToCamera = true;
    auto place = [&](const PVRTVec3& at) {
        RenderableInstance* instance =
            billboards().createRenderableInstance(1, *quad, RenderableInstance::WORLD_PLACED, nullptr, nullptr);
        instance->setEnabled(true);
        instance->setPosition(at);
        return instance;
    };
    RenderableInstance* near = place(PVRTVec3(1, 0.5f, -5));
    RenderableInstance* far = place(PVRTVec3(-3, 1, -40));
    const Mat projection = perspective(60, 4.0f / 3, 1, 1000);
    PVRTMat4 viewProjection = toPvrt(projection);
    float culling = 100;
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<RenderableInstance*> checked;
    };
    const std::vector<Step> steps = {
        {"quiet", [] {}, {near, far}},
        {"view turned", [&] { viewProjection = toPvrt(projection * rotation(0.2f, Eigen::Vector3f::UnitY())); }, {near, far}},
        {"resized", [&] { quad->width = 2.5f, quad->changed = true; }, {near, far}},
        {"moved", [&] { near->setPosition(PVRTVec3(2, -1, -7)); }, {near, far}},
        {"turned while beyond culling",
         [&] {
             culling = 10;
             quad->rotationZ = 0.6f, quad->changed = true;
         },
         {near}},
        {"within culling again", [&] { culling = 100; }, {near, far}},
    };
    for (const Step& step : steps) {
        billboards().draw(viewProjection, PVRTMat4(), false, culling);
        step.change();
        billboards().draw(viewProjection, PVRTMat4(), false, culling);
        billboards().draw(viewProjection, PVRTMat4(), false, culling);
        // What the quiet frame sent, from products it may have kept (a check's new instance
        // makes the next frame compute every product again).
        std::vector<PVRTMat4> sent;
        for (RenderableInstance* kept : step.checked) sent.push_back(kept->modelViewProjectionMatrix);
        for (std::size_t k = 0; k < step.checked.size(); ++k) {
            RenderableInstance* fresh = place(step.checked[k]->position);
            billboards().draw(viewProjection, PVRTMat4(), false, culling);
            EXPECT_EQ(std::memcmp(sent[k].f, fresh->modelViewProjectionMatrix.f, sizeof(PVRTMat4)), 0) << step.name;
            billboards().removeRenderableInstance(fresh);
        }
    }
}

// A flat drawable's z scale of 0 leaves its matrix singular; the hit must still follow where the
// quad is drawn: the drawn matrix's projection of points just inside each corner hits them, of
// points just outside misses.
TEST_F(OverlayTest, HitsFollowTheDrawnQuadWhenItsZScaleIsZero) {
    int owner = 0, drawable = 0;
    Billboard* quad = billboards().createBillboard(&drawable);
    quad->material = material(quad);
    quad->scaleX = 2;
    quad->scaleZ = 0;
    RenderableInstance* instance = billboards().createRenderableInstance(
        1, *quad, RenderableInstance::WORLD_PLACED, &owner, nullptr);
    instance->setEnabled(true);
    instance->setPosition(PVRTVec3(1.0f, 0.5f, -6.0f));
    const Mat vp = perspective(60, 4.0f / 3, 0.1f, 100);
    billboards().draw(toPvrt(vp), PVRTMat4(), true, 1000);
    const Mat mvp = vp * toEigen(instance->modelMatrix);
    for (float cu : {0.0f, 1.0f}) {
        for (float cv : {0.0f, 1.0f}) {
            for (float inset : {0.02f, -0.02f}) {
                const float lu = cu == 0 ? inset : 1 - inset, lv = cv == 0 ? inset : 1 - inset;
                const Eigen::Vector4f clip = mvp * Eigen::Vector4f(lu - 0.5f, lv - 0.5f, 0, 1);
                const float x = clip.x() / clip.w(), y = clip.y() / clip.w();
                const auto hits =
                    billboards().getHitOwners(PVRTVec3(x, y, -1), PVRTVec3(x, y, 1), 1000);
                if (inset < 0) {
                    EXPECT_TRUE(hits.empty()) << "outside corner " << cu << ", " << cv;
                    continue;
                }
                ASSERT_EQ(hits.size(), 1u) << "inside corner " << cu << ", " << cv;
                EXPECT_NEAR(hits.front().u, lu, 1e-3f);
                EXPECT_NEAR(hits.front().v, 1 - lv, 1e-3f);
            }
        }
    }
}

TEST_F(OverlayTest, HitCoordinatesRunFromTheLowerLeftAndHitsComeInListOrder) {
    int owner = 0, drawable = 0;
    Billboard* quad = billboards().createBillboard(&drawable);
    quad->material = material(quad);
    RenderableInstance* instance = billboards().createRenderableInstance(1, *quad, 0, &owner, nullptr);
    instance->setEnabled(true);
    billboards().draw(PVRTMat4(), PVRTMat4(), true, 1000);  // the quad spans -0.5 to 0.5 in NDC

    struct Case {
        float x, y;
        float u, v;
    } cases[] = {{-0.45f, -0.45f, 0.05f, 0.95f}, {0.45f, 0.45f, 0.95f, 0.05f}, {0.0f, 0.25f, 0.5f, 0.25f}};
    for (const Case& c : cases) {
        const auto hits = billboards().getHitOwners(PVRTVec3(c.x, c.y, -1), PVRTVec3(c.x, c.y, 1), 1000);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits.front().owner, &owner);
        EXPECT_EQ(hits.front().drawable, &drawable);
        EXPECT_NEAR(hits.front().u, c.u, 1e-4f);
        EXPECT_NEAR(hits.front().v, c.v, 1e-4f);
        EXPECT_TRUE(hits.front().partNames.empty());
    }
    EXPECT_TRUE(billboards().getHitOwners(PVRTVec3(0.6f, 0, -1), PVRTVec3(0.6f, 0, 1), 1000).empty());
    EXPECT_TRUE(billboards().getHitOwners(PVRTVec3(0, 0, -1), PVRTVec3(0, 0, 1), -1).empty()) << "beyond max distance";
    EXPECT_TRUE(billboards().wasHitByClick(PVRTVec3(0, 0, -1), PVRTVec3(0, 0, 1)));
    instance->setEnabled(false);
    EXPECT_TRUE(billboards().getHitOwners(PVRTVec3(0, 0, -1), PVRTVec3(0, 0, 1), 1000).empty());
    // Through the core: nothing of the (empty) model manager comes first.
    instance->setEnabled(true);
    EXPECT_EQ(core().getHitOwners(PVRTVec3(0, 0, -1), PVRTVec3(0, 0, 1)).size(), 1u);
}

TEST_F(OverlayTest, HtmlBillboardReportsOnlyWhileInView) {
    EXPECT_EQ(billboards().createHtmlRenderable(7, nullptr), nullptr) << "no service";
    auto& services = harness.engine.services;
    ASSERT_TRUE(services.registerService(std::make_unique<testing::OtherService>(services)));
    EXPECT_EQ(billboards().createHtmlRenderable(7, nullptr), nullptr) << "another kind under html";
    services.unregisterService(universal_sdk::ServiceIdentifier::HtmlRenderer);
    auto service = std::make_unique<testing::RecordingHtmlService>(services);
    testing::RecordingHtmlService* recording = service.get();
    ASSERT_TRUE(services.registerService(std::move(service)));

    HtmlRenderable* html = billboards().createHtmlRenderable(7, nullptr);
    ASSERT_NE(html, nullptr);
    EXPECT_EQ(billboards().getBillboards().back(), html);
    html->material = material(html);
    html->zOrder = 3;
    html->opacity = 0.6f;
    core().setCullingDistance(1000);
    RenderableInstance* instance = billboards().createRenderableInstance(1, *html, 0, nullptr, nullptr);
    instance->setEnabled(true);
    instance->setPosition(PVRTVec3(0, 0, 0.2f));
    instance->renderingOrder = 2;
    instance->viewProjectionMatrix = PVRTMat4::Translation(5, 0, 0);  // off screen to the right
    billboards().draw(PVRTMat4(), PVRTMat4(), true, 1000);
    EXPECT_EQ(program.draws.size(), 1u) << "the quad is drawn";
    EXPECT_TRUE(recording->updates.empty());

    instance->viewProjectionMatrix = toPvrt(scaling(0.5f, 0.5f, 0.5f));
    instance->dirty = true;
    billboards().draw(PVRTMat4(), PVRTMat4(), false, 1000);
    ASSERT_EQ(recording->updates.size(), 1u);
    const auto& update = recording->updates.front();
    EXPECT_EQ(update.id, 7);
    EXPECT_FLOAT_EQ(update.distance, 0.2f + 1000 * 2 + 3);
    EXPECT_FLOAT_EQ(update.opacity, 0.6f);
    expectNear(update.modelViewProjection, scaling(0.5f, 0.5f, 0.5f) * translation(0, 0, 0.2f));
}

TEST_F(OverlayTest, GlobalScaleReachesEveryInstanceAndNewOnes) {
    Billboard* quad = billboards().createBillboard(nullptr);
    RenderableInstance* before = billboards().createRenderableInstance(1, *quad, 0, nullptr, nullptr);
    billboards().updateGlobalScaleForAllRenderableInstances(2);
    EXPECT_EQ(before->globalScale, 2);
    core().setGlobalSceneScale(3, false);
    EXPECT_EQ(before->globalScale, 3);
    EXPECT_EQ(billboards().createRenderableInstance(2, *quad, 0, nullptr, nullptr)->globalScale, 3);
}

TEST_F(OverlayTest, DestroyedBillboardsAndRemovedInstancesGoAtTheNextDraw) {
    Billboard* quad = billboards().createBillboard(nullptr);
    RenderableInstance* instance = billboards().createRenderableInstance(1, *quad, 0, nullptr, nullptr);
    quad->removeRenderableInstance(instance);
    billboards().destroy(quad);
    Billboard stranger(core(), nullptr);
    billboards().destroy(&stranger);  // never made here: ignored
    EXPECT_EQ(billboards().getBillboards().size(), 1u);
    billboards().draw(PVRTMat4(), PVRTMat4(), false, 10);
    EXPECT_TRUE(billboards().getBillboards().empty());
    EXPECT_TRUE(billboards().getRenderableInstances().empty());
}

// An owner's storage may go right after destroy: the placed billboard and the instances removed
// from it must be gone by then (ASan reports a pick or draw reaching the freed storage).
TEST_F(OverlayTest, PlacedBillboardEndsAtDestroyWithItsRemovedInstances) {
    auto storage = std::make_unique<unsigned char[]>(sizeof(Billboard));
    Billboard* placed = billboards().placeBillboard(storage.get(), nullptr);
    Billboard* created = billboards().createBillboard(nullptr);
    RenderableInstance* kept = billboards().createRenderableInstance(1, *created, 0, nullptr, nullptr);
    RenderableInstance* first = billboards().createRenderableInstance(2, *placed, 0, nullptr, nullptr);
    RenderableInstance* second = billboards().createRenderableInstance(3, *placed, 0, nullptr, nullptr);
    placed->removeRenderableInstance(first);
    placed->removeRenderableInstance(second);
    placed->removeRenderableInstance(first);  // removed twice, deleted once
    created->removeRenderableInstance(kept);
    billboards().destroy(placed);
    billboards().destroy(created);
    storage.reset();
    EXPECT_EQ(billboards().getBillboards(), std::vector<Billboard*>{created});  // waits for the draw
    EXPECT_EQ(billboards().getRenderableInstances(), std::vector<RenderableInstance*>{kept});
    billboards().getHitOwners(PVRTVec3(0, 0, -1), PVRTVec3(0, 0, 1), 1000);
    billboards().draw(PVRTMat4(), PVRTMat4(), false, 10);
    EXPECT_TRUE(billboards().getBillboards().empty());
    EXPECT_TRUE(billboards().getRenderableInstances().empty());
}

// ---- Indicators ----

class IndicatorTest : public OverlayTest {
  protected:
    explicit IndicatorTest(unsigned w = 640, unsigned h = 480) : OverlayTest(w, h) {
        indicator = indicators().createIndicator(nullptr);
        indicator->material = material(indicator);
    }
    RenderableInstance* place(float x, float y, float z) {
        RenderableInstance* instance = indicators().createRenderableInstance(1, *indicator, PVRTVec3(x, y, z), 0, nullptr);
        instance->setEnabled(true);
        return instance;
    }
    const Mat vp = perspective(60, 4.0f / 3, 1, 1000);
    Indicator* indicator;
};

TEST_F(IndicatorTest, OnlyObjectsOutsideTheViewAndInRangeGetOne) {
    struct Case {
        const char* name;
        float x, y, z;
        float maxDistance;
        bool drawn;
    } cases[] = {{"ahead", 0, 0, -10, 100, false},
                 {"behind, near the axis", 0.01f, 0.01f, 10, 100, true},
                 {"exactly behind", 0, 0, 10, 100, true},
                 // Components whose squares underflow: still a finite direction.
                 {"at the user, a denormal off the axis", 1e-45f, 0, 0, 100, true},
                 {"far to the left", -10, 0, -1, 100, true},
                 {"right but beyond culling", 10, 0, 0, 5, false}};
    for (const Case& c : cases) {
        RenderableInstance* instance = place(c.x, c.y, c.z);
        program.draws.clear();
        indicators().drawIndicators(toPvrt(vp), PVRTMat4(), c.maxDistance);
        EXPECT_EQ(program.draws.size(), c.drawn ? 1u : 0u) << c.name;
        if (!program.draws.empty()) EXPECT_TRUE(finite(program.draws.back().matrix)) << c.name;
        indicators().removeRenderableInstance(instance);
    }
}

TEST_F(IndicatorTest, BorderPlacesAndDirections) {
    const float w = core().getViewportOrthoWidth(), h = core().getViewportOrthoHeight();
    ASSERT_FLOAT_EQ(h, 0.75f);
    indicator->width = 0.2f, indicator->height = 0.1f;
    // Landscape: k = H, anchors centred; model = diag(k w, k h, 1).
    const Mat model = scaling(h * 0.2f, h * 0.1f, 1);
    Mat turnRight = Mat::Identity();  // up (0, 1) onto (1, 0)
    turnRight(0, 0) = 0, turnRight(1, 0) = -1, turnRight(0, 1) = 1, turnRight(1, 1) = 0;
    Mat turnDown = Mat::Identity();
    turnDown(0, 0) = -1, turnDown(1, 1) = -1;
    struct Case {
        const char* name;
        float x, y, z;
        Mat expected;
    };
    const std::vector<Case> cases = {
        {"right, level", 10, 0, 0, ortho(core(), w, h) * translation(w / 2, 0, 0) * turnRight * model},
        {"exactly behind: bottom, pointing down", 0, 0, 10, ortho(core(), w, h) * translation(0, -h / 2, 0) * turnDown * model},
    };
    for (const Case& c : cases) {
        RenderableInstance* instance = place(c.x, c.y, c.z);
        program.draws.clear();
        indicators().drawIndicators(toPvrt(vp), PVRTMat4(), 100);
        ASSERT_EQ(program.draws.size(), 1u) << c.name;
        SCOPED_TRACE(c.name);
        expectNear(program.draws.back().matrix, c.expected);
        indicators().removeRenderableInstance(instance);
    }
}

TEST_F(IndicatorTest, DestroyTakesEffectAtTheNextFrame) {
    Indicator stranger(nullptr);
    indicators().destroy(&stranger);
    indicators().drawIndicators(toPvrt(vp), PVRTMat4(), 100);
    EXPECT_EQ(indicators().getIndicators().size(), 1u);
    indicators().destroy(indicator);
    EXPECT_EQ(indicators().getIndicators().size(), 1u);
    indicators().drawIndicators(toPvrt(vp), PVRTMat4(), 100);
    EXPECT_TRUE(indicators().getIndicators().empty());
}

// An instance keeps its model matrix while nothing it is built from changes. Whatever changed
// meanwhile (also while the instance was not drawn), it must hold the bits that a fresh instance
// at the same place builds from scratch.
TEST_F(IndicatorTest, KeptMatricesHoldTheBitsOfFreshOnes) {
    const Mat inView = perspective(170, 4.0f / 3, 0.1f, 1000) * rotation(kPi, Eigen::Vector3f::UnitY());
    RenderableInstance* right = place(10, 0, 0);
    RenderableInstance* behind = place(1, 2, 10);
    PVRTMat4 viewProjection = toPvrt(vp);
    float maxDistance = 100;
    IMaterial* const held = indicator->material;
    struct Step {
        const char* name;
        std::function<void()> change;
        bool check;
    };
    const std::vector<Step> steps = {
        {"quiet", [] {}, true},
        {"view turned", [&] { viewProjection = toPvrt(vp * rotation(0.1f, Eigen::Vector3f::UnitY())); }, true},
        {"resized", [&] { indicator->width = 0.3f, indicator->changed = true; }, true},
        {"turned while behind the user is in view",
         [&] {
             viewProjection = toPvrt(inView);
             indicator->rotationZ = 0.5f, indicator->changed = true;
         },
         false},
        {"out of view again", [&] { viewProjection = toPvrt(vp); }, true},
        {"anchored while beyond culling",
         [&] {
             maxDistance = 1;
             indicator->anchor = Renderable2d::ANCHOR_TOP | Renderable2d::ANCHOR_LEFT, indicator->changed = true;
         },
         false},
        {"in range again", [&] { maxDistance = 100; }, true},
        {"moved while without a material",
         [&] {
             indicator->material = nullptr;
             indicator->translationX = 0.05f, indicator->changed = true;
         },
         false},
        {"material back", [&] { indicator->material = held; }, true},
    };
    for (const Step& step : steps) {
        // A frame that keeps the matrices (the last check's instances gone) before the change.
        indicators().drawIndicators(viewProjection, PVRTMat4(), maxDistance);
        step.change();
        indicators().drawIndicators(viewProjection, PVRTMat4(), maxDistance);
        program.draws.clear();
        indicators().drawIndicators(viewProjection, PVRTMat4(), maxDistance);
        // The steps that check nothing leave at least the instance behind the user undrawn.
        EXPECT_EQ(program.draws.size() == 2u, step.check) << step.name;
        if (!step.check) continue;
        // What the quiet frame sent, from matrices it may have kept (a check's new instance
        // makes the next frame build every matrix again).
        const PVRTMat4 sentRight = right->modelViewProjectionMatrix, sentBehind = behind->modelViewProjectionMatrix;
        for (RenderableInstance* kept : {right, behind}) {
            const PVRTMat4& sent = kept == right ? sentRight : sentBehind;
            RenderableInstance* fresh = place(kept->position.x, kept->position.y, kept->position.z);
            program.draws.clear();
            indicators().drawIndicators(viewProjection, PVRTMat4(), maxDistance);
            ASSERT_EQ(program.draws.size(), 3u) << step.name;
            EXPECT_EQ(std::memcmp(kept->modelMatrix.f, fresh->modelMatrix.f, sizeof(PVRTMat4)), 0) << step.name;
            EXPECT_EQ(std::memcmp(sent.f, fresh->modelViewProjectionMatrix.f, sizeof(PVRTMat4)), 0) << step.name;
            indicators().removeRenderableInstance(fresh);
        }
    }
    // The viewport is part of the matrix: a new value marks the indicator, the same one does not.
    EXPECT_FALSE(indicator->changed);
    indicator->setViewportWidth(core().getViewportOrthoWidth());
    EXPECT_FALSE(indicator->changed);
    indicator->setViewportWidth(core().getViewportOrthoWidth() * 2);
    EXPECT_TRUE(indicator->changed);
}

TEST(IndicatorAnchors, PortraitAndLandscape) {
    // (W, H, aspect, anchor, expected x, expected y) for width 0.2, height 0.1, translation (0.01, 0.02).
    struct Case {
        float w, h, aspect;
        std::uint32_t anchor;
        float x, y;
    } cases[] = {
        // Portrait: k = W = 1, k' = H = 2.
        {1, 2, 0.5f, Renderable2d::ANCHOR_TOP | Renderable2d::ANCHOR_LEFT, 0.01f + 0.1f, 0.02f - 0.05f},
        {1, 2, 0.5f, Renderable2d::ANCHOR_BOTTOM | Renderable2d::ANCHOR_RIGHT, 0.01f - 0.1f, 0.02f + 2 * 0.05f},
        // Landscape: k = H = 0.5, k' = W = 1.
        {1, 0.5f, 2, Renderable2d::ANCHOR_TOP | Renderable2d::ANCHOR_LEFT, 0.01f + 0.025f, 0.02f - 0.0125f},
        {1, 0.5f, 2, Renderable2d::ANCHOR_BOTTOM | Renderable2d::ANCHOR_RIGHT, 0.01f - 0.025f, 0.02f + 0.0125f},
        {1, 0.5f, 2, Renderable2d::ANCHOR_MIDDLE | Renderable2d::ANCHOR_CENTER, 0.01f, 0.02f},
    };
    for (const Case& c : cases) {
        Indicator indicator(nullptr);
        indicator.setViewportWidth(c.w), indicator.setViewportHeight(c.h), indicator.setViewportAspectRatio(c.aspect);
        indicator.width = 0.2f, indicator.height = 0.1f, indicator.translationX = 0.01f, indicator.translationY = 0.02f;
        indicator.anchor = c.anchor;
        float x = 0, y = 0;
        indicator.getAnchorCoords(x, y);
        EXPECT_NEAR(x, c.x, 1e-6f) << c.anchor << " aspect " << c.aspect;
        EXPECT_NEAR(y, c.y, 1e-6f) << c.anchor << " aspect " << c.aspect;
        // Landscape doubles the anchor offsets in the model matrix.
        RenderableInstance instance(1, indicator, 0, nullptr);
        indicator.calculateBillboardMatrix(instance);
        const float doubled = c.aspect >= 1 ? 2 : 1;
        EXPECT_NEAR(instance.modelMatrix.f[12], doubled * c.x, 1e-6f);
        EXPECT_NEAR(instance.modelMatrix.f[13], doubled * c.y, 1e-6f);
    }
}

// ---- Radar ----

class RadarTest : public OverlayTest {
  protected:
    explicit RadarTest(unsigned w = 480, unsigned h = 640) : OverlayTest(w, h) {
        background.initTexture(1, 1, nullptr);
        radar().setEnabled(true);
        radar().setRadarImageWidth(100);
        radar().setRadarImageHeight(100);
        radar().setImgBackground(&background);
        radar().setWidth(0.3f);
        radar().setPositionX(0.05f);
        radar().setPositionY(0.05f);
        point = radar().createRadarpoint(nullptr);
        point->material = material(point);
    }
    RenderableInstance* place(float x, float z) {
        RenderableInstance* instance = radar().createRenderableInstance(1, *point, PVRTVec3(x, 0, z), 0, nullptr);
        instance->setEnabled(true);
        return instance;
    }
    // Where a drawn point's centre lands, relative to the radar centre, in disc units (the
    // rim at 0.5 for radius 0.5).
    Eigen::Vector2f onDisc(const PVRTMat4& drawn) {
        const Mat toDisc = (ortho(core(), core().getViewportOrthoWidth(), core().getViewportOrthoHeight()) *
                            toEigen(radar().getPointsMatrix()))
                               .inverse();
        const Eigen::Vector4f p = toDisc * toEigen(drawn) * Eigen::Vector4f(0, 0, 0, 1);
        return {p.x(), p.y()};
    }
    Texture background;
    Radarpoint* point;
};

TEST_F(RadarTest, PlacementInPortraitAndWithABoundingBox) {
    radar().drawRadar(PVRTMat4(), 1000);
    const float a = 480.0f / 640, h = 1 / a;
    // Portrait: units of the view width (1).
    expectNear(radar().getRadarMatrix(), translation(-0.5f + 0.15f + 0.05f, h / 2 - 0.15f - 0.05f, 0) * scaling(0.3f, 0.3f, 1));
    expectNear(radar().getBackgroundMatrix(), ortho(core(), 1, h) * toEigen(radar().getRadarMatrix()));

    radar().setBoundingBox(0.1f, 0.5f, 0.2f, 0.4f);
    radar().setWidth(0.9f);
    EXPECT_FLOAT_EQ(radar().getWidth(), 0.4f) << "a bounding box freezes the width";
    radar().drawRadar(PVRTMat4(), 1000);
    const float sx = 0.4f, sy = h * 0.2f;
    expectNear(radar().getRadarMatrix(),
               translation(-0.5f + sx / 2 + 0.1f, h / 2 - sy / 2 - h * 0.2f, 0) * scaling(sx, sy, 1));
}

class LandscapeRadarTest : public RadarTest {
  protected:
    LandscapeRadarTest() : RadarTest(640, 480) {}
};

TEST_F(LandscapeRadarTest, PlacementInUnitsOfTheViewHeight) {
    radar().drawRadar(PVRTMat4(), 1000);
    const float h = 0.75f, s = h * 0.3f;
    expectNear(radar().getRadarMatrix(), translation(-0.5f + s / 2 + h * 0.05f, h / 2 - s / 2 - h * 0.05f, 0) * scaling(s, s, 1));
}

TEST_F(RadarTest, HeightFollowsTheImage) {
    struct Case {
        float imageWidth, imageHeight, height;
    } cases[] = {{100, 100, 0.3f}, {100, 200, 0.6f}, {0, 200, 1}};
    for (const Case& c : cases) {
        radar().setRadarImageWidth(c.imageWidth);
        radar().setRadarImageHeight(c.imageHeight);
        radar().setWidth(0.3f);
        EXPECT_FLOAT_EQ(radar().getHeight(), c.height) << c.imageWidth << " x " << c.imageHeight;
    }
}

TEST_F(RadarTest, RangeAndRimWithTheFarthestPoint) {
    RenderableInstance* far = place(0, -250);
    RenderableInstance* near = place(0, -100);
    place(0, -600);  // beyond the culling distance
    radar().drawRadar(PVRTMat4(), 500);
    ASSERT_EQ(program.draws.size(), 2u) << "the point beyond the culling distance is not drawn";
    const Eigen::Vector2f rim = onDisc(far->modelViewProjectionMatrix);
    const Eigen::Vector2f inner = onDisc(near->modelViewProjectionMatrix);
    EXPECT_NEAR(rim.x(), 0, 1e-4f);
    EXPECT_NEAR(rim.y(), 0.5f, 1e-4f);
    EXPECT_NEAR(inner.y(), 0.4f * 0.5f, 1e-4f);

    program.draws.clear();
    radar().setMaxDistance(200);
    radar().drawRadar(PVRTMat4(), 500);
    ASSERT_EQ(program.draws.size(), 1u) << "only the point within the maximum distance";
    EXPECT_NEAR(onDisc(near->modelViewProjectionMatrix).y(), 0.25f, 1e-4f);
}

TEST_F(RadarTest, ZeroRangeKeepsThePointsFinite) {
    RenderableInstance* atUser = place(0, 0);
    for (float maxDistance : {-1.0f, 0.0f}) {
        radar().setMaxDistance(maxDistance);
        program.draws.clear();
        radar().drawRadar(PVRTMat4(), 500);
        ASSERT_EQ(program.draws.size(), 1u) << maxDistance;
        EXPECT_TRUE(finite(atUser->modelViewProjectionMatrix)) << maxDistance;
        EXPECT_NEAR(onDisc(atUser->modelViewProjectionMatrix).norm(), 0, 1e-5f);
    }
}

TEST_F(RadarTest, TurningTheDeviceTurnsThePointsAndTheNorthIndicator) {
    Texture north;
    north.initTexture(1, 1, nullptr);
    radar().setImgNorthIndicator(&north);
    radar().setNorthIndicatorImageWidth(10);
    radar().setNorthIndicatorImageHeight(10);
    RenderableInstance* ahead = place(0, -100);
    RenderableInstance* right = place(50, 0);
    radar().drawRadar(PVRTMat4(), 500);
    const Eigen::Vector2f ahead0 = onDisc(ahead->modelViewProjectionMatrix);
    const Eigen::Vector2f right0 = onDisc(right->modelViewProjectionMatrix);
    const Eigen::Vector4f north0 = toEigen(radar().getNorthIndicatorMatrix()) * Eigen::Vector4f(0, 0, 0, 1);
    EXPECT_NEAR(ahead0.y(), 0.5f, 1e-4f);
    EXPECT_NEAR(right0.x(), 0.25f, 1e-4f);

    // The device turned 90 degrees about the vertical axis.
    radar().drawRadar(toPvrt(rotation(kPi / 2, Eigen::Vector3f::UnitY())), 500);
    const Eigen::Vector2f ahead1 = onDisc(ahead->modelViewProjectionMatrix);
    const Eigen::Vector2f right1 = onDisc(right->modelViewProjectionMatrix);
    const Eigen::Vector4f north1 = toEigen(radar().getNorthIndicatorMatrix()) * Eigen::Vector4f(0, 0, 0, 1);
    const Eigen::Rotation2Df turn(std::atan2(ahead1.y(), ahead1.x()) - std::atan2(ahead0.y(), ahead0.x()));
    EXPECT_NEAR(std::abs(turn.smallestAngle()), kPi / 2, 1e-3f);
    EXPECT_NEAR((turn * right0 - right1).norm(), 0, 1e-4f);
    EXPECT_NEAR(ahead1.norm(), 0.5f, 1e-4f);
    // The north indicator at a positive radius circles the centre with them.
    const Eigen::Vector4f centre = toEigen(radar().getPointsMatrix()) * Eigen::Vector4f(0, 0, 0, 1);
    const Eigen::Vector2f n0 = (north0 - centre).head<2>(), n1 = (north1 - centre).head<2>();
    EXPECT_GT(n0.norm(), 0.01f);
    EXPECT_NEAR(n0.norm(), n1.norm(), 1e-4f);
    EXPECT_NEAR((n0.normalized() - Eigen::Rotation2Df(turn.angle()) * n1.normalized()).norm() *
                    (n1.normalized() - (turn * n0.normalized())).norm(),
                0, 1e-3f);
}

TEST_F(RadarTest, LookingStraightDownKeepsNorthUp) {
    RenderableInstance* ahead = place(0, -100);
    // Exactly a quarter turn about x: the view axis has no ground component at all.
    Mat down = Mat::Identity();
    down(1, 1) = 0, down(1, 2) = -1, down(2, 1) = 1, down(2, 2) = 0;
    radar().drawRadar(toPvrt(down), 500);
    EXPECT_TRUE(finite(radar().getCompassRotationMatrix()));
    EXPECT_NEAR(onDisc(ahead->modelViewProjectionMatrix).y(), 0.5f, 1e-4f);
}

// A point's instance keeps its model matrix while nothing it is built from changes. Whatever
// changed meanwhile (the range's scale, the point, also while the instance was not drawn), it
// must hold the bits that a fresh instance at the same place builds from scratch.
TEST_F(RadarTest, KeptMatricesHoldTheBitsOfFreshOnes) {
    RenderableInstance* side = place(30, -40);
    RenderableInstance* far = place(0, -100);
    IMaterial* const held = point->material;
    PVRTMat4 orientation;
    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<RenderableInstance*> checked;
    };
    const std::vector<Step> steps = {
        {"quiet", [] {}, {side, far}},
        {"device turned", [&] { orientation = PVRTMat4::RotationY(0.4f); }, {side, far}},
        {"resized", [&] { point->width = 3, point->changed = true; }, {side, far}},
        {"a farther point rescales the others", [&] { place(0, -300); }, {side, far}},
        {"turned while beyond the maximum distance",
         [&] {
             radar().setMaxDistance(60);
             point->rotationZ = 0.7f, point->changed = true;
         },
         {side}},
        {"within range again", [&] { radar().setMaxDistance(-1); }, {side, far}},
        {"moved while without a material",
         [&] {
             point->material = nullptr;
             point->translationX = 0.2f, point->changed = true;
         },
         {}},
        {"material back", [&] { point->material = held; }, {side, far}},
    };
    for (const Step& step : steps) {
        radar().drawRadar(orientation, 500);
        step.change();
        radar().drawRadar(orientation, 500);
        radar().drawRadar(orientation, 500);
        // What the quiet frame sent, from matrices it may have kept (a check's new instance
        // makes the next frame build every matrix again).
        std::vector<PVRTMat4> sent;
        for (RenderableInstance* kept : step.checked) sent.push_back(kept->modelViewProjectionMatrix);
        for (std::size_t k = 0; k < step.checked.size(); ++k) {
            RenderableInstance* kept = step.checked[k];
            RenderableInstance* fresh = place(kept->position.x, kept->position.z);
            radar().drawRadar(orientation, 500);
            EXPECT_EQ(std::memcmp(kept->modelMatrix.f, fresh->modelMatrix.f, sizeof(PVRTMat4)), 0) << step.name;
            EXPECT_EQ(std::memcmp(sent[k].f, fresh->modelViewProjectionMatrix.f, sizeof(PVRTMat4)), 0) << step.name;
            radar().removeRenderableInstance(fresh);
        }
    }
}

// The radar's matrices are kept while everything they are made from keeps its bits. After any
// setting, a turn of the device or a resized view they must be those a radar that never drew
// before makes from the same settings.
TEST_F(RadarTest, KeptPlacementFollowsEverySettingTheViewAndTheCompass) {
    Texture north;
    north.initTexture(1, 1, nullptr);
    struct Settings {
        float width = 0.3f, x = 0.05f, y = 0.05f, centerX = 0.5f, centerY = 0.5f, radius = 0.5f;
        float northRadius = 0.5f, imageWidth = 100, imageHeight = 100, northWidth = 10, northHeight = 20;
        bool box = false;
    } settings;
    auto configure = [&](RadarManager& r) {
        r.setEnabled(true);
        r.setRadarImageWidth(settings.imageWidth), r.setRadarImageHeight(settings.imageHeight);
        r.setNorthIndicatorImageWidth(settings.northWidth), r.setNorthIndicatorImageHeight(settings.northHeight);
        r.setImgBackground(&background);
        r.setImgNorthIndicator(&north);
        r.setWidth(settings.width);
        r.setPositionX(settings.x), r.setPositionY(settings.y);
        r.setCenterX(settings.centerX), r.setCenterY(settings.centerY);
        r.setRadius(settings.radius), r.setRadiusNorthIndicator(settings.northRadius);
        if (settings.box) r.setBoundingBox(0.1f, 0.5f, 0.2f, 0.4f);
    };
    configure(radar());
    RenderableInstance* kept = place(30, -40);
    PVRTMat4 orientation;
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"quiet", [] {}},
        {"width", [&] { settings.width = 0.4f; }},
        {"position", [&] { settings.x = 0.2f, settings.y = 0.1f; }},
        {"centre", [&] { settings.centerX = 0.4f, settings.centerY = 0.6f; }},
        {"radius", [&] { settings.radius = 0.3f; }},
        {"north indicator's radius", [&] { settings.northRadius = -0.2f; }},
        {"background image size", [&] { settings.imageHeight = 150; }},
        {"north indicator's image size", [&] { settings.northWidth = 30; }},
        {"bounding box", [&] { settings.box = true; }},
        {"device turned", [&] { orientation = PVRTMat4::RotationY(0.5f); }},
        {"view resized",
         [&] {
             harness.platform.width = 640, harness.platform.height = 480;
             core().setProjectionDirty();
             harness.frameAt(1);
         }},
    };
    for (const Step& step : steps) {
        radar().drawRadar(orientation, 500);
        step.change();
        configure(radar());
        radar().drawRadar(orientation, 500);
        radar().drawRadar(orientation, 500);
        RadarManager fresh(core());
        configure(fresh);
        RenderableInstance* same = fresh.createRenderableInstance(1, *point, kept->position, 0, nullptr);
        same->setEnabled(true);
        fresh.drawRadar(orientation, 500);
        const std::pair<const PVRTMat4*, const PVRTMat4*> pairs[] = {
            {&radar().getBackgroundMatrix(), &fresh.getBackgroundMatrix()},
            {&radar().getPointsMatrix(), &fresh.getPointsMatrix()},
            {&radar().getNorthIndicatorMatrix(), &fresh.getNorthIndicatorMatrix()},
            {&kept->modelViewProjectionMatrix, &same->modelViewProjectionMatrix},
        };
        for (std::size_t k = 0; k < std::size(pairs); ++k) {
            EXPECT_EQ(std::memcmp(pairs[k].first->f, pairs[k].second->f, sizeof(PVRTMat4)), 0)
                << step.name << ", matrix " << k;
        }
    }
}

TEST_F(RadarTest, TouchHitsTheBackgroundOnlyWhileDrawn) {
    radar().drawRadar(PVRTMat4(), 500);
    // The background's centre in NDC.
    const Eigen::Vector4f c = toEigen(radar().getBackgroundMatrix()) * Eigen::Vector4f(0, 0, 0, 1);
    const PVRTVec3 origin(c.x(), c.y(), -1), end(c.x(), c.y(), 1);
    EXPECT_TRUE(radar().wasRadarClicked(origin, end));
    EXPECT_FALSE(radar().wasRadarClicked(PVRTVec3(0.9f, -0.9f, -1), PVRTVec3(0.9f, -0.9f, 1)));
    radar().setEnabled(false);
    EXPECT_FALSE(core().wasRadarClicked(origin, end));
}

TEST_F(RadarTest, AnchorsPauseAndDeferredDeletion) {
    EXPECT_EQ(radar().getHorizontalAnchor(), 0);
    EXPECT_EQ(radar().getVerticalAnchor(), 3);
    radar().setHorizontalAnchor(2), radar().setVerticalAnchor(5);
    EXPECT_EQ(radar().getHorizontalAnchor(), 2);
    EXPECT_EQ(radar().getVerticalAnchor(), 5);
    radar().setHorizontalAnchor(7), radar().setVerticalAnchor(7);
    EXPECT_EQ(radar().getHorizontalAnchor(), 0);
    EXPECT_EQ(radar().getVerticalAnchor(), 3);

    radar().destroy(point);
    EXPECT_EQ(radar().getRadarpoints().size(), 1u);
    radar().drawRadar(PVRTMat4(), 500);
    EXPECT_TRUE(radar().getRadarpoints().empty());

    const std::size_t before = draws();
    core().pause();
    EXPECT_EQ(radar().getBackgroundMaterial(), nullptr);
    EXPECT_EQ(radar().getBackgroundTexture(), nullptr);
    radar().drawRadar(PVRTMat4(), 500);
    EXPECT_EQ(draws(), before) << "invisible until a background comes again";
}

// The managers' destructors free what they still own (the leak checker tells otherwise).
TEST_F(OverlayTest, ManagersFreeWhatTheyStillOwn) {
    indicators().createRenderableInstance(1, *indicators().createIndicator(nullptr), PVRTVec3(), 0, nullptr);
    radar().createRenderableInstance(1, *radar().createRadarpoint(nullptr), PVRTVec3(), 0, nullptr);
    billboards().createRenderableInstance(1, *billboards().createBillboard(nullptr), 0, nullptr, nullptr);
}

}  // namespace
}  // namespace norvaso::sdk_render_core::overlay_testing
