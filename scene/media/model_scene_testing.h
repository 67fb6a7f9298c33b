#pragma once

// A scene engine with the model and occluder interfaces, its model cache in a temporary
// folder, a real scene renderer behind the recording render core, and a web server on
// 127.0.0.1 serving the model archives.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "render/scene/scene_testing.h"
#include "scene/media/model_archives_testing.h"
#include "scene/media/model_cache.h"
#include "scene/media/model_interface.h"
#include "scene/media/occluder_interface.h"
#include "scene/objects/ar_object_testing.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/scene_fakes.h"
#include "sdk/foundation/network_test_peers.h"
#include "sdk/runtime/testing/recording_component.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_core::testing {

// Python's http.server over the archives' folder, on a free port of 127.0.0.1.
class ArchiveServer {
public:
    explicit ArchiveServer(const std::filesystem::path& folder)
        : process_({"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                    folder.string()},
                   true) {
        // "Serving HTTP on 127.0.0.1 port 41235 (http://127.0.0.1:41235/) ..."
        const auto line = process_.readLine(std::chrono::seconds(30));
        const std::string marker = " port ";
        const size_t at = line ? line->find(marker) : std::string::npos;
        if (at == std::string::npos) {
            throw std::runtime_error("the archive server did not start");
        }
        port_ = std::stoi(line->substr(at + marker.size()));
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& name) const { return base() + "/" + name; }

private:
    norvaso::testing::ChildProcess process_;
    int port_ = 0;
};

// The platform as far as the model cache reaches it: its temporary directory. Its runtime and
// camera modules are left out (no SDK object binds them here).
class TemporaryDirectoryComponent : public runtime_testing::RecordingComponent {
public:
    using RecordingComponent::getPlatformCameraModule;
    using RecordingComponent::getPlatformRuntimeModule;
    std::shared_ptr<sdk::PlatformRuntimeModule> getPlatformRuntimeModule() override { return nullptr; }
    std::shared_ptr<sdk::PlatformCameraModule> getPlatformCameraModule() override { return nullptr; }
};

template <class T>
InterfaceCreationRow modelSceneRow(const char* name) {
    return {name, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<T>(engine);
            }};
}

class ModelScene {
public:
    using Gl = sdk_render_core::testing::CoreHarness::Gl;

    // With Gl::Driver the renderer draws on the current GL context; `beforeFrame` runs before
    // each of its frames (binding and clearing the target).
    explicit ModelScene(Gl gl = Gl::Recorded, std::function<void()> beforeFrame = {})
        : beforeFrame_(std::move(beforeFrame)), render_(128, 96, "", gl), scene_(options()) {}
    // With further interfaces or options (other kinds of objects that show models).
    explicit ModelScene(std::function<void(HarnessOptions&)> adjust)
        : adjust_(std::move(adjust)), render_(128, 96, "", Gl::Recorded), scene_(options()) {}

    QuorvelEngine& engine() { return scene_.engine(); }
    SceneHarness& harness() { return scene_; }
    JsonString request(const std::string& text) { return scene_.request(text); }
    // One engine frame; the renderer's frame runs inside it, under the engine lock.
    void frame() { scene_.frame(); }

    ModelInterface& models() {
        return *dynamic_cast<ModelInterface*>(engine().getInterfaceReceptionist().getRuntimeInterface("Model"));
    }
    OccluderInterface& occluders() {
        return *dynamic_cast<OccluderInterface*>(
            engine().getInterfaceReceptionist().getRuntimeInterface("Occluder"));
    }
    ModelCache& cache() { return *modelCacheOf(engine()); }
    const std::filesystem::path& temporaryDirectory() const { return tmp_.path(); }
    std::filesystem::path modelsFolder() const { return tmp_.path() / kModelCacheFolderName; }
    sdk_render_core::ModelManager& modelManager() { return render_.models(); }
    sdk_render_core::Core3DEngine& core() { return *render_.core; }

    // Waits (at most 60 s) until the platform has `count` scripts.
    bool awaitScripts(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (scene_.platform.scripts().size() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    HarnessOptions options() {
        component_->metadata.temporaryDirectory = tmp_.str();
        HarnessOptions o;
        // AR objects to show the models (the probe kind stands in for the concrete ones).
        o.extraInterfaces = {modelSceneRow<ARObjectInterface>("ARObject"),
                             modelSceneRow<DrawableInterface>("Drawable"),
                             modelSceneRow<Drawable2dInterface>("Drawable2d"),
                             modelSceneRow<ModelInterface>("Model"),
                             modelSceneRow<OccluderInterface>("Occluder"),
                             modelSceneRow<ARProbeInterface>("ARProbe")};
        // The real model interface cancels the loads; no recording stand-in under its name.
        o.participants = {"Positionable", "Animation", "GeoObject", "GeoLocation", "Radar"};
        o.core3DEngine = render_.core.get();
        o.platformComponent = component_;
        o.createModelCache = [](QuorvelEngine& engine) -> std::unique_ptr<SceneOwnedPart> {
            return std::make_unique<ModelCache>(&engine, platformTemporaryDirectory(engine));
        };
        o.renderFrame = [this] {
            if (beforeFrame_) beforeFrame_();
            render_.frameAt(milliseconds_ += 16.0);
        };
        if (adjust_) adjust_(o);
        return o;
    }

    norvaso::testing::TempDir tmp_;
    std::shared_ptr<TemporaryDirectoryComponent> component_ =
        std::make_shared<TemporaryDirectoryComponent>();
    double milliseconds_ = 0.0;
    std::function<void()> beforeFrame_;
    std::function<void(HarnessOptions&)> adjust_;
    // The renderer outlives the engine, whose shutdown hands the models back to it.
    sdk_render_core::testing::CoreHarness render_;
    SceneHarness scene_;
};

}  // namespace norvaso::sdk_core::testing
