#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include "render/scene/resources/texture.h"
#include "scene/animation_geo/animation/animation_interface.h"
#include "scene/animation_geo/animation/property_animation_interface.h"
#include "scene/animation_geo/geo/geo_test_support.h"
#include "scene/media/image_test_support.h"

namespace norvaso::sdk_core {
namespace {

using geo_testing::GeoScene;
using GeographicLib::Geodesic;
using sdk_render_core::RenderableInstance;

size_t countOf(const ARObject::InstanceMap& instances) {
    size_t n = 0;
    for (const auto& entry : instances) n += entry.second.size();
    return n;
}

// Scripts sent since `from`.
std::vector<std::string> since(GeoScene& geo, size_t from) {
    const auto all = geo.scripts();
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
}

class GeoObjectTest : public ::testing::Test {
protected:
    GeoObject* object(long id) { return geo.geoObjects().get(id); }
    void create(long id, const std::string& locations, const std::string& radar,
                const std::string& indicators = "", bool enter = true, bool exit = true) {
        geo.request(R"({"is":"AR.i.geoObjectInterface.createGeoObject","enabled":true,"objectId":)" +
                    std::to_string(id) + R"(,"locationIds":")" + locations + R"(","radarDrawableIds":")" +
                    radar + R"(","indicatorDrawableIds":")" + indicators +
                    R"(","onEnterFieldOfVisionTriggerActive":)" + (enter ? "true" : "false") +
                    R"(,"onExitFieldOfVisionTriggerActive":)" + (exit ? "true" : "false") + "}");
    }
    void setRadar(long id, const std::string& text) {
        Json::Value r;
        r["is"] = "AR.i.geoObjectInterface.setRadarDrawables";
        r["objectId"] = Json::Int64(id);
        r["radarDrawableIds"] = text;
        geo.request(r.toStyledString());
    }
    void setEasting(long id, float easting) {
        geo.request(R"({"is":"AR.i.relativeLocationInterface.setEasting","objectId":)" +
                    std::to_string(id) + R"(,"easting":)" + std::to_string(easting) + "}");
    }
    size_t managerRadarInstances() {
        geo.radarManager().deleteObjectsMarkedForDeletion();
        return geo.radarManager().getRenderableInstances().size();
    }

    GeoScene geo;
};

// The id lists as the page sends them: [] and {} clear, an empty or broken text changes
// nothing, strings, fractions, nulls and unknown ids are skipped, repeats count.
TEST_F(GeoObjectTest, IdListsAreReadStrictly) {
    geo.relativeToUser(1, 10, 0);
    geo.circle(3);
    geo.circle(4);
    create(20, "[1]", "[3,3]");
    struct Case {
        const char* text;
        size_t instances;
    } cases[] = {{"", 2},           {"[3", 2},      {"not json", 2},
                 {R"([3, "4", 7.5, null, 99, 4294967299])", 1},
                 {"{}", 0},         {"[4,3]", 2},   {"[]", 0},
                 {"[3,3]", 2},      {"5", 2}};
    for (const Case& c : cases) {
        setRadar(20, c.text);
        EXPECT_EQ(countOf(object(20)->getRadarInstances()), c.instances) << c.text;
        EXPECT_EQ(managerRadarInstances(), c.instances) << c.text;
    }
    geo.request(R"({"is":"AR.i.geoObjectInterface.setLocations","objectId":20,"locationIds":"[]"})");
    EXPECT_TRUE(object(20)->getLocations().empty());
    EXPECT_EQ(managerRadarInstances(), 0u);
}

