// The overlay settings a world's script reaches, in any order and with any values: radar
// properties, the core's culling distance, scaling and orientation, instances' positions, orders
// and flags, renderables' sizes, opacity, anchors, z order and transforms, creations and
// removals. Then two frames, a pick and a radar touch on the no-op GL table. Nothing crashes or
// hangs, and while every value stays between 10^-3 and 10^3 in magnitude (or is 0) each matrix
// handed to the GL is finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "render/scene/overlays/billboard_manager.h"
#include "render/scene/overlays/indicator_manager.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"

namespace {

using namespace norvaso::sdk_render_core;

constexpr std::size_t kRecordSize = 17;
constexpr std::size_t kMaxRecords = 64;
constexpr std::size_t kMaxInstances = 48;

struct Scene {
    norvaso::sdk_render_core::testing::CoreHarness harness{64, 48};
    Texture background, north;
    std::unique_ptr<IMaterial> material;
    bool bounded = true;
    bool checkMatrices = false;

    Scene() {
        harness.recorder->refuseWhen([this](const gameplay::testkit::GlCall& call) {
            if (checkMatrices && bounded && call.name == "glUniformMatrix4fv") {
                const auto* m = reinterpret_cast<const float*>(static_cast<std::uintptr_t>(call.args.at(3)));
                for (int i = 0; i < 16 * static_cast<int>(call.args.at(1)); ++i)
                    if (!std::isfinite(m[i])) __builtin_trap();
            }
            return false;
        });
        harness.core->cameraFieldOfViewChanged(60);
        harness.frameAt(0);
        material.reset(harness.core->getMaterialManager()->createColorMaterialWithDefaultProgram(1, 1, 1, 1));
    }
};

float readFloat(const std::uint8_t* p) {
    float value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto scene = std::make_unique<Scene>();
    Core3DEngine& core = *scene->harness.core;
    BillboardManager& billboards = *core.getBillboardManager();
    IndicatorManager& indicators = *core.getIndicatorManager();
    RadarManager& radar = *core.getRadarManager();
    radar.setImgBackground(&scene->background);
    radar.setImgNorthIndicator(&scene->north);
    radar.setRadarImageWidth(64), radar.setRadarImageHeight(64);
    radar.setNorthIndicatorImageWidth(8), radar.setNorthIndicatorImageHeight(8);
    radar.setEnabled(true);
    radar.setWidth(0.3f);

    struct Placed {
        RenderableInstance* instance;
        Renderable2d* renderable;
        int kind;
    };
    std::vector<Placed> placed;
    for (std::size_t record = 0; record < kMaxRecords && (record + 1) * kRecordSize <= size; ++record) {
        const std::uint8_t* p = data + record * kRecordSize;
        const std::uint8_t op = p[0];
        const float a = readFloat(p + 1), b = readFloat(p + 5), c = readFloat(p + 9), d = readFloat(p + 13);
        // Products of several script values (scales, sizes, distances, the radar's range)
        // overflow float for values near 10^6 or their inverses: the finiteness check holds for
        // values of 10^-3 to 10^3 in magnitude, and 0.
        for (float v : {a, b, c, d})
            if (!(std::fabs(v) < 1e3f) || (v != 0 && std::fabs(v) < 1e-3f)) scene->bounded = false;
        Placed* target = placed.empty() ? nullptr : &placed[static_cast<std::size_t>(p[1]) % placed.size()];
        switch (op % 20) {
            case 0: radar.setEnabled(a > 0); radar.setOnClickTriggerActive(b > 0); break;
            case 1: radar.setMaxDistance(a); break;
            case 2: radar.setWidth(a); break;
            case 3: radar.setPositionX(a), radar.setPositionY(b); break;
            case 4: radar.setCenterX(a), radar.setCenterY(b); break;
            case 5: radar.setRadius(a), radar.setRadiusNorthIndicator(b); break;
            case 6: radar.setBoundingBox(a, b, c, d); break;
            case 7:
                radar.setRadarImageWidth(a), radar.setRadarImageHeight(b);
                radar.setNorthIndicatorImageWidth(c), radar.setNorthIndicatorImageHeight(d);
                break;
            case 8: radar.setHorizontalAnchor(static_cast<int>(p[1])), radar.setVerticalAnchor(static_cast<int>(p[2])); break;
            case 9: core.setCullingDistance(a); break;
            case 10: core.setDistanceBasedScalingParameters(a, b, c); break;
            case 11: core.setGlobalSceneScale(a, b > 0); break;
            case 12: {
                const PVRTMat4 orientation = PVRTMat4::RotationY(a) * PVRTMat4::RotationX(b);
                core.setFixedOrientationMatrix(orientation.f);
                core.useFixedOrientationMatrix(c > 0);
                break;
            }
            case 13: {
                if (placed.size() >= kMaxInstances) break;
                const int kind = p[1] % 3;
                const std::uint8_t flags = p[2] & 0x0D;
                Renderable2d* renderable = nullptr;
                RenderableInstance* instance = nullptr;
                const PVRTVec3 position(a, b, c);
                if (kind == 0) {
                    renderable = billboards.createBillboard(nullptr);
                    instance = billboards.createRenderableInstance(p[3], *renderable, flags, nullptr, nullptr);
                    instance->setPosition(position);
                } else if (kind == 1) {
                    renderable = indicators.createIndicator(nullptr);
                    instance = indicators.createRenderableInstance(p[3], *renderable, position, flags, nullptr);
                } else {
                    renderable = radar.createRadarpoint(nullptr);
                    instance = radar.createRenderableInstance(p[3], *renderable, position, flags, nullptr);
                }
                renderable->material = scene->material.get();
                instance->setEnabled(true);
                placed.push_back({instance, renderable, kind});
                break;
            }
            case 14: if (target) target->instance->setPosition(PVRTVec3(a, b, c)); break;
            case 15:
                if (target) {
                    target->instance->renderingOrder = static_cast<std::int32_t>(p[2]) - 128;
                    target->instance->setEnabled(p[3] & 1);
                }
                break;
            case 16:
                if (target) {
                    target->renderable->width = a, target->renderable->height = b, target->renderable->opacity = c;
                    target->renderable->anchor = p[2];
                    target->renderable->zOrder = std::fabs(d) < 1e9f ? static_cast<std::int32_t>(d) : 0;
                    target->renderable->changed = true;
                }
                break;
            case 17:
                if (target) {
                    Renderable2d& r = *target->renderable;
                    const int which = p[2] % 4;
                    if (which == 0) r.translationX = a, r.translationY = b, r.translationZ = c;
                    if (which == 1) r.rotationX = a, r.rotationY = b, r.rotationZ = c;
                    if (which == 2) r.scaleX = a, r.scaleY = b, r.scaleZ = c;
                    if (which == 3) r.globalRotationX = a, r.globalRotationY = b, r.globalTranslationZ = c;
                    r.rotatesToCamera = d > 0;
                    r.changed = true;
                }
                break;
            case 18:
                if (target) {
                    if (target->kind == 0) billboards.removeRenderableInstance(target->instance);
                    if (target->kind == 1) indicators.removeRenderableInstance(target->instance);
                    if (target->kind == 2) radar.removeRenderableInstance(target->instance);
                    *target = placed.back();
                    placed.pop_back();
                }
                break;
            case 19:
                if (target) {
                    // The renderable goes; its instance stays listed but draws nothing from then on.
                    if (target->kind == 0) billboards.removeRenderableInstance(target->instance);
                    if (target->kind == 1) indicators.removeRenderableInstance(target->instance);
                    if (target->kind == 2) radar.removeRenderableInstance(target->instance);
                    if (target->kind == 0) billboards.destroy(static_cast<Billboard*>(target->renderable));
                    if (target->kind == 1) indicators.destroy(static_cast<Indicator*>(target->renderable));
                    if (target->kind == 2) radar.destroy(static_cast<Radarpoint*>(target->renderable));
                    *target = placed.back();
                    placed.pop_back();
                }
                break;
        }
    }
    scene->checkMatrices = true;
    scene->harness.frameAt(16);
    scene->harness.frameAt(32);
    std::array<PVRTVec3, 2> ray;
    Core3DEngine::calculateClickRay(PVRTVec2(0.3f, 0.4f), ray);
    core.getHitOwners(ray[0], ray[1]);
    core.wasRadarClicked(ray[0], ray[1]);
    scene->checkMatrices = false;
    return 0;
}
