#include "scene/testing/scene_fakes.h"

#include <random>
#include <sstream>

#include "scene/core/context_interface.h"
#include "scene/core/environment.h"
#include "scene/core/hardware_interface.h"
#include "scene/core/platform_interface.h"
#include "sdk/runtime/service.h"

namespace norvaso::sdk_core::testing {

void CallLog::add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(entry);
}

std::vector<std::string> CallLog::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> CallLog::withPrefix(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& entry : entries()) {
        if (entry.rfind(prefix, 0) == 0) {
            found.push_back(entry);
        }
    }
    return found;
}

void CallLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

SceneTime FakeSceneClock::now() const {
    const int64_t us = nanoseconds_.load() / 1000;
    return SceneTime{us / 1000000, us % 1000000};
}

void FakeSceneClock::set(SceneTime time) {
    nanoseconds_.store((time.seconds * 1000000 + time.microseconds) * 1000);
}

void FakeSceneClock::advanceMicroseconds(int64_t microseconds) {
    nanoseconds_.fetch_add(microseconds * 1000);
}

void RecordingRenderCore::addObserver(SceneRenderObserver& observer) {
    std::lock_guard<std::recursive_mutex> lock(observerMutex_);
    if (observer_ == nullptr) {
        observer_ = &observer;
    } else {
        otherObservers_.push_back(&observer);
    }
}

void RecordingRenderCore::removeObserver(SceneRenderObserver& observer) {
    std::lock_guard<std::recursive_mutex> lock(observerMutex_);
    if (observer_ == &observer) {
        observer_ = nullptr;
    }
    std::erase(otherObservers_, &observer);
}

void RecordingRenderCore::calculateClickRay(ClickRay& ray) {
    const float* position = engine_.getLastScreenTouchLocation();
    consumedTouches.push_back({position[0], position[1]});
    const float x = 2.0f * position[0] - 1.0f;
    const float y = 1.0f - 2.0f * position[1];
    ray[0] = {x, y, -1.0f};
    ray[1] = {x, y, 1.0f};
}

bool RecordingRenderCore::wasRadarClicked(ScenePoint3& /*a*/, ScenePoint3& /*b*/) {
    log_.add("core.wasRadarClicked");
    return radarHit;
}

void RecordingRenderCore::renderScene() {
    log_.add("core.renderScene");
    if (renderFrame) {
        renderFrame();
    }
    std::lock_guard<std::recursive_mutex> lock(observerMutex_);
    if (observer_ == nullptr) {
        return;
    }
    if (eyes.empty()) {
        observer_->renderScene();
    }
    for (int eye : eyes) {
        observer_->renderSceneForEye(eye);
    }
}

void RecordingRenderCore::updateGlobalSceneScale(float scale) {
    log_.add("core.updateGlobalSceneScale " + std::to_string(scale));
}

namespace {
std::string number(float value) {
    std::ostringstream text;
    text << value;
    return text.str();
}
}  // namespace

void RecordingRenderCore::setCullingDistance(float distance) {
    log_.add("core.setCullingDistance " + number(distance));
}

void RecordingRenderCore::setDistanceBasedScalingParameters(float dbs, float dCutOffMin,
                                                            float dCutOffMax) {
    log_.add("core.setDistanceBasedScalingParameters " + number(dbs) + " " + number(dCutOffMin) +
             " " + number(dCutOffMax));
}

void RecordingRenderCore::setGlobalSceneScale(float scale, bool followsPlatform) {
    log_.add("core.setGlobalSceneScale " + number(scale) + (followsPlatform ? " following" : ""));
}

void RecordingRenderCore::setRotate(bool rotate) {
    log_.add(std::string("core.setRotate ") + (rotate ? "true" : "false"));
}

void RecordingRenderCore::cameraFieldOfViewChanged(float degrees) {
    log_.add("core.cameraFieldOfViewChanged " + std::to_string(degrees));
}

void RecordingTouchHandler::handleTouch(bool wholeView) {
    log_.add(std::string("touch.handleTouch ") + (wholeView ? "true" : "false"));
}

void RecordingEnvironment::setCameraMirrored(bool mirrored) {
    log_.add(std::string("environment.mirrored ") + (mirrored ? "true" : "false"));
}

bool ProbeAnimation::animate(uint64_t elapsedMs) {
    lastElapsed = elapsedMs;
    if (elapsedMs >= finishAt) {
        running = false;
        return false;
    }
    return true;
}

void ProbeGeoObject::enteredFieldOfVision(FrustumLocation* location) {
    log.add(name + ".entered " + (location != nullptr ? "location" : "null"));
}

void ProbeGeoObject::exitedFieldOfVision(FrustumLocation* location) {
    log.add(name + ".exited " + (location != nullptr ? "location" : "null"));
}

void RecordingParticipant::animate(uint64_t elapsedMs) {
    log_.add(name_ + ".animate " + std::to_string(elapsedMs));
}

