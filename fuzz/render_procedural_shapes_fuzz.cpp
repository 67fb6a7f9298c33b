// Procedural occluders as a world's script asks for them: the input is a list of shapes (kind
// and parameters: any floats, any unsigned counts). Each shape is computed, made into a node by
// the model manager over the no-op GL table and drawn once. Arrays stay within the vertex limit,
// every index names a vertex, and nothing hangs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine3d/core/model/drawable.h"
#include "engine3d/core/scene/node.h"
#include "render/scene/models/procedural_models.h"
#include "render/scene/scene_testing.h"

namespace {

using norvaso::sdk_render_core::ModelManager;
using norvaso::sdk_render_core::RenderableBoxModel;
using norvaso::sdk_render_core::RenderableCylinderModel;
using norvaso::sdk_render_core::RenderableProceduralModel;
using norvaso::sdk_render_core::RenderableSphereModel;

// A smaller limit than the product's keeps each run short; the checks are the same.
constexpr std::uint64_t kFuzzVertexLimit = 65536;
constexpr std::size_t kRecordSize = 13;
constexpr std::size_t kMaxShapes = 8;

template <class T>
T read(const std::uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

void check(const RenderableProceduralModel& shape) {
    if (shape.getVertices().size() % 3 != 0 || shape.getIndices().size() % 3 != 0) __builtin_trap();
    if (shape.getVertexCount() > kFuzzVertexLimit) __builtin_trap();
    for (std::uint32_t index : shape.getIndices())
        if (index >= shape.getVertexCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static norvaso::sdk_render_core::testing::CoreHarness* harness = [] {
        auto* made = new norvaso::sdk_render_core::testing::CoreHarness(64, 48);
        RenderableProceduralModel::setMaxVertexCount(kFuzzVertexLimit);
        return made;
    }();
    ModelManager& manager = harness->models();
    for (std::size_t shape = 0; shape < kMaxShapes && (shape + 1) * kRecordSize <= size; ++shape) {
        const std::uint8_t* record = data + shape * kRecordSize;
        std::unique_ptr<RenderableProceduralModel> model;
        switch (record[0] % 3) {
            case 0:
                model = std::make_unique<RenderableBoxModel>(nullptr, nullptr, manager, true, read<float>(record + 1),
                                                             read<float>(record + 5), read<float>(record + 9));
                break;
            case 1:
                model = std::make_unique<RenderableSphereModel>(nullptr, nullptr, manager, true, read<float>(record + 1),
                                                                read<std::uint32_t>(record + 5),
                                                                read<std::uint32_t>(record + 9));
                break;
            default:
                model = std::make_unique<RenderableCylinderModel>(nullptr, nullptr, manager, true,
                                                                  read<float>(record + 1),
                                                                  read<std::uint32_t>(record + 5),
                                                                  read<float>(record + 9));
                break;
        }
        check(*model);
        gameplay::Node* node = manager.createNodeFromRenderable(*model);
        if (node == nullptr) {
            if (!model->getIndices().empty()) __builtin_trap();
            continue;
        }
        node->getDrawable()->draw(false);
        node->release();
    }
    return 0;
}
