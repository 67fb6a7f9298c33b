#include "scene/testing/location_fakes.h"

namespace norvaso::sdk_core::testing {

ReplayingLocationSource::~ReplayingLocationSource() {
    halt();
}

void ReplayingLocationSource::setup() {
    std::lock_guard lock(mutex_);
    lifecycle_.push_back("setup");
}

void ReplayingLocationSource::start(std::function<void(bool)> completion) {
    {
        std::lock_guard lock(mutex_);
        lifecycle_.push_back("start");
        if (running_) {
            return;
        }
        running_ = true;
    }
    thread_ = std::thread([this] { run(); });
    if (completion) {
        completion(true);
    }
}

void ReplayingLocationSource::stop(std::function<void(bool)> completion) {
    {
        std::lock_guard lock(mutex_);
        lifecycle_.push_back("stop");
    }
    halt();
    if (completion) {
        completion(true);
    }
}

void ReplayingLocationSource::teardown() {
    {
        std::lock_guard lock(mutex_);
        lifecycle_.push_back("teardown");
    }
    halt();
}

void ReplayingLocationSource::halt() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ReplayingLocationSource::queue(const GPSLocation& fix) {
    {
        std::lock_guard lock(mutex_);
        fixes_.push_back(fix);
    }
    changed_.notify_all();
}

void ReplayingLocationSource::waitUntilDelivered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !running_ || (fixes_.empty() && !inFlight_); });
}

std::vector<std::string> ReplayingLocationSource::lifecycle() const {
    std::lock_guard lock(mutex_);
    return lifecycle_;
}

int ReplayingLocationSource::delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
}

void ReplayingLocationSource::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !running_ || !fixes_.empty(); });
        if (!running_) {
            return;
        }
        const GPSLocation fix = fixes_.front();
        fixes_.pop_front();
        inFlight_ = true;
        // The handler is set before start and cleared after teardown, never while this runs.
        const NewLocationEventHandler& handler = newLocationEventHandler_;
        lock.unlock();
        if (handler) {
            handler(GPSLocationEvent(fix));
        }
        lock.lock();
        inFlight_ = false;
        ++delivered_;
        changed_.notify_all();
    }
}

LaterTrackingModule::~LaterTrackingModule() = default;

void LaterTrackingModule::isPlatformAssistedTrackingAvailable(
    std::function<void(sdk::VintraAvailability)> completion) const {
    std::lock_guard lock(mutex_);
    ++questions_;
    pending_.push_back(std::move(completion));
}

void LaterTrackingModule::answer(sdk::VintraAvailability availability) {
    std::vector<std::function<void(sdk::VintraAvailability)>> pending;
    {
        std::lock_guard lock(mutex_);
        pending.swap(pending_);
    }
    std::thread platform([&] {
        for (auto& completion : pending) {
            if (completion) {
                completion(availability);
            }
        }
    });
    platform.join();
}

int LaterTrackingModule::questions() const {
    std::lock_guard lock(mutex_);
    return questions_;
}

}  // namespace norvaso::sdk_core::testing
