#include "scene/objects/ar_object.h"

#include <algorithm>
#include <mutex>
#include <sstream>
#include <utility>

#include "render/scene/renderables/renderable.h"
#include "scene/core/base_quorvel_interface.h"
#include "scene/core/quorvel_engine.h"

namespace norvaso::sdk_core {

using sdk_render_core::RenderableInstance;
using Guard = std::lock_guard<ObjectMutex>;

ARObject::ARObject(QuorvelEngine& engine, bool enabled, bool onClickTriggerActive,
                   bool onDragBeganTriggerActive, bool onDragChangedTriggerActive,
                   bool onDragEndedTriggerActive, bool onPanBeganTriggerActive,
                   bool onPanChangedTriggerActive, bool onPanEndedTriggerActive,
                   bool onRotationBeganTriggerActive, bool onRotationChangedTriggerActive,
                   bool onRotationEndedTriggerActive, bool onScaleBeganTriggerActive,
                   bool onScaleChangedTriggerActive, bool onScaleEndedTriggerActive,
                   int renderingOrder, QuorvelObject::Type type,
                   ScreenSnapperConfiguration configuration)
    : QuorvelObject(type),
      onClickTriggerActive(onClickTriggerActive),
      onDragBeganTriggerActive(onDragBeganTriggerActive),
      onDragChangedTriggerActive(onDragChangedTriggerActive),
      onDragEndedTriggerActive(onDragEndedTriggerActive),
      onPanBeganTriggerActive(onPanBeganTriggerActive),
      onPanChangedTriggerActive(onPanChangedTriggerActive),
      onPanEndedTriggerActive(onPanEndedTriggerActive),
      onRotationBeganTriggerActive(onRotationBeganTriggerActive),
      onRotationChangedTriggerActive(onRotationChangedTriggerActive),
      onRotationEndedTriggerActive(onRotationEndedTriggerActive),
      onScaleBeganTriggerActive(onScaleBeganTriggerActive),
      onScaleChangedTriggerActive(onScaleChangedTriggerActive),
      onScaleEndedTriggerActive(onScaleEndedTriggerActive),
      engine_(engine),
      enabled_(enabled),
      renderingOrder_(renderingOrder),
      screenSnapper_(*this, std::move(configuration)) {
    renderableInstances_.max_load_factor(1.0f);
}

ARObject::~ARObject() {
    endLife();
    {
        Guard guard(mutex_);
        for (Location* location : std::vector<Location*>(locations_.begin(), locations_.end())) {
            removeRenderables(location);
        }
        removeLocations();
        // Entries of locations that went without telling (none in normal use).
        while (!renderableInstances_.empty()) {
            removeRenderablesOf(renderableInstances_.begin()->first);
        }
        for (Drawable* drawable : listenedDrawables_) {
            drawable->removeRenderableListener(*this);
        }
        listenedDrawables_.clear();
        camDrawables_.clear();
    }
}

size_t ARObject::instanceCount() const {
    Guard guard(mutex_);
    size_t count = 0;
    for (const auto& entry : renderableInstances_) {
        count += entry.second.size();
    }
    return count;
}

void ARObject::pause() { screenSnapper_.pause(); }

void ARObject::resume() { screenSnapper_.resume(); }

namespace {

const char* arActivity(bool flag) { return flag ? "active" : "inactive"; }

template <class T>
void arDebugLine(std::ostringstream& out, const char* label, const T& value) {
    out << " - " << label << ": " << value << "<br/>\n";
}

}  // namespace

std::string ARObject::printObject() {
    std::ostringstream out;
    arDebugLine(out, "enabled", enabled_ ? 1 : 0);
    arDebugLine(out, "renderingOrder", renderingOrder_);
    arDebugLine(out, "onClickTriggerActive", arActivity(onClickTriggerActive));
    arDebugLine(out, "onDragBegan", arActivity(onDragBeganTriggerActive));
    arDebugLine(out, "onDragChanged", arActivity(onDragChangedTriggerActive));
    arDebugLine(out, "onDragEnded", arActivity(onDragEndedTriggerActive));
    arDebugLine(out, "onPanBegan", arActivity(onPanBeganTriggerActive));
    arDebugLine(out, "onPanChanged", arActivity(onPanChangedTriggerActive));
    arDebugLine(out, "onPanEnded", arActivity(onPanEndedTriggerActive));
    arDebugLine(out, "onRotationBegan", arActivity(onRotationBeganTriggerActive));
    arDebugLine(out, "onRotationChanged", arActivity(onRotationChangedTriggerActive));
    arDebugLine(out, "onRotationEnded", arActivity(onRotationEndedTriggerActive));
    arDebugLine(out, "onScaleBegan", arActivity(onScaleBeganTriggerActive));
    arDebugLine(out, "onScaleChanged", arActivity(onScaleChangedTriggerActive));
    arDebugLine(out, "onScaleEnded", arActivity(onScaleEndedTriggerActive));
    out << "drawables.cam" << ": ";
    {
        Guard guard(mutex_);
        for (const Drawable* drawable : camDrawables_) {
            out << debugObjectLink(drawable->getId()) << ", ";
        }
    }
    out << "<br/>\n";
    return out.str();
}

void ARObject::appendLocation(Location* location) {
    locations_.push_back(location);
    locationEntries_.emplace(location, std::prev(locations_.end()));
}

void ARObject::eraseLocation(const Location* location) {
    const auto [first, last] = locationEntries_.equal_range(location);
    for (auto entry = first; entry != last; ++entry) {
        locations_.erase(entry->second);
    }
    locationEntries_.erase(first, last);
}

namespace {

// The location's world and view matrices taken once into locals, so that the loop over the
// instances only stores (the instances cannot alias the location for the compiler otherwise).
template <class Instances>
inline void copyLocationInto(const Location& location, const Instances& instances) {
    const PVRTMat4 world = location.getWorldMatrix();
    const PVRTMat4 view = location.getViewMatrix();
    const std::uint64_t projectionMark = location.projectionMark();
    const std::uint64_t modelMark = location.modelMark();
    for (RenderableInstance* instance : instances) {
        instance->viewProjectionMatrix = world;
        instance->viewMatrix = view;
        instance->updateFlags |= 0x01;
        // A tracker's report moves the world and view matrices: the other two are copied only
        // when they changed since this instance last took them, each by itself. Only these
        // copies write the projection and location model matrices; the billboard manager
        // writes each billboard's view matrix itself before every use of it.
        if (instance->locationProjectionMark != projectionMark) {
            instance->projectionMatrix = location.getProjectionMatrix();
            instance->locationProjectionMark = projectionMark;
        }
        if (instance->locationModelMark != modelMark) {
            instance->locationModelMatrix = location.getModelMatrix();
            instance->locationModelMark = modelMark;
        }
    }
}

}  // namespace

void ARObject::copyLocation(const Location& location, RenderableInstance& instance) {
    RenderableInstance* const one[] = {&instance};
    copyLocationInto(location, one);
}

void ARObject::copyLocation(const Location& location, const std::list<RenderableInstance*>& instances) {
    if (!instances.empty()) copyLocationInto(location, instances);
}

void ARObject::createRenderableInstances(const std::list<Drawable*>& drawables, Location* location,
                                         InstanceList& out) {
    Guard guard(mutex_);
    const bool cameraMirrored = engine_.isCameraMirrored();
    for (Drawable* drawable : drawables) {
        uint8_t flags = 0;
        if (location->isDistanceScaled()) {
            flags |= instance_flags::DistanceScaled;
        }
        if (!location->isTrackerPlaced()) {
            flags |= instance_flags::NotTrackerPlaced;
        }
        if (cameraMirrored && !drawable->isMirrored()) {
            flags |= instance_flags::Mirrored;
        }
        RenderableInstance* instance = drawable->createArRenderableInstance(
            static_cast<long>(getId()), flags, static_cast<ARObject*>(this),
            static_cast<long>(location->getId()));
        if (instance != nullptr) {
            instance->setPosition(PVRTVec3(location->getX(), location->getY(), location->getZ()));
            copyLocation(*location, *instance);
            out.push_back(instance);
        }
        // Once per drawable: it keeps this object until one of them is destroyed, and then
        // both sides forget each other.
        if (listenedDrawables_.insert(drawable).second) {
            drawable->addRenderableListener(*this);
        }
    }
}

void ARObject::removeRenderablesOf(long locationId) {
    const auto found = renderableInstances_.find(locationId);
    if (found == renderableInstances_.end()) {
        return;
    }
    const InstanceList instances = std::move(found->second);
    renderableInstances_.erase(found);
    noteInstanceMapChanged();
    forgetFoundEntries();
    for (RenderableInstance* instance : instances) {
        instance->getRenderable()->removeRenderableInstance(instance);
    }
}

void ARObject::removeRenderables(const Location* location) {
    Guard guard(mutex_);
    removeRenderablesOf(static_cast<long>(location->getId()));
}

void ARObject::addRenderables(Location* location) {
    Guard guard(mutex_);
    removeRenderables(location);
    if (locations_.empty() || camDrawables_.empty() || !holdsLocation(location)) {
        return;
    }
    InstanceList instances;
    createRenderableInstances(camDrawables_, location, instances);
    renderableInstances_[static_cast<long>(location->getId())] = std::move(instances);
    noteInstanceMapChanged();
    // An entry may remember this id as one without instances.
    forgetFoundEntries();
}

void ARObject::rebuildAll() {
    Guard guard(mutex_);
    // Over a copy: a location listed twice is built twice, the second build replacing the first.
    const std::vector<Location*> locations(locations_.begin(), locations_.end());
    for (Location* location : locations) {
        addRenderables(location);
    }
}

void ARObject::recreateRenderableInstances() {
    Guard guard(mutex_);
    rebuildAll();
    propertyUpdated();
}

void ARObject::propertyUpdated() {
    Guard guard(mutex_);
    const bool snapped = screenSnapper_.snapsToScreen();
    for (auto& entry : renderableInstances_) {
        for (RenderableInstance* instance : entry.second) {
            instance->setEnabled(enabled_);
            instance->renderingOrder = renderingOrder_;
            instance->snapped = snapped;
            if (snapped) {
                instance->dirty = true;
            }
        }
    }
}

void ARObject::setEnabled(bool enabled) {
    Guard guard(mutex_);
    enabled_ = enabled;
    propertyUpdated();
}

void ARObject::setRenderingOrder(int renderingOrder) {
    Guard guard(mutex_);
    renderingOrder_ = renderingOrder;
    propertyUpdated();
}

void ARObject::setCamDrawables(const std::list<Drawable*>& drawables) {
    Guard guard(mutex_);
    camDrawables_ = drawables;
    rebuildAll();
    propertyUpdated();
}

void ARObject::setLocations(const std::list<Location*>& locations) {
    Guard guard(mutex_);
    removeLocations();
    for (Location* location : locations) {
        if (location != nullptr) {
            addLocation(location);
        }
    }
}

void ARObject::addLocation(Location* location) {
    if (location == nullptr) {
        return;
    }
    Guard guard(mutex_);
    appendLocation(location);
    location->addLocationListener(*this);
    addRenderables(location);
    propertyUpdated();
}

void ARObject::removeLocation(Location* location) {
    if (location == nullptr) {
        return;
    }
    Guard guard(mutex_);
    if (holdsLocation(location)) {
        location->removeLocationListener(*this);
    }
    eraseLocation(location);
    removeRenderables(location);
    propertyUpdated();
}

void ARObject::removeLocations() {
    Guard guard(mutex_);
    const std::vector<Location*> locations(locations_.begin(), locations_.end());
    for (Location* location : locations) {
        removeLocation(location);
    }
}

inline const ARObject::FoundEntry& ARObject::instancesOf(long locationId) {
    FoundEntry& entry = foundEntries_[static_cast<std::size_t>(locationId) % kFoundEntries];
    if (entry.filled && entry.locationId == locationId) {
        return entry;
    }
    return findInstances(locationId, entry);
}

const ARObject::FoundEntry& ARObject::findInstances(long locationId, FoundEntry& entry) {
    const auto found = renderableInstances_.find(locationId);
    entry.locationId = locationId;
    entry.filled = true;
    entry.instances = found == renderableInstances_.end() ? nullptr : &found->second;
    entry.only = entry.instances != nullptr && entry.instances->size() == 1
                     ? entry.instances->front()
                     : nullptr;
    return entry;
}

void ARObject::locationChanged(const Location& location, float x, float y, float z) {
    Guard guard(mutex_);
    InstanceList* instances = instancesOf(static_cast<long>(location.getId())).instances;
    if (instances == nullptr) {
        return;
    }
    const PVRTVec3 position(x, y, z);
    for (RenderableInstance* instance : *instances) {
        instance->setPosition(position);
    }
}

void ARObject::locationMatrixChanged(const Location& location) {
    if (!holdsInstances_.load(std::memory_order_relaxed)) {
        return;
    }
    Guard guard(mutex_);
    const FoundEntry& entry = instancesOf(static_cast<long>(location.getId()));
    // Only fields of the instances are written here, so the list cannot change underneath.
    if (entry.only != nullptr) {
        RenderableInstance* const one[] = {entry.only};
        copyLocationInto(location, one);
    } else if (entry.instances != nullptr) {
        copyLocationInto(location, *entry.instances);
    }
}

void ARObject::locationDestroyed(Location& location) {
    Guard guard(mutex_);
    screenSnapper_.locationGone(&location);
    eraseLocation(&location);
    // Instances left behind here would outlive every way to remove them and be drawn from a
    // renderable freed with its drawable; another location under the same id keeps its own.
    const long id = static_cast<long>(location.getId());
    const bool idStillUsed = std::any_of(locations_.begin(), locations_.end(), [id](Location* l) {
        return static_cast<long>(l->getId()) == id;
    });
    if (!idStillUsed) {
        removeRenderablesOf(id);
    }
}

void ARObject::renderableChanged(Drawable& /*drawable*/) {
    Guard guard(mutex_);
    rebuildAll();
    propertyUpdated();
}

void ARObject::updateMirrorFlag(bool /*mirrored*/) {
    Guard guard(mutex_);
    const bool someNotMirrored =
        std::any_of(camDrawables_.begin(), camDrawables_.end(),
                    [](const Drawable* drawable) { return !drawable->isMirrored(); });
    if (someNotMirrored) {
        rebuildAll();
        propertyUpdated();
    }
}

void ARObject::objectDestroyed(const QuorvelObject* object) {
    if (object == nullptr || object == this) {
        return;
    }
    Guard guard(mutex_);
    screenSnapper_.locationGone(dynamic_cast<const Location*>(object));
    if (const auto* drawable = dynamic_cast<const Drawable*>(object)) {
        auto* listened = const_cast<Drawable*>(drawable);
        const bool wasCam = std::find(camDrawables_.begin(), camDrawables_.end(), listened) !=
                            camDrawables_.end();
        if (listenedDrawables_.erase(listened) != 0) {
            listened->removeRenderableListener(*this);
        }
        if (wasCam) {
            // Every entry: one left behind would be built again from the freed drawable.
            camDrawables_.remove(listened);
            rebuildAll();
            propertyUpdated();
        }
        return;
    }
    const auto* location = dynamic_cast<const Location*>(object);
    if (location == nullptr || !holdsLocation(location)) {
        return;
    }
    auto* held = const_cast<Location*>(location);
    removeRenderables(held);
    held->removeLocationListener(*this);
    // Every entry: the listener registrations are all gone, a second entry would dangle.
    eraseLocation(held);
}

void ARObject::addStateObserver(IARObjectStateObserver* observer) {
    if (observer != nullptr) {
        stateObservers_.push_back(observer);
    }
}

void ARObject::removeStateObserver(IARObjectStateObserver* observer) {
    if (observer != nullptr) {
        stateObservers_.erase(std::remove(stateObservers_.begin(), stateObservers_.end(), observer),
                              stateObservers_.end());
    }
}

bool ARObject::listHeldObjects(std::vector<const QuorvelObject*>& held) const {
    Guard guard(mutex_);
    held.insert(held.end(), camDrawables_.begin(), camDrawables_.end());
    held.insert(held.end(), listenedDrawables_.begin(), listenedDrawables_.end());
    held.insert(held.end(), locations_.begin(), locations_.end());
    if (const Location* controlled = screenSnapper_.getControlledLocation()) {
        held.push_back(controlled);
    }
    return true;
}

bool ARObject::notifiyStateChange(ARObjectState state) {
    const LifeCheck life = lifeCheck();
    // By index: an observer may add another meanwhile.
    for (size_t i = 0; i < stateObservers_.size(); ++i) {
        stateObservers_[i]->arObjectStateChanged(state);
        if (life.ended()) {
            return false;
        }
    }
    return true;
}

}  // namespace norvaso::sdk_core
