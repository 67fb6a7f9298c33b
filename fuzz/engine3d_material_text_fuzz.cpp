// Material texts (they come out of downloaded model archives): the input is read as a
// properties text and handed to Material::create over two valid shader files in a confined
// folder, GL answered by the no-op table, so techniques, picking companions, passes, samplers,
// "renderState" keys, defines and automatic bindings all run. Every namespace also goes through
// Light::create and Camera::create. The material is set on a model of a quad on a node in a
// scene, the node is cloned, and each pass of each technique is bound and drawn on both.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine3d/base/file_system.h"
#include "engine3d/base/properties.h"
#include "engine3d/core/material/material.h"
#include "engine3d/core/material/pass.h"
#include "engine3d/core/material/technique.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/graphics/mesh.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_no_op.h"
#include "engine3d/testing/memory_stream.h"
#include "fuzz/fuzz_workspace.h"

namespace {

using gameplay::Material;
using gameplay::Properties;

void writeText(const std::filesystem::path& path, const std::string& text) {
    norvaso::fuzzing::writeInputFile(path, reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size());
}

// Each namespace of the tree, depth first, with a bound on how many are visited.
void collectNamespaces(Properties* properties, std::vector<Properties*>& out) {
    properties->rewind();
    while (Properties* child = properties->getNextNamespace()) {
        if (out.size() >= 256) return;
        out.push_back(child);
        collectNamespaces(child, out);
    }
}

void drawEveryPass(Material* material, gameplay::Model* model) {
    for (unsigned int t = 0; t < material->getTechniqueCount(); ++t) {
        gameplay::Technique* technique = material->getTechniqueByIndex(t);
        for (unsigned int p = 0; p < technique->getPassCount(); ++p) {
            gameplay::Pass* pass = technique->getPassByIndex(p);
            pass->bind();
            pass->unbind();
        }
        material->setTechnique(technique->getId());
        model->draw();
        model->draw(true);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static norvaso::fuzzing::FuzzWorkspace workspace("engine3d-material-text");
    static const bool written = [] {
        writeText(workspace.folder() / "v.vert",
                  "attribute vec3 a_position;\nuniform mat4 u_worldViewProjectionMatrix;\n"
                  "void main() { gl_Position = u_worldViewProjectionMatrix * vec4(a_position, 1.0); }\n");
        writeText(workspace.folder() / "f.frag",
                  "precision mediump float;\nuniform vec4 u_color;\n"
                  "void main() { gl_FragColor = u_color; }\n");
        return true;
    }();
    (void)written;

    gameplay::testkit::resetEngineState();
    gameplay::FileSystem::setResourcePath((workspace.folder().string() + "/").c_str());
    {
        const gameplay::testkit::NoOpGl noOpGl;
        const gameplay::FileSystem::Root root(workspace.folder().string());
        gameplay::RenderState::initialize();

        gameplay::testkit::MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
        Properties text(&stream);
        std::vector<Properties*> namespaces;
        collectNamespaces(&text, namespaces);
        for (Properties* ns : namespaces) {
            if (gameplay::Light* light = gameplay::Light::create(ns)) light->release();
            if (gameplay::Camera* camera = gameplay::Camera::create(ns)) camera->release();
        }

        std::vector<Material*> materials;
        if (Material* material = Material::create(&text)) materials.push_back(material);
        for (Properties* ns : namespaces) {
            if (materials.size() >= 4) break;
            if (Material* material = Material::create(ns)) materials.push_back(material);
        }

        gameplay::Scene* scene = gameplay::Scene::create();
        gameplay::Mesh* mesh = gameplay::Mesh::createQuad(-1.0f, -1.0f, 2.0f, 2.0f);
        for (Material* material : materials) {
            gameplay::Node* node = scene->addNode("quad");
            gameplay::Model* model = gameplay::Model::create(mesh);
            model->setMaterial(material);
            node->setDrawable(model);
            drawEveryPass(material, model);

            gameplay::Node* copy = node->clone();
            auto* copyModel = dynamic_cast<gameplay::Model*>(copy->getDrawable());
            if (copyModel != nullptr && copyModel->getMaterial() != nullptr) {
                drawEveryPass(copyModel->getMaterial(), copyModel);
            }
            copy->release();
            model->release();
            material->release();
        }
        mesh->release();
        scene->release();
        gameplay::RenderState::finalize();
    }
    gameplay::testkit::resetEngineState();
    return 0;
}
