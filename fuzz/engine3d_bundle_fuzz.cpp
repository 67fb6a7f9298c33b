// 3D bundle files (they come out of downloaded model archives): the input is written as a
// bundle beside a valid material file and read every way the engine reads bundles, over the
// no-op GL table and confined to the folder: its first scene, every object as a node (also into
// that scene) and as a mesh, and the raw data of the first object.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/base/file_system.h"
#include "engine3d/core/loading/bundle.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_no_op.h"
#include "fuzz/fuzz_workspace.h"

namespace {

void writeText(const std::filesystem::path& path, const std::string& text) {
    norvaso::fuzzing::writeInputFile(path, reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size());
}

template <class T>
void releaseIfAny(T* object) {
    if (object != nullptr) object->release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static norvaso::fuzzing::FuzzWorkspace workspace("engine3d-bundle");
    static const bool written = [] {
        writeText(workspace.folder() / "v.vert",
                  "attribute vec3 a_position;\nuniform mat4 u_worldViewProjectionMatrix;\n"
                  "void main() { gl_Position = u_worldViewProjectionMatrix * vec4(a_position, 1.0); }\n");
        writeText(workspace.folder() / "f.frag",
                  "precision mediump float;\nuniform vec4 u_diffuseColor;\n"
                  "void main() { gl_FragColor = u_diffuseColor; }\n");
        // Materials named by the seeds' models: plain, blending and occluding.
        std::string materials;
        for (const char* id : {"lit", "blend", "occ", "paint", "m0", "m1", "m2", "m3"}) {
            materials += std::string("material ") + id + "\n{\n    renderState\n    {\n" +
                         (std::string(id) == "blend" ? "        blend = true\n" : "") +
                         "    }\n    technique t\n    {\n        pass p\n        {\n"
                         "            vertexShader = v.vert\n            fragmentShader = f.frag\n" +
                         (std::string(id) == "occ" ? "            defines = OCCLUDER\n" : "") +
                         "        }\n    }\n}\n";
        }
        writeText(workspace.folder() / "b.material", materials);
        return true;
    }();
    (void)written;
    const std::filesystem::path bundlePath = workspace.folder() / "b.gpb";
    norvaso::fuzzing::writeInputFile(bundlePath, data, size);

    gameplay::testkit::resetEngineState();
    gameplay::FileSystem::setResourcePath((workspace.folder().string() + "/").c_str());
    {
        const gameplay::testkit::NoOpGl noOpGl;
        const gameplay::FileSystem::Root root(workspace.folder().string());
        gameplay::RenderState::initialize();
        if (gameplay::Bundle* bundle = gameplay::Bundle::create("b.gpb")) {
            gameplay::Scene* scene = bundle->loadScene(nullptr);
            std::vector<std::string> ids;
            for (unsigned int i = 0; i < bundle->getObjectCount(); ++i) ids.emplace_back(bundle->getObjectId(i));
            for (const std::string& id : ids) {
                (void)bundle->contains(id.c_str());
                releaseIfAny(bundle->loadNode(id.c_str()));
                if (scene != nullptr) releaseIfAny(bundle->loadNode(id.c_str(), scene));
                releaseIfAny(bundle->loadMesh(id.c_str()));
            }
            if (!ids.empty()) {
                std::unique_ptr<gameplay::Bundle::MeshData> meshData(
                    gameplay::Bundle::readMeshData(("b.gpb#" + ids.front()).c_str()));
            }
            releaseIfAny(scene);
            bundle->release();
        }
        gameplay::RenderState::finalize();
    }
    gameplay::testkit::resetEngineState();
    return 0;
}
