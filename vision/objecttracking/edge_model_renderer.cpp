#include "vision/objecttracking/edge_model_renderer.h"

#include <mutex>
#include <utility>

namespace ostrel {

namespace {

struct InstalledFactory {
    std::mutex mutex;
    EdgeModelRendererFactory factory;
};

InstalledFactory& installed() {
    static InstalledFactory instance;
    return instance;
}

}  // namespace

EdgeModelRenderer::~EdgeModelRenderer() = default;

void setEdgeModelRendererFactory(EdgeModelRendererFactory factory) {
    InstalledFactory& slot = installed();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.factory = std::move(factory);
}

std::shared_ptr<EdgeModelRenderer> makeEdgeModelRenderer() {
    EdgeModelRendererFactory factory;
    {
        InstalledFactory& slot = installed();
        std::lock_guard<std::mutex> lock(slot.mutex);
        factory = slot.factory;
    }
    // Called outside the lock: a factory may take its time (GPU set-up) or install another.
    return factory ? factory() : nullptr;
}

}  // namespace ostrel
