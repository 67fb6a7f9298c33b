#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "scene/animation_geo/location/location.h"
#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/core/quorvel_plugin.h"
#include "scene/objects/ar_object.h"
#include "sdk/runtime/plugin_manager_observer.h"

namespace norvaso::sdk_core {
class PositionableInternal;
class PositionableInterface;
}  // namespace norvaso::sdk_core

namespace norvaso::sdk {

// The eight calls of a positionable handle that a plug-in builds itself. Matrices are 16
// floats, column-major (element (row, column) at index column * 4 + row). A call whose
// callable is empty throws std::bad_function_call.
struct PositionableFunctionCollection {
    std::function<void(float)> setX;
    std::function<void(float)> setY;
    std::function<void(const float*)> setWorldMatrix;
    std::function<void(const float*)> setViewMatrix;
    std::function<void(const float*)> setProjectionMatrix;
    std::function<void()> update;
    std::function<void()> enteredFieldOfVision;
    std::function<void()> exitedFieldOfVision;
};

// What a native plug-in places a positionable with. A plug-in gets these pointers in
// JavaScriptPluginModule::updatePositionables and may use them only during that call, which
// runs under the engine lock; the object behind a handle can be gone by the next frame.
//
// The engine's handles reach their object through a cell that the engine clears when the
// object goes, so a handle that outlives it (or a plug-in's copy of one, which shares the cell)
// does nothing. They call the object straight: a frame makes three calls per positionable, and
// a callable each, kept on the heap behind its shared cell, cost more than the matrix writes.
// The engine's own handle also holds the object itself, cleared together with the cell: the
// frame's calls then wait for the handle's line and the object's, not for the cell's as well
// (the handles lie apart on the heap, and the plug-in walks them one after another). A copy
// holds the cell alone, since nobody clears a copy.
class Positionable {
public:
    explicit Positionable(const PositionableFunctionCollection& functions)
        : functions_(functions) {}
    Positionable(const Positionable& other) : cell_(other.cell_), functions_(other.functions_) {}
    Positionable& operator=(const Positionable& other) {
        cell_ = other.cell_;
        object_ = nullptr;
        functions_ = other.functions_;
        return *this;
    }

    void setX(float x);
    void setY(float y);
    void setWorldMatrix(const float* matrix);
    void setViewMatrix(const float* matrix);
    void setProjectionMatrix(const float* matrix);
    void update();
    void enteredFieldOfVision();
    void exitedFieldOfVision();

private:
    friend class sdk_core::PositionableInterface;
    explicit Positionable(std::shared_ptr<sdk_core::PositionableInternal*> cell)
        : cell_(std::move(cell)), object_(*cell_) {}

    // The object of an engine's handle (null once it went), then: the object the calls reach,
    // or null when the cell is cleared or the handle is a plug-in's own. Checked in this order.
    sdk_core::PositionableInternal* live() const {
        if (object_ != nullptr) {
            return object_;
        }
        return cell_ != nullptr ? *cell_ : nullptr;
    }

    // Set for the engine's handles only; then the callables stay empty.
    std::shared_ptr<sdk_core::PositionableInternal*> cell_;
    // Only in the engine's own handle, which the engine clears with the cell; beside the cell,
    // on the handle's first line.
    sdk_core::PositionableInternal* object_ = nullptr;
    PositionableFunctionCollection functions_;
};

}  // namespace norvaso::sdk

namespace norvaso::sdk_core {

// An AR object placed by a native plug-in: the plug-in writes its location's matrices (or the
// x and y of its position) and reports when it enters or leaves the field of vision; its
// drawables' instances are enabled only while it is enabled and visible.
//
// Threads: every operation runs under the engine lock.
class PositionableInternal final : public ARObject {
public:
    PositionableInternal(QuorvelEngine& engine, std::string name, bool enabled,
                         bool onEnterFieldOfVisionTriggerActive,
                         bool onExitFieldOfVisionTriggerActive, bool onClickTriggerActive,
                         bool onDragBeganTriggerActive, bool onDragChangedTriggerActive,
                         bool onDragEndedTriggerActive, bool onPanBeganTriggerActive,
                         bool onPanChangedTriggerActive, bool onPanEndedTriggerActive,
                         bool onRotationBeganTriggerActive, bool onRotationChangedTriggerActive,
                         bool onRotationEndedTriggerActive, bool onScaleBeganTriggerActive,
                         bool onScaleChangedTriggerActive, bool onScaleEndedTriggerActive,
                         int renderingOrder, ScreenSnapperConfiguration configuration);
    // Detaches the location before it goes.
    ~PositionableInternal() override;

    std::string printObject() override;
    bool isVisible() const override { return visible_; }
    void propertyUpdated() override;

    void setX(float x);
    void setY(float y);
    void setWorldMatrix(const float* matrix);
    void setViewMatrix(const float* matrix) { location_.setViewMatrix(matrix); }
    void setProjectionMatrix(const float* matrix) { location_.setProjectionMatrix(matrix); }
    void setWorldMatrix(const PVRTMat4& matrix);
    void setViewMatrix(const PVRTMat4& matrix);
    void setProjectionMatrix(const PVRTMat4& matrix);
    void update();
    void enteredFieldOfVision();
    void exitedFieldOfVision();
    void setVisibility(bool visible);
    const std::string& getName() const { return name_; }
    Location& getLocation() { return location_; }

