#include "scene/core/benchmark_interface.h"

#include <gtest/gtest.h>

#include <cmath>

#include <Eigen/Geometry>
#include <json/reader.h>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/scene_testing.h"
#include "scene/testing/location_fakes.h"
#include "scene/testing/request_table.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

template <class T>
InterfaceCreationRow made(const char* name) {
    return {name, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<T>(engine);
            }};
}

// An engine with the benchmark and debug-service interfaces over a renderer, with a location
// source behind the "location" service.
struct BenchmarkScene {
    BenchmarkScene() : render(64, 48), scene(options()) { scene.engine().resume(); }
    testing::HarnessOptions options() {
        testing::HarnessOptions o;
        o.participants = {};
        o.realEnvironment = true;
        o.location = std::make_shared<testing::ReplayingLocationSource>();
        o.core3DEngine = render.core.get();
        o.extraInterfaces = {made<BenchmarkInterface>("Benchmark"),
                             made<JsDebugInterface>("JsDebug")};
        return o;
    }
    std::string ask(const std::string& key, const std::string& arguments = "") {
        return scene
            .request(R"({"is":"AR.i.benchmarkInterface.)" + key + "\"" +
                     (arguments.empty() ? "" : "," + arguments) + "}")
            .getText();
    }
    Json::Value stop() {
        Json::Value value;
        Json::Reader().parse(ask("stopFpsMeasure"), value);
        return value;
    }
    // Frames in one second of the fake clock: all but the last within it, the last at its end.
    void second(int frames) {
        for (int i = 1; i < frames; ++i) scene.frame();
        scene.clock->advanceMicroseconds(1000000);
        scene.frame();
    }
    sdk_render_core::Core3DEngine& core() { return *render.core; }

    sdk_render_core::testing::CoreHarness render;
    testing::SceneHarness scene;
};

TEST(BenchmarkInterfaceTest, RequestTableRunsAsAPageWould) {
    BenchmarkScene b;
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/core/benchmark.jsonl";
    for (const std::string& failure :
         testing::replayRequestTable(b.scene, testing::loadRequestTable(table))) {
        ADD_FAILURE() << failure;
    }
    EXPECT_EQ(b.ask("getUsedTextureMemory"),
              std::to_string(sdk_render_core::Texture::getTextureMemUsed()));
    // The calibration keys are never registered.
    for (const auto& entry : b.scene.engine().getInterfaceReceptionist().getMethodTable()) {
        EXPECT_EQ(entry.first.find("calibrationInterface"), std::string::npos) << entry.first;
    }
}

TEST(BenchmarkInterfaceTest, FramesPerSecondAverageIsTheIntegerQuotientOfFinishedSeconds) {
    BenchmarkScene b;
    b.scene.frame();  // not measuring: nothing counted
    b.ask("startFpsMeasure");
    b.second(59);
    b.second(60);
    b.second(61);
    EXPECT_EQ(b.ask("stopFpsMeasure"), R"({"average":60,"fpsValues":[59,60,61]})");
    EXPECT_EQ(b.ask("stopFpsMeasure"), "{}");

    b.ask("startFpsMeasure");
    b.second(59);
    b.second(60);
    EXPECT_EQ(b.stop()["average"].asInt(), 59);

    // Under a second, and the rounding of the elapsed time to whole milliseconds.
    b.ask("startFpsMeasure");
    b.scene.clock->advanceMicroseconds(999499);
    b.scene.frame();
    EXPECT_EQ(b.ask("stopFpsMeasure"), R"({"average":0,"fpsValues":[]})");
    b.ask("startFpsMeasure");
    b.scene.clock->advanceMicroseconds(999500);
    b.scene.frame();
    EXPECT_EQ(b.ask("stopFpsMeasure"), R"({"average":1,"fpsValues":[1]})");

    // Starting again restarts the second but keeps the counts.
    b.ask("startFpsMeasure");
    b.second(30);
    b.scene.frame();
    b.ask("startFpsMeasure");
    b.second(10);
    EXPECT_EQ(b.ask("stopFpsMeasure"), R"({"average":20,"fpsValues":[30,10]})");
}

