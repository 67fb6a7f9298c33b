// Model folders (unpacked downloaded model archives): the input is the folder's model.scene,
// beside a small valid bundle with a skinned, animated model, its material file, shaders and a
// model.animation; the folder is loaded as the model manager loads it, over the no-op GL table,
// and the loaded model's helpers (clips, bounds, counts) run on the result.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "engine3d/base/file_system.h"
#include "engine3d/base/vector3.h"
#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/testing/bundle_writer.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_no_op.h"
#include "fuzz/fuzz_workspace.h"

namespace {

using namespace gameplay::testkit;

void writeText(const std::filesystem::path& path, const std::string& text) {
    norvaso::fuzzing::writeInputFile(path, reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size());
}

// "body" (a triangle skinned to "bone", lit) under "top", a camera, a point light; one
// animation of the bone; a second bundle "parts.gpb" of stand-alone nodes for node urls.
void writeModel(const std::filesystem::path& folder) {
    GpbFile file;
    GpbScene scene;
    GpbNode top;
    top.id = "top";
    GpbNode body;
    body.id = "body";
    body.model.meshReference = "#mesh";
    body.model.materials = {"lit"};
    body.model.skin = GpbSkin{};
    body.model.skin->joints = {"#bone"};
    body.model.skin->inverseBindPoses = {gpbIdentity()};
    GpbNode bone;
    bone.id = "bone";
    bone.kind = 2;
    top.children = {body, bone};
    GpbNode eye;
    eye.id = "eye";
    eye.camera.type = 1;
    eye.light.type = 2;
    scene.nodes = {top, eye};
    scene.activeCamera = "#eye";
    file.scenes.push_back(scene);
    GpbMesh mesh = gpbTriangleMesh("mesh", 1);
    file.meshes.push_back(mesh);
    // Rotation and translation of the bone.
    file.animations.push_back(gpbAnimations(
        "wave", {gpbChannel("bone", 16, {0, 500}, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0})}));
    writeFile((folder / "model.gpb").string(), writeGpb(file).bytes);

    GpbFile parts;
    for (const char* id : {"part_a", "part_b"}) {
        GpbNode node;
        node.id = id;
        parts.nodes.push_back(node);
    }
    writeFile((folder / "parts.gpb").string(), writeGpb(parts).bytes);

    writeText(folder / "v.vert",
              "attribute vec3 a_position;\nuniform mat4 u_worldViewProjectionMatrix;\n"
              "void main() { gl_Position = u_worldViewProjectionMatrix * vec4(a_position, 1.0); }\n");
    writeText(folder / "f.frag",
              "precision mediump float;\nuniform vec4 u_diffuseColor;\nuniform vec3 u_lightColor;\n"
              "void main() { gl_FragColor = u_diffuseColor + vec4(u_lightColor, 0.0); }\n");
    std::string materials;
    for (const char* id : {"lit", "glass"}) {
        materials += std::string("material ") + id + "\n{\n    renderState\n    {\n" +
                     (std::string(id) == "glass" ? "        blend = true\n" : "") +
                     "    }\n    technique t\n    {\n        pass p\n        {\n"
                     "            vertexShader = v.vert\n            fragmentShader = f.frag\n"
                     "            defines = POINT_LIGHT\n        }\n    }\n}\n";
    }
    writeText(folder / "model.material", materials);
    writeText(folder / "model.animation",
              "animation wave\n{\n    frameCount = 30\n    clip up\n    {\n        begin = 0\n"
              "        end = 15\n    }\n    clip down\n    {\n        begin = 15\n        end = 30\n"
              "    }\n}\n");
    writeText(folder / "moves.animation",
              "animation slide\n{\n    property = ANIMATE_TRANSLATE_X\n    keyCount = 2\n"
              "    keyTimes = 0, 100\n    keyValues = 0, 1\n    curve = LINEAR\n}\n");
    writeText(folder / "props.light", "light sun\n{\n    type = DIRECTIONAL\n    color = 1, 1, 1\n}\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static norvaso::fuzzing::FuzzWorkspace workspace("engine3d-model-folder");
    static const bool written = [] {
        writeModel(workspace.folder());
        return true;
    }();
    (void)written;
    norvaso::fuzzing::writeInputFile(workspace.folder() / "model.scene", data, size);

    gameplay::testkit::resetEngineState();
    {
        const gameplay::testkit::NoOpGl noOpGl;
        gameplay::RenderState::initialize();
        gameplay::Vector3 ambient;
        const std::string folder = workspace.folder().string() + "/";
        if (gameplay::Node* root = gameplay::SceneInitializer::load(folder.c_str(), nullptr, &ambient)) {
            std::map<std::string, gameplay::AnimationClip*> clips;
            gameplay::SceneInitializer::getAnimationClips(root, clips);
            (void)gameplay::SceneInitializer::getBoundingSphere(root);
            (void)gameplay::SceneInitializer::getVertexCount(root);
            (void)gameplay::SceneInitializer::getNodesCount(root);
            (void)gameplay::SceneInitializer::getMeshCount(root);
            gameplay::Node* copy = root->clone();
            copy->release();
            root->release();
        }
        gameplay::RenderState::finalize();
    }
    gameplay::testkit::resetEngineState();
    return 0;
}
