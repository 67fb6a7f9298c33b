// Requests come from world pages. Any bytes go to the dispatcher, alternately open and closed,
// with a frame every eighth input; nothing crashes, the engine lock is free after each input and
// the engine's registry and the interface's map agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "scene/testing/scene_fakes.h"

namespace {

using norvaso::sdk_core::QuorvelObject;
using norvaso::sdk_core::testing::SceneHarness;

void checkAgreement(SceneHarness& harness) {
    auto& engine = harness.engine();
    auto* probe = harness.probe();
    for (const auto& [id, object] : probe->getObjects()) {
        if (engine.getObject(id) != object || object->getId() != id) std::abort();
    }
    for (const auto& [id, object] : engine.getRegistry()) {
        if (object->getOwnerInterface() == probe && probe->get(id) != object) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SceneHarness* harness = [] {
        auto* made = new SceneHarness();
        made->engine().resume();
        return made;
    }();
    static unsigned long inputs = 0;
    ++inputs;
    const bool open = inputs % 2 == 0;
    if (open != harness->engine().getInterfaceReceptionist().isOpen()) {
        if (open) {
            harness->engine().resume();
        } else {
            harness->engine().pause();
        }
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    harness->request(text);
    if (inputs % 8 == 0) {
        harness->frame();
    }
    if (harness->engine().lockDepthForTesting() != 0) std::abort();
    checkAgreement(*harness);
    // Bounded state over a long run.
    harness->log.clear();
    if (harness->engine().objectCount() > 1000) {
        harness->engine().destroyAll();
    }
    return 0;
}
