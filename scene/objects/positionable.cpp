#include "scene/objects/positionable.h"

#include <algorithm>
#include <utility>

#include "render/scene/renderables/renderable.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/objects/ar_object_interface.h"

namespace norvaso::sdk_core {

PositionableInternal::PositionableInternal(
    QuorvelEngine& engine, std::string name, bool enabled, bool onEnterFieldOfVisionTriggerActive,
    bool onExitFieldOfVisionTriggerActive, bool onClickTriggerActive,
    bool onDragBeganTriggerActive, bool onDragChangedTriggerActive, bool onDragEndedTriggerActive,
    bool onPanBeganTriggerActive, bool onPanChangedTriggerActive, bool onPanEndedTriggerActive,
    bool onRotationBeganTriggerActive, bool onRotationChangedTriggerActive,
    bool onRotationEndedTriggerActive, bool onScaleBeganTriggerActive,
    bool onScaleChangedTriggerActive, bool onScaleEndedTriggerActive, int renderingOrder,
    ScreenSnapperConfiguration configuration)
    : ARObject(engine, enabled, onClickTriggerActive, onDragBeganTriggerActive,
               onDragChangedTriggerActive, onDragEndedTriggerActive, onPanBeganTriggerActive,
               onPanChangedTriggerActive, onPanEndedTriggerActive, onRotationBeganTriggerActive,
               onRotationChangedTriggerActive, onRotationEndedTriggerActive,
               onScaleBeganTriggerActive, onScaleChangedTriggerActive, onScaleEndedTriggerActive,
               renderingOrder, QuorvelObject::PositionableInternal, std::move(configuration)),
      onEnterFieldOfVisionTriggerActive(onEnterFieldOfVisionTriggerActive),
      onExitFieldOfVisionTriggerActive(onExitFieldOfVisionTriggerActive),
      name_(std::move(name)),
      location_(false, true, QuorvelObject::InternalLocation) {
    location_.setId(engine.createUniqueInternalLocationId());
    location_.notifyLocationListener(location_.getWorldMatrix());
    setLocations({&location_});
}

PositionableInternal::~PositionableInternal() {
    life_.reset();
    setLocations({});
}

std::string PositionableInternal::printObject() {
    return "Positionable:<br/>\n" + ARObject::printObject() + " - name: " + name_ + "<br/>\n";
}

void PositionableInternal::propertyUpdated() {
    ARObject::propertyUpdated();
    const bool shown = isEnabled() && visible_;
    for (const auto& entry : getRenderableInstances()) {
        for (sdk_render_core::RenderableInstance* instance : entry.second) {
            instance->setEnabled(shown);
        }
    }
}

void PositionableInternal::setX(float x) { location_.setXYZ(x, location_.getY(), location_.getZ()); }

void PositionableInternal::setY(float y) { location_.setXYZ(location_.getX(), y, location_.getZ()); }

void PositionableInternal::matricesWritten() {
    if (location_.soleListener() == static_cast<LocationListener*>(this)) {
        locationMatrixChanged(location_);
    } else {
        location_.notifyLocationListener(location_.getWorldMatrix());
    }
}

void PositionableInternal::setWorldMatrix(const float* matrix) {
    location_.setWorldMatrix(matrix);
    matricesWritten();
}

void PositionableInternal::setWorldMatrix(const PVRTMat4& matrix) {
    location_.setWorldMatrix(matrix);
    matricesWritten();
}

void PositionableInternal::setViewMatrix(const PVRTMat4& matrix) { location_.setViewMatrix(matrix); }

void PositionableInternal::setProjectionMatrix(const PVRTMat4& matrix) {
    location_.setProjectionMatrix(matrix);
}

void PositionableInternal::update() {
    if (getScreenSnapper().isSnapTimerRunning()) {
        // Only a running timer can tell the world this object snapped, and the world may answer
        // by destroying it: the guard of its life is taken for that case alone.
        const std::weak_ptr<int> life = life_;
        updateSnapToScreenTimer();
        if (life.expired()) {
            return;
        }
    }
    ScreenSnapper& snapper = getScreenSnapper();
    if (!snapper.snapsToScreen()) {
        return;
    }
    location_.setProjectionMatrix(snapper.getProjectionMatrix());
    location_.setViewMatrix(snapper.getViewMatrix());
    const PVRTMat4 world = snapper.getWorldMatrix();
    location_.setWorldMatrix(world);
    matricesWritten();
}

void PositionableInternal::enteredFieldOfVision() {
    if (getScreenSnapper().shouldSnapDelayed()) {
        startSnapToScreenTimer();
    }
    visible_ = true;
    propertyUpdated();
    if (onEnterFieldOfVisionTriggerActive) {
        getEngine().getCallbackInterface().CallPositionable_EnterFieldOfVision(
            static_cast<long>(getId()));
    }
    notifiyStateChange(ARObjectState::EnteredFieldOfVision);
}

void PositionableInternal::exitedFieldOfVision() {
    visible_ = false;
    ScreenSnapper& snapper = getScreenSnapper();
    if (snapper.snapsToScreen() || snapper.snapsToScreenOnExitFieldOfVision()) {
        snapper.takeOverActiveSnappingControl(&location_);
        visible_ = true;
    }
    propertyUpdated();
    if (onExitFieldOfVisionTriggerActive) {
        getEngine().getCallbackInterface().CallPositionable_ExitFieldOfVision(
            static_cast<long>(getId()));
    }
    notifiyStateChange(ARObjectState::ExitedFieldOfVision);
}

void PositionableInternal::setVisibility(bool visible) {
    visible_ = visible;
    propertyUpdated();
}

PositionableInterface::PositionableInterface(QuorvelEngine& engine)
    : QuorvelInterfaceObject(engine), manager_(engine.getPluginManager()) {
    named_.max_load_factor(1.0f);
    if (manager_ != nullptr) {
        manager_->addObserver(*this);
    }
}

PositionableInterface::~PositionableInterface() {
    if (manager_ != nullptr) {
        manager_->removeObserver(*this);
    }
}

void PositionableInterface::registerInterfaceMethods(MethodTable& table) {
    const std::string p = "AR.i.positionableInterface.";
    registerMethod(table, p + "createPositionable", &PositionableInterface::createPositionable);
    registerMethod(table, p + "setOnEnterFieldOfVisionTriggerActive",
                   &PositionableInterface::setOnEnterFieldOfVisionTriggerActive);
    registerMethod(table, p + "setOnExitFieldOfVisionTriggerActive",
                   &PositionableInterface::setOnExitFieldOfVisionTriggerActive);
}

std::string PositionableInterface::getSnapshot() {
    return debugListing("PositionableInternal", objects_);
}

long PositionableInterface::createPositionable(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    int64_t id = 0;
    ARObjectInterface* arObjects = arObjectInterfaceOf(getEngine());
    // A taken or invalid id makes nothing (the registry would keep the older object).
    if (arObjects == nullptr || refuseCreateId(getEngine(), request, id)) {
        return -1;
    }
    const std::string name = readString(request, "name");
    auto* object = new PositionableInternal(
        getEngine(), name, readBool(request, "enabled"),
        readBool(request, "onEnterFieldOfVisionTriggerActive"),
        readBool(request, "onExitFieldOfVisionTriggerActive"),
        readBool(request, "onClickTriggerActive"), readBool(request, "onDragBeganTriggerActive"),
        readBool(request, "onDragChangedTriggerActive"),
        readBool(request, "onDragEndedTriggerActive"), readBool(request, "onPanBeganTriggerActive"),
        readBool(request, "onPanChangedTriggerActive"), readBool(request, "onPanEndedTriggerActive"),
        readBool(request, "onRotationBeganTriggerActive"),
        readBool(request, "onRotationChangedTriggerActive"),
        readBool(request, "onRotationEndedTriggerActive"),
        readBool(request, "onScaleBeganTriggerActive"),
        readBool(request, "onScaleChangedTriggerActive"),
        readBool(request, "onScaleEndedTriggerActive"), readInt(request, "renderingOrder"),
        ScreenSnapperConfiguration(request));
    object->setOwnerInterface(this);
    arObjects->extend(static_cast<long>(id), object);
    addObject(object);

    named_[name].push_back(Named{std::make_unique<Link>(object)});
    if (updating_) {
        tableStale_ = true;
    } else {
        refreshName(name);
    }

    Json::Value drawables(Json::objectValue);
    drawables["objectId"] = static_cast<Json::Int64>(id);
    drawables["camDrawableIds"] = readString(request, "camDrawableIds");
    arObjects->setCamDrawables(drawables);
    return static_cast<long>(id);
}

void PositionableInterface::setOnEnterFieldOfVisionTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (PositionableInternal* object = get(request)) {
        object->onEnterFieldOfVisionTriggerActive =
            readBool(request, "onEnterFieldOfVisionTriggerActive");
    }
}