TEST_F(GeoObjectTest, EveryLocationCarriesEveryRadarDrawableAndMovesOnlyItsOwn) {
    geo.relativeToUser(1, 10, 0);
    geo.relativeToUser(2, 0, 10);
    geo.relativeToUser(3, -10, 0);
    geo.circle(5);
    geo.circle(6);
    create(20, "[1,2,3]", "[5,6]", "[5]");
    GeoObject* o = object(20);
    EXPECT_EQ(countOf(o->getRadarInstances()), 6u);
    EXPECT_EQ(countOf(o->getIndicatorInstances()), 3u);
    setEasting(2, 25);
    for (const auto& [locationId, instances] : o->getRadarInstances()) {
        ASSERT_EQ(instances.size(), 2u);
        const Location* l = geo.location(locationId);
        for (const RenderableInstance* instance : instances) {
            EXPECT_EQ(instance->position.x, l->getX()) << locationId;
            EXPECT_EQ(instance->position.z, l->getZ()) << locationId;
            EXPECT_EQ(instance->owner, static_cast<const void*>(static_cast<const ARObject*>(o)));
            EXPECT_EQ(instance->flags, 0);
        }
    }
    EXPECT_EQ(o->getRadarInstances().at(2).front()->position.x, 25.0f);
    // A location listed twice: two instances at the same place, both gone with the next rebuild.
    geo.request(R"({"is":"AR.i.geoObjectInterface.setLocations","objectId":20,"locationIds":"[1,1]"})");
    setRadar(20, "[5]");
    EXPECT_EQ(countOf(o->getRadarInstances()), 2u);
    setRadar(20, "[]");
    EXPECT_EQ(managerRadarInstances(), 0u);
    // Disabled and reordered: every radar and indicator instance follows.
    setRadar(20, "[5,6]");
    geo.request(R"({"is":"AR.i.arObjectInterface.setEnabled","objectId":20,"enabled":false})");
    geo.request(R"({"is":"AR.i.arObjectInterface.setRenderingOrder","objectId":20,"renderingOrder":7})");
    for (const auto* map : {&o->getRadarInstances(), &o->getIndicatorInstances()})
        for (const auto& entry : *map)
            for (const RenderableInstance* instance : entry.second) {
                EXPECT_FALSE(instance->enabled);
                EXPECT_EQ(instance->renderingOrder, 7);
            }
    // A move after the rebuilds reaches the instances made by the last one (the object
    // remembers the entry its last move found).
    setEasting(1, 40);
    ASSERT_EQ(o->getRadarInstances().at(1).size(), 4u);
    for (const RenderableInstance* instance : o->getRadarInstances().at(1)) EXPECT_EQ(instance->position.x, 40.0f);
    for (const RenderableInstance* instance : o->getIndicatorInstances().at(1)) EXPECT_EQ(instance->position.x, 40.0f);
    // The location destroyed: its instances go at once.
    geo.destroy(1);
    EXPECT_EQ(countOf(o->getRadarInstances()), 0u);
    EXPECT_EQ(managerRadarInstances(), 0u);
}

TEST_F(GeoObjectTest, ADrawableInBothListsLeavesBothWhenDestroyed) {
    geo.relativeToUser(1, 10, 0);
    geo.circle(5);
    geo.circle(6);
    create(20, "[1]", "[5,6,5]", "[5]");
    geo.destroy(5);
    GeoObject* o = object(20);
    EXPECT_EQ(o->getRadarDrawables().size(), 1u);
    EXPECT_TRUE(o->getIndicatorDrawables().empty());
    EXPECT_EQ(countOf(o->getRadarInstances()), 1u);
    EXPECT_EQ(countOf(o->getIndicatorInstances()), 0u);
    geo.destroy(20);
    EXPECT_EQ(managerRadarInstances(), 0u);
}

