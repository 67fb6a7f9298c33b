// The 3D engine's graphics layer, CPU cost only (GPU times on llvmpipe say nothing about a
// device): GL calls go to the no-op table. In the same run:
//  - Image::create of assimp's 512 x 512 uvtest.png against libpng's simplified API reading the
//    same file to RGBA (goal at most 1.2);
//  - Texture::create of a mipmapped 1024 x 1024 DXT5 DDS (made by ImageMagick from the same
//    picture) against fread of the same file (goal at most 1.5);
//  - binding a state block that sets blend, blend factors, depth test and cull face and then
//    restore(0), against the same GL calls issued straight through the table (goal at most 2.0).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/graphics/image.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_no_op.h"

namespace {

using gameplay::RenderState;

const char* const kUvTest = "/usr/share/assimp/models/LWO/LWO2/uvtest.png";

// The 1024 x 1024 DXT5 file with its eleven levels, made once per run.
const std::string& dxt5File() {
    static const std::string path = [] {
        const std::string folder =
            (std::filesystem::temp_directory_path() / "engine3d_graphics_bench").string();
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/uvtest1024_dxt5.dds";
        const std::string command = std::string("convert '") + kUvTest +
                                    "' -resize 1024x1024! -define dds:compression=dxt5 "
                                    "-define dds:mipmaps=10 '" +
                                    file + "'";
        return std::system(command.c_str()) == 0 ? file : std::string();
    }();
    return path;
}

void BM_DecodePng_Ours(benchmark::State& state) {
    if (!std::filesystem::exists(kUvTest)) {
        state.SkipWithError("assimp-testmodels is not installed");
        return;
    }
    for (auto _ : state) {
        gameplay::Image* image = gameplay::Image::create(kUvTest);
        benchmark::DoNotOptimize(image->getData());
        image->release();
    }
}
BENCHMARK(BM_DecodePng_Ours);

void BM_DecodePng_LibpngSimplified(benchmark::State& state) {
    if (!std::filesystem::exists(kUvTest)) {
        state.SkipWithError("assimp-testmodels is not installed");
        return;
    }
    std::vector<unsigned char> pixels;
    for (auto _ : state) {
        png_image image;
        std::memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_file(&image, kUvTest);
        image.format = PNG_FORMAT_RGBA;
        pixels.resize(PNG_IMAGE_SIZE(image));
        png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_DecodePng_LibpngSimplified);

void BM_LoadDds_Ours(benchmark::State& state) {
    if (dxt5File().empty()) {
        state.SkipWithError("ImageMagick could not make the DDS file");
        return;
    }
    gameplay::testkit::resetEngineState();
    const gameplay::testkit::NoOpGl noOpGl;
    for (auto _ : state) {
        gameplay::Texture* texture = gameplay::Texture::create(dxt5File().c_str(), true);
        benchmark::DoNotOptimize(texture);
        texture->release();
    }
}
BENCHMARK(BM_LoadDds_Ours);

void BM_LoadDds_Fread(benchmark::State& state) {
    if (dxt5File().empty()) {
        state.SkipWithError("ImageMagick could not make the DDS file");
        return;
    }
    std::vector<unsigned char> bytes;
    for (auto _ : state) {
        std::FILE* file = std::fopen(dxt5File().c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        bytes.resize(static_cast<std::size_t>(std::ftell(file)));
        std::fseek(file, 0, SEEK_SET);
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
    }
}
BENCHMARK(BM_LoadDds_Fread);

void BM_StateBlock_Ours(benchmark::State& state) {
    gameplay::testkit::resetEngineState();
    const gameplay::testkit::NoOpGl noOpGl;
    RenderState::initialize();
    RenderState::StateBlock* block = RenderState::StateBlock::create();
    block->setBlend(true);
    block->setBlendSrc(RenderState::BLEND_SRC_ALPHA);
    block->setBlendDst(RenderState::BLEND_ONE_MINUS_SRC_ALPHA);
    block->setDepthTest(true);
    block->setCullFace(true);
    for (auto _ : state) {
        block->bind();
        RenderState::StateBlock::restore(0);
    }
    block->release();
    RenderState::finalize();
}
BENCHMARK(BM_StateBlock_Ours);

void BM_StateBlock_DirectCalls(benchmark::State& state) {
    const gameplay::testkit::NoOpGl noOpGl;
    for (auto _ : state) {
        const gameplay::GlFunctions& gl = gameplay::gl();
        gl.glEnable(GL_BLEND);
        gl.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl.glEnable(GL_CULL_FACE);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDisable(GL_BLEND);
        gl.glBlendFunc(GL_ONE, GL_ZERO);
        gl.glDisable(GL_CULL_FACE);
        gl.glDisable(GL_DEPTH_TEST);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StateBlock_DirectCalls);

double goalOf(const std::string& kernel) {
    if (kernel == "DecodePng") return 1.2;
    if (kernel == "LoadDds") return 1.5;
    return 2.0;  // StateBlock
}

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf);
}
