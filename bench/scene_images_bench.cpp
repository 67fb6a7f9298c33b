// Pictures of a world.
// - The loaders' decode of a 1920 x 1080 JPEG and PNG into top-first RGBA against the image
//   library decoding the same bytes alone into its own 32-bit pixels (bottom row first, BGRA)
//   (goal: at most 1.1).
// - Forty pictures through the five loader threads against one thread decoding them with the
//   library (goal: at least 0.7 x min(5, cores) times as fast, by wall time).
// - One frame of 50 tracked AR objects with 10 image drawables each (500 instances; targets
//   still, and moved by a tracker report for each before the frame) through the engine's frame
//   loop and the render core on the no-op GL table, against the bare GL calls of 500 textured
//   quads with their matrices built in Eigen through the same table (goal: at most 3).
#include <benchmark/benchmark.h>
#include <FreeImage.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "engine3d/graphics/gl.h"
#include "engine3d/testing/gl_recorder.h"
#include "render/scene/renderables/renderable_2d.h"
#include "render/scene/scene_testing.h"
#include "scene/media/animated_image_drawable_interface.h"
#include "scene/media/image_drawable_interface.h"
#include "scene/media/image_loader.h"
#include "scene/media/image_resource_interface.h"
#include "scene/objects/ar_object_testing.h"
#include "sdk/foundation/free_image_users.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace norvaso::sdk_core;

struct Pictures {
    Pictures() {
        // python3-skimage's photograph, as Debian installs it.
        const std::string in = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
        const auto out = [&](const char* name) {
            std::string quoted(1, '\'');
            quoted += (dir.path() / name).string();
            quoted += '\'';
            return quoted;
        };
        if (std::system(("convert " + in + " -resize 1920x1080! -quality 90 " + out("photo.jpg"))
                            .c_str()) != 0 ||
            std::system(("convert " + in + " -resize 1920x1080! -define png:color-type=2 " +
                         out("photo.png")).c_str()) != 0) {
            std::fprintf(stderr, "ImageMagick could not make the pictures\n");
            std::exit(1);
        }
        jpeg = read(dir.path() / "photo.jpg");
        png = read(dir.path() / "photo.png");
    }
    static std::shared_ptr<std::vector<unsigned char>> read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        return std::make_shared<std::vector<unsigned char>>(std::istreambuf_iterator<char>(file),
                                                            std::istreambuf_iterator<char>());
    }
    norvaso::testing::TempDir dir;
    std::shared_ptr<std::vector<unsigned char>> jpeg, png;
};

Pictures& pictures() {
    static Pictures p;
    return p;
}

const std::vector<unsigned char>& bytesOf(int which) {
    return which == 0 ? *pictures().jpeg : *pictures().png;
}

void BM_Decode_Ours(benchmark::State& state) {
    const norvaso::common_code::FreeImageScope library;
    const std::vector<unsigned char>& bytes = bytesOf(int(state.range(0)));
    for (auto _ : state) {
        DecodedImage image = decodeImageData(bytes.data(), bytes.size());
        if (!image.error.empty()) state.SkipWithError(image.error.c_str());
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.SetLabel(state.range(0) == 0 ? "1920x1080 JPEG" : "1920x1080 PNG");
}

// The library alone: bytes to its own bitmap.
FIBITMAP* libraryDecode(const std::vector<unsigned char>& bytes) {
    FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
    FIBITMAP* bitmap = FreeImage_LoadFromMemory(FreeImage_GetFileTypeFromMemory(memory, 0), memory, 0);
    FreeImage_CloseMemory(memory);
    return bitmap;
}

void BM_Decode_FreeImage(benchmark::State& state) {
    const norvaso::common_code::FreeImageScope library;
    const std::vector<unsigned char>& bytes = bytesOf(int(state.range(0)));
    for (auto _ : state) {
        FIBITMAP* bitmap = libraryDecode(bytes);
        FIBITMAP* converted = FreeImage_ConvertTo32Bits(bitmap);
        benchmark::DoNotOptimize(converted);
        FreeImage_Unload(converted);
        FreeImage_Unload(bitmap);
    }
    state.SetLabel(state.range(0) == 0 ? "1920x1080 JPEG" : "1920x1080 PNG");
}

constexpr int kPictures = 40;

struct Counter : ImageLoaderObserver {
    void imageLoaderFinishedLoadingImageData(ImageLoader&, long, unsigned, unsigned, const void*,
                                             unsigned, bool) override {
        done();
    }
    void imageLoaderFailedToLoadImageData(ImageLoader&, long, const std::string&) override { done(); }
    void done() {
        std::lock_guard lock(mutex);
        ++finished;
        changed.notify_all();
    }
    void waitFor(int count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return finished >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
};

// Through the five loader threads.
void BM_FortyPictures_Ours(benchmark::State& state) {
    Counter counter;
    ImageLoadingQueue queue(counter);
    int expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPictures; ++i) {
            queue.addToQueue(i, i % 2 == 0 ? pictures().jpeg : pictures().png);
        }
        expected += kPictures;
        counter.waitFor(expected);
    }
}