    bool onEnterFieldOfVisionTriggerActive;
    bool onExitFieldOfVisionTriggerActive;

private:
    // The location's listeners told of its new matrices: while this object is its only one
    // (always, unless a script placed another object here), by a direct call.
    void matricesWritten();

    bool visible_ = false;
    std::string name_;
    Location location_;
    // Expires when the destruction begins: an update that told the world something checks it
    // before it reads this object again.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// The script's positionables by id and by name, and the JavaScript modules of the plug-ins
// that place them: each frame every positionable updates (screen snapping), then every module
// gets the positionables by name.
//
// Names: the script names each positionable; a name given twice maps to the newest live
// positionable of that name, and deleting one hands its name back to the one before (or
// removes it), so a handle in the table never refers to a dead object.
//
// Threads: requests, deleteObject and updatePositionables hold the engine lock; the plug-in
// manager changes the module table from its thread under the table's own mutex, which is
// never held while a module runs.
class PositionableInterface : public QuorvelInterfaceObject<PositionableInternal>,
                              public sdk::PluginManagerObserver,
                              public PositionablesUpdater {
public:
    using PositionableTable = std::map<std::string, sdk::Positionable*>;

    explicit PositionableInterface(QuorvelEngine& engine);
    ~PositionableInterface() override;

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    long createPositionable(const Json::Value& request);
    void setOnEnterFieldOfVisionTriggerActive(const Json::Value& request);
    void setOnExitFieldOfVisionTriggerActive(const Json::Value& request);

    void pluginAdded(sdk::Plugin& plugin) override;
    void pluginRemoved(sdk::Plugin& plugin) override;

    void updatePositionables() override;

    // The table handed to the modules: each name's newest live positionable.
    const PositionableTable& getPositionableTable() const { return table_; }

private:
    // A handle and the cell through which its calls reach the object; the cell is cleared when
    // the object goes, so a handle that outlives it (or a plug-in's copy of it) does nothing.
    struct Link {
        explicit Link(PositionableInternal* object);
        // A new handle on an existing cell (the plug-ins' copies share it).
        explicit Link(std::shared_ptr<PositionableInternal*> cell);
        std::shared_ptr<PositionableInternal*> cell;
        sdk::Positionable handle;
    };
    struct Named {
        std::unique_ptr<Link> link;
    };
    void refreshName(const std::string& name);
    // After the table changed, before the modules walk it: its nodes and the handles it points
    // to are made again one after another in table order. Made one at a time as positionables
    // came, they lay scattered among the objects' own allocations, and a module's walk waited
    // for each of them in turn (every matrix write takes an object lock, whose locked
    // instruction keeps the next loads from starting early); laid out in walk order, they
    // arrive ahead of it.
    void compactTable();

    sdk::PluginManager* manager_;
    PluginModuleTable modules_;
    // Per name, its positionables oldest first.
    std::unordered_map<std::string, std::vector<Named>> named_;
    PositionableTable table_;
    // While the modules run, the frame's table stays as it is: a call out of the engine (a
    // trigger of the script) releases the engine lock, and a request served meanwhile may make
    // or delete positionables. Handles of deleted ones wait here, dead, until the update ends;
    // the table is rebuilt then.
    bool updating_ = false;
    bool tableStale_ = false;
    // The table changed since compactTable last laid it out.
    bool tableLoose_ = false;
    std::vector<std::unique_ptr<Link>> retired_;
};

}  // namespace norvaso::sdk_core

namespace norvaso::sdk {

// Inline, so that a plug-in's call reaches the object's own setter directly.
inline void Positionable::setX(float x) {
    if (sdk_core::PositionableInternal* object = live()) {
        object->setX(x);
    } else if (cell_ == nullptr) {
        functions_.setX(x);
    }
}
inline void Positionable::setY(float y) {
    if (sdk_core::PositionableInternal* object = live()) {
        object->setY(y);
    } else if (cell_ == nullptr) {
        functions_.setY(y);
    }
}
inline void Positionable::setWorldMatrix(const float* matrix) {
    if (sdk_core::PositionableInternal* object = live()) {
        object->setWorldMatrix(matrix);
    } else if (cell_ == nullptr) {
        functions_.setWorldMatrix(matrix);
    }
}
inline void Positionable::setViewMatrix(const float* matrix) {
    if (sdk_core::PositionableInternal* object = live()) {
        object->setViewMatrix(matrix);
    } else if (cell_ == nullptr) {
        functions_.setViewMatrix(matrix);
    }
}
inline void Positionable::setProjectionMatrix(const float* matrix) {
    if (sdk_core::PositionableInternal* object = live()) {
        object->setProjectionMatrix(matrix);
    } else if (cell_ == nullptr) {
        functions_.setProjectionMatrix(matrix);
    }
}
inline void Positionable::update() {
    if (sdk_core::PositionableInternal* object = live()) {
        object->update();
    } else if (cell_ == nullptr) {
        functions_.update();
    }
}
inline void Positionable::enteredFieldOfVision() {
    if (sdk_core::PositionableInternal* object = live()) {
        object->enteredFieldOfVision();
    } else if (cell_ == nullptr) {
        functions_.enteredFieldOfVision();
    }
}
inline void Positionable::exitedFieldOfVision() {
    if (sdk_core::PositionableInternal* object = live()) {
        object->exitedFieldOfVision();
    } else if (cell_ == nullptr) {
        functions_.exitedFieldOfVision();
    }
}

}  // namespace norvaso::sdk
