#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <limits>
#include <string>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <proj.h>

#include "scene/animation_geo/geo/geo_test_support.h"
#include "scene/testing/request_table.h"
#include "sdk/runtime/service_identifier.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

using geo_testing::GeoScene;
using geo_testing::RecordingListener;
using GeographicLib::Geodesic;

constexpr double kR = 6378145.0;

// PROJ's orthographic projection of a sphere of radius R around (lat0, lon0): x east, y north.
// False where PROJ refuses the point (the far side).
bool projOrtho(double lat0, double lon0, double lat, double lon, double& x, double& y) {
    char definition[256];
    std::snprintf(definition, sizeof definition, "+proj=ortho +R=6378145 +lat_0=%.17g +lon_0=%.17g",
                  lat0, lon0);
    PJ_CONTEXT* context = proj_context_create();
    proj_log_level(context, PJ_LOG_NONE);
    PJ* projection = proj_create(context, definition);
    if (projection == nullptr) {
        proj_context_destroy(context);
        return false;
    }
    const PJ_COORD in = proj_coord(proj_torad(lon), proj_torad(lat), 0, 0);
    const PJ_COORD out = proj_trans(projection, PJ_FWD, in);
    proj_destroy(projection);
    proj_context_destroy(context);
    if (!std::isfinite(out.xy.x) || !std::isfinite(out.xy.y)) {
        return false;
    }
    x = out.xy.x;
    y = out.xy.y;
    return true;
}

bool serviceRegistered(GeoScene& geo) {
    return geo.engine().getServiceManager().isServiceRegistered(
        universal_sdk::ServiceIdentifier::Location);
}