// The frame's field-of-vision test, with the identity as the last frame's view projection:
// (0.2, 0, 0.5) is in view, (5, 0, 0.5) is not.
TEST_F(GeoObjectTest, FieldOfVisionStates) {
    geo.scene.renderCore()->viewProjection = sdk::Matrix4();
    geo.relativeToUser(1, -0.5f, 0.2f);
    geo.relativeToUser(2, -0.5f, 5);
    geo.relativeToUser(3, -0.5f, 5);
    create(20, "[2,1]", "");
    create(21, "[3]", "", "", false, false);
    create(22, "[]", "");
    const std::string enter20 = "AR.om.getObjectForID(20).onEnterFieldOfVision()";
    const std::string exit20 = "AR.om.getObjectForID(20).onExitFieldOfVision()";
    const std::string exit21 = "AR.om.getObjectForID(21).onExitFieldOfVision()";
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> scripts;
        bool visible20, visible21;
    };
    const std::vector<Step> steps = {
        {"in view", [] {}, {enter20}, true, false},
        {"stays", [] {}, {}, true, false},
        {"out of view", [&] { setEasting(1, 5); }, {exit20}, false, false},
        {"21 in view, no triggers: no state change",
         [&] { setEasting(3, 0.1f); }, {}, false, false},
        {"21's exit trigger switched on: inside without an event",
         [&] { geo.request(R"({"is":"AR.i.geoObjectInterface.setOnExitFieldOfVisionTriggerActive","objectId":21,"onExitFieldOfVisionTriggerActive":true})");
               setEasting(1, 0.2f); },
         {enter20}, true, true},
        {"20 disabled: frozen while out of view",
         [&] { geo.request(R"({"is":"AR.i.arObjectInterface.setEnabled","objectId":20,"enabled":false})");
               setEasting(3, 5); setEasting(1, 5); },
         {exit21}, true, false},
        {"20 enabled again", [&] { geo.request(R"({"is":"AR.i.arObjectInterface.setEnabled","objectId":20,"enabled":true})"); },
         {exit20}, false, false},
    };
    for (const Step& step : steps) {
        step.act();
        const size_t before = geo.scripts().size();
        geo.frame();
        EXPECT_EQ(since(geo, before), step.scripts) << step.what;
        EXPECT_EQ(object(20)->isVisible(), step.visible20) << step.what;
        EXPECT_EQ(object(21)->isVisible(), step.visible21) << step.what;
    }
    EXPECT_FALSE(object(22)->isVisible());
    EXPECT_EQ(geo.request(R"({"is":"AR.i.arObjectInterface.isVisible","objectId":22})"), "false");
}

// A radar point stands where GeographicLib's azimuth from the user says (within the sphere's
// error and the float rounding of the fix).
TEST_F(GeoObjectTest, RadarPointsStandAtTheGeodesicBearing) {
    const Geodesic& wgs84 = Geodesic::WGS84();
    const double lat0 = 78.22, lon0 = 15.65;
    geo.fix(lat0, lon0);
    geo.circle(5);
    long id = 100;
    for (double azimuth = -150; azimuth <= 180; azimuth += 30) {
        double lat, lon;
        wgs84.Direct(lat0, lon0, azimuth, 2000, lat, lon);
        geo.geoLocation(++id, lat, lon);
        create(id + 1000, "[" + std::to_string(id) + "]", "[5]");
        const RenderableInstance* point = object(id + 1000)->getRadarInstances().at(id).front();
        double az12, az21, s12;
        wgs84.Inverse(static_cast<float>(lat0), static_cast<float>(lon0), lat, lon, s12, az12, az21);
        double bearing = std::atan2(point->position.x, -point->position.z) * 180 / M_PI - az12;
        bearing -= 360 * std::round(bearing / 360);
        EXPECT_NEAR(bearing, 0, 0.3) << azimuth;
        EXPECT_NEAR(std::hypot(point->position.x, point->position.z), s12, s12 * 0.004) << azimuth;
    }
}

// Field-of-vision events release the engine lock; a world that destroys objects and locations
// in them leaves the walk on live objects only (ASan).
TEST_F(GeoObjectTest, AWorldDestroyingGeoObjectsInTheirEventsIsSafe) {
    geo.scene.renderCore()->viewProjection = sdk::Matrix4();
    geo.relativeToUser(1, -0.5f, 0.2f);
    for (long id = 20; id < 30; ++id) create(id, "[1]", "");
    int events = 0;
    geo.scene.platform.hook = [&](const testing::PlatformCall& call) {
        if (call.slot != "platform_callJavaScript") return;
        ++events;
        for (long id = 20; id < 30; ++id) geo.destroy(id);
        geo.destroy(1);
    };
    geo.frame();
    geo.frame();
    EXPECT_EQ(events, 1);
    EXPECT_TRUE(geo.geoObjects().getObjects().empty());
    EXPECT_EQ(geo.engine().lockDepthForTesting(), 0);
}

