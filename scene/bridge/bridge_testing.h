#pragma once

// Shared by the bridge plug-in's tests: the plug-in as the AR view builds it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "scene/bridge/quorvel_service_manager_worker.h"
#include "scene/bridge/universal_core_bridge_plugin.h"
#include "scene/core/quorvel_engine.h"
#include "scene/testing/recording_platform_callbacks.h"
#include "sdk/foundation/quorvel_resource_manager_worker.h"
#include "sdk/runtime/norvaso_universal_sdk.h"
#include "sdk/runtime/testing/recording_component.h"
#include "testsupport/temp_dir.h"

namespace norvaso::sdk_core::testing {

// The plug-in on the SDK object over a recording platform, with the two workers and a
// recording platform behind the callbacks.
struct BridgeFixture {
    // `prepare` runs on the temporary directory before the plug-in is built.
    explicit BridgeFixture(const std::string& hardware = "",
                           const std::function<void(const std::filesystem::path&)>& prepare = {}) {
        if (prepare) prepare(folder.path());
        component->metadata.temporaryDirectory = folder.str();
        sdk = std::make_unique<sdk::NorvasoUniversalSDK>(component);
        plugin = std::make_unique<UniversalCoreBridgePlugin>(component, *sdk, platform, services,
                                                             resources, hardware);
        platform.setEngine(&engine());
    }

    QuorvelEngine& engine() { return plugin->getQuorvel().getEngine(); }
    std::string request(const std::string& text) {
        return engine().getInterfaceReceptionist().processInterfaceRequest(text).getText();
    }

    norvaso::testing::TempDir folder;
    std::shared_ptr<runtime_testing::RecordingComponent> component =
        std::make_shared<runtime_testing::RecordingComponent>();
    std::unique_ptr<sdk::NorvasoUniversalSDK> sdk;
    RecordingPlatformCallbacks platform;
    QuorvelServiceManagerWorker services{nullptr};
    QuorvelResourceManagerWorker resources{folder.str()};
    std::unique_ptr<UniversalCoreBridgePlugin> plugin;
};

}  // namespace norvaso::sdk_core::testing
