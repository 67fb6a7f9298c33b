#include "sdk/runtime/geo_location_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace norvaso::universal_sdk {
namespace {

// Stand-ins for the service framework, as far as the geo-location manager uses it.
struct FakeIdentifier {
    static const std::string DeviceMotion;
};
const std::string FakeIdentifier::DeviceMotion = "device_motion";

struct FakeService {
    virtual ~FakeService() = default;
};

struct FakeDeviceMotionService : FakeService {
    explicit FakeDeviceMotionService(std::vector<std::string>& log) : log(log) {}
    void setupOrientationEventUpdates(bool start) {
        if (set) return;  // the service sets a stream up once
        set = true;
        log.push_back(start ? "setup and start" : "setup");
    }
    void teardownOrientationEventUpdates() {
        set = false;
        log.push_back("teardown");
    }
    std::vector<std::string>& log;
    bool set = false;
};

struct FakeServiceManager {
    bool isServiceRegistered(const std::string& id) const { return services.count(id) != 0; }
    bool registerService(const std::string& id) {
        log.push_back("register " + id);
        if (!makes || services.count(id) != 0) return false;
        services[id] = makeOther ? std::make_unique<FakeService>()
                                 : std::make_unique<FakeDeviceMotionService>(log);
        return true;
    }
    FakeService* getServiceForName(const std::string& id) {
        const auto it = services.find(id);
        return it == services.end() ? nullptr : it->second.get();
    }
    void unregisterService(const std::string& id) {
        log.push_back("unregister " + id);
        if (!refuseRemoval) services.erase(id);
    }

    std::map<std::string, std::unique_ptr<FakeService>> services;
    std::vector<std::string> log;
    bool makes = true;
    bool makeOther = false;
    bool refuseRemoval = false;
};

using GeoLocationManager =
    BasicGeoLocationManagerInternal<FakeServiceManager, FakeDeviceMotionService, FakeIdentifier>;
using Log = std::vector<std::string>;

TEST(GeoLocationManagerTest, StartTwiceRegistersAndSetsUpOnceThenStopUnregisters) {
    FakeServiceManager services;
    GeoLocationManager geo(services);
    geo.startIMUUpdates();
    geo.startIMUUpdates();
    geo.stopIMUUpdates();
    EXPECT_EQ(services.log, (Log{"register device_motion", "setup and start", "teardown",
                                 "unregister device_motion"}));
    EXPECT_FALSE(services.isServiceRegistered("device_motion"));
}

TEST(GeoLocationManagerTest, StopWithoutAServiceDoesNothingAndARefusedRemovalKeepsIt) {
    FakeServiceManager services;
    GeoLocationManager geo(services);
    geo.stopIMUUpdates();
    EXPECT_TRUE(services.log.empty());

    services.refuseRemoval = true;
    geo.startIMUUpdates();
    geo.stopIMUUpdates();
    EXPECT_TRUE(services.isServiceRegistered("device_motion"));
    services.log.clear();
    geo.startIMUUpdates();
    EXPECT_EQ(services.log, Log{"setup and start"}) << "the kept service is set up again";
}

TEST(GeoLocationManagerTest, MissingOrForeignServices) {
    FakeServiceManager unavailable;
    unavailable.makes = false;
    GeoLocationManager(unavailable).startIMUUpdates();  // logged, no crash
    EXPECT_EQ(unavailable.log, Log{"register device_motion"});

    FakeServiceManager foreign;
    foreign.makeOther = true;
    EXPECT_THROW(GeoLocationManager(foreign).startIMUUpdates(), std::bad_cast);
}

}  // namespace
}  // namespace norvaso::universal_sdk