void BM_FortyPictures_OneThread(benchmark::State& state) {
    const norvaso::common_code::FreeImageScope library;
    for (auto _ : state) {
        for (int i = 0; i < kPictures; ++i) {
            FIBITMAP* bitmap = libraryDecode(bytesOf(i % 2));
            FIBITMAP* converted = FreeImage_ConvertTo32Bits(bitmap);
            benchmark::DoNotOptimize(converted);
            FreeImage_Unload(converted);
            FreeImage_Unload(bitmap);
        }
    }
}

constexpr int kObjects = 50;
constexpr int kDrawablesPerObject = 10;

template <class T>
InterfaceCreationRow benchRow(const char* name) {
    return {name, [](QuorvelEngine& engine, const norvaso::sdk::TrackerManager*) {
                return std::make_unique<T>(engine);
            }};
}

// 50 AR objects (ids 2000...) on tracked locations (1000...), each showing 10 image drawables
// (10000...) of one 64 x 64 picture.
struct ImageWorld {
    ImageWorld() : scene(options()) {
        request(R"({"is":"AR.i.imageResourceInterface.createImageResource","objectId":1,"uri":"@native"})");
        {
            EngineLockGuard lock(scene.engine());
            const std::vector<unsigned char> pixels(64 * 64 * 4, 180);
            imageResourceInterfaceOf(scene.engine())->get(1L)->finishedLoadingImage(
                64, 64, pixels.data(), unsigned(pixels.size()), false);
        }
        for (int o = 0; o < kObjects; ++o) {
            std::string ids = "[";
            for (int d = 0; d < kDrawablesPerObject; ++d) {
                const int id = 10000 + o * kDrawablesPerObject + d;
                request(R"({"is":"AR.i.imageDrawableInterface.createImageDrawable","objectId":)" +
                        std::to_string(id) +
                        R"(,"enabled":true,"imageResourceId":1,"height":0.5,"horizontalAnchor":1,)"
                        R"("verticalAnchor":4,"scaleX":1,"scaleY":1,"scaleZ":1,"opacity":1,)"
                        R"("translateX":)" + std::to_string(0.1 * d) + "}");
                if (d > 0) ids += ',';
                ids += std::to_string(id);
            }
            ids += "]";
            request(R"({"is":"AR.i.arProbeInterface.createLocation","objectId":)" +
                    std::to_string(1000 + o) + R"(,"tracked":true})");
            Json::Value create;
            create["is"] = "AR.i.arProbeInterface.create";
            create["objectId"] = 2000 + o;
            create["locationIds"].append(1000 + o);
            create["camDrawableIds"] = ids;
            scene.request(create.toStyledString());
            request(R"({"is":"AR.i.arProbeInterface.setVisible","objectId":)" +
                    std::to_string(2000 + o) + R"(,"visible":true})");
            locations.push_back(dynamic_cast<Location*>(scene.engine().getObject(1000 + o)));
        }
    }
    norvaso::sdk_core::testing::HarnessOptions options() {
        norvaso::sdk_core::testing::HarnessOptions o;
        o.extraInterfaces = {benchRow<ARObjectInterface>("ARObject"),
                             benchRow<DrawableInterface>("Drawable"),
                             benchRow<Drawable2dInterface>("Drawable2d"),
                             benchRow<AnimatedImageDrawableInterface>("AnimatedImageDrawable"),
                             benchRow<ImageDrawableInterface>("ImageDrawable"),
                             benchRow<ImageResourceInterface>("ImageResource"),
                             benchRow<norvaso::sdk_core::testing::ARProbeInterface>("ARProbe")};
        o.participants = {};
        o.core3DEngine = render.core.get();
        return o;
    }
    void request(const std::string& text) { scene.request(text); }
    // With `moved`, a tracker's report for every target first; then the engine's frame and the
    // renderer's.
    void frame(float t, bool moved = true) {
        // The harness's stand-ins record every call they get; kept across frames, that record
        // grows for as long as the benchmark runs, and its reallocation and page faults are no
        // cost of the product's frame.
        scene.log.clear();
        if (moved) {
            EngineLockGuard lock(scene.engine());
            for (size_t i = 0; i < locations.size(); ++i) {
                const PVRTMat4 world = PVRTMat4::Translation(0.01f * float(i) + t, 0.0f, -3.0f);
                locations[i]->setWorldMatrix(world);
                locations[i]->notifyLocationListener(world);
            }
        }
        scene.frame();
        EngineLockGuard lock(scene.engine());
        render.frameAt(time += 16);
    }
    norvaso::sdk_render_core::testing::CoreHarness render{
        128, 96, "", norvaso::sdk_render_core::testing::CoreHarness::Gl::NoOp};
    norvaso::sdk_core::testing::SceneHarness scene;
    std::vector<Location*> locations;
    double time = 0;
};

