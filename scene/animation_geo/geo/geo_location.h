#pragma once

#include <string>

#include <json/value.h>

#include "scene/animation_geo/location/location.h"
#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/core/location_info.h"

namespace norvaso::sdk_core {

class ActionRangeInterface;
class QuorvelEngine;

// The earth's radius the scene's projection uses, in metres.
constexpr double kGeoProjectionRadius = 6378145.0;

// Where a point at (latitude, longitude) stands in the scene frame of a user at (latitude,
// longitude): the orthographic projection of the sphere onto the plane that touches it at the
// user, x east and z south. False (x and z untouched) on the far side of the earth or when a
// value is not a number.
bool projectOrthographic(double userLatitude, double userLongitude, double latitude,
                         double longitude, double& x, double& z);

// The user's side of the projection, computed once for every location projected around the
// same fix.
struct ProjectionCentre {
    explicit ProjectionCentre(const LocationInfo& user);
    bool project(double latitude, double longitude, double& x, double& z) const;
    // The same with the sine and cosine of the point's latitude (in radians) already known.
    bool project(double sinLatitudeG, double cosLatitudeG, double longitude, double& x,
                 double& z) const;

    double longitude;
    double sinLatitude;
    double cosLatitude;
};

// A point given by latitude and longitude in degrees and altitude in metres (−32768 unknown),
// projected around the user when made and in the first frame after it or the user moved.
class GeoLocation : public RealWorldLocation {
public:
    GeoLocation(double latitude, double longitude, double altitude = LocationInfo::kUnknownAltitude);
    ~GeoLocation() override = default;

    std::string printObject() override;

    double getLatitude() const { return locationInfo_.latitude; }
    // The sine and cosine of the latitude in radians, as the projection takes them.
    double getSinLatitude() const { return sinLatitude_; }
    double getCosLatitude() const { return cosLatitude_; }
    double getLongitude() const { return locationInfo_.longitude; }
    double getAltitude() const { return locationInfo_.altitude; }
    // Store and mark the location for the next projection; no range check here.
    void setLatitude(double latitude);
    void setLongitude(double longitude);
    void setAltitude(double altitude);
    bool isChanged() const { return changed_; }
    void clearChanged() { changed_ = false; }
    bool getOnErrorTriggerActive() const { return onErrorTriggerActive_; }
    void setOnErrorTriggerActive(bool active) { onErrorTriggerActive_ = active; }

private:
    // The latitude changes far less often than the user's fix, so its trigonometry is kept.
    void latitudeChanged();

    LocationInfo locationInfo_;
    double sinLatitude_ = 0.0;
    double cosLatitude_ = 1.0;
    bool changed_ = true;
    bool onErrorTriggerActive_ = false;
};

// A point at a fixed offset north, east and up from another real-world location or from the
// user; it follows its base within the call that moved the base. A base gone leaves it where
// it stood (orphaned) until it is given a base or the user again.
//
// The listener entry and the offsets come first, as bases, before the location: a base that
// carries hundreds of relative locations then finds everything a move reads and writes (the
// listener entry, the offsets, the list of listeners and the position) in the first hundred
// bytes or so of each one, instead of on lines hundreds of bytes apart.
class RelativeLocation : public LocationListener, private FollowOffset, public RealWorldLocation {
public:
    // `base` null: relative to the user. The engine carries the area events of its moves.
    RelativeLocation(QuorvelEngine& engine, Location* base, float northing, float easting,
                     float altitudeDelta);
    ~RelativeLocation() override;

    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override {
        if (baseLocation_ != nullptr) held.push_back(baseLocation_);
        return true;
    }
    void locationChanged(const Location& location, float x, float y, float z) override;
    void locationMatrixChanged(const Location& /*location*/) override {}
    void locationDestroyed(Location& location) override;
    // The area events of a walk through this location's followers wait for its end.
    void followWalkBegins() override;
    void followWalkEnds() override;

    // Null: relative to the user. A base whose chain of bases reaches this location (itself
    // included), or that would make a chain longer than the bound, is refused: false, nothing
    // changes.
    bool setLocation(Location* base);
    // Whether `base` as this location's base would close a cycle.
    bool wouldCloseCycle(const Location* base) const;

