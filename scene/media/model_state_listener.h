#pragma once

#include <string>

namespace norvaso::sdk_core {

class Model;

// Hears a model's milestones: loaded (unpacked, render-core model made), fully initialised (the
// renderer has its first instance ready) and failed. A listener added later hears the
// milestones already reached at once.
class ModelStateListener {
public:
    virtual ~ModelStateListener() = default;
    virtual void modelLoaded(Model& model) = 0;
    virtual void modelFullyInitialized(Model& model) = 0;
    virtual void modelFailedToInitialize(Model& model, const std::string& message) = 0;
};

}  // namespace norvaso::sdk_core
