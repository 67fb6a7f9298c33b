#pragma once

#include <string>

#include <json/value.h>

#include "scene/core/engine_participants.h"
#include "scene/media/model.h"
#include "scene/media/model_interface_base.h"

namespace norvaso::sdk_core {

// "modelInterface": creates 3D models from archives named by URL and relays their milestones
// (loaded, initialised, error) to the page.
class ModelInterface : public ModelInterfaceBase<Model>, public ModelLoadCanceller {
public:
    explicit ModelInterface(QuorvelEngine& engine) : ModelInterfaceBase(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;

    void createModel(const Json::Value& request);
    // Stops every model's pending unpacking (the engine calls it before destroying all).
    void destroyAll() override;

protected:
    void sendLoaded(int64_t id) override;
    void sendInitialized(int64_t id) override;
    void sendError(int64_t id, const std::string& message) override;
};

}  // namespace norvaso::sdk_core
