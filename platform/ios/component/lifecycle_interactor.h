#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/shims/foundation/notification_center.h"
#include "platform/shims/quartzcore/geometry.h"
#include "sdk/foundation/error.h"
#include "sdk/runtime/startup_configuration.h"

namespace norvaso::sdk {

class iOSComponent;
class NorvasoUniversalSDK;

// Ties an embedded runtime to a view controller: starts it when the view appears and when the
// application becomes active, stops it when the view disappears and when the application
// resigns active, and keeps the surface size and the camera-to-surface angle in step with the
// view size and the interface orientation.
//
// Threads: the main thread (view-controller calls; the observers are delivered on the main
// queue).
class LifecycleInteractor {
  public:
    using ConfigurationHandler = std::function<void(StartupConfiguration&)>;
    using StartupHandler = std::function<void(bool, std::unique_ptr<Error>)>;
    using StopHandler = std::function<void()>;

    LifecycleInteractor(iOSComponent& component, NorvasoUniversalSDK& sdk, ConfigurationHandler configurationHandler,
                        StartupHandler startupHandler);
    // Removes every observer it registered.
    ~LifecycleInteractor();
    LifecycleInteractor(const LifecycleInteractor&) = delete;
    LifecycleInteractor& operator=(const LifecycleInteractor&) = delete;

    void setConfigurationHandler(ConfigurationHandler handler) { configurationHandler_ = std::move(handler); }
    void setStartupHandler(StartupHandler handler) { startupHandler_ = std::move(handler); }
    void setPreStopHandler(StopHandler handler) { preStopHandler_ = std::move(handler); }
    void setPostStopHandler(StopHandler handler) { postStopHandler_ = std::move(handler); }

    // Registers three more observers (became active, will change orientation, will resign
    // active), sets angle, aspect ratio and surface, and starts the runtime unless it runs.
    void viewWillAppear(bool animated, quartzcore::CGSize viewSize);
    void viewWillDisapear(bool animated);
    void viewWillTransitionToSize(quartzcore::CGSize size);
    void updateNorvasoSDKLayoutWithInterfaceOrientation(long orientation);
    void updateNorvasoSDKLayoutWithViewSize(quartzcore::CGSize size);
    float getCurrentAspectRatio() const { return currentAspectRatio_; }

    // 2 (upside down) 270, 3 (landscape right) 0, 4 (landscape left) 180, anything else 90.
    static float convertInterfaceOrientationToCameraOffsetAngle(long orientation);

  private:
    void installDefaultHandlers();
    void startUnlessRunning();
    void stopIfRunning();
    void setAngle(long orientation);
    void setSurface(quartzcore::CGSize size);

    iOSComponent& component_;
    NorvasoUniversalSDK& sdk_;
    ConfigurationHandler configurationHandler_;
    StartupHandler startupHandler_;
    StopHandler preStopHandler_;
    StopHandler postStopHandler_;
    float currentAspectRatio_ = 0;
    std::vector<std::shared_ptr<foundation::NotificationToken>> observers_;
};

}  // namespace norvaso::sdk
