#pragma once

#include <string>

namespace norvaso::sdk_render_core {
class Renderable;
}

namespace norvaso::sdk_core {

class AnimatableModel;
class QuorvelObject;

// Hears how a 3D model drawable gets ready: its archive loaded, its render-core instances in
// the scene (fully initialised), or a failure.
class ModelStateListener {
public:
    virtual ~ModelStateListener() = default;
    virtual void modelLoaded(AnimatableModel& model) = 0;
    virtual void modelFullyInitialized(AnimatableModel& model) = 0;
    virtual void modelFailedToInitialize(AnimatableModel& model, const std::string& message) = 0;
};

// What a model animation uses of a 3D model drawable (object type 19: `Model` derives from
// it): the scene object, whether its render-core instances are in the scene, the renderable
// they were made from, and its state listeners. Adding a listener to a model that is already
// loaded (fully initialised) tells it modelLoaded (modelFullyInitialized) at once.
class AnimatableModel {
public:
    virtual ~AnimatableModel() = default;
    virtual QuorvelObject& modelObject() = 0;
    virtual bool isFullyInitialized() const = 0;
    // Null while the model has no render-core model (before loading, during an engine pause).
    virtual sdk_render_core::Renderable* getArRenderable() = 0;
    virtual void addStateListener(ModelStateListener& listener) = 0;
    virtual void removeStateListener(ModelStateListener& listener) = 0;
};

}  // namespace norvaso::sdk_core