void RecordingParticipant::forEachAnimation(FrameAnimationVisitor& visitor) {
    log_.add(name_ + ".animations");
    for (auto& animation : animations) {
        visitor.visit(*animation);
    }
}

void RecordingParticipant::onFinish(long id) {
    log_.add(name_ + ".onFinish " + std::to_string(id));
}

void RecordingParticipant::forEachGeoObject(FieldOfVisionVisitor& visitor) {
    log_.add(name_ + ".geoObjects");
    for (auto& object : geoObjects) {
        visitor.visit(*object);
    }
}

void RecordingParticipant::objectDestroyed(const QuorvelObject* object) {
    log_.add(name_ + ".objectDestroyed " + std::to_string(object->getId()));
}

void RecordingParticipant::setProjectionMatrix(const sdk::Matrix4& projection) {
    lastProjection = projection;
    log_.add(name_ + ".setProjectionMatrix");
}

ProbeObject::~ProbeObject() {
    log_.add(label() + ".deleted");
}

std::string ProbeObject::label() const {
    return "object " + std::to_string(getId());
}

void ProbeObject::pause() {
    log_.add(label() + ".pause");
}

void ProbeObject::resume() {
    log_.add(label() + ".resume");
}

void ProbeObject::objectDestroyed(const QuorvelObject* object) {
    log_.add(label() + ".objectDestroyed " + std::to_string(object->getId()));
}

void ProbeObject::updateMirrorFlag(bool mirrored) {
    log_.add(label() + ".mirror " + (mirrored ? "true" : "false"));
}

std::string ProbeObject::printObject() {
    return "Probe " + debugObjectLink(getId());
}

ProbeInterface::ProbeInterface(QuorvelEngine& engine, CallLog& log)
    : QuorvelInterfaceObject<ProbeObject>(engine), log_(log) {}

void ProbeInterface::registerInterfaceMethods(MethodTable& table) {
    const std::string prefix = "AR.i.probeInterface.";
    registerMethod(table, prefix + "create", &ProbeInterface::create);
    registerMethod(table, prefix + "setValue", &ProbeInterface::setValue);
    registerMethod(table, prefix + "getValue", &ProbeInterface::getValue);
    registerMethod(table, prefix + "getDouble", &ProbeInterface::getDouble);
    registerMethod(table, prefix + "getText", &ProbeInterface::getText);
    registerMethod(table, prefix + "getFlag", &ProbeInterface::getFlag);
    registerMethod(table, prefix + "getCount", &ProbeInterface::getCount);
    registerMethod(table, prefix + "getJson", &ProbeInterface::getJson);
    registerMethod(table, prefix + "getLockDepth", &ProbeInterface::getLockDepth);
    registerMethod(table, prefix + "readStrictInt", &ProbeInterface::readStrictInt);
    registerMethod(table, prefix + "destroy", &ProbeInterface::destroy);
    registerMethod(table, prefix + "version", &ProbeInterface::version);
    registerMethod(table, prefix + "touch", &ProbeInterface::touch);
}

void ProbeInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard guard(getEngine());
    forget(object);
    getEngine().deleteObject(object);
}

void ProbeInterface::create(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    createObject(request, [&] {
        const int type = readInt(request, "type", QuorvelObject::Circle);
        auto* object = new ProbeObject(static_cast<QuorvelObject::Type>(type), log_);
        object->value = readFloat(request, "value");
        object->text = readString(request, "text");
        return object;
    });
}

void ProbeInterface::setValue(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    if (ProbeObject* object = get(request)) {
        object->value = readFloat(request, "value");
    }
}

float ProbeInterface::getValue(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    ProbeObject* object = get(request);
    return object != nullptr ? object->value : 0.0f;
}

double ProbeInterface::getDouble(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    ProbeObject* object = get(request);
    return object != nullptr ? readDouble(request, "value", object->value) : 0.0;
}

std::string ProbeInterface::getText(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    ProbeObject* object = get(request);
    return object != nullptr ? object->text : std::string();
}

bool ProbeInterface::getFlag(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    return get(request) != nullptr;
}

long ProbeInterface::getCount(const Json::Value& /*request*/) {
    EngineLockGuard guard(getEngine());
    return static_cast<long>(getEngine().objectCount());
}

Json::Value ProbeInterface::getJson(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    Json::Value reply(Json::objectValue);
    ProbeObject* object = get(request);
    reply["value"] = object != nullptr ? object->value : 0.0f;
    reply["text"] = object != nullptr ? object->text : std::string();
    return reply;
}

int ProbeInterface::getLockDepth(const Json::Value& /*request*/) {
    EngineLockGuard guard(getEngine());
    return getEngine().lockDepthForTesting();
}

int ProbeInterface::readStrictInt(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    return request["value"].asInt();  // throws for a text or an out-of-range number
}

