#pragma once

// Shared by the scene renderer's tests, benchmark and fuzz target: a stand-in for the scene
// engine, a platform of a chosen display size, and a running game with a core on a GL table
// that needs no context.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine3d/core/game/game.h"
#include "engine3d/core/game/platform.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/fake_clock.h"
#include "engine3d/testing/gl_no_op.h"
#include "engine3d/testing/gl_recorder.h"
#include "render/scene/core/core_3d_engine.h"
#include "render/scene/models/model_manager.h"
#include "render/scene/overlays/html_render_receiver.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/program.h"
#include "sdk/runtime/calibration_manager.h"
#include "sdk/runtime/service_manager.h"
#include "sdk/runtime/service_manager_worker.h"

namespace norvaso::sdk_render_core::testing {

class NoServices : public universal_sdk::ServiceManagerWorker {
  public:
    std::unique_ptr<universal_sdk::Service> instantiateService(const universal_sdk::ServiceIdentifier&,
                                                               universal_sdk::ServiceManager&) const override {
        return nullptr;
    }
};

// A calibration that is there or not, with the eye projections the test writes.
class FakeCalibration : public sdk::CalibrationManager {
  public:
    bool calibrated = false;
    sdk::StereoscopicCalibration stereo;

    void checkForCalibration(const std::string&) override {}
    void calibrate(sdk::CalibrationStep, int) override {}
    bool isCalibrating() override { return false; }
    void stopCalibration() override {}
    void finishCalibration(sdk::StereoscopicDisplayType) override {}
    bool isCalibrated() override { return calibrated; }
    void exitCalibration() override {}
    const sdk::MonoscopicCalibration* getMonoscopicCalibration() override { return nullptr; }
    const sdk::StereoscopicCalibration* getStereoscopicCalibration() override { return &stereo; }
    void checkForCalibrationFile(const std::string&) override {}
};

// The scene engine as the core reaches it, with every answer set by the test.
class FakeSceneEngine : public Core3DEngineHost {
  public:
    explicit FakeSceneEngine(const std::string& hardware = "") : hardwareConfiguration(hardware), services(worker) {}

    bool wasScreenTouched() const override { return touched; }
    const float* getLastScreenTouchLocation() override {
        ++touchReads;
        return touch;
    }
    int getRunState() const override { return runState; }
    sdk::CalibrationManager* getCalibrationManager() override { return &calibration; }
    universal_sdk::ServiceManager& getServiceManager() override { return services; }
    universal_sdk::HardwareConfiguration& getHardwareConfiguration() override { return hardwareConfiguration; }
    sdk::Matrix4 calculateOrientationMatrix() override { return orientation; }

    bool touched = false;
    float touch[2] = {0.5f, 0.5f};
    int touchReads = 0;
    int runState = 1;
    sdk::Matrix4 orientation;
    FakeCalibration calibration;
    universal_sdk::HardwareConfiguration hardwareConfiguration;
    NoServices worker;
    universal_sdk::ServiceManager services;
};

class SizedPlatform : public gameplay::Platform {
  public:
    SizedPlatform(gameplay::Game* game, unsigned int width, unsigned int height)
        : Platform(game), width(width), height(height) {}
    unsigned int getDisplayWidth() override { return width; }
    unsigned int getDisplayHeight() override { return height; }
    unsigned int width, height;
};

// A running game on the fake clock with a core over the fake scene engine; the GL calls go to
// a recorder that answers like the no-op table (or to the driver, for drawing tests), and the
// engine's process-wide state is put back around it.
class CoreHarness {
  public:
    enum class Gl { Recorded, NoOp, Driver };

    explicit CoreHarness(unsigned int width = 640, unsigned int height = 480, const std::string& hardware = "",
                         Gl glKind = Gl::Recorded)
        : engine(hardware), platform(&game, width, height) {
        if (glKind == Gl::Recorded) recorder.emplace(gameplay::testkit::GlRecorder::Forward::No);
        if (glKind == Gl::NoOp) noOp.emplace();
        game.setPlatform(&platform);
        game.run();
        core = std::make_unique<Core3DEngine>(game, engine);
    }
    ~CoreHarness() {
        core.reset();
        game.shutdown();
        recorder.reset();
        noOp.reset();
    }

    // Sets the clock and runs one scene frame as the scene engine does.
    void frameAt(double milliseconds) {
        clock.set(milliseconds);
        game.frame();
        core->startRender();
        core->renderScene();
    }
    ModelManager& models() { return *core->getModelManager(); }

    struct Reset {
        Reset() { gameplay::testkit::resetEngineState(); }
        ~Reset() { gameplay::testkit::resetEngineState(); }
    };
    class PlainGame : public gameplay::Game {};

    Reset reset;
    gameplay::testkit::FakeClock clock{0.0};
    std::optional<gameplay::testkit::GlRecorder> recorder;
    std::optional<gameplay::testkit::NoOpGl> noOp;
    FakeSceneEngine engine;
    PlainGame game;
    SizedPlatform platform;
    std::unique_ptr<Core3DEngine> core;
};

// The HTML render service as the renderer reaches it, recording every update of a frame.
class RecordingHtmlService : public universal_sdk::Service, public sdk_core::HtmlRenderReceiver {
  public:
    struct Update {
        std::int64_t id;
        PVRTMat4 modelViewProjection;
        float distance;
        float opacity;
    };
    explicit RecordingHtmlService(universal_sdk::ServiceManager& manager,
                                  const universal_sdk::ServiceIdentifier& identifier =
                                      universal_sdk::ServiceIdentifier::HtmlRenderer)
        : Service(identifier, true, false, manager) {}
    using Service::update;
    void update(std::int64_t id, const float* modelViewProjection, float distance, float opacity) override {
        updates.push_back({id, PVRTMat4(modelViewProjection), distance, opacity});
    }
    std::vector<Update> updates;

  protected:
    void doInit() override { didInit(); }
    void doInitialized() override {}
    bool doResume() override { return true; }
    bool doPause() override { return true; }
    void doSuspend() override {}
};

// A service under the HTML identifier that is no HTML render service.
class OtherService : public universal_sdk::Service {
  public:
    explicit OtherService(universal_sdk::ServiceManager& manager)
        : Service(universal_sdk::ServiceIdentifier::HtmlRenderer, true, false, manager) {}

  protected:
    void doInit() override { didInit(); }
    void doInitialized() override {}
    bool doResume() override { return true; }
    bool doPause() override { return true; }
    void doSuspend() override {}
};

// A program that keeps every final matrix it is given, in a log shared by its materials, with
// the owner of the material that drew.
class CapturingProgram : public Program {
  public:
    struct Draw {
        const void* tag;
        PVRTMat4 matrix;
    };
    CapturingProgram() : Program(nullptr, nullptr) {}
    void updateProjectionMatrix(const float* matrix) override { draws.push_back({currentTag, PVRTMat4(matrix)}); }
    const void* currentTag = nullptr;
    std::vector<Draw> draws;
};

class CapturingMaterial : public IMaterial {
  public:
    CapturingMaterial(CapturingProgram& program, const void* tag) : program(program), tag(tag) {}
    Program* getProgram() override {
        program.currentTag = tag;
        return &program;
    }
    void activateSurface() override {}
    void setParameter(const char*, float) override {}
    CapturingProgram& program;
    const void* tag;
};

// Tells how often the instance it listens to was initialized.
class CountingInitializedListener : public Renderable3dModelInstanceInitializedListener {
  public:
    void renderable3dModelInstanceInitialized() override { ++calls; }
    int calls = 0;
};

}  // namespace norvaso::sdk_render_core::testing
