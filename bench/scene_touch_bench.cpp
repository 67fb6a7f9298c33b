// Touch in the frame's path. One frame handling 10 queued drag moves over a 20-entry hit list
// (the hit lists, the drawables' flags, the plane intersections of 20 anchored drawables and the
// 10 drag texts) against building the same 10 texts with jsoncpp's FastWriter alone (goal: at
// most 1.5x). One touch ray met with the planes of 50 locations through their cached inverses
// against the same intersections computed with Eigen from the same inverses (goal: at most 1.5x).
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <json/writer.h>

#include "bench/side_ratio_reporter.h"
#include "scene/objects/touch_testing.h"

namespace {

using namespace norvaso::sdk_core;
namespace fakes = norvaso::sdk_core::testing;

constexpr int kHits = 20;
constexpr int kMoves = 10;

// A platform that drops every script text.
class EmptyPlatform : public fakes::RecordingPlatformCallbacks {
public:
    void platform_callJavaScript(std::string script) const override {
        benchmark::DoNotOptimize(script.data());
    }
};

// Drawables 1..20 with drag flags on the visible instant trackable 30, all under the finger.
struct DragScene {
    DragScene() {
        Json::Value ids(Json::arrayValue);
        Json::Value hits;
        hits["is"] = "AR.i.touchProbeInterface.setHits";
        for (int i = 1; i <= kHits; ++i) {
            Json::Value drawable;
            drawable["is"] = "AR.i.arProbeInterface.createDrawable";
            drawable["objectId"] = i;
            drawable["enabled"] = true;
            drawable["onDragBeganTriggerActive"] = true;
            drawable["onDragChangedTriggerActive"] = true;
            t.ask(drawable.toStyledString());
            ids.append(i);
            Json::Value hit;
            hit["owner"] = 30;
            hit["drawable"] = i;
            hits["hits"].append(hit);
        }
        Json::Value trackable;
        trackable["is"] = "AR.i.instantProbeInterface.create";
        trackable["objectId"] = 30;
        trackable["visible"] = true;
        trackable["camDrawableIds"] = Json::FastWriter().write(ids);
        t.ask(trackable.toStyledString());
        t.ask(hits.toStyledString());
        auto* probe = dynamic_cast<fakes::TouchProbeInterface*>(
            t.engine().getInterfaceReceptionist().getRuntimeInterface("TouchProbe"));
        receptionist.setHitTester([probe](const PVRTVec3& a, const PVRTVec3& b) {
            return probe->hitsAlong(a, b);
        });
        EngineLockGuard lock(t.engine());
        receptionist.touchesBegan({{1, 0.5f, 0.5f}});
        receptionist.handleDragGesture();
    }

    fakes::TouchScene t;
    EmptyPlatform platform;
    CallbackInterface hub{nullptr, platform};
    TouchReceptionist receptionist{t.engine(), hub, t.engine().getRenderCore()};
};

void BM_DragFrame_Ours(benchmark::State& state) {
    DragScene scene;
    if (scene.receptionist.getDragPlaneIntersections().size() != kHits) {
        state.SkipWithError("the drag has not got its 20 plane intersections");
        return;
    }
    EngineLockGuard lock(scene.t.engine());
    float x = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) {
            x += 0.001f;
            scene.receptionist.onChange(DragGestureData{x, 0.5f * x});
        }
        scene.receptionist.handleDragGesture();
    }
}
BENCHMARK(BM_DragFrame_Ours);