// A world torn down object by object, one destroy request each, in several orders, with requests
// between some destroys that hand out new references (a geo object given a location or a
// drawable it did not hold, a new circle): after every step no remaining object holds one that
// is gone, and the frames that follow read nothing freed (ASan).
TEST_F(GeoObjectTest, AWorldTornDownObjectByObjectLeavesNothingHeld) {
    struct Order {
        const char* name;
        // Ids to destroy; 0 gives geo object 21 location 4, -1 gives geo object 22 the new circle
        // 9 as a cam drawable, -2 draws a frame.
        std::vector<long> steps;
    };
    const Order orders[] = {
        {"holders first", {20, 21, 22, 23, 30, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"held first", {5, 6, 7, 8, 1, 2, 3, 4, 20, 21, 22, 23, 30}},
        {"the chain from its root, then the rest", {1, 2, 3, 30, 4, 8, 23, 7, 22, 6, 21, 5, 20}},
        {"references handed out between destroys", {5, 6, 0, 4, 7, -1, 9, 1, -2, 2, 0, 3, 30, 20, 21, 22, 23, 8}},
        {"a frame between destroys", {20, -2, 5, 1, -2, 2, 3, 4, 6, 7, 8, 21, 22, 23, 30}},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        GeoScene scene;
        scene.relativeToUser(1, 10, 0);
        scene.relative(2, 1, 1, 0);
        scene.relative(3, 2, 1, 0);
        scene.geoLocation(4, 47.3769, 8.5417);
        for (long id = 5; id <= 8; ++id) scene.circle(id);
        const std::pair<long, const char*> objects[] = {
            {20, R"("locationIds":"[1,2]","camDrawableIds":"[5,6]","radarDrawableIds":"[7]")"},
            {21, R"("locationIds":"[3]","camDrawableIds":"[6,6]","indicatorDrawableIds":"[8]")"},
            {22, R"("locationIds":"[2,4]","camDrawableIds":"[7]","radarDrawableIds":"[5,8]")"},
            {23, R"("locationIds":"[4]","camDrawableIds":"[8,5]")"},
        };
        for (const auto& [id, lists] : objects) {
            scene.request(R"({"is":"AR.i.geoObjectInterface.createGeoObject","enabled":true,"objectId":)" +
                          std::to_string(id) + "," + lists + "}");
        }
        scene.request(R"({"is":"AR.i.actionRangeInterface.createActionRange","objectId":30,"locationId":3,"radius":5})");
        const std::vector<long> ids = {1, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23, 30};
        for (const long step : order.steps) {
            if (step == 0) {
                scene.request(R"({"is":"AR.i.geoObjectInterface.setLocations","objectId":21,"locationIds":"[4,3]"})");
            } else if (step == -1) {
                scene.circle(9);
                scene.request(R"({"is":"AR.i.arObjectInterface.setCamDrawables","objectId":22,"camDrawableIds":"[9,7]"})");
            } else if (step == -2) {
                scene.fix(47.3769, 8.5417);
                scene.frame();
            } else {
                scene.destroy(step);
                EXPECT_EQ(scene.engine().getObject(step), nullptr) << step;
            }
            // What every remaining object holds is still there.
            std::vector<const QuorvelObject*> live;
            for (const long id : ids) {
                if (const QuorvelObject* object = scene.engine().getObject(id)) live.push_back(object);
            }
            for (const long id : ids) {
                const QuorvelObject* object = scene.engine().getObject(id);
                std::vector<const QuorvelObject*> held;
                if (object == nullptr || !object->listHeldObjects(held)) continue;
                for (const QuorvelObject* h : held) {
                    EXPECT_NE(std::find(live.begin(), live.end(), h), live.end())
                        << "object " << id << " still holds one that is gone, after step " << step;
                }
            }
        }
        scene.fix(47.3769, 8.5417);
        scene.frame();
        for (const long id : ids) EXPECT_EQ(scene.engine().getObject(id), nullptr) << id;
        EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
    }
}

// --- action ranges ---

class ActionRangeTest : public GeoObjectTest {
protected:
    long createRange(long id, long location, float radius, bool enabled = true) {
        return std::stol(geo.request(
            R"({"is":"AR.i.actionRangeInterface.createActionRange","objectId":)" + std::to_string(id) +
            R"(,"locationId":)" + std::to_string(location) + R"(,"radius":)" + std::to_string(radius) +
            R"(,"enabled":)" + (enabled ? "true" : "false") +
            R"(,"onEnterTriggerActive":true,"onExitTriggerActive":true})"));
    }
    bool userIn(long id) {
        return geo.request(R"({"is":"AR.i.actionAreaInterface.isUserInArea","objectId":)" +
                           std::to_string(id) + "}") == "true";
    }
};

TEST_F(ActionRangeTest, TheBoundaryIsInclusiveAndHeightNeverCounts) {
    geo.relativeToUser(1, 0, 10);
    EXPECT_EQ(createRange(30, 1, 10), 30);
    EXPECT_TRUE(userIn(30));
    EXPECT_TRUE(geo.scripts().empty());
    struct Step {
        float easting;
        std::vector<std::string> scripts;
    } steps[] = {{10.001f, {"AR.om.getObjectForID(30).onExit()"}},
                 {10.0f, {"AR.om.getObjectForID(30).onEnter()"}},
                 {9.0f, {}}};
    for (const Step& step : steps) {
        const size_t before = geo.scripts().size();
        setEasting(1, step.easting);
        EXPECT_EQ(since(geo, before), step.scripts) << step.easting;
    }
    geo.relativeToUser(2, 0, 0, 500);
    createRange(31, 2, 0);
    EXPECT_TRUE(userIn(31));
    // -20 stores 20 and reports the crossing at once.
    setEasting(1, 15);
    const size_t before = geo.scripts().size();
    geo.request(R"({"is":"AR.i.actionRangeInterface.setRadius","objectId":30,"radius":-20})");
    EXPECT_EQ(geo.request(R"({"is":"AR.i.actionRangeInterface.getRadius","objectId":30})"), "20");
    EXPECT_EQ(since(geo, before), std::vector<std::string>{"AR.om.getObjectForID(30).onEnter()"});
}

TEST_F(ActionRangeTest, DisabledAreasTrackWithoutEventsAndDestroyedCentresAnswerFalse) {
    geo.relativeToUser(1, 0, 50);
    createRange(30, 1, 10, false);
    EXPECT_FALSE(userIn(30));
    setEasting(1, 5);
    EXPECT_TRUE(userIn(30));
    setEasting(1, 50);
    EXPECT_FALSE(userIn(30));
    setEasting(1, 5);
    geo.request(R"({"is":"AR.i.actionAreaInterface.setEnabled","objectId":30,"enabled":true})");
    setEasting(1, 6);
    EXPECT_TRUE(geo.scripts().empty());
    setEasting(1, 60);
    EXPECT_EQ(geo.scripts(), std::vector<std::string>{"AR.om.getObjectForID(30).onExit()"});

    geo.relativeToUser(2, 0, 1);
    setEasting(1, 1);
    geo.destroy(1);
    EXPECT_FALSE(userIn(30));
    EXPECT_EQ(geo.request(R"({"is":"AR.i.actionAreaInterface.isInArea","objectId":30,"geoLocationId":2})"), "false");
    geo.request(R"({"is":"AR.i.actionRangeInterface.setRadius","objectId":30,"radius":100})");
    geo.request(R"({"is":"AR.i.actionRangeInterface.setLocation","objectId":30,"locationId":2})");
    EXPECT_TRUE(userIn(30));
    EXPECT_EQ(geo.request(R"({"is":"AR.i.actionAreaInterface.isInArea","objectId":30,"geoLocationId":2})"), "true");
    EXPECT_EQ(geo.scripts().size(), 2u);  // the old exit, then nothing
}

// "setRadius" reads its radius as every handler reads a number: absent or null is 0 (the user
// at 10 m then leaves the range at once), while a value that is no number a float holds leaves
// the radius as it was.
TEST_F(ActionRangeTest, SetRadiusReadsAnAbsentRadiusAsZero) {
    struct Row {
        const char* members;
        const char* radius;
        std::vector<std::string> scripts;
    } rows[] = {
        {"", "0", {"AR.om.getObjectForID(30).onExit()"}},
        {R"(,"radius":null)", "0", {"AR.om.getObjectForID(30).onExit()"}},
        {R"(,"radius":"big")", "20", {}},
        {R"(,"radius":1e40)", "20", {}},
        {R"(,"radius":12.5)", "12.5", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.members);
        GeoScene scene;
        scene.relativeToUser(1, 0, 10);
        ASSERT_EQ(scene.request(R"({"is":"AR.i.actionRangeInterface.createActionRange","objectId":30,)"
                                R"("locationId":1,"radius":20,"enabled":true,"onExitTriggerActive":true})"),
                  "30");
        scene.request(std::string(R"({"is":"AR.i.actionRangeInterface.setRadius","objectId":30)") + row.members + "}");
        EXPECT_EQ(scene.request(R"({"is":"AR.i.actionRangeInterface.getRadius","objectId":30})"), row.radius);
        EXPECT_EQ(scene.scripts(), row.scripts);
    }
}

// A user walking past a 50 m range on a GeographicLib geodesic: the range reports entering and
// leaving where the ellipsoid's distance crosses 50 m, within the sphere's error (0.3 %), the
// float rounding of the fix (half a metre at 47° N) and the 0.5 m step.
TEST_F(ActionRangeTest, AWalkPastARangeEntersAndLeavesAtTheGeodesicDistance) {
    const Geodesic& wgs84 = Geodesic::WGS84();
    const double clat = 47.3769, clon = 8.5417;
    double slat, slon, tlat, tlon;
    wgs84.Direct(clat, clon, 225, 150, slat, slon);
    wgs84.Direct(clat, clon, 80, 30, tlat, tlon);
    double length, azimuth, back;
    wgs84.Inverse(slat, slon, tlat, tlon, length, azimuth, back);
    const GeographicLib::GeodesicLine line = wgs84.Line(slat, slon, azimuth);
    geo.fix(slat, slon);
    geo.geoLocation(1, clat, clon);
    createRange(30, 1, 50);
    EXPECT_FALSE(userIn(30));
    std::vector<double> crossings;
    bool inside = false;
    for (double s = 0; s <= length * 2; s += 0.5) {
        double lat, lon;
        line.Position(s, lat, lon);
        geo.fix(lat, lon);
        geo.frame();
        if (userIn(30) != inside) {
            inside = !inside;
            double distance;
            wgs84.Inverse(static_cast<float>(lat), static_cast<float>(lon), clat, clon, distance);
            crossings.push_back(distance);
        }
    }
    ASSERT_EQ(crossings.size(), 2u);
    const double tolerance = 50 * 0.004 + 0.6 + 0.5;
    for (double d : crossings) {
        std::printf("crossing at geodesic distance %.3f m (tolerance %.2f m)\n", d, tolerance);
        EXPECT_NEAR(d, 50, tolerance);
    }
    const auto scripts = geo.scripts();
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_EQ(scripts.front(), "AR.om.getObjectForID(30).onEnter()");
    EXPECT_EQ(scripts.back(), "AR.om.getObjectForID(30).onExit()");
}

// Range events used to be sent from inside the centre's walk over its listeners; a world that
// destroys the range, its neighbours or the centre in the handler now meets no freed memory
// (ASan), and the events of ranges it destroyed are dropped.
TEST_F(ActionRangeTest, AWorldDestroyingRangesAndTheirCentreInTheEventIsSafe) {
    geo.fix(0, 0);
    geo.geoLocation(1, 0.001, 0);  // 111 m north
    for (long id = 30; id < 34; ++id) createRange(id, 1, 120);
    geo.relative(2, 1, 0, 0);
    createRange(40, 2, 120);
    ASSERT_TRUE(userIn(30));
    geo.scene.platform.hook = [&](const testing::PlatformCall& call) {
        if (call.slot != "platform_callJavaScript") return;
        geo.destroy(31);
        geo.destroy(1);
        geo.destroy(40);
    };
    geo.request(R"({"is":"AR.i.geoLocationInterface.setLatitude","objectId":1,"latitude":0.01})");
    geo.frame();
    // 31 and 40 went before their turn; 32 and 33 still exist, without a centre now.
    EXPECT_EQ(geo.scripts(), (std::vector<std::string>{"AR.om.getObjectForID(30).onExit()",
                                                       "AR.om.getObjectForID(32).onExit()",
                                                       "AR.om.getObjectForID(33).onExit()"}));
    EXPECT_FALSE(userIn(32));
    EXPECT_EQ(geo.engine().lockDepthForTesting(), 0);
}

TEST_F(ActionRangeTest, AWorldDestroyingGeoLocationsInTheirErrorEventsIsSafe) {
    geo.fix(0, 0);
    for (long id = 1; id <= 4; ++id) geo.geoLocation(id, 0, 10 * id, -32768, true);
    int errors = 0;
    geo.scene.platform.hook = [&](const testing::PlatformCall& call) {
        if (call.slot != "platform_callJavaScript") return;
        ++errors;
        for (long id = 1; id <= 4; ++id) geo.destroy(id);
    };
    geo.fix(0, 180);
    geo.frame();
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(geo.locations().getObjects().empty());
}

// Property animations drive geo and relative locations through their setters: a relative
// location moves at once, a geo location at the frame's projection after the animation step.
TEST(GeoAnimationTest, PropertyAnimationsMoveGeoAndRelativeLocations) {
    GeoScene geo(sdk_render_core::testing::CoreHarness::Gl::NoOp,
                 {geo_testing::geoRow<AnimationInterface>("Animation"),
                  geo_testing::geoRow<PropertyAnimationInterface>("PropertyAnimation")});
    const auto at = [&](int64_t ms) {
        geo.scene.clock->set(SceneTime{1 + ms / 1000, (ms % 1000) * 1000});
        geo.frame();
    };
    geo.fix(0, 0);
    geo.geoLocation(1, 0, 0);
    geo.relativeToUser(2, 0, 0);
    for (const char* request :
         {R"({"is":"AR.i.propertyAnimationInterface.createPropertyAnimation","objectId":10,"targetId":1,"property":"latitude","end":"[0.001]","duration":1000,"easingCurve":"{\"type\":\"linear\"}","start":null})",
          R"({"is":"AR.i.propertyAnimationInterface.createPropertyAnimation","objectId":11,"targetId":2,"property":"northing","end":"[10]","duration":1000,"easingCurve":"{\"type\":\"linear\"}","start":null})",
          R"({"is":"AR.i.propertyAnimationInterface.createPropertyAnimation","objectId":12,"targetId":2,"property":"latitude","end":"[1]","duration":1000,"easingCurve":"{\"type\":\"linear\"}","start":null})"}) {
        geo.request(request);
    }
    EXPECT_EQ(geo.engine().getObject(12), nullptr);  // a relative location has no latitude
    at(0);
    geo.request(R"({"is":"AR.i.animationInterface.start","objectId":10,"loopTimes":1})");
    geo.request(R"({"is":"AR.i.animationInterface.start","objectId":11,"loopTimes":1})");
    at(500);
    EXPECT_NEAR(geo.location(1)->getZ(), -55.65, 0.05);
    EXPECT_FLOAT_EQ(geo.location(2)->getZ(), -5.0f);
    at(1000);
    EXPECT_NEAR(geo.location(1)->getZ(), -111.3, 0.05);
    EXPECT_FLOAT_EQ(geo.location(2)->getZ(), -10.0f);
}

