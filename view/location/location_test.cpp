#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/notification_center.h"
#include "platform/shims/location/track.h"
#include "testsupport/temp_dir.h"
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
        // The device's remembered fix is process-wide: each case starts from none.
        CLLocationManager::forgetLastKnownLocation();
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
        CLLocationManager::forgetLastKnownLocation();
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
    EXPECT_EQ(seen(), std::vector<float>{4}) << "a restart hears the device's newest fix again";
    location.stop(nullptr);
    settle();
    latitudes.clear();
    CLLocationManager::deliver({fix(5)});
    settle();
    EXPECT_TRUE(seen().empty()) << "stopped: nothing reaches the engine";
    norvaso::foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

// A device standing still gives one fix: a service that starts after it still gets that fix,
// once, and a fix delivered meanwhile is never followed by the older one.
TEST_F(LocationTest, AServiceStartedAfterTheFixGetsTheNewestFix) {
    store->setStatus(authorization::Permission::Location, authorization::kAuthorizedWhenInUse);
    CLLocationManager::deliver({fix(6)});
    settle();
    location.setup();
    location.start(nullptr);
    settle();
    EXPECT_EQ(seen(), std::vector<float>{6});
    CLLocationManager::deliver({fix(7)});
    settle();
    EXPECT_EQ(seen(), (std::vector<float>{6, 7}));

    // A newer fix just before a restart: the service gets that one, not the one it heard before,
    // and once only.
    location.stop(nullptr);
    settle();
    latitudes.clear();
    norvaso::dispatch::Queue::main().async([this] {
        CLLocationManager::deliver({fix(8)});
        location.start(nullptr);
    });
    settle();
    EXPECT_EQ(seen(), std::vector<float>{8});
}

// A track gpsbabel writes from three fixed points, replayed through the interface.
TEST_F(LocationTest, AGpsbabelTrackReplaysIntoTheEngine) {
    norvaso::testing::TempDir folder;
    const std::string csv = folder.str() + "/points.csv";
    const std::string gpx = folder.str() + "/track.gpx";
    std::ofstream(csv) << "lat,lon,ele\n47.5,9.5,400\n47.6,9.6,410.5\n-33.9,151.2,5\n";
    const std::string command = "gpsbabel -i unicsv -f '" + csv + "' -x transform,trk=wpt,del -o gpx -F '" + gpx + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "needs gpsbabel (scripts/install-deps)";
    const auto track = norvaso::location::readTrackFile(gpx);
    ASSERT_TRUE(track.isSuccess()) << track.status.error;
    ASSERT_EQ(track.value.size(), 3u);
    EXPECT_DOUBLE_EQ(track.value[1].latitude, 47.6);
    EXPECT_DOUBLE_EQ(track.value[1].longitude, 9.6);
    EXPECT_DOUBLE_EQ(track.value[1].altitude, 410.5);
    EXPECT_DOUBLE_EQ(track.value[2].latitude, -33.9);

    store->setStatus(authorization::Permission::Location, authorization::kAuthorizedWhenInUse);
    location.setup();
    location.start(nullptr);
    settle();
    norvaso::location::replayTrack(track.value);
    settle();
    EXPECT_EQ(seen(), (std::vector<float>{47.5f, 47.6f, -33.9f}));
}

TEST(TrackTest, MalformedTracksNameTheirLineAndGiveNoFix) {
    struct Case {
        const char* name;
        bool gpx;
        const char* text;
        const char* line;  // the error names this line; null: the track is good
        std::size_t fixes;
    };
    const Case cases[] = {
        {"csv good", false, "# comment\nlatitude,longitude\n1,2\n\n3,4,5,6\r\n", nullptr, 2},
        {"csv text in a number", false, "1,2\n1,x\n", "line 2:", 0},
        {"csv too many fields", false, "1,2,3,4,5\n", "line 1:", 0},
        {"csv out of range", false, "1,2\n\n91,0\n", "line 3:", 0},
        {"csv infinite", false, "1,2\ninf,2\n", "line 2:", 0},
        {"csv empty", false, "", "line 1:", 0},
        {"gpx good", true, "<gpx><wpt lat='1' lon='2'><ele>3</ele></wpt><trk><trkseg><trkpt lat='4' lon='5'/></trkseg></trk></gpx>", nullptr, 2},
        {"gpx no lon", true, "<gpx>\n<trkpt lat='1'/>\n</gpx>", "line 2:", 0},
        {"gpx bad ele", true, "<gpx>\n<trkpt lat='1' lon='2'>\n<ele>high</ele></trkpt></gpx>", "line 3:", 0},
        {"gpx unclosed", true, "<gpx>\n<trkpt lat='1' lon='2'>\n", "line ", 0},
        {"gpx not xml", true, "<gpx/>\n\n<<<", "line ", 0},
        {"gpx nested points", true, "<gpx><trkpt lat='1' lon='2'><trkpt lat='1' lon='2'/></trkpt></gpx>", "line 1:", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto track = c.gpx ? norvaso::location::readGpxTrack(c.text) : norvaso::location::readCsvTrack(c.text);
        if (c.line == nullptr) {
            EXPECT_TRUE(track.isSuccess()) << track.status.error;
            EXPECT_EQ(track.value.size(), c.fixes);
            continue;
        }
        EXPECT_FALSE(track.isSuccess());
        EXPECT_TRUE(track.value.empty());
        EXPECT_EQ(track.status.error.getMessage().rfind(c.line, 0), 0u) << track.status.error.getMessage();
    }
    EXPECT_FALSE(norvaso::location::readTrackFile("/").isSuccess()) << "a folder is refused";
}

}  // namespace
