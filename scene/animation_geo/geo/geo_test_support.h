#pragma once

// Shared by the geo tests: an engine with the geo interfaces over a renderer on the no-op GL
// table, the user's fixes as the platform delivers them (floats), and GeographicLib / PROJ as
// the independent geodesy.

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/overlays/indicator_manager.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/scene_testing.h"
#include "scene/animation_geo/geo/action_range.h"
#include "scene/animation_geo/geo/geo_location.h"
#include "scene/animation_geo/geo/geo_object.h"
#include "scene/animation_geo/geo/location_interface.h"
#include "scene/animation_geo/geo/radar_interface.h"
#include "scene/core/environment.h"
#include "scene/core/quorvel_engine.h"
#include "scene/media/circle_interface.h"
#include "scene/media/image_resource_interface.h"
#include "scene/objects/ar_object_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/location_fakes.h"
#include "scene/testing/scene_fakes.h"
#include "sdk/runtime/geo_location_manager.h"

namespace norvaso::sdk_core::geo_testing {

template <class T>
InterfaceCreationRow geoRow(const char* name) {
    return {name, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<T>(engine);
            }};
}

// Counts the orientation stream's starts and stops.
struct CountingGeoLocationManager : sdk::GeoLocationManager {
    void startIMUUpdates() override { ++starts; }
    void stopIMUUpdates() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

// Every notification a location gives, as "x y z".
struct RecordingListener : LocationListener {
    void locationChanged(const Location&, float x, float y, float z) override {
        std::ostringstream s;
        s << x << " " << y << " " << z;
        calls.push_back(s.str());
    }
    void locationMatrixChanged(const Location&) override {}
    void locationDestroyed(Location&) override { calls.push_back("destroyed"); }
    std::vector<std::string> calls;
};

class GeoScene {
public:
    explicit GeoScene(sdk_render_core::testing::CoreHarness::Gl gl =
                          sdk_render_core::testing::CoreHarness::Gl::NoOp,
                      InterfaceCreationTable more = {})
        : render(128, 96, "", gl), scene(options(render, source, std::move(more))) {
        locations().setGeoLocationManager(&imu);
    }
    ~GeoScene() { scene.platform.hook = nullptr; }

    static testing::HarnessOptions options(sdk_render_core::testing::CoreHarness& core,
                                           const std::shared_ptr<testing::ReplayingLocationSource>& source,
                                           InterfaceCreationTable more) {
        testing::HarnessOptions o;
        o.realEnvironment = true;
        o.location = source;
        o.extraInterfaces = {geoRow<ARObjectInterface>("ARObject"),
                             geoRow<DrawableInterface>("Drawable"),
                             geoRow<Drawable2dInterface>("Drawable2d"),
                             geoRow<CircleInterface>("Circle"),
                             geoRow<ImageResourceInterface>("ImageResource"),
                             geoRow<LocationInterface>("Location"),
                             geoRow<GeoLocationInterface>("GeoLocation"),
                             geoRow<RelativeLocationInterface>("RelativeLocation"),
                             geoRow<GeoObjectInterface>("GeoObject"),
                             geoRow<ActionAreaInterface>("ActionArea"),
                             geoRow<ActionRangeInterface>("ActionRange"),
                             geoRow<RadarInterface>("Radar")};
        for (InterfaceCreationRow& row : more) o.extraInterfaces.push_back(std::move(row));
        o.participants = {};
        o.core3DEngine = core.core.get();
        return o;
    }

    std::string request(const std::string& text) { return scene.request(text).getText(); }
    void frame() { scene.frame(); }
    QuorvelEngine& engine() { return scene.engine(); }
    Environment& environment() { return *dynamic_cast<Environment*>(engine().getEnvironment()); }
    // A fix as the platform hands it over: single precision.
    void fix(double latitude, double longitude, double altitude = LocationInfo::kUnknownAltitude) {
        environment().setLocation(static_cast<float>(latitude), static_cast<float>(longitude),
                                  static_cast<float>(altitude), 3);
    }
    LocationInterface& locations() { return *locationInterfaceOf(engine()); }
    GeoLocationInterface& geoLocations() {
        return *dynamic_cast<GeoLocationInterface*>(
            engine().getInterfaceReceptionist().getRuntimeInterface("GeoLocation"));
    }
    RelativeLocationInterface& relativeLocations() {
        return *dynamic_cast<RelativeLocationInterface*>(
            engine().getInterfaceReceptionist().getRuntimeInterface("RelativeLocation"));
    }
    GeoObjectInterface& geoObjects() { return *geoObjectInterfaceOf(engine()); }
    ActionRangeInterface& ranges() { return *actionRangeInterfaceOf(engine()); }
    RadarInterface& radar() {
        return *dynamic_cast<RadarInterface*>(engine().getInterfaceReceptionist().getRuntimeInterface("Radar"));
    }
    sdk_render_core::RadarManager& radarManager() { return *render.core->getRadarManager(); }
    sdk_render_core::IndicatorManager& indicatorManager() { return *render.core->getIndicatorManager(); }
    Location* location(long id) { return locations().get(id); }

    void geoLocation(long id, double latitude, double longitude, double altitude = -32768,
                     bool onError = false) {
        std::ostringstream r;
        r.precision(17);
        r << R"({"is":"AR.i.geoLocationInterface.createGeoLocation","objectId":)" << id
          << R"(,"latitude":)" << latitude << R"(,"longitude":)" << longitude << R"(,"altitude":)"
          << altitude << R"(,"onErrorTriggerActive":)" << (onError ? "true" : "false") << "}";
        request(r.str());
    }
    void relativeToUser(long id, float northing, float easting, float altitudeDelta = 0) {
        std::ostringstream r;
        r << R"({"is":"AR.i.relativeLocationInterface.createRelativeLocationToUser","objectId":)" << id
          << R"(,"northing":)" << northing << R"(,"easting":)" << easting << R"(,"altitudeDelta":)"
          << altitudeDelta << "}";
        request(r.str());
    }
    void relative(long id, long base, float northing, float easting, float altitudeDelta = 0) {
        std::ostringstream r;
        r << R"({"is":"AR.i.relativeLocationInterface.createRelativeLocation","objectId":)" << id
          << R"(,"locationId":)" << base << R"(,"northing":)" << northing << R"(,"easting":)"
          << easting << R"(,"altitudeDelta":)" << altitudeDelta << "}";
        request(r.str());
    }
    void circle(long id) {
        request(R"({"is":"AR.i.circleInterface.createCircle","enabled":true,"radius":1,"objectId":)" +
                std::to_string(id) + "}");
    }
    void destroy(long id) {
        request(R"({"is":"AR.i.contextInterface.destroy","objectId":)" + std::to_string(id) + "}");
    }
    std::vector<std::string> scripts() { return scene.platform.scripts(); }

    CountingGeoLocationManager imu;
    std::shared_ptr<testing::ReplayingLocationSource> source =
        std::make_shared<testing::ReplayingLocationSource>();
    // The renderer outlives the engine, whose shutdown hands the renderables back to it.
    sdk_render_core::testing::CoreHarness render;
    testing::SceneHarness scene;
};

}  // namespace norvaso::sdk_core::geo_testing
