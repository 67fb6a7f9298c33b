#pragma once

#include <atomic>
#include <array>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/core/location_service.h"
#include "scene/core/quorvel.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/scene_clock.h"
#include "scene/testing/recording_platform_callbacks.h"

// Stand-ins for the parts above the engine core: they record what the engine calls, in order.
namespace norvaso::sdk_core::testing {

// What the fakes were called with, one entry per call ("core.startRender", "Positionable.update").
class CallLog {
public:
    void add(const std::string& entry);
    std::vector<std::string> entries() const;
    // The entries that start with `prefix`, in order.
    std::vector<std::string> withPrefix(const std::string& prefix) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// A clock the test sets.
class FakeSceneClock : public SceneClock {
public:
    SceneTime now() const override;
    int64_t nowNanoseconds() const override { return nanoseconds_.load(); }
    void set(SceneTime time);
    void advanceMicroseconds(int64_t microseconds);
    void advanceNanoseconds(int64_t nanoseconds) { nanoseconds_.fetch_add(nanoseconds); }

private:
    std::atomic<int64_t> nanoseconds_{1000000000};
};

// Like the real render core, it calls its observer under its own recursive observer lock,
// which adding and removing observers take too.
class RecordingRenderCore : public SceneRenderCore {
public:
    RecordingRenderCore(QuorvelEngine& engine, CallLog& log) : engine_(engine), log_(log) {}

    // The first observer is the one told; later ones (test probes) are only kept.
    void addObserver(SceneRenderObserver& observer) override;
    void removeObserver(SceneRenderObserver& observer) override;
    void calculateClickRay(ClickRay& ray) override;
    bool isRadarClickTriggerActive() override { return radarClickTriggerActive; }
    bool wasRadarClicked(ScenePoint3& a, ScenePoint3& b) override;
    void startRender() override { log_.add("core.startRender"); }
    void renderScene() override;
    void pause() override { log_.add("core.pause"); }
    void resume() override { log_.add("core.resume"); }
    void updateGlobalSceneScale(float scale) override;
    void setRotate(bool rotate) override;
    void cameraFieldOfViewChanged(float degrees) override;
    void setCullingDistance(float distance) override;
    void setDistanceBasedScalingParameters(float dbs, float dCutOffMin, float dCutOffMax) override;
    void setGlobalSceneScale(float scale, bool followsPlatform) override;
    void forgetLastUsedProgram() override { log_.add("core.forgetLastUsedProgram"); }
    const sdk::Matrix4& getViewProjectionMatrix() const override { return viewProjection; }
    sdk_render_core::Core3DEngine* getCore3DEngine() override { return core3DEngine; }

    bool radarClickTriggerActive = false;
    // The renderer the drawables use; none unless the test gives one.
    sdk_render_core::Core3DEngine* core3DEngine = nullptr;
    bool radarHit = false;
    // Stereo: renderScene asks the observer for these eyes instead of the whole view.
    std::vector<int> eyes;
    sdk::Matrix4 viewProjection;
    // The touch positions read while computing click rays.
    std::vector<std::array<float, 2>> consumedTouches;
    // Runs in every renderScene, under the frame's engine lock (a real renderer's frame).
    std::function<void()> renderFrame;

private:
    QuorvelEngine& engine_;
    CallLog& log_;
    std::recursive_mutex observerMutex_;
    SceneRenderObserver* observer_ = nullptr;
    std::vector<SceneRenderObserver*> otherObservers_;
};

class RecordingTouchHandler : public SceneTouchHandler {
public:
    explicit RecordingTouchHandler(CallLog& log) : log_(log) {}
    void handleTouch(bool wholeView) override;
    void handleDragGesture() override { log_.add("touch.drag"); }
    void handlePanGesture() override { log_.add("touch.pan"); }
    void handleRotationGesture() override { log_.add("touch.rotation"); }
    void handleScaleGesture() override { log_.add("touch.scale"); }

private:
    CallLog& log_;
};

class RecordingEnvironment : public SceneEnvironment {
public:
    explicit RecordingEnvironment(CallLog& log) : log_(log) {}
    void setCameraMirrored(bool mirrored) override;

private:
    CallLog& log_;
};

// One animation driven by the frame: runs until `finishAt` ms.
struct ProbeAnimation : FrameAnimation {
    bool isRunning() override { return running; }
    bool animate(uint64_t elapsedMs) override;
    bool isOnFinishTriggerActive() override { return onFinishTrigger; }
    long getAnimationId() const override { return id; }