// The rotation the tables describe, from Eigen: each elementary one turns the other way than
// Eigen's right-handed rotation of the same angle.
Eigen::Matrix4f oracle(float x, float y, float z) {
    using A = Eigen::AngleAxisf;
    const Eigen::Matrix3f r = (A(-z, Eigen::Vector3f::UnitZ()) * A(-y, Eigen::Vector3f::UnitY()) *
                               A(-x, Eigen::Vector3f::UnitX()))
                                  .toRotationMatrix();
    Eigen::Matrix4f m = Eigen::Matrix4f::Identity();
    m.topLeftCorner<3, 3>() = r;
    return m;
}

void expectMatrix(const PVRTMat4& actual, const Eigen::Matrix4f& expected, const std::string& what) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(actual.f[4 * c + r], expected(r, c), 1e-6f) << what << " (" << r << "," << c << ")";
        }
    }
}

TEST(BenchmarkInterfaceTest, HeadingsAndAnglesForceTheRotationsOfTheTables) {
    BenchmarkScene b;
    const float pi = 3.1415927f;
    const struct {
        int heading;
        float yaw;  // about the vertical axis, Eigen's sense reversed
    } headings[] = {{1, pi}, {2, -pi / 2}, {3, pi / 2}, {0, 0}, {7, 0}, {-1, 0}};
    for (const auto& h : headings) {
        b.ask("setOrientationHeading", R"("globalRotationZ":)" + std::to_string(h.heading));
        EXPECT_TRUE(b.core().usesFixedOrientationMatrix());
        expectMatrix(b.core().getFixedOrientationMatrix(), oracle(0, h.yaw, 0),
                     "heading " + std::to_string(h.heading));
    }
    b.ask("setOrientationHeading", R"("globalRotationZ":3)");
    b.ask("setOrientationHeading", R"("globalRotationZ":4)");
    EXPECT_FALSE(b.core().usesFixedOrientationMatrix());
    expectMatrix(b.core().getFixedOrientationMatrix(), oracle(0, pi / 2, 0), "heading 4 keeps");

    const float degree = pi / 180.0f;
    const struct {
        double x, y, z;
    } angles[] = {{0, 0, 0}, {0, 0, 90}, {30, -45, 60}, {-170, 80, 5}};
    for (const auto& a : angles) {
        b.ask("setOrientationAngles", "\"angleX\":" + std::to_string(a.x) + ",\"angleY\":" +
                                          std::to_string(a.y) + ",\"angleZ\":" + std::to_string(a.z));
        EXPECT_TRUE(b.core().usesFixedOrientationMatrix());
        expectMatrix(b.core().getFixedOrientationMatrix(),
                     oracle(static_cast<float>(a.x) * degree, static_cast<float>(a.y) * degree,
                            static_cast<float>(a.z) * degree),
                     "angles " + std::to_string(a.x) + " " + std::to_string(a.y) + " " +
                         std::to_string(a.z));
    }
}

TEST(DebugInterfaceTest, ListsInterfacesAndObjectsByTheirDebugTexts) {
    testing::SceneHarness scene;
    scene.engine().resume();
    scene.request(R"({"is":"AR.i.probeInterface.create","objectId":5})");
    scene.request(R"({"is":"AR.i.probeInterface.create","objectId":8})");
    DebugInterface debug(scene.engine());
    const std::string link5 = debugObjectLink(5);
    const std::string link8 = debugObjectLink(8);
    const std::string listing = debug.printInterface("Probe");
    EXPECT_TRUE(listing == "Probe: <br/>\n" + link5 + "<br/>\n" + link8 + "<br/>\n" ||
                listing == "Probe: <br/>\n" + link8 + "<br/>\n" + link5 + "<br/>\n")
        << listing;
    EXPECT_NE(debug.printSnapshot().find(listing), std::string::npos);
    EXPECT_EQ(debug.printInterface("NoSuchInterface"), "");
    EXPECT_EQ(debug.printObject(5), "Probe " + link5);
    EXPECT_EQ(debug.printObject(6), "");
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core
