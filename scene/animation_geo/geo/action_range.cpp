#include "scene/animation_geo/geo/action_range.h"

#include <cmath>
#include <sstream>

#include "scene/animation_geo/geo/geo_arguments.h"
#include "scene/animation_geo/geo/location_interface.h"
#include "scene/core/quorvel_engine.h"

namespace norvaso::sdk_core {

ActionArea::ActionArea(bool enabled, bool onEnterTriggerActive, bool onExitTriggerActive,
                       QuorvelObject::Type type)
    : QuorvelObject(type),
      enabled_(enabled),
      onEnterTriggerActive_(onEnterTriggerActive),
      onExitTriggerActive_(onExitTriggerActive) {}

std::string ActionArea::printObject() {
    std::string text;
    text += std::string(" - enabled: ") + (enabled_ ? "1" : "0") + "<br/>\n";
    text += std::string(" - onEnter: ") + (onEnterTriggerActive_ ? "active" : "inactive") + "<br/>\n";
    text += std::string(" - onExit: ") + (onExitTriggerActive_ ? "active" : "inactive") + "<br/>\n";
    return text;
}

void ActionArea::transitionOccur(bool entered) {
    if (!enabled_) {
        return;
    }
    if (entered ? !onEnterTriggerActive_ : !onExitTriggerActive_) {
        return;
    }
    BaseQuorvelInterface* owner = getOwnerInterface();
    if (owner == nullptr) {
        return;
    }
    if (ActionRangeInterface* ranges = actionRangeInterfaceOf(owner->getEngine())) {
        ranges->queueEvent(static_cast<long>(getId()), entered);
    }
}

ActionRange::ActionRange(Location& location, float radius, bool enabled, bool onEnterTriggerActive,
                         bool onExitTriggerActive, QuorvelEngine& engine)
    : ActionArea(enabled, onEnterTriggerActive, onExitTriggerActive, QuorvelObject::ActionRange),
      radius_(std::fabs(radius)),
      location_(&location),
      engine_(&engine) {
    userInArea_ = inside(radius_, location.getX(), location.getZ());
    location.addLocationListener(*this);
}

ActionRange::~ActionRange() {
    if (location_ != nullptr) {
        location_->removeLocationListener(*this);
    }
}

std::string ActionRange::printObject() {
    std::ostringstream text;
    text << "ActionRange:<br/>\n" << ActionArea::printObject();
    if (location_ != nullptr) {
        const int64_t id = location_->getId();
        text << " - location: <a href=\\\\\"javascript:debugInterface.printObject(" << id
             << ");\\\\\">" << id << "</a><br/>\n";
    } else {
        text << " - location: destroyed<br/>\n";
    }
    text << " - radius: " << radius_ << "<br/>\n";
    return text.str();
}

void ActionRange::objectDestroyed(const QuorvelObject* object) {
    if (location_ != nullptr && object == location_) {
        location_->removeLocationListener(*this);
        location_ = nullptr;
    }
}

bool ActionRange::isUserInArea() const { return location_ != nullptr && userInArea_; }

bool ActionRange::isInArea(const Location& other) const {
    if (location_ == nullptr) {
        return false;
    }
    return inside(radius_, location_->getX() - other.getX(), location_->getZ() - other.getZ());
}

void ActionRange::locationChanged(const Location& /*location*/, float x, float /*y*/, float z) {
    if (location_ == nullptr) {
        return;
    }
    const bool now = inside(radius_, x, z);
    if (now == userInArea_) {
        return;
    }
    userInArea_ = now;
    transitionOccur(now);
}

void ActionRange::locationDestroyed(Location& /*location*/) { location_ = nullptr; }

void ActionRange::setRadius(float radius) {
    radius_ = std::fabs(radius);
    if (location_ != nullptr) {
        locationChanged(*location_, location_->getX(), location_->getY(), location_->getZ());
    }
}

void ActionRange::setLocation(Location& location) {
    if (location_ != nullptr) {
        location_->removeLocationListener(*this);
    }
    location_ = &location;
    location.addLocationListener(*this);
    userInArea_ = inside(radius_, location.getX(), location.getZ());
}

// --- action area interface ---

void ActionAreaInterface::registerInterfaceMethods(MethodTable& table) {
    using I = ActionAreaInterface;
    const std::string p = "AR.i.actionAreaInterface.";
    registerMethod(table, p + "setEnabled", &I::setEnabled);
    registerMethod(table, p + "setOnEnterTriggerActive", &I::setOnEnterTriggerActive);
    registerMethod(table, p + "setOnExitTriggerActive", &I::setOnExitTriggerActive);
    registerMethod(table, p + "isUserInArea", &I::isUserInArea);
    registerMethod(table, p + "isInArea", &I::isInArea);
}

long ActionAreaInterface::extend(long id, ActionArea* area) {
    EngineLockGuard lock(getEngine());
    getEngine().registerObject(id, area);
    addObject(area);
    return static_cast<long>(area->getId());
}

void ActionAreaInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    getEngine().deleteObject(object);
}