void BM_ImageFrame_Ours(benchmark::State& state) {
    ImageWorld world;
    world.frame(0.0f);
    size_t drawn = 0;
    for (const auto* instance : world.render.core->getBillboardManager()->getRenderableInstances()) {
        drawn += instance->enabled ? 1 : 0;
    }
    size_t draws = 0;
    {
        // One frame recorded: every instance must reach the GL table as a draw.
        gameplay::testkit::GlRecorder recorder(gameplay::testkit::GlRecorder::Forward::No);
        world.frame(0.0f);
        draws = recorder.count("glDrawArrays");
    }
    if (drawn != size_t{kObjects} * kDrawablesPerObject || draws != drawn) {
        state.SkipWithError("the frame has not drawn its 500 instances");
        return;
    }
    float t = 0.0f;
    const bool moved = state.range(0) != 0;
    for (auto _ : state) {
        world.frame(t += 0.001f, moved);
    }
    state.SetLabel(moved ? "500 instances, targets moved" : "500 instances, targets still");
}

// The same 500 quads as bare GL calls, each with its matrix built in Eigen.
void BM_ImageFrame_BareGl(benchmark::State& state) {
    norvaso::sdk_render_core::testing::CoreHarness render{
        128, 96, "", norvaso::sdk_render_core::testing::CoreHarness::Gl::NoOp};
    using gameplay::gl;
    const float coordinates[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    const GLuint program = 1, name = 2;
    const Eigen::Matrix4f projection = Eigen::Affine3f(Eigen::Scaling(0.5f, 0.7f, -0.1f)).matrix();
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.001f;
        gl().glUseProgram(program);
        gl().glEnableVertexAttribArray(0);
        gl().glEnableVertexAttribArray(1);
        gl().glEnableVertexAttribArray(2);
        for (int o = 0; o < kObjects; ++o) {
            const Eigen::Matrix4f world =
                Eigen::Affine3f(Eigen::Translation3f(0.01f * float(o) + t, 0.0f, -3.0f)).matrix();
            for (int d = 0; d < kDrawablesPerObject; ++d) {
                const Eigen::Matrix4f model =
                    Eigen::Affine3f(Eigen::Translation3f(0.1f * float(d), 0, 0) * Eigen::Scaling(0.5f, 0.5f, 1.0f))
                        .matrix();
                const Eigen::Matrix4f mvp = projection * world * model;
                gl().glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0,
                                           norvaso::sdk_render_core::Renderable2d::_bb_vertices);
                gl().glUniform1f(1, 1.0f);
                gl().glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0,
                                           norvaso::sdk_render_core::Renderable2d::_bb_colors);
                gl().glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
                gl().glActiveTexture(GL_TEXTURE0);
                gl().glBindTexture(GL_TEXTURE_2D, name);
                gl().glUniform1i(5, 0);
                gl().glUniformMatrix4fv(0, 1, GL_FALSE, mvp.data());
                gl().glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) != 0 ? "500 instances, targets moved" : "500 instances, targets still");
}

BENCHMARK(BM_ImageFrame_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageFrame_BareGl)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_Decode_FreeImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_FortyPictures_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(BM_FortyPictures_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    using norvaso::bench::SideRatioReporter;
    const double cores = std::min(5u, std::max(1u, std::thread::hardware_concurrency()));
    return norvaso::bench::runWithSideRatios(
        argc, argv,
        [cores](const std::string& kernel) {
            if (kernel == "FortyPictures") return 1.0 / (0.7 * cores);
            return kernel == "ImageFrame" ? 3.0 : 1.1;
        });
}