// --- radar ---

class RadarTest : public GeoObjectTest {
protected:
    RadarTest() { geo.engine().getResourceManager().setLocalFileRoots({image_testing::pictures().string()}); }
    void createImage(long id, const std::string& uri) {
        geo.request(R"({"is":"AR.i.imageResourceInterface.createImageResource","objectId":)" +
                    std::to_string(id) + R"(,"uri":")" + uri + R"("})");
    }
    bool waitForLoaded(long id) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            {
                EngineLockGuard lock(geo.engine());
                ImageResource* image = imageResourceInterfaceOf(geo.engine())->get(id);
                if (image != nullptr && image->isLoaded()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    ImageResource* image(long id) { return imageResourceInterfaceOf(geo.engine())->get(id); }
    // Pixels arriving for a resource, as its interface hands them over.
    void arrive(long id, unsigned width, unsigned height) {
        EngineLockGuard lock(geo.engine());
        std::vector<unsigned char> pixels(width * height * 4, 128);
        image(id)->finishedLoadingImage(width, height, pixels.data(), static_cast<unsigned>(pixels.size()), false);
    }
    std::vector<float> backgroundUvs() {
        const float* uvs = geo.radarManager().getBackgroundTextureCoordinates();
        return std::vector<float>(uvs, uvs + 8);
    }
};

TEST_F(RadarTest, ABackgroundGivesTheTexturesPartAndTheAspect) {
    createImage(1, "file://" + (image_testing::pictures() / "photo300x200.png").string());
    ASSERT_TRUE(waitForLoaded(1));
    geo.request(R"({"is":"AR.i.radarInterface.setWidth","width":0.3})");
    geo.request(R"({"is":"AR.i.radarInterface.setBackground","backgroundId":1})");
    auto& m = geo.radarManager();
    ASSERT_EQ(m.getBackgroundTexture(), image(1)->getTexture());
    const float u = 300.0f / static_cast<float>(image(1)->getTexture()->getWidth());
    const float v = 200.0f / static_cast<float>(image(1)->getTexture()->getHeight());
    std::printf("texture %d x %d: u %.7g, v %.7g\n", image(1)->getTexture()->getWidth(),
                image(1)->getTexture()->getHeight(), u, v);
    EXPECT_EQ(backgroundUvs(), (std::vector<float>{0, v, u, v, 0, 0, u, 0}));
    if (image(1)->getTexture()->getWidth() == 512) {
        EXPECT_EQ(u, 0.5859375f);
        EXPECT_EQ(v, 0.78125f);
    }
    EXPECT_FLOAT_EQ(m.getHeight(), 0.2f);
    // Anchors out of range.
    geo.request(R"({"is":"AR.i.radarInterface.setHorizontalAnchor","horizontalAnchor":7})");
    geo.request(R"({"is":"AR.i.radarInterface.setVerticalAnchor","verticalAnchor":1})");
    EXPECT_EQ(m.getHorizontalAnchor(), 0);
    EXPECT_EQ(m.getVerticalAnchor(), 3);
    // A bounding box freezes the size for good.
    geo.request(R"({"is":"AR.i.radarInterface.setBoundingBox","left":0.1,"right":0.4,"top":0.05,"bottom":0.35})");
    geo.request(R"({"is":"AR.i.radarInterface.setWidth","width":0.9})");
    EXPECT_FLOAT_EQ(m.getWidth(), 0.3f);
    arrive(1, 64, 64);
    EXPECT_FLOAT_EQ(m.getHeight(), 0.3f);
    EXPECT_FLOAT_EQ(m.getPositionX(), 0.1f);
    EXPECT_FLOAT_EQ(m.getPositionY(), 0.05f);
}

// A background still loading shows nothing new until it arrives; a reload updates at once; the
// replaced image's texture is dropped when that resource goes (it used to stay drawn, freed).
TEST_F(RadarTest, ReplacedImagesShowUntilTheNewOneArrivesAndNeverOutliveTheirResource) {
    createImage(1, ImageResourceInterface::NATIVE_IMAGE);
    createImage(2, ImageResourceInterface::NATIVE_IMAGE);
    createImage(3, ImageResourceInterface::NATIVE_IMAGE);
    auto& m = geo.radarManager();
    geo.request(R"({"is":"AR.i.radarInterface.setBackground","backgroundId":1})");
    EXPECT_EQ(m.getBackgroundTexture(), nullptr);
    arrive(1, 300, 200);
    EXPECT_EQ(m.getBackgroundTexture(), image(1)->getTexture());
    geo.request(R"({"is":"AR.i.radarInterface.setBackground","backgroundId":2})");
    EXPECT_EQ(m.getBackgroundTexture(), image(1)->getTexture());  // still the old one
    arrive(1, 32, 32);                                              // no longer observed
    EXPECT_EQ(m.getBackgroundTexture(), image(1)->getTexture());
    EXPECT_EQ(image(1)->changedObserverCount(), 0u);
    geo.destroy(1);
    EXPECT_EQ(m.getBackgroundTexture(), nullptr);
    EXPECT_EQ(m.getBackgroundMaterial(), nullptr);
    arrive(2, 100, 50);
    EXPECT_EQ(m.getBackgroundTexture(), image(2)->getTexture());
    const auto first = backgroundUvs();
    arrive(2, 50, 30);  // a reload
    EXPECT_NE(backgroundUvs(), first);
    // The north indicator goes alone.
    geo.request(R"({"is":"AR.i.radarInterface.setNorthIndicatorImage","northIndicatorImageId":3})");
    arrive(3, 16, 16);
    EXPECT_NE(m.getNorthIndicatorMaterial(), nullptr);
    geo.destroy(3);
    EXPECT_EQ(m.getNorthIndicatorMaterial(), nullptr);
    EXPECT_EQ(m.getBackgroundTexture(), image(2)->getTexture());
    // Cleared: the texture stays until its resource goes.
    geo.request(R"({"is":"AR.i.radarInterface.setBackground","backgroundId":null})");
    EXPECT_EQ(m.getBackgroundTexture(), image(2)->getTexture());
    geo.destroy(2);
    EXPECT_EQ(m.getBackgroundTexture(), nullptr);
}

}  // namespace
}  // namespace norvaso::sdk_core
