#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "scene/animation_geo/location/location.h"
#include "scene/core/quorvel_object.h"
#include "scene/objects/drawable.h"
#include "scene/objects/object_mutex.h"
#include "scene/objects/screen_snapper.h"

namespace norvaso::sdk_render_core {
class RenderableInstance;
}

namespace norvaso::sdk_core {

class QuorvelEngine;

// The flag byte of a render-core instance that an AR object makes; all other bits stay 0.
namespace instance_flags {
// The location scales with distance (real-world locations).
constexpr uint8_t DistanceScaled = 0x01;
// The location is not placed by a tracker: the instance stands at its own position in the
// world instead of taking the camera from the location's matrices.
constexpr uint8_t NotTrackerPlaced = 0x04;
// The camera is mirrored and the drawable is not: the render core negates the x scale.
constexpr uint8_t Mirrored = 0x08;
}  // namespace instance_flags

// The scene object that puts drawables into the camera view: an ordered list of cam drawables
// and an ordered list of locations, with exactly one render-core instance for every pair of
// location and drawable that gives one. It keeps the instances in step with its locations
// (position and matrices), its drawables (renderable rebuilt, drawable destroyed), the camera's
// mirroring and its own enabled flag and rendering order, carries the click and gesture
// triggers of the world's script, a screen snapper and the observers of its visibility.
//
// The derived kinds (geo object, trackables, positionable) answer isVisible and tell the state
// observers when the object becomes visible (EnteredFieldOfVision) and when it stops.
//
// The render core reports this object, as an `ARObject*` turned into `void*`, as the owner of
// its instances.
//
// Threads: callers hold the engine lock. The object's own recursive mutex guards the locations,
// the cam drawables and the instances; it is taken after the engine lock and before the render
// core's manager locks, and while it is held the object calls only drawables and the render
// core.
class ARObject : public QuorvelObject, public LocationListener, public RenderableChangedListener {
public:
    using InstanceList = std::list<sdk_render_core::RenderableInstance*>;
    using InstanceMap = std::unordered_map<long, InstanceList>;

    ARObject(QuorvelEngine& engine, bool enabled, bool onClickTriggerActive,
             bool onDragBeganTriggerActive, bool onDragChangedTriggerActive,
             bool onDragEndedTriggerActive, bool onPanBeganTriggerActive,
             bool onPanChangedTriggerActive, bool onPanEndedTriggerActive,
             bool onRotationBeganTriggerActive, bool onRotationChangedTriggerActive,
             bool onRotationEndedTriggerActive, bool onScaleBeganTriggerActive,
             bool onScaleChangedTriggerActive, bool onScaleEndedTriggerActive, int renderingOrder,
             QuorvelObject::Type type, ScreenSnapperConfiguration configuration);
    // Hands every instance back to its renderable and leaves every location and drawable it
    // registered with.
    ~ARObject() override;

    void pause() override;
    void resume() override;
    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    // Its cam drawables, the drawables it listens to, its locations and the location its
    // snapper holds.
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override;
    void updateMirrorFlag(bool mirrored) override;
    void locationChanged(const Location& location, float x, float y, float z) override;
    void locationMatrixChanged(const Location& location) override;
    void locationDestroyed(Location& location) override;
    void renderableChanged(Drawable& drawable) override;
    virtual bool isVisible() const = 0;
    virtual void setEnabled(bool enabled);
    virtual void setLocations(const std::list<Location*>& locations);
    virtual void setRenderingOrder(int renderingOrder);
    // Gives every instance the enabled flag, the rendering order and the snapped mark.
    virtual void propertyUpdated();

    void addLocation(Location* location);
    void removeLocation(Location* location);
    void removeLocations();
    // Order and repeats kept; every location's instances are rebuilt.
    void setCamDrawables(const std::list<Drawable*>& drawables);
    const std::list<Drawable*>& getCamDrawables() const { return camDrawables_; }
    const std::list<Location*>& getLocations() const { return locations_; }
    // The instances by location id; read under the engine lock.
    const InstanceMap& getRenderableInstances() const { return renderableInstances_; }
    size_t instanceCount() const;

    void addStateObserver(IARObjectStateObserver* observer);
    void removeStateObserver(IARObjectStateObserver* observer);
    // Tells the state observers in order; false when one of them sent an event whose script
    // destroyed this object (the object must then not be touched again).
    bool notifiyStateChange(ARObjectState state);

    // Whether this object was destroyed since the check was taken. Every call into the world's
    // script gives the engine lock up while the script runs, and a request in that gap may
    // destroy the object that made the call: whatever the object does after such a call it
    // does only while the check says it still lives. A check taken once the destruction began
    // (events a destructor sends) never reports it: the destructor finishes its own work.
    class LifeCheck {
    public:
        explicit LifeCheck(const std::shared_ptr<int>& life) : life_(life), living_(life != nullptr) {}
        bool ended() const { return living_ && life_.expired(); }

    private:
        std::weak_ptr<int> life_;
        bool living_;
    };
    LifeCheck lifeCheck() const { return LifeCheck(life_); }

