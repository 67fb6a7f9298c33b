#include "scene/animation_geo/geo/location_interface.h"

#include "scene/core/context_interface.h"
#include "scene/core/environment.h"
#include "scene/core/quorvel_engine.h"
#include "sdk/runtime/geo_location_manager.h"
#include "sdk/runtime/norvaso_universal_sdk.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::sdk_core {

void LocationInterface::registerInterfaceMethods(MethodTable& table) {
    registerMethod(table, "AR.i.locationInterface.distanceTo", &LocationInterface::distanceTo);
    registerMethod(table, "AR.i.locationInterface.distanceToUser",
                   &LocationInterface::distanceToUser);
}

sdk::GeoLocationManager* LocationInterface::geoLocationManager() {
    if (geoLocationManager_ != nullptr) {
        return geoLocationManager_;
    }
    sdk::NorvasoUniversalSDK* sdk = getEngine().getUniversalSDK();
    return sdk != nullptr ? &sdk->getGeoLocationManager() : nullptr;
}

long LocationInterface::extend(long id, Location* location) {
    QuorvelEngine& engine = getEngine();
    EngineLockGuard lock(engine);
    engine.registerObject(id, location);
    addObject(location);
    universal_sdk::ServiceManager& services = engine.getServiceManager();
    if (!services.isServiceRegistered(universal_sdk::ServiceIdentifier::Location)) {
        services.registerService(universal_sdk::ServiceIdentifier::Location);
    }
    if (sdk::GeoLocationManager* manager = geoLocationManager()) {
        manager->startIMUUpdates();
    }
    return static_cast<long>(location->getId());
}

void LocationInterface::deleteObject(QuorvelObject* object) {
    QuorvelEngine& engine = getEngine();
    EngineLockGuard lock(engine);
    if (object == nullptr) {
        return;
    }
    forget(object);
    engine.deleteObject(object);
    if (!objects_.empty()) {
        return;
    }
    auto* context =
        dynamic_cast<ContextInterface*>(engine.getInterfaceReceptionist().getRuntimeInterface("Context"));
    const bool worldListens = context != nullptr && context->onLocationChangedTriggerActive.load();
    universal_sdk::ServiceManager& services = engine.getServiceManager();
    if (!worldListens && services.isServiceRegistered(universal_sdk::ServiceIdentifier::Location)) {
        services.unregisterService(universal_sdk::ServiceIdentifier::Location);
    }
    if (sdk::GeoLocationManager* manager = geoLocationManager()) {
        manager->stopIMUUpdates();
    }
}

bool LocationInterface::userLocationKnown() const {
    auto* environment = dynamic_cast<Environment*>(getEngine().getEnvironment());
    return environment != nullptr && environment->hasLocation();
}

double LocationInterface::distanceTo(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Location* from = get(request);
    const std::optional<int64_t> toId = readObjectId(request, "locationId");
    Location* to = toId ? get(static_cast<long>(*toId)) : nullptr;
    if (from == nullptr || to == nullptr || !userLocationKnown()) {
        return -1.0;
    }
    return from->distanceTo(*to);
}

double LocationInterface::distanceToUser(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Location* location = get(request);
    if (location == nullptr || !userLocationKnown()) {
        return -1.0;
    }
    return location->distanceToUser();
}

LocationInterface* locationInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<LocationInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("Location"));
}

}  // namespace norvaso::sdk_core
