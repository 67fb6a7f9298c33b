// Include expansion of the 3D engine's shaders on untrusted trees (shader files come out of
// downloaded model archives): the input split at zero bytes into up to eight files, the first
// the vertex shader "v.vert" and the others include targets "i0" ... "i6", then
// Effect::createFromFile confined to their folder, GL answered by the no-op table. Include
// truncation, the depth cap and the size cap run on hostile trees.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine3d/base/file_system.h"
#include "engine3d/core/effect/effect.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_no_op.h"
#include "fuzz/fuzz_workspace.h"

namespace {

constexpr int kFiles = 8;

std::string fileName(int index) {
    return index == 0 ? std::string("v.vert") : "i" + std::to_string(index - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static norvaso::fuzzing::FuzzWorkspace workspace("engine3d-shader-includes");
    const std::uint8_t* end = data + size;
    const std::uint8_t* start = data;
    for (int i = 0; i < kFiles; ++i) {
        const std::filesystem::path path = workspace.folder() / fileName(i);
        if (start == nullptr) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            continue;
        }
        const std::uint8_t* stop = start;
        while (stop != end && *stop != 0) ++stop;
        // The last file takes the rest, separators included.
        if (i == kFiles - 1) stop = end;
        norvaso::fuzzing::writeInputFile(path, start, static_cast<std::size_t>(stop - start));
        start = stop == end ? nullptr : stop + 1;
    }

    gameplay::testkit::resetEngineState();
    gameplay::FileSystem::setResourcePath((workspace.folder().string() + "/").c_str());
    const gameplay::testkit::NoOpGl noOpGl;
    {
        const gameplay::FileSystem::Root root(workspace.folder().string());
        if (gameplay::Effect* effect = gameplay::Effect::createFromFile(
                "v.vert", "f.frag", "SKINNING;MAXJOINTS 40",
                "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n")) {
            effect->release();
        }
    }
    gameplay::testkit::resetEngineState();
    return 0;
}
