// The 3D engine's sprite batch on the no-op GL table: 10,000 sprites queued with
// SpriteBatch::draw and submitted with finish, against filling the same 40,000 sprite vertices
// and strip indices (two degenerate indices between sprites) into std::vectors and issuing one
// draw call through the table (goal at most 2.0). Both keep their storage between frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "engine3d/base/file_system.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/graphics/texture.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_reflecting.h"

namespace {

using gameplay::SpriteBatch;

constexpr int kSprites = 10000;

// What the sprite shaders declare, answered by the table's reflection.
const std::vector<gameplay::testkit::GlVariable> kUniforms = {
    {"u_projectionMatrix", GL_FLOAT_MAT4}, {"u_texture", GL_SAMPLER_2D}};
const std::vector<gameplay::testkit::GlVariable> kAttributes = {
    {"a_position", GL_FLOAT_VEC3}, {"a_texCoord", GL_FLOAT_VEC2}, {"a_color", GL_FLOAT_VEC4}};

// The engine on the table with the stock shaders' folder as resource path.
struct EngineOnTable {
    EngineOnTable() {
        gameplay::testkit::resetEngineState();
        gameplay::setGlFunctions(&gameplay::testkit::reflectingGlFunctions(kUniforms, kAttributes));
        gameplay::FileSystem::setResourcePath(NORVASO_BENCH_SOURCE_DIR "/engine3d/");
        gameplay::RenderState::initialize();
    }
    ~EngineOnTable() {
        gameplay::RenderState::finalize();
        gameplay::testkit::resetEngineState();
    }
};

// The fastest of seven runs: other sessions share the machine.
void repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

// Sprite i's place on a 100 x 100 grid of 8-pixel cells.
float spriteX(int i) { return static_cast<float>(i % 100) * 8.0f; }
float spriteY(int i) { return static_cast<float>(i / 100) * 8.0f; }

void BM_Sprites_Ours(benchmark::State& state) {
    EngineOnTable engine;
    const unsigned char texels[16 * 4] = {};
    gameplay::Texture* texture = gameplay::Texture::create(gameplay::Texture::RGBA, 4, 4, texels);
    SpriteBatch* batch = SpriteBatch::create(texture);
    if (batch == nullptr) {
        state.SkipWithError("no sprite batch on the table");
        texture->release();
        return;
    }
    const gameplay::Vector4 color(1.0f, 0.5f, 0.25f, 1.0f);
    const auto frame = [&] {
        batch->start();
        for (int i = 0; i < kSprites; ++i) {
            batch->draw(spriteX(i), spriteY(i), 8.0f, 8.0f, 0.0f, 1.0f, 1.0f, 0.0f, color);
        }
        batch->finish();
    };
    // A batch keeps its storage from frame to frame: the first frame's growth (59 steps of
    // 1024 sprites) is not what a frame costs.
    frame();
    for (auto _ : state) {
        frame();
        benchmark::ClobberMemory();
    }
    delete batch;
    texture->release();
}
BENCHMARK(BM_Sprites_Ours)->Apply(repeated);

void BM_Sprites_Vector(benchmark::State& state) {
    EngineOnTable engine;
    const gameplay::GlFunctions& gl = gameplay::gl();
    std::vector<SpriteBatch::SpriteVertex> vertices;
    std::vector<unsigned short> indices;
    vertices.reserve(kSprites * 4);
    indices.reserve(kSprites * 6);
    const float r = 1.0f, g = 0.5f, b = 0.25f, a = 1.0f;
    for (auto _ : state) {
        vertices.clear();
        indices.clear();
        for (int i = 0; i < kSprites; ++i) {
            const float x = spriteX(i);
            const float y = spriteY(i);
            const auto base = static_cast<unsigned short>(vertices.size());
            vertices.push_back({x, y, 0.0f, 0.0f, 1.0f, r, g, b, a});
            vertices.push_back({x, y + 8.0f, 0.0f, 0.0f, 0.0f, r, g, b, a});
            vertices.push_back({x + 8.0f, y, 0.0f, 1.0f, 1.0f, r, g, b, a});
            vertices.push_back({x + 8.0f, y + 8.0f, 0.0f, 1.0f, 0.0f, r, g, b, a});
            if (!indices.empty()) {
                indices.push_back(indices.back());
                indices.push_back(base);
            }
            for (unsigned short k = 0; k < 4; ++k) indices.push_back(static_cast<unsigned short>(base + k));
        }
        gl.glDrawElements(GL_TRIANGLE_STRIP, static_cast<GLsizei>(indices.size()),
                          GL_UNSIGNED_SHORT, indices.data());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Sprites_Vector)->Apply(repeated);

double goalOf(const std::string&) {
    return 2.0;
}

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf);
}
