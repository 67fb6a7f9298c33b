#include "scene/animation_geo/geo/geo_location.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "scene/animation_geo/geo/action_range.h"
#include "scene/animation_geo/geo/geo_arguments.h"
#include "scene/animation_geo/geo/location_interface.h"
#include "scene/core/context_interface.h"
#include "scene/core/environment.h"
#include "scene/core/quorvel_engine.h"
#include "sdk/foundation/logger.h"

namespace norvaso::sdk_core {
namespace {

constexpr double kPi = 3.141592653589793;

bool latitudeInRange(double latitude) { return latitude >= -90.0 && latitude <= 90.0; }
bool longitudeInRange(double longitude) { return longitude >= -180.0 && longitude <= 360.0; }

const LocationInfo& userFix(QuorvelEngine& engine) {
    static const LocationInfo nowhere;
    auto* environment = dynamic_cast<Environment*>(engine.getEnvironment());
    return environment != nullptr ? environment->getUserLocation() : nowhere;
}

}  // namespace

ProjectionCentre::ProjectionCentre(const LocationInfo& user) : longitude(user.longitude) {
    const double phiU = user.latitude / 180.0 * kPi;
    sinLatitude = std::sin(phiU);
    cosLatitude = std::cos(phiU);
}

bool ProjectionCentre::project(double latitude, double targetLongitude, double& x, double& z) const {
    double sinPhiG, cosPhiG;
    ::sincos(latitude / 180.0 * kPi, &sinPhiG, &cosPhiG);
    return project(sinPhiG, cosPhiG, targetLongitude, x, z);
}

bool ProjectionCentre::project(double sinPhiG, double cosPhiG, double targetLongitude, double& x,
                               double& z) const {
    const double deltaLambda = (targetLongitude - longitude) / 180.0 * kPi;
    double sinDelta, cosDelta;
    ::sincos(deltaLambda, &sinDelta, &cosDelta);
    const double cosC = sinPhiG * sinLatitude + cosPhiG * cosLatitude * cosDelta;
    if (!(cosC >= 0.0)) {
        return false;
    }
    x = (cosPhiG * kGeoProjectionRadius) * sinDelta;
    z = (sinPhiG * cosLatitude - cosPhiG * sinLatitude * cosDelta) * (-kGeoProjectionRadius);
    return true;
}

bool projectOrthographic(double userLatitude, double userLongitude, double latitude,
                         double longitude, double& x, double& z) {
    LocationInfo user;
    user.latitude = userLatitude;
    user.longitude = userLongitude;
    return ProjectionCentre(user).project(latitude, longitude, x, z);
}

// --- geo location ---

GeoLocation::GeoLocation(double latitude, double longitude, double altitude)
    : RealWorldLocation(QuorvelObject::GeoLocation),
      locationInfo_(latitude, longitude, altitude, LocationInfo::Low) {
    latitudeChanged();
}

void GeoLocation::latitudeChanged() {
    ::sincos(locationInfo_.latitude / 180.0 * kPi, &sinLatitude_, &cosLatitude_);
}

void GeoLocation::setLatitude(double latitude) {
    locationInfo_.latitude = latitude;
    latitudeChanged();
    changed_ = true;
}

void GeoLocation::setLongitude(double longitude) {
    locationInfo_.longitude = longitude;
    changed_ = true;
}

void GeoLocation::setAltitude(double altitude) {
    locationInfo_.altitude = altitude;
    changed_ = true;
}

std::string GeoLocation::printObject() {
    std::ostringstream text;
    text << "GeoLocation:<br/>\n";
    text << " - latitude: " << locationInfo_.latitude << "<br/>\n";
    text << " - longitude: " << locationInfo_.longitude << "<br/>\n";
    text << " - altitude: ";
    if (locationInfo_.altitude == LocationInfo::kUnknownAltitude) {
        text << "UnkonwAltiude";
    } else {
        text << locationInfo_.altitude;
    }
    text << "<br/>\n";
    return text.str();
}

// --- relative location ---

namespace {

std::atomic<std::size_t> maximumChainLinks{RelativeLocation::kDefaultMaximumChainLength};

// The location as a relative location, by its type (a cast that walks no class tables: the
// chain walks take it per link).
RelativeLocation* asRelative(Location* location) {
    return location != nullptr && location->getType() == QuorvelObject::RelativeLocation
               ? static_cast<RelativeLocation*>(location)
               : nullptr;
}

const RelativeLocation* asRelative(const Location* location) {
    return asRelative(const_cast<Location*>(location));
}

}  // namespace

std::size_t RelativeLocation::maximumChainLength() { return maximumChainLinks.load(); }

void RelativeLocation::setMaximumChainLength(std::size_t links) { maximumChainLinks.store(links); }

std::size_t RelativeLocation::chainLengthOn(const Location* base) {
    const RelativeLocation* relative = asRelative(base);
    return relative != nullptr ? relative->chainLength_ + 1 : 1;
}

RelativeLocation::RelativeLocation(QuorvelEngine& engine, Location* base, float northing,
                                   float easting, float altitudeDelta)
    : FollowOffset(northing, easting, altitudeDelta),
      RealWorldLocation(QuorvelObject::RelativeLocation),
      ranges_(actionRangeInterfaceOf(engine)) {
    setFollower(this, this);
    attach(base);
}

RelativeLocation::~RelativeLocation() {
    if (baseLocation_ != nullptr) {
        baseLocation_->removeLocationListener(*this);
    }
}

std::string RelativeLocation::printObject() {
    std::ostringstream text;
    text << "RelativeLocation:<br/>\n";
    text << " - northing: " << northing << "<br/>\n";
    text << " - easting: " << easting << "<br/>\n";
    text << " - altitudeDelta: " << altitudeDelta << "<br/>\n";
    text << " - relativeToUser: " << (relativeToUser_ ? 1 : 0) << "<br/>\n";
    return text.str();
}

void RelativeLocation::objectDestroyed(const QuorvelObject* object) {
    if (baseLocation_ != nullptr && object == baseLocation_) {
        baseLocation_->removeLocationListener(*this);
        baseLocation_ = nullptr;
        chainLength_ = 1;
    }
}

void RelativeLocation::locationChanged(const Location& /*location*/, float x, float y, float z) {
    // A location nobody listens to raises no area events, so it needs no batch: the ends of
    // chains are most of a base's listeners, and the batch's count would chain every one of
    // them through memory.
    if (getListeners().empty()) {
        setX(easting + x);
        setY(altitudeDelta + y);
        setZ(z - northing);
        return;
    }
    AreaEventBatch batch(ranges_);
    moveTo(easting + x, altitudeDelta + y, z - northing);
}

void RelativeLocation::locationDestroyed(Location& /*location*/) {
    baseLocation_ = nullptr;
    chainLength_ = 1;
}

void RelativeLocation::followWalkBegins() {
    if (ranges_ != nullptr) {
        ranges_->beginWalk();
    }
}

void RelativeLocation::followWalkEnds() {
    if (ranges_ != nullptr) {
        ranges_->endWalk();
    }
}

bool RelativeLocation::wouldCloseCycle(const Location* base) const {
    // The existing chains never close (every new link is checked here), so this walk ends
    // within the bound on chain lengths; the count is only a guard.
    const Location* step = base;
    for (size_t hops = 0; step != nullptr; ++hops) {
        if (step == this || hops > maximumChainLength() + 1) {
            return true;
        }
        const RelativeLocation* relative = asRelative(step);
        step = relative != nullptr ? relative->baseLocation_ : nullptr;
    }
    return false;
}

std::size_t RelativeLocation::heightBelow() const {
    std::size_t height = 0;
    std::vector<std::pair<const Location*, std::size_t>> open{{this, 0}};
    while (!open.empty()) {
        const auto [location, depth] = open.back();
        open.pop_back();
        height = std::max(height, depth);
        for (const LocationListener* listener : location->getListeners()) {
            if (const Location* follower = listener->follower()) {
                open.emplace_back(follower, depth + 1);
            }
        }
    }
    return height;
}

void RelativeLocation::renumberFollowers() {
    std::vector<RelativeLocation*> open{this};
    while (!open.empty()) {
        const RelativeLocation* base = open.back();
        open.pop_back();
        for (const LocationListener* listener : base->getListeners()) {
            if (RelativeLocation* follower = asRelative(listener->follower())) {
                follower->chainLength_ = base->chainLength_ + 1;
                open.push_back(follower);
            }
        }
    }
}

bool RelativeLocation::setLocation(Location* base) {
    if (base != nullptr && wouldCloseCycle(base)) {
        return false;
    }
    // The walks below cost what the move that follows costs: it settles the same followers.
    if (chainLengthOn(base) + heightBelow() > maximumChainLength()) {
        return false;
    }
    if (baseLocation_ != nullptr) {
        baseLocation_->removeLocationListener(*this);
    }
    attach(base);
    renumberFollowers();
    return true;
}

void RelativeLocation::attach(Location* base) {
    baseLocation_ = base;
    relativeToUser_ = base == nullptr;
    chainLength_ = chainLengthOn(base);
    if (base != nullptr) {
        base->addLocationListener(*this);
    }
    updateXYZ();
}

void RelativeLocation::followBase() {
    moveTo(easting + baseLocation_->getX(), altitudeDelta + baseLocation_->getY(),
           baseLocation_->getZ() - northing);
}

void RelativeLocation::updateXYZ() {
    AreaEventBatch batch(ranges_);
    if (relativeToUser_) {
        moveTo(easting, altitudeDelta, -northing);
    } else if (baseLocation_ != nullptr) {
        followBase();
    }
}

void RelativeLocation::setNorthing(float northing) {
    this->northing = northing;
    updateXYZ();
}

void RelativeLocation::setEasting(float easting) {
    this->easting = easting;
    updateXYZ();
}

void RelativeLocation::setAltitudeDelta(float altitudeDelta) {
    this->altitudeDelta = altitudeDelta;
    updateXYZ();
}

// --- geo location interface ---

void GeoLocationInterface::registerInterfaceMethods(MethodTable& table) {
    using I = GeoLocationInterface;
    const std::string p = "AR.i.geoLocationInterface.";
    registerMethod(table, p + "createGeoLocation", &I::createGeoLocation);
    registerMethod(table, p + "setLatitude", &I::setLatitude);
    registerMethod(table, p + "setLongitude", &I::setLongitude);
    registerMethod(table, p + "setAltitude", &I::setAltitude);
    registerMethod(table, p + "getLatitude", &I::getLatitude);
    registerMethod(table, p + "getLongitude", &I::getLongitude);
    registerMethod(table, p + "getAltitude", &I::getAltitude);
    registerMethod(table, p + "setOnErrorTriggerActive", &I::setOnErrorTriggerActive);
}

void GeoLocationInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    if (LocationInterface* locations = locationInterfaceOf(getEngine())) {
        locations->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

void GeoLocationInterface::createGeoLocation(const Json::Value& request) {
    QuorvelEngine& engine = getEngine();
    EngineLockGuard lock(engine);
    double latitude = readDouble(request, "latitude");
    double longitude = readDouble(request, "longitude");
    const double altitude = readDouble(request, "altitude", LocationInfo::kUnknownAltitude);
    const bool onError = readBool(request, "onErrorTriggerActive");
    if (!latitudeInRange(latitude) || !longitudeInRange(longitude)) {
        latitude = 0.0;
        longitude = 0.0;
    }
    LocationInterface* locations = locationInterfaceOf(engine);
    int64_t id = 0;
    if (locations == nullptr || refuseCreateId(engine, request, id)) {
        return;
    }
    auto* location = new GeoLocation(latitude, longitude, altitude);
    location->setOnErrorTriggerActive(onError);
    location->setOwnerInterface(this);
    locations->extend(static_cast<long>(id), location);
    addObject(location);
    // Cleared first: a setter that the script runs during an error event marks it again.
    location->clearChanged();
    calculateOrthographicProjection(*location);
}

void GeoLocationInterface::setLatitude(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    GeoLocation* location = get(request);
    const double latitude = readDouble(request, "latitude");
    if (location != nullptr && latitudeInRange(latitude)) {
        location->setLatitude(latitude);
    }
}

void GeoLocationInterface::setLongitude(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    GeoLocation* location = get(request);
    const double longitude = readDouble(request, "longitude");
    if (location != nullptr && longitudeInRange(longitude)) {
        location->setLongitude(longitude);
    }
}

void GeoLocationInterface::setAltitude(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (GeoLocation* location = get(request)) {
        location->setAltitude(readDouble(request, "altitude"));
    }
}

double GeoLocationInterface::getLatitude(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    GeoLocation* location = get(request);
    return location != nullptr ? location->getLatitude() : 0.0;
}

double GeoLocationInterface::getLongitude(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    GeoLocation* location = get(request);
    return location != nullptr ? location->getLongitude() : 0.0;
}

double GeoLocationInterface::getAltitude(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    GeoLocation* location = get(request);
    return location != nullptr ? location->getAltitude() : 0.0;
}

void GeoLocationInterface::setOnErrorTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (GeoLocation* location = get(request)) {
        location->setOnErrorTriggerActive(readBool(request, "onErrorTriggerActive"));
    }
}

ActionRangeInterface* GeoLocationInterface::ranges() {
    // Every interface exists once the engine has made its set; this asks after that.
    if (!rangesResolved_) {
        ranges_ = actionRangeInterfaceOf(getEngine());
        rangesResolved_ = true;
    }
    return ranges_;
}

void GeoLocationInterface::notifyCurrent(Location& location, ActionRangeInterface* areaEvents) {
    AreaEventBatch batch(areaEvents);
    location.notifyLocationListener(location.getX(), location.getY(), location.getZ());
}

bool GeoLocationInterface::calculateOrthographicProjection(GeoLocation& target) {
    EngineLockGuard lock(getEngine());
    const LocationInfo user = userFix(getEngine());
    return calculateOrthographicProjection(target, user, ProjectionCentre(user));
}

bool GeoLocationInterface::calculateOrthographicProjection(GeoLocation& target,
                                                           const LocationInfo& user,
                                                           const ProjectionCentre& centre) {
    QuorvelEngine& engine = getEngine();
    const long id = static_cast<long>(target.getId());
    // An area event hands the engine lock to the world's script, which may destroy the
    // location: after a walk that sent one, it is looked up again.
    ActionRangeInterface* areaEvents = ranges();
    uint64_t sent = areaEvents != nullptr ? areaEvents->eventsSent() : 0;
    GeoLocation* location = &target;
    const auto stillHere = [&](bool scriptRan) {
        if (areaEvents != nullptr && areaEvents->eventsSent() != sent) {
            sent = areaEvents->eventsSent();
            scriptRan = true;
        }
        if (scriptRan) {
            location = get(id);
        }
        return location == &target;
    };
    double x = 0.0;
    double z = 0.0;
    if (centre.project(location->getSinLatitude(), location->getCosLatitude(),
                       location->getLongitude(), x, z)) {
        location->setX(static_cast<float>(x));
        notifyCurrent(*location, areaEvents);
        if (!stillHere(false)) return false;
        location->setZ(static_cast<float>(z));
        notifyCurrent(*location, areaEvents);
        if (!stillHere(false)) return false;
    } else {
        location->setX(-1.0f);
        notifyCurrent(*location, areaEvents);
        if (!stillHere(false)) return false;
        location->setZ(-1.0f);
        notifyCurrent(*location, areaEvents);
        if (!stillHere(false)) return false;
        if (location->getOnErrorTriggerActive()) {
            engine.getCallbackInterface().CallJavaScript(
                "AR.om.getObjectForID(" + std::to_string(id) +
                ").onError(\"Could not project GeoLocation.\")");
            if (!stillHere(true)) return false;
        }
    }
    const double altitude = location->getAltitude();
    if (user.altitude == LocationInfo::kUnknownAltitude ||
        altitude == LocationInfo::kUnknownAltitude) {
        location->setY(0.0f);
    } else {
        location->setY(static_cast<float>(altitude - user.altitude));
    }
    notifyCurrent(*location, areaEvents);
    return stillHere(false);
}

namespace {

// The walk over hundreds of locations waits on memory more than on work: while one location is
// projected, the one after next (the front with its position and list of listeners, the tail
// with its latitude, longitude and altitude) and the listeners of the next one are brought into
// the cache (a prefetch never faults).
void prefetchLocation(const GeoLocation& location) {
    const auto* front = reinterpret_cast<const char*>(&location);
    __builtin_prefetch(front);
    __builtin_prefetch(front + 64);
    __builtin_prefetch(front + sizeof(GeoLocation) - 64);
    __builtin_prefetch(front + sizeof(GeoLocation) - 1);
}

void prefetchListeners(const Location& next) {
    for (LocationListener* listener : next.getListeners()) {
        __builtin_prefetch(listener);
    }
}

}  // namespace

void GeoLocationInterface::calculateOrthographicProjections() {
    QuorvelEngine& engine = getEngine();
    EngineLockGuard lock(engine);
    auto* environment = dynamic_cast<Environment*>(engine.getEnvironment());
    const bool newFix = environment != nullptr && environment->isLocationChanged();
    if (newFix) {
        const LocationInfo fix = environment->getUserLocation();
        if (auto* context = dynamic_cast<ContextInterface*>(
                engine.getInterfaceReceptionist().getRuntimeInterface("Context"))) {
            context->onLocationChanged(fix);
        }
        // The environment may have gone with the lock released; ask again.
        if (auto* again = dynamic_cast<Environment*>(engine.getEnvironment())) {
            again->clearLocationChanged();
        }
    }
    // A snapshot: an error or area event releases the lock, and the world may create or
    // destroy geo locations meanwhile. Until one leaves the map the pointers hold; after that
    // every one is looked up again by its id.
    std::shared_ptr<const WalkList> due;
    if (newFix) {
        due = walkList();
    } else {
        auto changed = std::make_shared<WalkList>();
        for (const auto& entry : objects_) {
            if (entry.second->isChanged()) {
                changed->emplace_back(entry.first, entry.second);
            }
        }
        due = std::move(changed);
    }
    const uint64_t removalsBefore = removals();
    // The user's fix is copied: a script run meanwhile may bring a new one, which the next
    // frame projects.
    const LocationInfo user = userFix(engine);
    const ProjectionCentre centre(user);
    const WalkList& list = *due;
    for (size_t k = 0; k < list.size(); ++k) {
        const auto& [id, held] = list[k];
        const bool holding = removals() == removalsBefore;
        if (holding && k + 2 < list.size()) {
            prefetchLocation(*list[k + 2].second);
        }
        if (holding && k + 1 < list.size()) {
            prefetchListeners(*list[k + 1].second);
        }
        GeoLocation* location = holding ? held : get(id);
        if (location == nullptr || !(newFix || location->isChanged())) {
            continue;
        }
        // Cleared first: a setter run by the script during the projection marks it again.
        location->clearChanged();
        calculateOrthographicProjection(*location, user, centre);
    }
}

// --- relative location interface ---

void RelativeLocationInterface::registerInterfaceMethods(MethodTable& table) {
    using I = RelativeLocationInterface;
    const std::string p = "AR.i.relativeLocationInterface.";
    registerMethod(table, p + "createRelativeLocation", &I::createRelativeLocation);
    registerMethod(table, p + "createRelativeLocationToUser", &I::createRelativeLocationToUser);
    registerMethod(table, p + "setLocation", &I::setLocation);
    registerMethod(table, p + "setLocationRelativeToUser", &I::setLocationRelativeToUser);
    registerMethod(table, p + "setNorthing", &I::setNorthing);
    registerMethod(table, p + "getNorthing", &I::getNorthing);
    registerMethod(table, p + "setEasting", &I::setEasting);
    registerMethod(table, p + "getEasting", &I::getEasting);
    registerMethod(table, p + "setAltitudeDelta", &I::setAltitudeDelta);
    registerMethod(table, p + "getAltitudeDelta", &I::getAltitudeDelta);
}

void RelativeLocationInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    if (LocationInterface* locations = locationInterfaceOf(getEngine())) {
        locations->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

void RelativeLocationInterface::create(const Json::Value& request, Location* base) {
    QuorvelEngine& engine = getEngine();
    LocationInterface* locations = locationInterfaceOf(engine);
    int64_t id = 0;
    if (locations == nullptr || refuseCreateId(engine, request, id)) {
        return;
    }
    if (RelativeLocation::chainLengthOn(base) > RelativeLocation::maximumChainLength()) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                                 "relative location %lld refused: its chain of relative locations "
                                 "would be longer than %zu",
                                 static_cast<long long>(id), RelativeLocation::maximumChainLength());
        return;
    }
    auto* location = new RelativeLocation(
        engine, base, readGeoFloat(request, "northing"),
        readGeoFloat(request, "easting"), readGeoFloat(request, "altitudeDelta"));
    location->setOwnerInterface(this);
    locations->extend(static_cast<long>(id), location);
    addObject(location);
}

