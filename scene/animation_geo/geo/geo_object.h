#pragma once

#include <list>
#include <optional>
#include <string>
#include <unordered_map>

#include <json/value.h>

#include "scene/core/engine_participants.h"
#include "scene/objects/ar_object.h"
#include "scene/objects/ar_object_interface.h"

namespace norvaso::sdk_core {

// An AR object at real-world locations, drawn three ways: its cam drawables in the camera view
// (the AR object base), its radar drawables as radar points and its indicator drawables as
// off-screen indicators, one render-core instance per location and drawable. The frame tells it
// when it enters and leaves the field of vision. It never snaps to the screen.
class GeoObject : public ARObject, public FieldOfVisionObject {
public:
    GeoObject(QuorvelEngine& engine, bool enabled, bool onClickTriggerActive,
              bool onDragBeganTriggerActive, bool onDragChangedTriggerActive,
              bool onDragEndedTriggerActive, bool onPanBeganTriggerActive,
              bool onPanChangedTriggerActive, bool onPanEndedTriggerActive,
              bool onRotationBeganTriggerActive, bool onRotationChangedTriggerActive,
              bool onRotationEndedTriggerActive, bool onScaleBeganTriggerActive,
              bool onScaleChangedTriggerActive, bool onScaleEndedTriggerActive, int renderingOrder,
              ScreenSnapperConfiguration configuration, bool onEnterFieldOfVisionTriggerActive,
              bool onExitFieldOfVisionTriggerActive);
    // Hands every radar and indicator instance back to its manager.
    ~GeoObject() override;

    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override;
    void locationChanged(const Location& location, float x, float y, float z) override;
    void locationMatrixChanged(const Location& location) override;
    void locationDestroyed(Location& location) override;
    bool isVisible() const override;
    void setEnabled(bool enabled) override;
    void setLocations(const std::list<Location*>& locations) override;
    void setRenderingOrder(int renderingOrder) override;
    void propertyUpdated() override;

    void setRadarDrawables(const std::list<Drawable*>& drawables);
    void setIndicatorDrawables(const std::list<Drawable*>& drawables);
    const std::list<Drawable*>& getRadarDrawables() const { return radarDrawables_; }
    const std::list<Drawable*>& getIndicatorDrawables() const { return indicatorDrawables_; }
    const InstanceMap& getRadarInstances() const { return radarInstances_; }
    const InstanceMap& getIndicatorInstances() const { return indicatorInstances_; }

    // Marks the location seen and tells the world (when triggered) and the state observers.
    void enteredFieldOfVision(Location* location);
    void exitedFieldOfVision(Location* location);

    // The field of vision as the frame's trigger test sees it.
    bool isEnabled() const override { return ARObject::isEnabled(); }
    bool isEnterFieldOfVisionTriggerActive() const override { return onEnterFieldOfVisionTriggerActive; }
    bool isExitFieldOfVisionTriggerActive() const override { return onExitFieldOfVisionTriggerActive; }
    bool isInFieldOfVision() const override { return inFieldOfVision_; }
    void setInFieldOfVision(bool inside) override { inFieldOfVision_ = inside; }
    FrustumLocation* locationInsideViewfrustum(const QuorvelEngine& engine) override;
    void enteredFieldOfVision(FrustumLocation* location) override;
    void exitedFieldOfVision(FrustumLocation* location) override;

    bool onEnterFieldOfVisionTriggerActive;
    bool onExitFieldOfVisionTriggerActive;

private:
    enum class Kind { Radar, Indicator };
    // A location as the view-frustum test reads it.
    struct FrustumProbe : FrustumLocation {
        ScenePoint3 getRenderPosition() const override {
            return {location->getX(), location->getY(), location->getZ()};
        }
        Location* location = nullptr;
    };

    void rebuild(Kind kind);
    void removeInstances(Kind kind);
    void removeInstancesOf(long locationId);
    void updateInstances(InstanceMap& instances);
    InstanceMap& instancesOf(Kind kind) { return kind == Kind::Radar ? radarInstances_ : indicatorInstances_; }
    // The entry of the location id in one of the two maps, or null. The remembered entry and an
    // empty map answer inline: every projection asks three times per map.
    InstanceList* entryOf(Kind kind, long locationId) {
        const LastEntry& last = lastEntry_[kind == Kind::Radar ? 0 : 1];
        if (last.instances != nullptr && last.locationId == locationId) {
            return last.instances;
        }
        return instancesOf(kind).empty() ? nullptr : findEntry(kind, locationId);
    }
    // entryOf's lookup in a map that has entries; remembers what it found.
    InstanceList* findEntry(Kind kind, long locationId);
    // Forgets the remembered entry of a map whose entries are erased.
    void forgetEntry(Kind kind) { lastEntry_[kind == Kind::Radar ? 0 : 1] = {}; }

    // The entry each map's last lookup found: a geo object follows one location in the usual
    // case, and every projection notifies it three times. Entries stay in place until erased.
    struct LastEntry {
        long locationId = 0;
        InstanceList* instances = nullptr;
    };

    std::list<Drawable*> radarDrawables_;
    std::list<Drawable*> indicatorDrawables_;
    InstanceMap radarInstances_;
    InstanceMap indicatorInstances_;
    LastEntry lastEntry_[2];
    bool inFieldOfVision_ = false;
    FrustumProbe probe_;
};

// "geoObjectInterface": creates geo objects and sets their locations, radar and indicator
// drawables and field-of-vision triggers; walks them for the frame's field-of-vision test.
class GeoObjectInterface : public QuorvelInterfaceObject<GeoObject>, public FieldOfVisionObjects {
public:
    explicit GeoObjectInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return debugListing("GeoObject", objects_); }
    void deleteObject(QuorvelObject* object) override;
    // A snapshot of the ids, each looked up again: an event releases the engine lock.
    void forEachGeoObject(FieldOfVisionVisitor& visitor) override;

    void createGeoObject(const Json::Value& request);
    void setOnEnterFieldOfVisionTriggerActive(const Json::Value& request);
    void setOnExitFieldOfVisionTriggerActive(const Json::Value& request);
    void setLocations(const Json::Value& request);
    void setRadarDrawables(const Json::Value& request);
    void setIndicatorDrawables(const Json::Value& request);

    // The real-world locations a "locationIds" text names, in its order (as the drawables of
    // ARObjectInterface::drawablesNamedBy); nothing when the text does not parse.
    static std::optional<std::list<Location*>> locationsNamedBy(QuorvelEngine& engine,
                                                                const std::string& text);
};

GeoObjectInterface* geoObjectInterfaceOf(QuorvelEngine& engine);

}  // namespace norvaso::sdk_core
