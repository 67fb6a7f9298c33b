#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include <json/value.h>

#include "scene/animation_geo/location/location.h"
#include "scene/core/base_quorvel_interface.h"
#include "scene/core/quorvel_object.h"

namespace norvaso::sdk_core {

class QuorvelEngine;

// A geo-fence: the world hears when the user walks into it and out of it. Crossings are tracked
// while the area is disabled, but only an enabled area with the matching trigger reports them.
class ActionArea : public QuorvelObject {
public:
    ActionArea(bool enabled, bool onEnterTriggerActive, bool onExitTriggerActive,
               QuorvelObject::Type type);
    ~ActionArea() override = default;

    std::string printObject() override;
    virtual bool isUserInArea() const = 0;
    virtual bool isInArea(const Location& location) const = 0;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isOnEnterTriggerActive() const { return onEnterTriggerActive_; }
    void setOnEnterTriggerActive(bool active) { onEnterTriggerActive_ = active; }
    bool isOnExitTriggerActive() const { return onExitTriggerActive_; }
    void setOnExitTriggerActive(bool active) { onExitTriggerActive_ = active; }

protected:
    // The user crossed the boundary (the state is stored already): the event, when enabled and
    // triggered, goes out once the location walk that found the crossing is over.
    void transitionOccur(bool entered);

    bool userInArea_ = false;

private:
    bool enabled_;
    bool onEnterTriggerActive_;
    bool onExitTriggerActive_;
};

// A circle of `radius` metres around a location; it tests the user whenever that location
// moves. Only the horizontal distance counts, in single precision, the boundary inclusive.
class ActionRange : public ActionArea, public LocationListener {
public:
    ActionRange(Location& location, float radius, bool enabled, bool onEnterTriggerActive,
                bool onExitTriggerActive, QuorvelEngine& engine);
    ~ActionRange() override;

    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override {
        if (location_ != nullptr) held.push_back(location_);
        return true;
    }
    bool isUserInArea() const override;
    bool isInArea(const Location& location) const override;
    void locationChanged(const Location& location, float x, float y, float z) override;
    void locationMatrixChanged(const Location& /*location*/) override {}
    void locationDestroyed(Location& location) override;

    // Stores |radius| and re-tests at once, so that a crossing it causes is reported.
    void setRadius(float radius);
    float getRadius() const { return radius_; }
    // Attaches the range to a new centre; the state it finds there is not reported.
    void setLocation(Location& location);
    Location* getLocation() const { return location_; }

    // The area test of a centre at (x, z) around the user; inline, as every move of the centre
    // runs it.
    static bool inside(float radius, float x, float z) {
        const float distance = std::sqrt(x * x + z * z);
        // A distance that is not a number compares false: outside.
        return radius >= distance;
    }

private:
    float radius_;
    Location* location_;
    QuorvelEngine* engine_;
};

// "actionAreaInterface": what every area answers and switches.
class ActionAreaInterface : public QuorvelInterfaceObject<ActionArea> {
public:
    explicit ActionAreaInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return debugListing("ActionArea", objects_); }
    void deleteObject(QuorvelObject* object) override;
    long extend(long id, ActionArea* area);

    void setEnabled(const Json::Value& request);
    void setOnEnterTriggerActive(const Json::Value& request);
    void setOnExitTriggerActive(const Json::Value& request);
    bool isUserInArea(const Json::Value& request);
    bool isInArea(const Json::Value& request);
};

// "actionRangeInterface": creates ranges and sets their radius and centre. It also holds the
// area events found during a location walk until the walk is over: the event releases the
// engine lock while the world's script runs, and a script that then destroyed a range or a
// location would pull them out from under the walk.
class ActionRangeInterface : public QuorvelInterfaceObject<ActionRange> {
public:
    explicit ActionRangeInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return debugListing("ActionRange", objects_); }
    void deleteObject(QuorvelObject* object) override;

    long createActionRange(const Json::Value& request);
    void setRadius(const Json::Value& request);
    float getRadius(const Json::Value& request);
    void setGeoLocation(const Json::Value& request);

    // A walk that may find crossings begins and ends; the last end sends what it found, in
    // order, each range looked up again by id.
    void beginWalk() { ++walkDepth_; }
    void endWalk() {
        if (walkDepth_ > 0 && --walkDepth_ == 0 && !pending_.empty()) flush();
    }
    // A crossing to report; sent at once outside a walk.
    void queueEvent(long id, bool entered);
    // How many events went to the world's script so far: a walker whose count moved knows
    // that the engine lock was released meanwhile.
    uint64_t eventsSent() const { return eventsSent_; }

private:
    void flush();

    int walkDepth_ = 0;
    uint64_t eventsSent_ = 0;
    bool flushing_ = false;
    std::deque<std::pair<long, bool>> pending_;
};

ActionRangeInterface* actionRangeInterfaceOf(QuorvelEngine& engine);
ActionAreaInterface* actionAreaInterfaceOf(QuorvelEngine& engine);

// Holds the area events of everything done in its scope (location moves) until it ends.
class AreaEventBatch {
public:
    explicit AreaEventBatch(QuorvelEngine& engine);
    // With the engine's range interface already at hand (null: none).
    explicit AreaEventBatch(ActionRangeInterface* ranges) : ranges_(ranges) {
        if (ranges_ != nullptr) ranges_->beginWalk();
    }
    ~AreaEventBatch() {
        if (ranges_ != nullptr) ranges_->endWalk();
    }
    AreaEventBatch(const AreaEventBatch&) = delete;
    AreaEventBatch& operator=(const AreaEventBatch&) = delete;

private:
    ActionRangeInterface* ranges_;
};

}  // namespace norvaso::sdk_core