    long id = 0;
    bool running = true;
    bool onFinishTrigger = true;
    uint64_t finishAt = 0;
    uint64_t lastElapsed = 0;
};

// A location at a fixed render position.
struct ProbeLocation : FrustumLocation {
    explicit ProbeLocation(ScenePoint3 p) : position(p) {}
    ScenePoint3 getRenderPosition() const override { return position; }
    ScenePoint3 position;
};

// A geo object for the field-of-vision triggers.
struct ProbeGeoObject : FieldOfVisionObject {
    ProbeGeoObject(CallLog& log, std::string name) : log(log), name(std::move(name)) {}
    bool isEnabled() const override { return enabled; }
    bool isEnterFieldOfVisionTriggerActive() const override { return enterTrigger; }
    bool isExitFieldOfVisionTriggerActive() const override { return exitTrigger; }
    bool isInFieldOfVision() const override { return inside; }
    void setInFieldOfVision(bool value) override { inside = value; }
    FrustumLocation* locationInsideViewfrustum(const QuorvelEngine& engine) override {
        return engine.insideViewfrustum(locations);
    }
    void enteredFieldOfVision(FrustumLocation* location) override;
    void exitedFieldOfVision(FrustumLocation* location) override;

    CallLog& log;
    std::string name;
    bool enabled = true;
    bool enterTrigger = true;
    bool exitTrigger = true;
    bool inside = false;
    std::list<FrustumLocation*> locations;
};

// An interface that takes every part in the frame; the engine calls only the part its short
// name stands for. Each call is logged as "<name>.<operation>".
class RecordingParticipant : public BaseQuorvelInterface,
                             public PositionablesUpdater,
                             public AnimatedImageAnimator,
                             public FrameAnimations,
                             public FieldOfVisionObjects,
                             public OrthographicProjections,
                             public FpsCounter,
                             public ModelLoadCanceller,
                             public ObjectDestructionListener,
                             public TrackerProjectionReceiver,
                             public JavaScriptApiReloader {
public:
    RecordingParticipant(QuorvelEngine& engine, CallLog& log, std::string name)
        : BaseQuorvelInterface(engine), log_(log), name_(std::move(name)) {}

    void registerInterfaceMethods(MethodTable& /*table*/) override {}
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* /*object*/) override {}

    void updatePositionables() override { log_.add(name_ + ".updatePositionables"); }
    void animate(uint64_t elapsedMs) override;
    void forEachAnimation(FrameAnimationVisitor& visitor) override;
    void onFinish(long id) override;
    void forEachGeoObject(FieldOfVisionVisitor& visitor) override;
    void calculateOrthographicProjections() override { log_.add(name_ + ".projections"); }
    void countFps() override { log_.add(name_ + ".countFps"); }
    void destroyAll() override { log_.add(name_ + ".destroyAll"); }
    void objectDestroyed(const QuorvelObject* object) override;
    void setProjectionMatrix(const sdk::Matrix4& projection) override;
    void reloadJavaScriptAPIs() override { log_.add(name_ + ".reloadJavaScriptAPIs"); }

    std::vector<std::unique_ptr<ProbeAnimation>> animations;
    std::vector<std::unique_ptr<ProbeGeoObject>> geoObjects;
    sdk::Matrix4 lastProjection;

private:
    CallLog& log_;
    std::string name_;
};

// A scene object of any type number that records the engine's hooks.
class ProbeObject : public QuorvelObject {
public:
    ProbeObject(Type type, CallLog& log) : QuorvelObject(type), log_(log) {}
    ~ProbeObject() override;
    void pause() override;
    void resume() override;
    void objectDestroyed(const QuorvelObject* object) override;
    // A probe cannot tell what it holds: it hears of every destruction.
    bool listHeldObjects(std::vector<const QuorvelObject*>&) const override { return false; }
    void updateMirrorFlag(bool mirrored) override;
    std::string printObject() override;

    float value = 0.0f;
    std::string text;

private:
    std::string label() const;
    CallLog& log_;
};

// A request interface over probe objects, for the dispatcher's own behaviour. Its keys begin
// "AR.i.probeInterface.": create (objectId, type, value, text), setValue (value), getValue
// (float), getDouble, getText, getFlag, getCount, getJson, getLockDepth (the engine lock's
// depth inside the handler), readStrictInt (reads "value" with the JSON library's own throwing
// conversion), destroy (engine.destroyObject), keys without arguments: version, touch.
class ProbeInterface : public QuorvelInterfaceObject<ProbeObject> {
public:
    ProbeInterface(QuorvelEngine& engine, CallLog& log);

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return debugListing("Probe", objects_); }
    void deleteObject(QuorvelObject* object) override;

    void create(const Json::Value& request);
    void setValue(const Json::Value& request);
    float getValue(const Json::Value& request);
    double getDouble(const Json::Value& request);
    std::string getText(const Json::Value& request);
    bool getFlag(const Json::Value& request);
    long getCount(const Json::Value& request);
    Json::Value getJson(const Json::Value& request);
    int getLockDepth(const Json::Value& request);
    int readStrictInt(const Json::Value& request);
    void destroy(const Json::Value& request);
    std::string version();
    void touch();

private:
    CallLog& log_;
};

