#pragma once

#include <memory>
#include <mutex>

#include "scene/core/location_service.h"
#include "view/config/quorvel_configuration.h"

namespace norvaso::ios {

// The engine's location source on the device. This first form keeps the update configuration
// and passes injected fixes to the engine; the platform's location manager behind it comes with
// the location stand-in.
//
// Threads: any; the handler is called on the calling thread.
class iOSLocationInterface : public sdk_core::PlatformLocationInterface {
  public:
    void setup() override {}
    void start(std::function<void(bool)> completion) override;
    void stop(std::function<void(bool)> completion) override;
    void teardown() override {}

    void setLocationUpdateConfiguration(std::shared_ptr<NVLocationConfiguration> configuration);
    std::shared_ptr<NVLocationConfiguration> locationUpdateConfiguration() const;
    // Hands the fix to the engine.
    void injectLocation(const sdk_core::GPSLocation& location);

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<NVLocationConfiguration> configuration_;
};

}  // namespace norvaso::ios