TEST(LocationInterfaceTest, RequestTableRunsAsAPageWould) {
    GeoScene geo;
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/geo/geo_requests.jsonl";
    const auto failures = testing::replayRequestTable(geo.scene, testing::loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST(LocationInterfaceTest, TheSevenInterfacesAnswerTheListedKeys) {
    GeoScene geo;
    const char* prefixes[] = {"AR.i.locationInterface.", "AR.i.geoLocationInterface.",
                              "AR.i.relativeLocationInterface.", "AR.i.geoObjectInterface.",
                              "AR.i.actionAreaInterface.", "AR.i.actionRangeInterface.",
                              "AR.i.radarInterface."};
    const auto ours = [&](const std::string& key) {
        for (const char* prefix : prefixes)
            if (key.rfind(prefix, 0) == 0) return true;
        return false;
    };
    std::ifstream file(norvaso::testing::sourceDir() / "testdata/scene/method_keys.txt");
    std::set<std::string> listed;
    for (std::string key; std::getline(file, key);)
        if (ours(key)) listed.insert(key);
    std::set<std::string> registered;
    for (const auto& [key, descriptor] : geo.engine().getInterfaceReceptionist().getMethodTable())
        if (ours(key)) registered.insert(key);
    EXPECT_EQ(listed.size(), 50u);
    EXPECT_EQ(registered, listed);
}

TEST(LocationInterfaceTest, DistancesWaitForTheFirstFixAndIgnoreHeight) {
    GeoScene geo;
    geo.relativeToUser(1, 0, 0, 100);
    geo.relativeToUser(2, -4, 3, -50);  // (3, -50, 4)
    const std::string to = R"({"is":"AR.i.locationInterface.distanceTo","objectId":1,"locationId":2})";
    const std::string toUser = R"({"is":"AR.i.locationInterface.distanceToUser","objectId":2})";
    EXPECT_EQ(geo.request(to), "-1");
    EXPECT_EQ(geo.request(toUser), "-1");
    geo.fix(47, 8);
    EXPECT_EQ(geo.request(to), "5");
    EXPECT_EQ(geo.request(toUser), "5");
    EXPECT_EQ(geo.request(R"({"is":"AR.i.locationInterface.distanceTo","objectId":1,"locationId":9})"), "-1");
}

// The location service and the orientation stream live from the first real-world location to
// the last; the world's location trigger shares the service.
TEST(LocationInterfaceTest, TheServiceLivesWithTheLocationsAndTheWorldsTrigger) {
    GeoScene geo;
    EXPECT_FALSE(serviceRegistered(geo));
    geo.geoLocation(1, 47, 8);
    EXPECT_TRUE(serviceRegistered(geo));
    EXPECT_EQ(geo.imu.starts, 1);
    geo.relativeToUser(2, 1, 1);
    EXPECT_EQ(geo.imu.starts, 2);  // every extend asks again
    geo.destroy(1);
    EXPECT_TRUE(serviceRegistered(geo));
    EXPECT_EQ(geo.imu.stops, 0);
    geo.destroy(2);
    EXPECT_FALSE(serviceRegistered(geo));
    EXPECT_EQ(geo.imu.stops, 1);
    geo.relativeToUser(3, 1, 1);
    EXPECT_TRUE(serviceRegistered(geo));
    EXPECT_EQ(geo.imu.starts, 3);

    // The world listens too: deleting the last location keeps the service...
    geo.request(R"({"is":"AR.i.contextInterface.setOnLocationChangedTriggerActive","onLocationChangedTriggerActive":true})");
    geo.destroy(3);
    EXPECT_TRUE(serviceRegistered(geo));
    EXPECT_EQ(geo.imu.stops, 2);
    // ...and switching the trigger off while locations need it keeps it as well.
    geo.relativeToUser(4, 1, 1);
    geo.request(R"({"is":"AR.i.contextInterface.setOnLocationChangedTriggerActive","onLocationChangedTriggerActive":false})");
    EXPECT_TRUE(serviceRegistered(geo));
    geo.destroy(4);
    EXPECT_FALSE(serviceRegistered(geo));
}

// The projection against PROJ's orthographic projection of the same sphere, for users at the
// equator, 47° N, 78° N and on the date line, targets 1 m to 1000 km away in eight directions
// (walked on the sphere with GeographicLib). The user's fix arrives as floats, so PROJ gets the
// same rounded user; what is left is the rounding of x and z to float (half an ulp).
TEST(GeoProjectionTest, AgreesWithProjsOrthographicProjection) {
    GeoScene geo;
    const Geodesic sphere(kR, 0);
    const double users[][2] = {{0, 0}, {47, 8.5}, {78.2, 15.6}, {-33.9, 179.9999}, {10, -179.9995}};
    const double distances[] = {1, 10, 1000, 100000, 1000000};
    long id = 100;
    for (const auto& user : users) {
        geo.fix(user[0], user[1]);
        const double lat0 = static_cast<float>(user[0]);
        const double lon0 = static_cast<float>(user[1]);
        for (double distance : distances) {
            for (double azimuth = 0; azimuth < 360; azimuth += 45) {
                double lat = 0, lon = 0;
                sphere.Direct(lat0, lon0, azimuth, distance, lat, lon);
                if (lon < -180) lon += 360;
                geo.geoLocation(++id, lat, lon);
                double px = 0, py = 0;
                ASSERT_TRUE(projOrtho(lat0, lon0, lat, lon, px, py));
                Location* l = geo.location(id);
                ASSERT_NE(l, nullptr);
                const double tx = std::fabs(px) * 6e-8 + 1e-6;
                const double tz = std::fabs(py) * 6e-8 + 1e-6;
                EXPECT_NEAR(l->getX(), px, tx) << user[0] << "," << user[1] << " " << distance << " @" << azimuth;
                EXPECT_NEAR(l->getZ(), -py, tz) << user[0] << "," << user[1] << " " << distance << " @" << azimuth;
            }
        }
    }
}

TEST(GeoProjectionTest, TheSpecialPointsAndTheFarSide) {
    GeoScene geo;
    geo.fix(0, 0, 100);
    geo.geoLocation(1, 0, 0, 100);
    EXPECT_EQ(geo.location(1)->getX(), 0.0f);
    EXPECT_EQ(geo.location(1)->getZ(), 0.0f);
    EXPECT_EQ(geo.location(1)->getY(), 0.0f);
    geo.geoLocation(2, 0, 90);  // cos c is cos(pi/2) in double, just above 0: visible
    EXPECT_EQ(geo.location(2)->getX(), static_cast<float>(kR));
    EXPECT_EQ(geo.location(2)->getZ(), 0.0f);
    geo.geoLocation(3, 0, 180, -32768, true);
    EXPECT_EQ(geo.location(3)->getX(), -1.0f);
    EXPECT_EQ(geo.location(3)->getZ(), -1.0f);
    EXPECT_EQ(geo.scripts().back(), R"(AR.om.getObjectForID(3).onError("Could not project GeoLocation."))");
    geo.geoLocation(4, 0.001, 0);
    EXPECT_EQ(geo.location(4)->getX(), 0.0f);
    EXPECT_NEAR(geo.location(4)->getZ(), -kR * std::sin(0.001 * M_PI / 180), 1e-4);  // -111.3
    EXPECT_NEAR(geo.location(4)->getZ(), -111.3, 0.05);
    double px, py;
    EXPECT_FALSE(projOrtho(0, 0, 0, 180, px, py));  // PROJ refuses the far side too

    // Hostile values: a NaN fix is the far side for everyone; huge altitudes stay finite.
    geo.geoLocation(5, 10, 10, 1e300);
    geo.fix(std::numeric_limits<double>::quiet_NaN(), 0, 0);
    geo.frame();
    EXPECT_EQ(geo.location(1)->getX(), -1.0f);
    EXPECT_EQ(geo.location(5)->getZ(), -1.0f);
    EXPECT_TRUE(std::isinf(geo.location(5)->getY()));  // 1e300 m rounds to float infinity
    EXPECT_EQ(geo.request(R"({"is":"AR.i.geoLocationInterface.setLatitude","objectId":5,"latitude":"NaN"})"), "");
    EXPECT_EQ(geo.request(R"({"is":"AR.i.geoLocationInterface.getLatitude","objectId":5})"), "0");
}

// Distances and bearings of the scene against GeographicLib's ellipsoid: the scene's sphere of
// radius R is off by the earth's flattening, about 0.3 % at 47° N; the fix's float rounding adds
// up to half a metre.
TEST(GeoProjectionTest, DistancesAndBearingsFollowTheEllipsoidWithinTheSpheresError) {
    GeoScene geo;
    const Geodesic& wgs84 = Geodesic::WGS84();
    const double lat0 = 47.3769, lon0 = 8.5417;
    geo.fix(lat0, lon0);
    const double ulat = static_cast<float>(lat0), ulon = static_cast<float>(lon0);
    long id = 0;
    for (double distance : {10.0, 100.0, 1000.0, 10000.0}) {
        double worst = 0;
        for (double azimuth = -170; azimuth <= 180; azimuth += 30) {
            double lat, lon;
            wgs84.Direct(ulat, ulon, azimuth, distance, lat, lon);
            geo.geoLocation(++id, lat, lon);
            Location* l = geo.location(id);
            const double sceneDistance = std::hypot(l->getX(), l->getZ());
            const double bearing = std::atan2(l->getX(), -l->getZ()) * 180 / M_PI;
            double az = bearing - azimuth;
            az -= 360 * std::round(az / 360);
            worst = std::max(worst, std::fabs(sceneDistance - distance));
            EXPECT_NEAR(sceneDistance, distance, distance * 0.004 + 0.01) << azimuth;
            EXPECT_NEAR(az, 0.0, 0.25 + 0.5 / distance * 180 / M_PI) << distance << " @" << azimuth;
        }
        std::printf("geodesic %g m: the sphere is off by at most %.4g m (tolerance %.4g m)\n", distance,
                    worst, distance * 0.004 + 0.01);
    }
}

TEST(GeoProjectionTest, EachProjectionTellsXThenZThenY) {
    GeoScene geo;
    geo.fix(0, 0, 0);
    geo.geoLocation(1, 0.001, 0.001, 20);
    RecordingListener listener;
    geo.location(1)->addLocationListener(listener);
    const float x = geo.location(1)->getX(), z = geo.location(1)->getZ();
    geo.fix(0, 0, 5);  // the same place, another altitude: still re-projected
    geo.frame();
    std::ostringstream a, b, c;
    a << x << " 20 " << z;
    b << x << " 20 " << z;
    c << x << " 15 " << z;
    EXPECT_EQ(listener.calls, (std::vector<std::string>{a.str(), b.str(), c.str()}));
    // Unknown altitude on either side: y = 0.
    geo.fix(0, 0, -32768);
    geo.frame();
    EXPECT_EQ(geo.location(1)->getY(), 0.0f);
    geo.location(1)->removeLocationListener(listener);
}

TEST(GeoProjectionTest, AFixReprojectsAllAndTheWorldHearsItFromBothPlaces) {
    GeoScene geo;
    geo.request(R"({"is":"AR.i.contextInterface.setOnLocationChangedTriggerActive","onLocationChangedTriggerActive":true})");
    geo.geoLocation(1, 0.001, 0);
    geo.geoLocation(2, 0, 0.001);
    RecordingListener one, two;
    geo.location(1)->addLocationListener(one);
    geo.location(2)->addLocationListener(two);
    geo.frame();  // nothing changed, no fix: nothing projected
    EXPECT_TRUE(one.calls.empty());
    const size_t before = geo.scripts().size();
    geo.fix(0, 0);
    geo.frame();
    geo.fix(0, 0);  // the same coordinates
    geo.frame();
    EXPECT_EQ(one.calls.size(), 6u);
    EXPECT_EQ(two.calls.size(), 6u);
    // The environment's report and the frame step's, for each fix.
    const auto scripts = geo.scripts();
    EXPECT_EQ(scripts.size() - before, 4u);
    for (size_t i = before; i < scripts.size(); ++i) {
        EXPECT_EQ(scripts[i], "AR.context.onLocationChanged(0,0,-32768,3)");
    }
    // A setter waits for the next frame.
    geo.request(R"({"is":"AR.i.geoLocationInterface.setLatitude","objectId":1,"latitude":0.002})");
    const float z = geo.location(1)->getZ();
    geo.frame();
    EXPECT_NEAR(geo.location(1)->getZ(), 2 * z, 0.01);
    EXPECT_EQ(two.calls.size(), 6u);
    geo.location(1)->removeLocationListener(one);
    geo.location(2)->removeLocationListener(two);
}

TEST(RelativeLocationTest, OffsetsFollowTheUserOrABaseAndChainsSettleInOneCall) {
    GeoScene geo;
    geo.relativeToUser(1, 10, 5, 2);
    EXPECT_EQ(geo.location(1)->getX(), 5.0f);
    EXPECT_EQ(geo.location(1)->getY(), 2.0f);
    EXPECT_EQ(geo.location(1)->getZ(), -10.0f);
    geo.relativeToUser(2, -50, 100);      // base at (100, 0, 50)
    geo.relative(3, 2, 10, 5, 2);         // (105, 2, 40)
    geo.relative(4, 3, 1, 1, 1);          // (106, 3, 39)
    geo.relative(5, 4, 1, 1, 1);          // (107, 4, 38)
    EXPECT_EQ(geo.location(3)->getX(), 105.0f);
    EXPECT_EQ(geo.location(3)->getZ(), 40.0f);
    RecordingListener last;
    geo.location(5)->addLocationListener(last);
    geo.request(R"({"is":"AR.i.relativeLocationInterface.setEasting","objectId":2,"easting":200})");
    EXPECT_EQ(last.calls, std::vector<std::string>{"207 4 38"});
    // On a geo location: follows each of the projection's three notifications.
    geo.fix(0, 0);
    geo.geoLocation(6, 0.001, 0);
    geo.relative(7, 6, 1, 0, 0);
    EXPECT_NEAR(geo.location(7)->getZ(), geo.location(6)->getZ() - 1, 1e-3);
    geo.request(R"({"is":"AR.i.geoLocationInterface.setLatitude","objectId":6,"latitude":-0.001})");
    geo.frame();
    EXPECT_NEAR(geo.location(7)->getZ(), 110.3, 0.05);
    // Back to the user, and orphaned when the base goes.
    geo.request(R"({"is":"AR.i.relativeLocationInterface.setLocationRelativeToUser","objectId":7})");
    EXPECT_EQ(geo.location(7)->getZ(), -1.0f);
    geo.destroy(4);
    EXPECT_EQ(geo.location(5)->getX(), 207.0f);
    geo.request(R"({"is":"AR.i.relativeLocationInterface.setNorthing","objectId":5,"northing":30})");
    EXPECT_EQ(geo.location(5)->getZ(), 38.0f);
    EXPECT_EQ(geo.request(R"({"is":"AR.i.relativeLocationInterface.getNorthing","objectId":5})"), "30");
    geo.location(5)->removeLocationListener(last);
}

// Locations based on each other would never settle (and used to overflow the stack): a base
// whose chain reaches the location itself is refused.
TEST(RelativeLocationTest, ABaseThatWouldCloseACycleIsRefused) {
    GeoScene geo;
    geo.relativeToUser(1, 1, 0);
    geo.relative(2, 1, 1, 0);
    geo.relative(3, 2, 1, 0);
    for (const char* request :
         {R"({"is":"AR.i.relativeLocationInterface.setLocation","objectId":1,"locationId":3})",
          R"({"is":"AR.i.relativeLocationInterface.setLocation","objectId":1,"locationId":1})",
          R"({"is":"AR.i.relativeLocationInterface.setLocation","objectId":2,"locationId":3})"}) {
        EXPECT_EQ(geo.request(request), "");
    }
    auto* one = geo.relativeLocations().get(1);
    EXPECT_TRUE(one->isRelativeToUser());
    EXPECT_EQ(geo.relativeLocations().get(2)->getBaseLocation(), geo.location(1));
    geo.request(R"({"is":"AR.i.relativeLocationInterface.setNorthing","objectId":1,"northing":5})");
    EXPECT_EQ(geo.location(3)->getZ(), -7.0f);
    // A legal re-basing still works.
    geo.request(R"({"is":"AR.i.relativeLocationInterface.setLocation","objectId":3,"locationId":1})");
    EXPECT_EQ(geo.location(3)->getZ(), -6.0f);
}

// A chain of 10,000 relative locations, each on the one before: a move of its first link is
// settled link by link without a call per link (the recursion overflowed the stack), the range
// at its end reports the crossing once the walk is over, and the chain is built in time linear
// in its links.
TEST(RelativeLocationTest, AChainOfTenThousandLinksSettles) {
    GeoScene geo;
    const long links = 10000;
    geo.relativeToUser(1, 0, 0);
    for (long id = 2; id <= links; ++id) geo.relative(id, id - 1, 0, 1);  // a metre east each
    ASSERT_NE(geo.location(links), nullptr);
    EXPECT_EQ(geo.location(links)->getX(), static_cast<float>(links - 1));
    ASSERT_EQ(geo.request(R"({"is":"AR.i.actionRangeInterface.createActionRange","objectId":20001,"locationId":)" +
                          std::to_string(links) + R"(,"radius":5,"enabled":true,"onEnterTriggerActive":true})"),
              "20001");
    const size_t before = geo.scripts().size();
    geo.request(R"({"is":"AR.i.relativeLocationInterface.setEasting","objectId":1,"easting":)" +
                std::to_string(-(links - 1)) + "}");
    EXPECT_EQ(geo.location(links)->getX(), 0.0f);
    EXPECT_EQ(geo.location(links / 2)->getX(), static_cast<float>(links / 2 - links));
    ASSERT_EQ(geo.scripts().size(), before + 1);
    EXPECT_EQ(geo.scripts().back(), "AR.om.getObjectForID(20001).onEnter()");
    // The same through a geo fix moving a geo location at the chain's head.
    geo.fix(0, 0);
    geo.geoLocation(30000, 0.001, 0);
    geo.request(R"({"is":"AR.i.relativeLocationInterface.setLocation","objectId":1,"locationId":30000})");
    geo.fix(0, 0.0001);
    geo.frame();
    // The first link stands 9,999 m west of its base, the last one on it.
    EXPECT_NE(geo.location(30000)->getX(), 0.0f);
    EXPECT_NEAR(geo.location(links)->getX(), geo.location(30000)->getX(), 0.01);
    EXPECT_EQ(geo.location(links)->getZ(), geo.location(30000)->getZ());
    EXPECT_EQ(geo.engine().lockDepthForTesting(), 0);
}

// Chains are bounded: a link past the bound is refused, and so is a re-basing that would
// lengthen a chain past it; the lengths follow re-basings.
TEST(RelativeLocationTest, ChainsAreBounded) {
    GeoScene geo;
    const std::size_t bound = RelativeLocation::maximumChainLength();
    ASSERT_EQ(bound, 10000u);
    RelativeLocation::setMaximumChainLength(50);
    geo.relativeToUser(1, 0, 0);
    for (long id = 2; id <= 50; ++id) geo.relative(id, id - 1, 0, 1);
    EXPECT_EQ(geo.relativeLocations().get(50)->chainLength(), 50u);
    geo.relative(51, 50, 0, 1);
    EXPECT_EQ(geo.location(51), nullptr);
    geo.relativeToUser(101, 0, 0);
    geo.relative(102, 101, 0, 1);
    geo.request(R"({"is":"AR.i.relativeLocationInterface.setLocation","objectId":101,"locationId":49})");
    EXPECT_TRUE(geo.relativeLocations().get(101)->isRelativeToUser());
    geo.request(R"({"is":"AR.i.relativeLocationInterface.setLocation","objectId":101,"locationId":48})");
    EXPECT_EQ(geo.relativeLocations().get(101)->getBaseLocation(), geo.location(48));
    EXPECT_EQ(geo.relativeLocations().get(102)->chainLength(), 50u);
    EXPECT_EQ(geo.location(102)->getX(), geo.location(48)->getX() + 1.0f);
    // Back to the user: the lengths below follow.
    geo.request(R"({"is":"AR.i.relativeLocationInterface.setLocationRelativeToUser","objectId":101})");
    EXPECT_EQ(geo.relativeLocations().get(102)->chainLength(), 2u);
    RelativeLocation::setMaximumChainLength(bound);
}

}  // namespace
}  // namespace norvaso::sdk_core
