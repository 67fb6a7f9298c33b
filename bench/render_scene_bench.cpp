// The scene renderer's model drawing on a GL table that needs no context:
//  - one ModelManager::draw (with its updateScene) of 20 instances of a 5-part model placed at
//    three locations, against the bare engine draw of the same nodes: the same transforms set on
//    the same nodes and cameras, then Model::draw of every model node in the same order (goal at
//    most 1.3);
//  - one whole core frame (startRender and renderScene) of the same scene, with the GL calls it
//    makes printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/side_ratio_reporter.h"
#include "engine3d/base/matrix.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/testing/bundle_writer.h"
#include "render/scene/scene_testing.h"

namespace {

using gameplay::Node;
using norvaso::sdk_render_core::ModelManager;
using norvaso::sdk_render_core::Renderable3dModel;
using norvaso::sdk_render_core::Renderable3dModelInstance;
using norvaso::sdk_render_core::testing::CoreHarness;
using norvaso::sdk_render_core::testing::CountingInitializedListener;

constexpr int kInstances = 20;
constexpr int kLocations = 3;
constexpr unsigned int kParts = 5;

// A model folder as a world's model archive unpacks: a bundle of one node whose mesh has five
// parts, its material and scene texts.
std::string modelFolder() {
    static const std::string path = [] {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("render_scene_bench_" + std::to_string(::getpid()));
        const std::filesystem::path model = dir / "model";
        std::filesystem::create_directories(model);
        gameplay::testkit::GpbFile file;
        gameplay::testkit::GpbScene scene;
        gameplay::testkit::GpbNode body;
        body.id = "body";
        body.model.meshReference = "#mesh";
        scene.nodes = {body};
        file.scenes.push_back(scene);
        file.meshes.push_back(gameplay::testkit::gpbTriangleMesh("mesh", kParts, true));
        gameplay::testkit::writeFile((model / "model.gpb").string(), gameplay::testkit::writeGpb(file).bytes);
        std::ofstream(model / "v.vert") << "attribute vec3 a_position;\nuniform mat4 u_worldViewProjectionMatrix;\n"
                                           "void main() { gl_Position = u_worldViewProjectionMatrix * vec4(a_position, 1.0); }\n";
        std::ofstream(model / "f.frag") << "precision mediump float;\nvoid main() { gl_FragColor = vec4(0.9, 0.8, 0.7, 1.0); }\n";
        std::ofstream(model / "model.material")
            << "material lit\n{\n    u_worldViewProjectionMatrix = WORLD_VIEW_PROJECTION_MATRIX\n"
               "    renderState\n    {\n        depthTest = true\n        depthWrite = true\n    }\n"
               "    technique t\n    {\n        pass p\n        {\n            vertexShader = v.vert\n"
               "            fragmentShader = f.frag\n        }\n    }\n}\n";
        std::ofstream(model / "model.scene")
            << "scene model\n{\n    path = model.gpb\n    node body\n    {\n        material = model.material#lit\n    }\n}\n";
        return dir.string();
    }();
    return path;
}

// The scene: 20 instances of the model over three locations, loaded and placed by one frame.
struct PlacedScene {
    CoreHarness harness{1280, 720, "", CoreHarness::Gl::NoOp};
    CountingInitializedListener listener;
    Renderable3dModel* model = nullptr;
    std::vector<Renderable3dModelInstance*> instances;