void RelativeLocationInterface::createRelativeLocation(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    LocationInterface* locations = locationInterfaceOf(getEngine());
    const std::optional<int64_t> baseId = readObjectId(request, "locationId");
    Location* base =
        locations != nullptr && baseId ? locations->get(static_cast<long>(*baseId)) : nullptr;
    create(request, base);
}

void RelativeLocationInterface::createRelativeLocationToUser(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    create(request, nullptr);
}

void RelativeLocationInterface::setLocation(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    RelativeLocation* location = get(request);
    LocationInterface* locations = locationInterfaceOf(getEngine());
    const std::optional<int64_t> baseId = readObjectId(request, "locationId");
    if (location == nullptr || locations == nullptr || !baseId) {
        return;
    }
    Location* base = locations->get(static_cast<long>(*baseId));
    if (base != nullptr && !location->setLocation(base)) {
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                                 "relative location %lld keeps its base: location %lld would close "
                                 "a cycle or a chain longer than %zu",
                                 static_cast<long long>(location->getId()), static_cast<long long>(*baseId),
                                 RelativeLocation::maximumChainLength());
    }
}

void RelativeLocationInterface::setLocationRelativeToUser(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (RelativeLocation* location = get(request)) {
        location->setLocation(nullptr);
    }
}

void RelativeLocationInterface::setNorthing(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (RelativeLocation* location = get(request)) {
        location->setNorthing(readGeoFloat(request, "northing", location->getNorthing()));
    }
}

float RelativeLocationInterface::getNorthing(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    RelativeLocation* location = get(request);
    return location != nullptr ? location->getNorthing() : 0.0f;
}

void RelativeLocationInterface::setEasting(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (RelativeLocation* location = get(request)) {
        location->setEasting(readGeoFloat(request, "easting", location->getEasting()));
    }
}

float RelativeLocationInterface::getEasting(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    RelativeLocation* location = get(request);
    return location != nullptr ? location->getEasting() : 0.0f;
}

void RelativeLocationInterface::setAltitudeDelta(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (RelativeLocation* location = get(request)) {
        location->setAltitudeDelta(readGeoFloat(request, "altitudeDelta", location->getAltitudeDelta()));
    }
}

float RelativeLocationInterface::getAltitudeDelta(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    RelativeLocation* location = get(request);
    return location != nullptr ? location->getAltitudeDelta() : 0.0f;
}

}  // namespace norvaso::sdk_core
