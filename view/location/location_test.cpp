#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/notification_center.h"
#include "view/location/ios_location_interface.h"

namespace {

namespace authorization = norvaso::authorization;
using norvaso::location::CLLocationManager;

NVLocation fix(double latitude) {
    NVLocation location;
    location.latitude = latitude;
    location.longitude = 2 * latitude;
    location.altitude = 10;
    location.horizontalAccuracy = 5;
    return location;
}

// The interface as the engine's location service drives it, over a permission store of its own;
// the engine's handler records what reaches it.
class LocationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = authorization::PermissionStore::shared();
        store = std::make_shared<authorization::PermissionStore>();
        authorization::PermissionStore::setShared(store);
        location.setNotifyNewLocationEventHandler([this](const norvaso::sdk_core::GPSLocationEvent& event) {
            std::lock_guard<std::mutex> lock(mutex);
            latitudes.push_back(event.getLocation().latitude);
        });
    }
    void TearDown() override {
        location.stop(nullptr);
        norvaso::dispatch::drainMainQueue();
        authorization::PermissionStore::setShared(saved);
    }
    std::vector<float> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return latitudes;
    }
    static void settle() {
        for (int i = 0; i < 20; ++i) {
            norvaso::dispatch::drainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::shared_ptr<authorization::PermissionStore> store, saved;
    norvaso::ios::iOSLocationInterface location;
    std::mutex mutex;
    std::vector<float> latitudes;
};

TEST_F(LocationTest, DeniedAccessGivesNoFixesButInjectionsStillReachTheEngine) {
    store->setStatus(authorization::Permission::Location, authorization::kDenied);
    // An injection before setup is not lost: there is one manager from the start.
    location.getLocationManager()->simulateLocation(std::make_shared<const NVLocation>(fix(7)));
    location.setup();
    location.start(nullptr);
    settle();
    EXPECT_FALSE(location.getLocationManager()->hasPlatformLocationManager());
    CLLocationManager::deliver({fix(1)});
    settle();
    EXPECT_TRUE(seen().empty());
    location.getLocationManager()->setShouldSimulateLocation(true);
    EXPECT_EQ(seen(), std::vector<float>{7});
}

TEST_F(LocationTest, FixesReachTheEngineNewestOnlySimulatedWhenOnAndNotAfterStop) {
    store->setStatus(authorization::Permission::Location, authorization::kAuthorizedWhenInUse);
    std::vector<int> statuses;
    auto token = norvaso::foundation::NotificationCenter::defaultCenter().addObserver(
        NVLocationManagerDidChangeLocationAuthorizationStatusNotification, nullptr, nullptr,
        [&](const norvaso::foundation::Notification& n) { statuses.push_back(n.userInfo[kNVAuthorizationStatusKey].asInt()); });
    location.setup();
    location.start(nullptr);
    settle();
    ASSERT_TRUE(location.getLocationManager()->hasPlatformLocationManager());
    EXPECT_EQ(statuses, std::vector<int>{authorization::kAuthorizedWhenInUse});

    CLLocationManager::deliver({fix(1), fix(2), fix(3)});
    settle();
    EXPECT_EQ(seen(), std::vector<float>{3}) << "the newest of one delivery only";

    auto& manager = *location.getLocationManager();
    manager.simulateLocation(std::make_shared<const NVLocation>(fix(9)));
    EXPECT_EQ(seen().size(), 1u) << "an injection alone is not announced";
    EXPECT_EQ(manager.currentLocation()->latitude, 9);
    manager.setShouldSimulateLocation(true);
    CLLocationManager::deliver({fix(4)});
    settle();
    EXPECT_EQ(seen(), (std::vector<float>{3, 9, 9})) << "every real fix announces the injected one";
    manager.setShouldSimulateLocation(false);

    location.stop(nullptr);
    settle();
    latitudes.clear();
    location.start(nullptr);
    settle();
    location.stop(nullptr);
    settle();
    CLLocationManager::deliver({fix(5)});
    settle();
    EXPECT_TRUE(seen().empty()) << "stopped: nothing reaches the engine";
    norvaso::foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