    // The most relative locations one chain may link, each on the one before (a page's chain
    // is settled link by link whenever its first base moves, and a base change walks it).
    // Process-wide; the default no real world reaches.
    static constexpr std::size_t kDefaultMaximumChainLength = 10000;
    static std::size_t maximumChainLength();
    static void setMaximumChainLength(std::size_t links);
    // The links from the first relative location of its chain to this one, this one included
    // (1 on the user, on a location of another kind, or orphaned). Never below the truth: a base
    // destroyed under a chain shortens it without telling the links further on.
    std::size_t chainLength() const { return chainLength_; }
    // The chain length a new relative location on `base` would have.
    static std::size_t chainLengthOn(const Location* base);
    void setNorthing(float northing);
    void setEasting(float easting);
    void setAltitudeDelta(float altitudeDelta);
    float getNorthing() const { return northing; }
    float getEasting() const { return easting; }
    float getAltitudeDelta() const { return altitudeDelta; }
    bool isRelativeToUser() const { return relativeToUser_; }
    Location* getBaseLocation() const { return baseLocation_; }
    void updateXYZ();

private:
    // Takes the base, without the checks of setLocation (a new location has no followers to
    // close a cycle through).
    void attach(Location* base);
    // The length of every chain below this location beyond it (0 without followers that are
    // followed in turn), and the lengths set again from this one's down.
    std::size_t heightBelow() const;
    void renumberFollowers();
    void followBase();
    // setXYZ without the call into the listener walk when nobody listens (the ends of chains).
    void moveTo(float x, float y, float z) {
        setX(x);
        setY(y);
        setZ(z);
        if (!getListeners().empty()) notifyLocationListener(x, y, z);
    }

    // Where the area events of this location's moves wait for the walk's end; the interfaces
    // live as long as the engine.
    ActionRangeInterface* ranges_;
    Location* baseLocation_ = nullptr;
    bool relativeToUser_ = true;
    std::size_t chainLength_ = 1;
};

// "geoLocationInterface": creates geo locations, reads and sets their coordinates, and runs the
// frame's projection step.
class GeoLocationInterface : public QuorvelInterfaceObject<GeoLocation>,
                             public OrthographicProjections {
public:
    explicit GeoLocationInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return debugListing("GeoLocation", objects_); }
    void deleteObject(QuorvelObject* object) override;

    void createGeoLocation(const Json::Value& request);
    void setLatitude(const Json::Value& request);
    void setLongitude(const Json::Value& request);
    void setAltitude(const Json::Value& request);
    double getLatitude(const Json::Value& request);
    double getLongitude(const Json::Value& request);
    double getAltitude(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);

    // Projects the location around the user's last fix: x, then z, then y, each told to the
    // listeners as it is stored. The location may be gone when this returns (an error event
    // releases the engine lock): false then.
    bool calculateOrthographicProjection(GeoLocation& location);
    // The same around a given fix; the caller holds the engine lock.
    bool calculateOrthographicProjection(GeoLocation& location, const LocationInfo& user,
                                         const ProjectionCentre& centre);
    // The frame's step: every geo location after a new fix (and the context hears of the fix),
    // otherwise those that changed.
    void calculateOrthographicProjections() override;

private:
    // The walk over a location's listeners, whose area events go out when it is over.
    void notifyCurrent(Location& location, ActionRangeInterface* areaEvents);
    ActionRangeInterface* ranges();

    bool rangesResolved_ = false;
    ActionRangeInterface* ranges_ = nullptr;
};

// "relativeLocationInterface".
class RelativeLocationInterface : public QuorvelInterfaceObject<RelativeLocation> {
public:
    explicit RelativeLocationInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* object) override;

    void createRelativeLocation(const Json::Value& request);
    void createRelativeLocationToUser(const Json::Value& request);
    void setLocation(const Json::Value& request);
    void setLocationRelativeToUser(const Json::Value& request);
    void setNorthing(const Json::Value& request);
    float getNorthing(const Json::Value& request);
    void setEasting(const Json::Value& request);
    float getEasting(const Json::Value& request);
    void setAltitudeDelta(const Json::Value& request);
    float getAltitudeDelta(const Json::Value& request);

private:
    void create(const Json::Value& request, Location* base);
};

}  // namespace norvaso::sdk_core
