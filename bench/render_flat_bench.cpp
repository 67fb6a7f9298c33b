// The flat renderer's per-frame cost on the no-op GL table, against bare forms written here:
// - 1,000 flat instances drawn through Renderable2d::draw (model matrix recomputed, bind caches
//   in play) against the bare GL sequence for the same quads with Eigen matrices (goal: at most
//   1.5 times);
// - importing 1024 x 1024 pixels without un-premultiplying against memcpy of the padded rows
//   (goal: at most 1.5), and with it against a reciprocal-table form with identical output
//   (goal: at most 1.2).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/testing/gl_no_op.h"
#include "render/scene/renderables/renderable_2d.h"

namespace {

using namespace norvaso::sdk_render_core;
using gameplay::gl;

struct BenchQuad : Renderable2d {
    BenchQuad() : Renderable2d(nullptr) {}
    bool isHitByRay(PVRTVec3, PVRTVec3, RenderableInstance&, float&, float&) override { return false; }
};

constexpr int kInstances = 1000;

std::vector<PVRTVec3> positions() {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> value(-20.0f, 20.0f);
    std::vector<PVRTVec3> out;
    for (int i = 0; i < kInstances; ++i) {
        out.emplace_back(value(random), value(random), value(random));
    }
    return out;
}

void BM_FlatInstancesThroughRenderable2d(benchmark::State& state) {
    gameplay::testkit::NoOpGl noOp;
    ProgramManager programs;
    programs.initDefaultShaders();
    Texture texture;
    std::vector<std::uint8_t> pixels(16 * 16 * 4, 200);
    texture.importImageData(16, 16, pixels.data(), false);
    SingleTextureMaterial material(programs.createDefaultTextureProgram(), &texture);
    BenchQuad quad;
    quad.material = &material;
    quad.opacity = 0.8f;
    std::vector<std::unique_ptr<RenderableInstance>> instances;
    for (const auto& p : positions()) {
        instances.push_back(std::make_unique<RenderableInstance>(1, quad, RenderableInstance::WORLD_PLACED, nullptr));
        instances.back()->setPosition(p);
        instances.back()->setEnabled(true);
    }
    const PVRTMat4 viewProjection = PVRTMat4::Scale(0.5f, 0.7f, -0.1f);
    for (auto _ : state) {
        Program::lastUsedProgram = nullptr;
        Texture::_lastBindTextureId = 0;
        for (auto& instance : instances) {
            instance->dirty = true;  // recompute the matrix every frame
            quad.draw(*instance, viewProjection);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_FlatInstancesThroughRenderable2d);

// The same quads as bare GL calls with the model matrix built in Eigen.
void BM_FlatInstancesBareGl(benchmark::State& state) {
    gameplay::testkit::NoOpGl noOp;
    const auto where = positions();
    const Eigen::Matrix4f viewProjection = Eigen::Affine3f(Eigen::Scaling(0.5f, 0.7f, -0.1f)).matrix();
    const float coordinates[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    const GLuint program = 1, name = 2;
    for (auto _ : state) {
        gl().glUseProgram(program);
        gl().glEnableVertexAttribArray(0);
        gl().glEnableVertexAttribArray(1);
        gl().glEnableVertexAttribArray(2);
        for (const auto& p : where) {
            const Eigen::Vector3f position(p.x, p.y, p.z);
            const Eigen::Vector3f z = (-position).normalized();
            const Eigen::Vector3f x = Eigen::Vector3f::UnitY().cross(z).normalized();
            Eigen::Matrix4f facing = Eigen::Matrix4f::Identity();
            facing.block<3, 1>(0, 0) = x;
            facing.block<3, 1>(0, 1) = z.cross(x).normalized();
            facing.block<3, 1>(0, 2) = z;
            const Eigen::Matrix4f mvp =
                viewProjection * Eigen::Affine3f(Eigen::Translation3f(position)).matrix() * facing;
            gl().glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, Renderable2d::_bb_vertices);
            gl().glUniform1f(1, 0.8f);
            gl().glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, Renderable2d::_bb_colors);
            gl().glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
            gl().glActiveTexture(GL_TEXTURE0);
            gl().glBindTexture(GL_TEXTURE_2D, name);
            gl().glUniform1i(5, 0);
            gl().glUniformMatrix4fv(0, 1, GL_FALSE, mvp.data());
            gl().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}
BENCHMARK(BM_FlatInstancesBareGl);

constexpr int kSide = 1000;  // padded to 1024

std::vector<std::uint8_t> premultipliedPixels() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide) * kSide * 4);
    std::mt19937 random(2);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const std::uint8_t a = static_cast<std::uint8_t>(random());
        pixels[i] = static_cast<std::uint8_t>(random() % (a + 1u));
        pixels[i + 1] = static_cast<std::uint8_t>(random() % (a + 1u));
        pixels[i + 2] = static_cast<std::uint8_t>(random() % (a + 1u));
        pixels[i + 3] = a;
    }
    return pixels;
}

