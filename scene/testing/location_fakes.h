#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scene/core/location_service.h"
#include "sdk/runtime/platform/platform_tracking_module.h"

namespace norvaso::sdk_core::testing {

// A platform location source that replays the fixes a test queues on a thread of its own
// while it is started, and records its life cycle ("setup", "start", "stop", "teardown").
class ReplayingLocationSource : public PlatformLocationInterface {
public:
    ReplayingLocationSource() = default;
    ~ReplayingLocationSource() override;

    void setup() override;
    void start(std::function<void(bool)> completion) override;
    void stop(std::function<void(bool)> completion) override;
    void teardown() override;

    void queue(const GPSLocation& fix);
    // Waits until every queued fix was handed over (or the source is stopped).
    void waitUntilDelivered();
    std::vector<std::string> lifecycle() const;
    int delivered() const;

private:
    void run();
    void halt();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<GPSLocation> fixes_;
    std::vector<std::string> lifecycle_;
    bool running_ = false;
    int delivered_ = 0;
    bool inFlight_ = false;
    std::thread thread_;
};

// A tracking module that answers the availability question later, from a thread of its own,
// after `release()`.
class LaterTrackingModule : public sdk::PlatformTrackingModule {
public:
    ~LaterTrackingModule() override;
    void setTrackingInterface(universal_sdk::PlatformTrackingInterface* trackingInterface) override {
        trackingInterface_ = trackingInterface;
    }
    void connect() override {}
    void disconnect() override {}
    void isPlatformAssistedTrackingAvailable(
        std::function<void(sdk::VintraAvailability)> completion) const override;
    // Answers every question asked so far with `availability` on another thread and waits for
    // the answers to be done.
    void answer(sdk::VintraAvailability availability);
    int questions() const;

private:
    mutable std::mutex mutex_;
    mutable std::vector<std::function<void(sdk::VintraAvailability)>> pending_;
    mutable int questions_ = 0;
};

}  // namespace norvaso::sdk_core::testing
