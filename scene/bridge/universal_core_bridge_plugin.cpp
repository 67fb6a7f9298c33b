#include "scene/bridge/universal_core_bridge_plugin.h"

#include <stdexcept>

#include "scene/bridge/interface_creation_table.h"
#include "scene/bridge/quorvel_service_manager_worker.h"
#include "scene/core/benchmark_interface.h"
#include "scene/core/core_3d_render_core.h"
#include "scene/core/environment.h"
#include "scene/media/model_cache.h"
#include "scene/media/model_interface_base.h"
#include "scene/objects/touch_receptionist.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/plugins/tracker_manager_internal.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"

namespace norvaso::sdk_core {
namespace {

QuorvelEngineSetup engineSetup(std::shared_ptr<sdk::NorvasoPlatformComponent> component,
                               sdk::NorvasoUniversalSDK& sdk, IPlatformCallbacks& platform,
                               QuorvelServiceManagerWorker& serviceWorker,
                               QuorvelResourceManagerWorker& resourceWorker,
                               const std::string& hardwareIdentifier,
                               std::shared_ptr<const SceneClock> clock) {
    QuorvelEngineSetup setup;
    setup.clock = std::move(clock);
    setup.platformComponent = std::move(component);
    setup.universalSDK = &sdk;
    // The world's trackers are made by the SDK object's tracker manager; without the tracking
    // plug-ins there is none, and the engine's tracking interfaces make no objects.
    try {
        setup.trackerManager = &universal_sdk::NorvasoUniversalSDKAccess::internalOf(sdk).getTrackerManager();
    } catch (const std::logic_error&) {
        setup.trackerManager = nullptr;
    }
    setup.serviceWorker = &serviceWorker;
    setup.resourceWorker = &resourceWorker;
    setup.hardwareIdentifier = hardwareIdentifier;
    setup.creationTable = quorvelInterfaceCreationTable();
    setup.platformCallbacks = &platform;
    setup.setServiceWorkerCallbackInterface = [&serviceWorker](const CallbackInterface* callbacks) {
        serviceWorker.setCallbackInterface(callbacks);
    };
    // Model archives unpack below the platform's temporary directory, in the cache's own folder.
    setup.createModelCache = [](QuorvelEngine& engine) -> std::unique_ptr<SceneOwnedPart> {
        return std::make_unique<ModelCache>(&engine, platformTemporaryDirectory(engine));
    };
    // The scene renderer, drawing over the camera picture in the application object's frame.
    setup.createRenderCore = [](Quorvel& application,
                                QuorvelEngine& engine) -> std::unique_ptr<SceneRenderCore> {
        return std::make_unique<Core3DRenderCore>(application, engine);
    };
    setup.createTouchReceptionist = [](QuorvelEngine& engine, const CallbackInterface& callbacks,
                                       SceneRenderCore* renderCore) {
        return std::make_unique<TouchReceptionist>(engine, callbacks, renderCore);
    };
    setup.createEnvironment = [](QuorvelEngine& engine, SceneRenderCore*) {
        return createEnvironment(engine);
    };
    setup.createDebugInterface = [](QuorvelEngine& engine) -> std::unique_ptr<SceneOwnedPart> {
        return std::make_unique<DebugInterface>(engine);
    };
    return setup;
}

}  // namespace

UniversalCoreBridgePlugin::UniversalCoreBridgePlugin(
    std::shared_ptr<sdk::NorvasoPlatformComponent> component, sdk::NorvasoUniversalSDK& sdk,
    IPlatformCallbacks& platform, QuorvelServiceManagerWorker& serviceWorker,
    QuorvelResourceManagerWorker& resourceWorker, const std::string& hardwareIdentifier,
    std::shared_ptr<const SceneClock> clock)
    : sdk::Plugin(kIdentifier),
      quorvel_(engineSetup(std::move(component), sdk, platform, serviceWorker, resourceWorker,
                           hardwareIdentifier, std::move(clock))) {}

UniversalCoreBridgePlugin::~UniversalCoreBridgePlugin() = default;

void UniversalCoreBridgePlugin::initialize(const std::string& /*temporaryDirectory*/,
                                           sdk::PluginParameterCollection& /*parameters*/) {}

void UniversalCoreBridgePlugin::pause() {
    quorvel_.pause();
}

void UniversalCoreBridgePlugin::resume(unsigned int /*milliseconds*/) {
    quorvel_.resume();
}

void UniversalCoreBridgePlugin::destroy() {
    quorvel_.getEngine().destroyAll();
}

void UniversalCoreBridgePlugin::deviceOrientationEventAvailable(
    const sdk::DeviceOrientationEvent& event) {
    quorvel_.getEngine().sensorEvent(event);
}

}  // namespace norvaso::sdk_core
