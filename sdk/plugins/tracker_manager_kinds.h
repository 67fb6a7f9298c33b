#pragma once

// The tracker kinds the tracker manager makes, by type. The image and object kinds are the real
// trackers; the instant kind is a stand-in (namespace tracker_manager_standins) until its
// tracker and vision-engine module exist: no module serves it (see
// computer_vision_service_types.h), so the manager reports it refused. Replacing the aliases of
// ProductTrackerManagerKinds (and those of ProductTrackingTypes) with the real classes plugs a
// kind in; the manager relies only on this of each kind:
// - Tracker: derives from Public and from ProductTrackingTypes' tracker of its kind; object
//   trackers are made of (resource, configuration, observer), instant trackers of (vision
//   engine identifier, configuration, observer);
// - Configuration: derives from PublicConfiguration and BaseTrackerConfiguration and is made of
//   the options of the manager's defaults; instant configurations answer isVINTRAEnabled().

#include <memory>
#include <string>

#include "sdk/plugins/computer_vision_service_types.h"
#include "sdk/plugins/falvin_ir_image_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_object_tracking_engine_commands.h"
#include "sdk/plugins/falvin_ir_tracking_modules.h"
#include "sdk/plugins/image_tracker_configuration_internal.h"
#include "sdk/plugins/image_tracker_internal.h"
#include "sdk/plugins/object_tracker_configuration_internal.h"
#include "sdk/plugins/object_tracker_internal.h"
#include "sdk/plugins/target_collection_resource_internal.h"
#include "sdk/runtime/base_tracker.h"
#include "sdk/runtime/tracker_observers.h"

namespace norvaso::universal_sdk {

namespace tracker_manager_standins {

// What the scene layer holds of an instant tracker.
class PublicTracker {
public:
    virtual ~PublicTracker() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

class PublicInstantConfiguration {
public:
    virtual ~PublicInstantConfiguration() = default;
    // Platform-assisted tracking when the platform offers it.
    virtual void setVINTRAEnabled(bool enabled) = 0;
};

class InstantConfiguration : public PublicInstantConfiguration, public BaseTrackerConfiguration {
public:
    struct OnStateChangedTag {};
    using OnStateChangedTriggerState = common_code::ParameterOption<OnStateChangedTag>;

    InstantConfiguration(Enabled enabledOption, OnLoadedTriggerState onLoaded,
                         OnErrorTriggerState onError, OnDisabledTriggerState onDisabled,
                         sdk::ImageRecognitionRangeExtension extension,
                         OnStateChangedTriggerState /*onStateChanged*/)
        : BaseTrackerConfiguration(enabledOption, onLoaded, onError, onDisabled, extension) {}

    void setVINTRAEnabled(bool enabled) override { vintraEnabled_ = enabled; }
    bool isVINTRAEnabled() const { return vintraEnabled_; }

private:
    bool vintraEnabled_ = false;
};

// A tracker of a kind no module serves: its flag is its own.
template <typename Observer>
class Tracker : public PublicTracker, public unserved::Tracker {
public:
    Tracker(std::string cvEngineIdentifier, const BaseTrackerConfiguration& configuration,
            std::shared_ptr<Observer> observer)
        : unserved::Tracker(std::move(cvEngineIdentifier), configuration),
          observer_(std::move(observer)) {}

    void setEnabled(bool enabled) override { setEnabledInternal(enabled); }
    bool isEnabled() const override { return isEnabledInternal(); }

protected:
    void doEnabledInternal(bool /*enabled*/) override {}

private:
    const std::shared_ptr<Observer> observer_;
};

class InstantTracker : public Tracker<sdk::InstantTrackerObserver> {
public:
    InstantTracker(std::string cvEngineIdentifier,
                   const std::shared_ptr<InstantConfiguration>& configuration,
                   std::shared_ptr<sdk::InstantTrackerObserver> observer)
        : Tracker(std::move(cvEngineIdentifier), *configuration, std::move(observer)) {}
    std::string getIdentifier() const override { return "InstantTracker"; }
};

}  // namespace tracker_manager_standins

struct ProductTrackerManagerKinds {
    struct Image {
        using Tracker = ImageTrackerInternal;
        using Public = sdk::ImageTracker;
        using Observer = sdk::ImageTrackerObserver;
        using Configuration = ImageTrackerConfigurationInternal;
        using PublicConfiguration = sdk::ImageTrackerConfiguration;
    };
    struct Object {
        using Tracker = ObjectTrackerInternal;
        using Public = sdk::ObjectTracker;
        using Observer = sdk::ObjectTrackerObserver;
        using Configuration = ObjectTrackerConfigurationInternal;
        using PublicConfiguration = sdk::ObjectTrackerConfiguration;
    };
    struct Instant {
        using Tracker = tracker_manager_standins::InstantTracker;
        using Public = tracker_manager_standins::PublicTracker;
        using Observer = sdk::InstantTrackerObserver;
        using Configuration = tracker_manager_standins::InstantConfiguration;
        using PublicConfiguration = tracker_manager_standins::PublicInstantConfiguration;
    };

    // The vision plug-in's modules of the kinds above that exist.
    static FalvinIrModuleFactories moduleFactories() {
        FalvinIrModuleFactories factories;
        factories.image = makeImageTrackingModule;
        factories.object = makeObjectTrackingModule;
        return factories;
    }
};

}  // namespace norvaso::universal_sdk
