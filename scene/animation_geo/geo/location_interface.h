#pragma once

#include <string>

#include <json/value.h>

#include "scene/animation_geo/location/location.h"
#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"

namespace norvaso::sdk {
class GeoLocationManager;
}

namespace norvaso::sdk_core {

// "locationInterface": every real-world location (geo and relative) by id, the distance
// queries, and the location service with the device's orientation stream, which run while any
// real-world location exists. Tracking locations never enter it.
//
// The location service is shared with the world's location trigger (the context interface):
// each side lets the service go only when the other no longer needs it.
class LocationInterface : public QuorvelInterfaceObject<Location>, public LocationServiceUser {
public:
    explicit LocationInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return debugListing("Location", objects_); }
    // Deletes the location through the engine; after the last one the service and the
    // orientation stream stop (the service only when the world does not listen itself).
    void deleteObject(QuorvelObject* object) override;
    bool needsLocationService() const override { return !objects_.empty(); }

    // Registers the location with the engine under `id`, enters it here and makes sure the
    // location service and the orientation stream run. Answers the id.
    long extend(long id, Location* location);

    double distanceTo(const Json::Value& request);
    double distanceToUser(const Json::Value& request);

    // The orientation stream's switch; the SDK object's when none is set.
    void setGeoLocationManager(sdk::GeoLocationManager* manager) { geoLocationManager_ = manager; }

private:
    sdk::GeoLocationManager* geoLocationManager();
    bool userLocationKnown() const;

    sdk::GeoLocationManager* geoLocationManager_ = nullptr;
};

// The engine's location interface ("Location"), or null.
LocationInterface* locationInterfaceOf(QuorvelEngine& engine);

}  // namespace norvaso::sdk_core