// A row of `HarnessOptions::extraInterfaces`: the interface T, made over the engine alone.
template <class T>
InterfaceCreationRow interfaceRow(const char* name) {
    return {name, [](QuorvelEngine& engine, const sdk::TrackerManager*) { return std::make_unique<T>(engine); }};
}

// Which of the fakes an engine is built with.
struct HarnessOptions {
    bool renderCore = true;
    bool touchHandler = true;
    bool environment = true;
    bool probeInterface = true;
    // The platform interface ("Platform"), after the probe interface.
    bool platformInterface = true;
    // The context ("Context") and hardware ("Hardware") interfaces, after the platform one.
    bool contextInterfaces = true;
    // The engine's own environment over the context interface instead of the recording one.
    bool realEnvironment = false;
    // The platform's location source: with one, "location" gives a location service over it.
    std::shared_ptr<PlatformLocationInterface> location;
    // The platform component whose parameters drive the engine's camera and surface handlers.
    std::shared_ptr<sdk::NorvasoPlatformComponent> platformComponent;
    // Further interfaces, after the context ones (the scene objects' interfaces of a test).
    InterfaceCreationTable extraInterfaces;
    // The renderer the recording render core hands the drawables.
    sdk_render_core::Core3DEngine* core3DEngine = nullptr;
    // The plug-in manager the plug-in interfaces observe; none when null.
    sdk::PluginManager* pluginManager = nullptr;
    // Makes the engine's model cache; none when empty.
    std::function<std::unique_ptr<SceneOwnedPart>(QuorvelEngine&)> createModelCache;
    // Runs in every frame's scene rendering (see RecordingRenderCore::renderFrame).
    std::function<void()> renderFrame;
    // Makes the engine's touch participant in place of the recording one.
    std::function<std::unique_ptr<SceneTouchHandler>(QuorvelEngine&, const CallbackInterface&,
                                                     SceneRenderCore*)>
        touchHandlerFactory;
    // What the tracking interfaces make their resources, services and trackers with.
    const sdk::TrackerManager* trackerManager = nullptr;
    // The SDK object whose calibration manager (and plug-in manager, without one above) the
    // engine reads; none when null.
    sdk::NorvasoUniversalSDK* universalSDK = nullptr;
    // The device the engine draws on ("epson" and "odg" are glasses; empty: an ordinary screen).
    std::string hardwareIdentifier;
    // Makes the services the engine asks for beyond location (the HTML render service of a
    // test); null: none.
    std::function<std::unique_ptr<universal_sdk::Service>(
        const universal_sdk::ServiceIdentifier&, universal_sdk::ServiceManager&, QuorvelEngine&)>
        services;
    // Short names of recording participants, in creation order.
    std::vector<std::string> participants = {"Positionable", "AnimatedImageDrawable", "Animation",
                                             "GeoObject", "GeoLocation", "Benchmark",
                                             "Model", "Radar", "InstantTracker",
                                             "ImageTracker", "ObjectTracker", "Plugin"};
};

// Makes no service but the location service, and that only over a location source.
class NoServices : public universal_sdk::ServiceManagerWorker {
public:
    std::shared_ptr<PlatformLocationInterface> location;
    std::function<std::unique_ptr<universal_sdk::Service>(const universal_sdk::ServiceIdentifier&,
                                                          universal_sdk::ServiceManager&)>
        others;

    std::unique_ptr<universal_sdk::Service> instantiateService(
        const universal_sdk::ServiceIdentifier& identifier,
        universal_sdk::ServiceManager& manager) const override;
};

class PrivateCacheFolder : public universal_sdk::ResourceManagerWorker {
public:
    PrivateCacheFolder();
    ~PrivateCacheFolder() override;
    std::string getCacheDirectoryURL() override { return folder_.string(); }
    void resourceManagerShutsDown() override {}

private:
    std::filesystem::path folder_;
};

// An engine on the fakes, with a fake clock.
class SceneHarness {
public:
    explicit SceneHarness(HarnessOptions options = HarnessOptions());
    ~SceneHarness();

    QuorvelEngine& engine() { return quorvel_->getEngine(); }
    Quorvel& quorvel() { return *quorvel_; }
    JsonString request(const std::string& text);
    void frame() { quorvel_->render(0.0f); }
    RecordingRenderCore* renderCore() const { return renderCore_; }
    RecordingParticipant* participant(const std::string& shortName) const;
    ProbeInterface* probe() const;

    CallLog log;
    std::shared_ptr<FakeSceneClock> clock = std::make_shared<FakeSceneClock>();
    // Every call out of the engine; also logged ("script ...", "platform ...").
    RecordingPlatformCallbacks platform;

private:
    NoServices services_;
    PrivateCacheFolder cache_;
    RecordingRenderCore* renderCore_ = nullptr;
    std::unique_ptr<Quorvel> quorvel_;
};

}  // namespace norvaso::sdk_core::testing