void BM_DragFrame_FastWriter(benchmark::State& state) {
    DragScene scene;
    const auto planes = scene.receptionist.getDragPlaneIntersections();
    Json::FastWriter writer;
    float x = 0.0f;
    for (auto _ : state) {
        for (int i = 0; i < kMoves; ++i) {
            x += 0.001f;
            Json::Value root(Json::objectValue);
            root["arObjects"].append(Json::Int64(30));
            Json::Value& drawables = root["drawables"] = Json::Value(Json::arrayValue);
            for (long id = 1; id <= kHits; ++id) {
                Json::Value entry(Json::objectValue);
                entry["arObject"] = Json::Int64(30);
                entry["drawable"] = Json::Int64(id);
                const auto found = planes.find(id);
                if (found != planes.end()) {
                    entry["planeIntersection"].append(static_cast<double>(found->second.first));
                    entry["planeIntersection"].append(static_cast<double>(found->second.second));
                }
                drawables.append(std::move(entry));
            }
            std::string json = writer.write(root);
            json.pop_back();
            std::string text = "AR.js.touch.onDragChanged(" + json + "," + std::to_string(x) +
                               "," + std::to_string(0.5f * x) + ")";
            scene.platform.platform_callJavaScript(std::move(text));
        }
    }
}
BENCHMARK(BM_DragFrame_FastWriter);

constexpr int kLocations = 50;

struct Locations {
    Locations() {
        for (int i = 0; i < kLocations; ++i) {
            auto location = std::make_unique<Location>(false, true, QuorvelObject::InternalLocation);
            Eigen::Matrix4f projection = Eigen::Matrix4f::Zero();
            projection(0, 0) = 1.4f;
            projection(1, 1) = 1.9f;
            projection(2, 2) = -1.002f;
            projection(2, 3) = -0.2002f;
            projection(3, 2) = -1.0f;
            Eigen::Affine3f view = Eigen::Affine3f::Identity();
            view.translate(Eigen::Vector3f(0.01f * i, -0.02f * i, -2.0f - 0.1f * i));
            view.rotate(Eigen::AngleAxisf(0.01f * i, Eigen::Vector3f::UnitX()));
            PVRTMat4 p, v;
            Eigen::Map<Eigen::Matrix4f>(p.f) = projection;
            Eigen::Map<Eigen::Matrix4f>(v.f) = view.matrix();
            location->setProjectionMatrix(p);
            location->setViewMatrix(v);
            location->getInverseProjectionMatrix();
            location->getInverseViewMatrix();
            locations.push_back(std::move(location));
        }
    }
    std::vector<std::unique_ptr<Location>> locations;
    TouchReceptionist::TouchRay ray{PVRTVec3(0.2f, -0.1f, -1.0f), PVRTVec3(0.2f, -0.1f, 1.0f)};
};

void BM_PlaneIntersections_Ours(benchmark::State& state) {
    Locations l;
    for (auto _ : state) {
        for (const auto& location : l.locations) {
            PVRTVec3 p = TouchReceptionist::intersectionPositionForLocation(location.get(), l.ray);
            benchmark::DoNotOptimize(p);
        }
    }
}
BENCHMARK(BM_PlaneIntersections_Ours);

void BM_PlaneIntersections_Eigen(benchmark::State& state) {
    Locations l;
    std::vector<std::array<Eigen::Matrix4f, 2>> inverses;
    for (const auto& location : l.locations) {
        inverses.push_back({Eigen::Map<const Eigen::Matrix4f>(location->getInverseProjectionMatrix().f),
                            Eigen::Map<const Eigen::Matrix4f>(location->getInverseViewMatrix().f)});
    }
    const Eigen::Vector4f q0(l.ray[0].x, l.ray[0].y, l.ray[0].z, 1.0f);
    const Eigen::Vector4f q1(l.ray[1].x, l.ray[1].y, l.ray[1].z, 1.0f);
    for (auto _ : state) {
        for (const auto& [inverseProjection, inverseView] : inverses) {
            Eigen::Vector4f e0 = inverseProjection * q0;
            Eigen::Vector4f e1 = inverseProjection * q1;
            e0 /= e0.w();
            e1 /= e1.w();
            const Eigen::Vector3f p0 = (inverseView * e0).head<3>();
            const Eigen::Vector3f p1 = (inverseView * e1).head<3>();
            const float t = -p0.z() / (p1.z() - p0.z());
            Eigen::Vector3f p = p0 + t * (p1 - p0);
            benchmark::DoNotOptimize(p);
        }
    }
}
BENCHMARK(BM_PlaneIntersections_Eigen);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.5; });
}
