// The texture loaders of the 3D engine on untrusted files (textures come out of downloaded model
// archives): the input is written as a .dds file when it starts with 'D', as a .png file when it
// starts with PNG's first signature byte, else as a .pvr file, and loaded through Texture::create
// with and without mipmaps and through Image::create, within a decode budget as a model load
// has, GL answered by the no-op table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine3d/base/file_system.h"
#include "engine3d/graphics/image.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_no_op.h"
#include "fuzz/fuzz_workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static norvaso::fuzzing::FuzzWorkspace workspace("engine3d-texture-files");
    const char* extension = size > 0 && data[0] == 'D'    ? "dds"
                            : size > 0 && data[0] == 0x89 ? "png"
                                                          : "pvr";
    const std::string name = std::string("input.") + extension;
    norvaso::fuzzing::writeInputFile(workspace.folder() / name, data, size);
    gameplay::testkit::resetEngineState();
    gameplay::FileSystem::setResourcePath((workspace.folder().string() + "/").c_str());
    const gameplay::testkit::NoOpGl noOpGl;
    // As a model load decodes: within the default budget of decoded pixels (a legal 16,384 x
    // 16,384 header would otherwise take 800 MB and seconds per input).
    const gameplay::Image::DecodeBudget budget(std::size_t{4096} * 4096 * 4);

    for (bool mipmaps : {false, true}) {
        if (gameplay::Texture* texture = gameplay::Texture::create(name.c_str(), mipmaps)) {
            gameplay::Texture::Sampler* sampler = gameplay::Texture::Sampler::create(texture);
            sampler->setWrapMode(gameplay::Texture::REPEAT, gameplay::Texture::REPEAT);
            sampler->setFilterMode(gameplay::Texture::LINEAR_MIPMAP_LINEAR,
                                   gameplay::Texture::LINEAR);
            sampler->bind();
            sampler->release();
            texture->release();
        }
    }
    if (gameplay::Image* image = gameplay::Image::create(name.c_str())) {
        image->release();
    }
    gameplay::testkit::resetEngineState();
    return 0;
}