void ProbeInterface::destroy(const Json::Value& request) {
    EngineLockGuard guard(getEngine());
    getEngine().destroyObject(get(request));
}

std::string ProbeInterface::version() {
    return QuorvelBuildVersion();
}

void ProbeInterface::touch() {
    log_.add("probe.touch");
}

std::unique_ptr<universal_sdk::Service> NoServices::instantiateService(
    const universal_sdk::ServiceIdentifier& identifier,
    universal_sdk::ServiceManager& manager) const {
    if (location && identifier == universal_sdk::ServiceIdentifier::Location) {
        return std::make_unique<LocationService>(manager, location);
    }
    return others ? others(identifier, manager) : nullptr;
}

PrivateCacheFolder::PrivateCacheFolder() {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() /
              ("scene-cache-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder_);
}

PrivateCacheFolder::~PrivateCacheFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

SceneHarness::SceneHarness(HarnessOptions options) {
    QuorvelEngineSetup setup;
    setup.serviceWorker = &services_;
    setup.resourceWorker = &cache_;
    setup.clock = clock;
    setup.platformComponent = options.platformComponent;
    setup.pluginManager = options.pluginManager;
    setup.trackerManager = options.trackerManager;
    setup.universalSDK = options.universalSDK;
    setup.hardwareIdentifier = options.hardwareIdentifier;
    // A harness makes only the interfaces its test names.
    setup.partialCreationTable = true;
    if (options.probeInterface) {
        setup.creationTable.push_back(
            {"Probe", [this](QuorvelEngine& engine, const sdk::TrackerManager*) {
                 return std::make_unique<ProbeInterface>(engine, log);
             }});
    }
    if (options.platformInterface) {
        setup.creationTable.push_back(
            {"Platform", [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                 return std::make_unique<PlatformInterface>(engine);
             }});
    }
    if (options.contextInterfaces) {
        setup.creationTable.push_back(
            {"Context", [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                 return std::make_unique<ContextInterface>(engine);
             }});
        setup.creationTable.push_back(
            {"Hardware", [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                 return std::make_unique<HardwareInterface>(engine);
             }});
    }
    for (const InterfaceCreationRow& row : options.extraInterfaces) {
        setup.creationTable.push_back(row);
    }
    services_.location = options.location;
    if (options.services) {
        services_.others = [this, make = options.services](
                               const universal_sdk::ServiceIdentifier& identifier,
                               universal_sdk::ServiceManager& manager) {
            return make(identifier, manager, engine());
        };
    }
    for (const std::string& name : options.participants) {
        setup.creationTable.push_back(
            {name, [this, name](QuorvelEngine& engine, const sdk::TrackerManager*) {
                 return std::make_unique<RecordingParticipant>(engine, log, name);
             }});
    }
    platform.setLog(&log);
    setup.platformCallbacks = &platform;
    setup.createModelCache = options.createModelCache;
    if (options.renderCore) {
        setup.createRenderCore = [this, core3DEngine = options.core3DEngine,
                                  renderFrame = options.renderFrame](Quorvel&, QuorvelEngine& engine) {
            auto core = std::make_unique<RecordingRenderCore>(engine, log);
            core->core3DEngine = core3DEngine;
            core->renderFrame = renderFrame;
            renderCore_ = core.get();
            return core;
        };
    }
    if (options.touchHandlerFactory) {
        setup.createTouchReceptionist = options.touchHandlerFactory;
    } else if (options.touchHandler) {
        setup.createTouchReceptionist = [this](QuorvelEngine&, const CallbackInterface&,
                                               SceneRenderCore*) {
            return std::make_unique<RecordingTouchHandler>(log);
        };
    }
    if (options.realEnvironment) {
        setup.createEnvironment = [](QuorvelEngine& engine, SceneRenderCore*) {
            return createEnvironment(engine);
        };
    } else if (options.environment) {
        setup.createEnvironment = [this](QuorvelEngine&, SceneRenderCore*) {
            return std::make_unique<RecordingEnvironment>(log);
        };
    }
    quorvel_ = std::make_unique<Quorvel>(std::move(setup));
    platform.setEngine(&quorvel_->getEngine());
}

SceneHarness::~SceneHarness() {
    quorvel_.reset();
}

JsonString SceneHarness::request(const std::string& text) {
    return engine().getInterfaceReceptionist().processInterfaceRequest(text);
}

RecordingParticipant* SceneHarness::participant(const std::string& shortName) const {
    return dynamic_cast<RecordingParticipant*>(
        quorvel_->getEngine().getInterfaceReceptionist().getRuntimeInterface(shortName));
}

ProbeInterface* SceneHarness::probe() const {
    return dynamic_cast<ProbeInterface*>(
        quorvel_->getEngine().getInterfaceReceptionist().getRuntimeInterface("Probe"));
}

}  // namespace norvaso::sdk_core::testing