    PlacedScene() {
        ModelManager& manager = harness.models();
        harness.core->cameraFieldOfViewChanged(60);
        model = manager.createRenderable3dModel(modelFolder(), nullptr, false);
        model->rotationY = 0.3f;
        model->globalTranslationZ = -2;
        for (int i = 0; i < kInstances; ++i) {
            Renderable3dModelInstance* instance = manager.createRenderableInstance(i, *model, listener, 0, nullptr, i % kLocations);
            instance->viewMatrix = PVRTMat4::Translation(0.1f * i, 0, -5);
            instance->projectionMatrix = PVRTMat4::Scale(1, 1.5f, -1);
            instance->setEnabled(true);
            instances.push_back(instance);
        }
        harness.frameAt(16);
    }
    // What the scene engine does every frame: the drawable's properties and the locations'
    // matrices copied again.
    void touch() {
        model->changed = true;
        for (Renderable3dModelInstance* instance : instances) instance->updateFlags = 1;
    }
};

gameplay::Matrix rotationZXY(float z, float x, float y) {
    gameplay::Matrix rz, rx, ry, zx, result;
    gameplay::Matrix::createRotationZ(z, &rz);
    gameplay::Matrix::createRotationX(x, &rx);
    gameplay::Matrix::createRotationY(y, &ry);
    gameplay::Matrix::multiply(rz, rx, &zx);
    gameplay::Matrix::multiply(zx, ry, &result);
    return result;
}

bool drawModels(Node* node) {
    if (auto* model = dynamic_cast<gameplay::Model*>(node->getDrawable())) model->draw(false);
    return true;
}

void BM_ModelDraw_Ours(benchmark::State& state) {
    PlacedScene scene;
    ModelManager& manager = scene.harness.models();
    for (auto _ : state) {
        scene.touch();
        manager.draw();
    }
}

// The same nodes, transforms and cameras set by hand, and every model node drawn in the order the
// manager draws them (the main scene holds only its camera).
void BM_ModelDraw_BareEngine(benchmark::State& state) {
    PlacedScene scene;
    ModelManager& manager = scene.harness.models();
    const Renderable3dModel& r = *scene.model;
    std::map<gameplay::Scene*, std::vector<Renderable3dModelInstance*>> byScene;
    for (Renderable3dModelInstance* instance : scene.instances)
        byScene[manager.getLocationScenes().at(instance->getLocationId())].push_back(instance);
    for (auto _ : state) {
        scene.touch();
        for (const auto& [id, locationScene] : manager.getLocationScenes()) {
            for (Renderable3dModelInstance* instance : byScene[locationScene]) {
                Node* outer = instance->getNode();
                Node* middle = outer->getFirstChild();
                Node* inner = middle->getFirstChild();
                inner->setTranslation(r.translationX, r.translationY, r.translationZ);
                inner->setScale(r.scaleX, r.scaleY, r.scaleZ);
                inner->setRotation(rotationZXY(r.rotationZ, r.rotationX, r.rotationY));
                middle->setTranslation(r.globalTranslationX, r.globalTranslationY, r.globalTranslationZ);
                middle->setRotation(rotationZXY(r.globalRotationZ, r.globalRotationX, r.globalRotationY));
                outer->setRotation(gameplay::Matrix::identity());
                const PVRTMat4 m = (instance->viewMatrix * instance->locationModelMatrix).inverse();
                gameplay::Camera* camera = locationScene->getActiveCamera();
                camera->getNode()->setMatrix(gameplay::Matrix(m.f));
                camera->setProjectionMatrix(gameplay::Matrix(instance->projectionMatrix.f));
                instance->updateFlags = 0;
            }
            for (Node* node = locationScene->getFirstNode(); node != nullptr; node = node->getNextSibling())
                locationScene->visitNode(node, &drawModels);
        }
    }
}

void BM_CoreFrame(benchmark::State& state) {
    PlacedScene scene;
    for (auto _ : state) {
        scene.touch();
        scene.harness.core->startRender();
        scene.harness.core->renderScene();
    }
    // One more frame with its GL calls recorded (the recorder answers as the no-op table does).
    std::map<std::string, int> byName;
    std::size_t calls = 0;
    {
        gameplay::testkit::GlRecorder recorder(gameplay::testkit::GlRecorder::Forward::No);
        scene.touch();
        scene.harness.core->startRender();
        scene.harness.core->renderScene();
        for (const std::string& name : recorder.names()) ++byName[name];
        calls = recorder.calls().size();
    }
    state.counters["gl_calls"] = static_cast<double>(calls);
    std::string label;
    for (const auto& [name, count] : byName) label += name + " " + std::to_string(count) + ", ";
    state.SetLabel(label);
}

void fastestOfRepetitions(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

BENCHMARK(BM_ModelDraw_Ours)->Apply(fastestOfRepetitions);
BENCHMARK(BM_ModelDraw_BareEngine)->Apply(fastestOfRepetitions);
BENCHMARK(BM_CoreFrame);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, [](const std::string&) { return 1.3; });
}
