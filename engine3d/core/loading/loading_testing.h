#pragma once

// Shared by the loading tests: a model folder that is the resource path, bundles written into it
// with the test writer, the no-op GL table, and the engine reset around each test.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "engine3d/base/file_system.h"
#include "engine3d/core/loading/bundle.h"
#include "engine3d/core/model/model.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/scene_testing.h"
#include "engine3d/testing/bundle_writer.h"
#include "testsupport/files.h"
#include "testsupport/temp_dir.h"

namespace gameplay::testkit {

// Shaders that compile on a real driver too: position only, a flat colour.
inline constexpr const char* kLoadingVertexShader =
    "attribute vec3 a_position;\nuniform mat4 u_worldViewProjectionMatrix;\n"
    "void main() { gl_Position = u_worldViewProjectionMatrix * vec4(a_position, 1.0); }\n";
inline constexpr const char* kLoadingFragmentShader =
    "precision mediump float;\nuniform vec4 u_diffuseColor;\n"
    "void main() { gl_FragColor = u_diffuseColor; }\n";

// A material namespace over the test shaders with extra pass lines (defines) and render state
// lines of the material's own block (blend = true).
inline std::string materialText(const std::string& id, const std::string& passLines = "",
                                const std::string& stateLines = "") {
    return "material " + id + "\n{\n    renderState\n    {\n" + stateLines + "    }\n" +
           "    technique t\n    {\n        pass p\n        {\n" +
           "            vertexShader = flat.vert\n            fragmentShader = flat.frag\n" +
           passLines + "        }\n    }\n}\n";
}

class LoadingTest : public EngineNoOpTest {
  protected:
    void SetUp() override {
        EngineNoOpTest::SetUp();
        FileSystem::setResourcePath(folder().c_str());
        write("flat.vert", kLoadingVertexShader);
        write("flat.frag", kLoadingFragmentShader);
    }

    // The model folder with a trailing '/'.
    std::string folder() const { return _dir.str() + "/"; }
    std::string pathOf(const std::string& name) const { return folder() + name; }

    void write(const std::string& name, const std::string& text) const {
        const std::filesystem::path path = _dir / name;
        std::filesystem::create_directories(path.parent_path());
        norvaso::testing::writeFileText(path, text);
    }
    WrittenGpb writeBundle(const std::string& name, const GpbFile& file) const {
        WrittenGpb written = writeGpb(file);
        write(name, written.bytes);
        return written;
    }
    void writeBytes(const std::string& name, const std::string& bytes) const { write(name, bytes); }

    const norvaso::testing::TempDir& dir() const { return _dir; }

  private:
    norvaso::testing::TempDir _dir;
};

// The node's drawable as a model, or null.
inline Model* modelOf(Node* node) {
    return node != nullptr ? dynamic_cast<Model*>(node->getDrawable()) : nullptr;
}

// Releases an engine object at the end of a scope.
template <class T>
struct RefReleaser {
    void operator()(T* object) const {
        if (object != nullptr) object->release();
    }
};
template <class T>
using Owned = std::unique_ptr<T, RefReleaser<T>>;

// The process's peak resident memory in bytes.
inline long long peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

}  // namespace gameplay::testkit