void BM_ImportPlain(benchmark::State& state) {
    const auto pixels = premultipliedPixels();
    Texture texture;
    const bool unpremultiply = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(texture.importImageData(kSide, kSide, pixels.data(), unpremultiply));
    }
}
BENCHMARK(BM_ImportPlain)->Arg(0)->Arg(1);

void BM_ImportMemcpyRows(benchmark::State& state) {
    const auto pixels = premultipliedPixels();
    std::vector<std::uint8_t> padded(1024 * 1024 * 4);
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y) {
            std::memcpy(&padded[y * 1024 * 4], &pixels[y * kSide * 4], kSide * 4);
            std::memset(&padded[y * 1024 * 4 + kSide * 4], 0, (1024 - kSide) * 4);
        }
        std::memset(&padded[kSide * 1024 * 4], 0, (1024 - kSide) * 1024 * 4);
        benchmark::DoNotOptimize(padded.data());
    }
}
BENCHMARK(BM_ImportMemcpyRows);

// Un-premultiplying through a table of 255 * 65536 / a, rounded so that (c * r) >> 16 equals
// c * 255 / a for every c <= 255 (checked at start-up against the division).
void BM_ImportReciprocalTable(benchmark::State& state) {
    const auto pixels = premultipliedPixels();
    std::array<std::uint32_t, 256> reciprocal{};
    for (unsigned a = 1; a < 255; ++a) {
        reciprocal[a] = (255u * 65536u + a - 1) / a;
        for (unsigned c = 0; c < 256; ++c) {
            if (((c * reciprocal[a]) >> 16) != ((c * 255u / a) & 0xFF) && c * 255u / a < 256) {
                state.SkipWithError("reciprocal table differs from the division");
                return;
            }
        }
    }
    std::vector<std::uint8_t> padded(1024 * 1024 * 4);
    for (auto _ : state) {
        for (int y = 0; y < kSide; ++y) {
            const std::uint8_t* s = &pixels[y * kSide * 4];
            std::uint8_t* d = &padded[y * 1024 * 4];
            for (int x = 0; x < kSide; ++x, s += 4, d += 4) {
                const unsigned a = s[3];
                if (a == 0 || a == 255) {
                    std::memcpy(d, s, 4);
                } else {
                    const std::uint32_t r = reciprocal[a];
                    d[0] = static_cast<std::uint8_t>((s[0] * r) >> 16);
                    d[1] = static_cast<std::uint8_t>((s[1] * r) >> 16);
                    d[2] = static_cast<std::uint8_t>((s[2] * r) >> 16);
                    d[3] = static_cast<std::uint8_t>(a);
                }
            }
            std::memset(d, 0, (1024 - kSide) * 4);
        }
        std::memset(&padded[kSide * 1024 * 4], 0, (1024 - kSide) * 1024 * 4);
        benchmark::DoNotOptimize(padded.data());
    }
}
BENCHMARK(BM_ImportReciprocalTable);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
        r.ratio("Renderable2d::draw/bare GL (1,000 flat instances)", r.time("BM_FlatInstancesThroughRenderable2d"),
                r.time("BM_FlatInstancesBareGl"), 1.5);
        r.ratio("importImageData/memcpy rows (1000x1000 to 1024x1024)", r.time("BM_ImportPlain/0"),
                r.time("BM_ImportMemcpyRows"), 1.5);
        r.ratio("importImageData un-premultiplying/reciprocal table", r.time("BM_ImportPlain/1"),
                r.time("BM_ImportReciprocalTable"), 1.2);
    });
}
