// Requests come from world pages. Any bytes go to the dispatcher, alternately open and closed,
// with a frame every eighth input; nothing crashes, the engine lock is free after each input and
// the engine's registry and the interface's map agree. Besides the probe, platform, context and
// hardware interfaces, the dispatcher holds the drawables' chain (drawable, 2D drawable, circle,
// label) over a scene renderer on the no-op GL table, so that the seeds' circles and labels take
// the drawable and 2D keys with hostile values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "render/scene/scene_testing.h"
#include "scene/media/circle_interface.h"
#include "scene/media/label_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/scene_fakes.h"

namespace {

using namespace norvaso::sdk_core;
namespace scene_testing = norvaso::sdk_core::testing;
using scene_testing::SceneHarness;

// The renderer outlives the engine whose drawables it holds.
struct World {
    World() {
        scene_testing::HarnessOptions options;
        options.extraInterfaces = {scene_testing::interfaceRow<DrawableInterface>("Drawable"),
                                   scene_testing::interfaceRow<Drawable2dInterface>("Drawable2d"),
                                   scene_testing::interfaceRow<CircleInterface>("Circle"), scene_testing::interfaceRow<LabelInterface>("Label")};
        options.core3DEngine = render.core.get();
        harness = std::make_unique<SceneHarness>(options);
        harness->platform.results.labelWidth = 96;
        harness->platform.results.labelHeight = 24;
        harness->engine().resume();
    }
    norvaso::sdk_render_core::testing::CoreHarness render{128, 96};
    std::unique_ptr<SceneHarness> harness;
};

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
    static World* world = new World();
    SceneHarness* harness = world->harness.get();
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
    harness->platform.clear();
    if (harness->engine().objectCount() > 1000) {
        harness->engine().destroyAll();
    }
    return 0;
}