    void startSnapToScreenTimer() { screenSnapper_.startScreenSnapTimer(); }
    // Runs every frame for every object: the common case, no timer, costs no call.
    void updateSnapToScreenTimer() {
        if (screenSnapper_.isSnapTimerRunning()) {
            screenSnapper_.updateScreenSnapTimer();
        }
    }
    void stopSnapToScreenTimer() { screenSnapper_.stopScreenSnapTimer(); }
    void recreateRenderableInstances();

    // One instance per drawable that gives one, for the location, appended to `out`; this
    // object becomes a renderable listener of every drawable.
    void createRenderableInstances(const std::list<Drawable*>& drawables, Location* location,
                                   InstanceList& out);

    QuorvelEngine& getEngine() const { return engine_; }
    bool isEnabled() const { return enabled_; }
    int getRenderingOrder() const { return renderingOrder_; }
    ScreenSnapper& getScreenSnapper() { return screenSnapper_; }
    const ScreenSnapper& getScreenSnapper() const { return screenSnapper_; }

    bool onClickTriggerActive;
    bool onDragBeganTriggerActive, onDragChangedTriggerActive, onDragEndedTriggerActive;
    bool onPanBeganTriggerActive, onPanChangedTriggerActive, onPanEndedTriggerActive;
    bool onRotationBeganTriggerActive, onRotationChangedTriggerActive,
        onRotationEndedTriggerActive;
    bool onScaleBeganTriggerActive, onScaleChangedTriggerActive, onScaleEndedTriggerActive;

protected:
    // The first step of every destructor of a derived kind that sends events while it goes:
    // checks taken from then on never report the destruction.
    void endLife() { life_.reset(); }
    // The object's mutex, for the kinds that keep render-core instances of their own.
    ObjectMutex& objectMutex() const { return mutex_; }
    // Gives the instance (every instance of the list) the location's matrices and marks it
    // changed.
    static void copyLocation(const Location& location, sdk_render_core::RenderableInstance& instance);
    static void copyLocation(const Location& location,
                             const std::list<sdk_render_core::RenderableInstance*>& instances);

private:
    bool holdsLocation(const Location* location) const { return locationEntries_.count(location) != 0; }
    // The only writers of locations_: an entry at the end, and every entry of a location gone.
    void appendLocation(Location* location);
    void eraseLocation(const Location* location);
    void addRenderables(Location* location);
    void removeRenderables(const Location* location);
    void removeRenderablesOf(long locationId);
    void rebuildAll();

    // The entries recent location updates found, by the low bits of the location id: an object
    // follows one location, or an image trackable one per target in view, and the frame's
    // updates then need no hashing. An entry also remembers a location without instances here
    // (those of a trackable's targets, whose instances the trackable keeps itself) and, for a
    // location with exactly one instance, that instance, so that a frame's copy goes straight
    // to it. Filled under the mutex; every change of the instance map clears them all.
    struct alignas(32) FoundEntry {
        long locationId = 0;
        // Null: no instances under that id.
        InstanceList* instances = nullptr;
        sdk_render_core::RenderableInstance* only = nullptr;
        bool filled = false;
    };
    static constexpr std::size_t kFoundEntries = 8;
    // The entry of a location id (instances null when it has none); under the mutex. The
    // remembered entry is checked inline, the map searched out of line.
    const FoundEntry& instancesOf(long locationId);
    const FoundEntry& findInstances(long locationId, FoundEntry& entry);
    void forgetFoundEntries() { foundEntries_.fill(FoundEntry{}); }
    // After every change of the instance map, under the mutex.
    void noteInstanceMapChanged() { holdsInstances_.store(!renderableInstances_.empty(), std::memory_order_relaxed); }

    // The object's mutex and the remembered entries first: with the bases' pointers before
    // them, a frame's update of a location touches the object's first lines only.
    mutable ObjectMutex mutex_;
    // Whether the instance map has any entry. A location update of an object without instances
    // (a trackable whose instances are all per target, or one showing no drawables) has nothing
    // to guard and skips the mutex: taking it is an atomic exchange, which waits for the
    // location's matrix stores just made and was the larger part of such an update. The map is
    // empty only while the object has no cam drawable or no location, and both lists change only
    // through requests under the engine lock, which every location update holds too.
    std::atomic<bool> holdsInstances_{false};
    std::array<FoundEntry, kFoundEntries> foundEntries_{};
    QuorvelEngine& engine_;
    bool enabled_;
    std::list<Drawable*> camDrawables_;
    std::list<Location*> locations_;
    // Each entry of locations_ by its location, so that a trackable showing thousands of targets
    // finds and removes one without walking the list.
    std::unordered_multimap<const Location*, std::list<Location*>::iterator> locationEntries_;
    std::vector<IARObjectStateObserver*> stateObservers_;
    InstanceMap renderableInstances_;
    // Every drawable this object listens to (cam drawables and those that left the list), so
    // that none keeps a listener to a destroyed object.
    std::set<Drawable*> listenedDrawables_;
    int renderingOrder_;
    ScreenSnapper screenSnapper_;
    // Expires when the destruction begins (endLife, or this object's own destructor).
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace norvaso::sdk_core