void ActionAreaInterface::setEnabled(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ActionArea* area = get(request)) {
        area->setEnabled(readBool(request, "enabled"));
    }
}

void ActionAreaInterface::setOnEnterTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ActionArea* area = get(request)) {
        area->setOnEnterTriggerActive(readBool(request, "onEnterTriggerActive"));
    }
}

void ActionAreaInterface::setOnExitTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ActionArea* area = get(request)) {
        area->setOnExitTriggerActive(readBool(request, "onExitTriggerActive"));
    }
}

bool ActionAreaInterface::isUserInArea(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ActionArea* area = get(request);
    return area != nullptr && area->isUserInArea();
}

bool ActionAreaInterface::isInArea(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ActionArea* area = get(request);
    LocationInterface* locations = locationInterfaceOf(getEngine());
    const std::optional<int64_t> id = readObjectId(request, "geoLocationId");
    if (area == nullptr || locations == nullptr || !id) {
        return false;
    }
    Location* location = locations->get(static_cast<long>(*id));
    return location != nullptr && area->isInArea(*location);
}

// --- action range interface ---

void ActionRangeInterface::registerInterfaceMethods(MethodTable& table) {
    using I = ActionRangeInterface;
    const std::string p = "AR.i.actionRangeInterface.";
    registerMethod(table, p + "createActionRange", &I::createActionRange);
    registerMethod(table, p + "setRadius", &I::setRadius);
    registerMethod(table, p + "getRadius", &I::getRadius);
    registerMethod(table, p + "setLocation", &I::setGeoLocation);
}

void ActionRangeInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    if (ActionAreaInterface* areas = actionAreaInterfaceOf(getEngine())) {
        areas->forget(object);
    }
    getEngine().deleteObject(object);
}

long ActionRangeInterface::createActionRange(const Json::Value& request) {
    QuorvelEngine& engine = getEngine();
    EngineLockGuard lock(engine);
    const std::optional<int64_t> locationId = readObjectId(request, "locationId");
    const bool enabled = readBool(request, "enabled");
    const bool onEnter = readBool(request, "onEnterTriggerActive");
    const bool onExit = readBool(request, "onExitTriggerActive");
    const float radius = readGeoFloat(request, "radius");
    LocationInterface* locations = locationInterfaceOf(engine);
    ActionAreaInterface* areas = actionAreaInterfaceOf(engine);
    Location* location =
        locations != nullptr && locationId ? locations->get(static_cast<long>(*locationId)) : nullptr;
    int64_t id = 0;
    if (location == nullptr || areas == nullptr || refuseCreateId(engine, request, id)) {
        return -1;
    }
    auto* range = new ActionRange(*location, radius, enabled, onEnter, onExit, engine);
    range->setOwnerInterface(this);
    areas->extend(static_cast<long>(id), range);
    addObject(range);
    return static_cast<long>(range->getId());
}

void ActionRangeInterface::setRadius(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ActionRange* range = get(request)) {
        // An absent radius is 0, as every absent number; one that is no number a float holds
        // (a text, 1e40) leaves the radius as it was.
        const bool given = request.isObject() && request.isMember("radius");
        AreaEventBatch batch(getEngine());
        range->setRadius(given ? readGeoFloat(request, "radius", range->getRadius()) : 0.0f);
    }
}

float ActionRangeInterface::getRadius(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ActionRange* range = get(request);
    return range != nullptr ? range->getRadius() : 0.0f;
}

void ActionRangeInterface::setGeoLocation(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ActionRange* range = get(request);
    LocationInterface* locations = locationInterfaceOf(getEngine());
    const std::optional<int64_t> id = readObjectId(request, "locationId");
    if (range == nullptr || locations == nullptr || !id) {
        return;
    }
    if (Location* location = locations->get(static_cast<long>(*id))) {
        range->setLocation(*location);
    }
}

void ActionRangeInterface::queueEvent(long id, bool entered) {
    pending_.emplace_back(id, entered);
    if (walkDepth_ == 0) {
        flush();
    }
}

void ActionRangeInterface::flush() {
    // A script run by an event may move locations again: their events join the queue and this
    // loop sends them after the earlier ones.
    if (flushing_) {
        return;
    }
    flushing_ = true;
    const CallbackInterface& callbacks = getEngine().getCallbackInterface();
    while (!pending_.empty()) {
        const auto [id, entered] = pending_.front();
        pending_.pop_front();
        if (get(id) == nullptr) {
            continue;
        }
        ++eventsSent_;
        if (entered) {
            callbacks.CallActionArea_OnEnter(id);
        } else {
            callbacks.CallActionArea_OnExit(id);
        }
    }
    flushing_ = false;
}

ActionRangeInterface* actionRangeInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<ActionRangeInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("ActionRange"));
}

ActionAreaInterface* actionAreaInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<ActionAreaInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("ActionArea"));
}

AreaEventBatch::AreaEventBatch(QuorvelEngine& engine) : ranges_(actionRangeInterfaceOf(engine)) {
    if (ranges_ != nullptr) {
        ranges_->beginWalk();
    }
}


}  // namespace norvaso::sdk_core