void PositionableInterface::setOnExitFieldOfVisionTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (PositionableInternal* object = get(request)) {
        object->onExitFieldOfVisionTriggerActive =
            readBool(request, "onExitFieldOfVisionTriggerActive");
    }
}

PositionableInterface::Link::Link(PositionableInternal* object)
    : cell(std::make_shared<PositionableInternal*>(object)), handle(cell) {}

PositionableInterface::Link::Link(std::shared_ptr<PositionableInternal*> existing)
    : cell(std::move(existing)), handle(cell) {}

void PositionableInterface::compactTable() {
    if (!tableLoose_) {
        return;
    }
    tableLoose_ = false;
    // The old links and nodes stay until the new ones are all made: freed earlier, the
    // allocator would hand their scattered places straight back.
    std::vector<std::unique_ptr<Link>> old;
    old.reserve(table_.size());
    PositionableTable fresh;
    for (const auto& [name, handle] : table_) {
        std::unique_ptr<Link>& link = named_.find(name)->second.back().link;
        auto made = std::make_unique<Link>(link->cell);
        fresh.emplace_hint(fresh.end(), name, &made->handle);
        old.push_back(std::exchange(link, std::move(made)));
    }
    table_.swap(fresh);
}

void PositionableInterface::refreshName(const std::string& name) {
    const auto found = named_.find(name);
    if (found == named_.end() || found->second.empty()) {
        if (found != named_.end()) {
            named_.erase(found);
        }
        table_.erase(name);
        return;
    }
    table_[name] = &found->second.back().link->handle;
    tableLoose_ = true;
}

void PositionableInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    if (auto* positionable = dynamic_cast<PositionableInternal*>(object)) {
        const std::string name = positionable->getName();
        const auto found = named_.find(name);
        if (found != named_.end()) {
            auto& list = found->second;
            for (auto entry = list.begin(); entry != list.end();) {
                if (*entry->link->cell != positionable) {
                    ++entry;
                    continue;
                }
                *entry->link->cell = nullptr;
                entry->link->handle.object_ = nullptr;
                if (updating_) {
                    retired_.push_back(std::move(entry->link));
                }
                entry = list.erase(entry);
            }
            if (updating_) {
                tableStale_ = true;
            } else {
                refreshName(name);
            }
        }
    }
    if (ARObjectInterface* arObjects = arObjectInterfaceOf(getEngine())) {
        arObjects->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

void PositionableInterface::pluginAdded(sdk::Plugin& plugin) {
    if (sdk::JavaScriptPluginModule* module = javaScriptModuleOf(plugin)) {
        modules_.add(plugin.getIdentifier(), module);
    }
}

void PositionableInterface::pluginRemoved(sdk::Plugin& plugin) {
    if (javaScriptModuleOf(plugin) != nullptr) {
        modules_.remove(plugin.getIdentifier());
    }
}

void PositionableInterface::updatePositionables() {
    EngineLockGuard lock(getEngine());
    // No module holds a handle between frames: they may move now.
    compactTable();
    updating_ = true;
    // Every live positionable, also one that a newer one of its name hides from the table. An
    // update can call out of the engine, and a request served meanwhile delete a later one:
    // after a removal each is looked up again before it is touched. The walk list is the map's
    // entries, kept from frame to frame until the map changes.
    const auto walk = walkList();
    const uint64_t removalsBefore = removals();
    for (const auto& [id, object] : *walk) {
        if (removals() == removalsBefore || get(id) == object) {
            object->update();
        }
    }
    for (const auto& [identifier, module] : modules_.entries()) {
        const auto pinned = modules_.pin(identifier, manager_);
        if (pinned.module != nullptr) {
            pinned.module->updatePositionables(table_);
        }
    }
    updating_ = false;
    if (tableStale_) {
        tableStale_ = false;
        table_.clear();
        for (auto entry = named_.begin(); entry != named_.end();) {
            if (entry->second.empty()) {
                entry = named_.erase(entry);
            } else {
                table_[entry->first] = &entry->second.back().link->handle;
                ++entry;
            }
        }
        tableLoose_ = true;
    }
    retired_.clear();
}

}  // namespace norvaso::sdk_core
