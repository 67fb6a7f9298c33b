// The headless host (run under xvfb-run, on the cores it is meant to have: taskset -c 0,1):
//  - the program `cellomar run` in real time (--realtime) at 320 x 568 on the sample world and
//    its recorded clip (the demo's material), 240 frames; frames written a second over the part
//    after the world has loaded (from the 31st frame on, by the files' times). Goal: at least
//    30 a second, printed as the time per frame against the display's 1/60 s (goal <= 2.0).
//    NORVASO_BENCH_CELLOMAR names another build of the program to measure (an older one, say).
//  - the host's frame writer against libpng's own fast writing (png_image_write_to_memory with
//    PNG_IMAGE_FLAG_FAST) of the same frame, one the host wrote. Goal: at most 1.0. Also against
//    libpng's default writing, which the host used before (shown with the same goal).
#include <png.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_writer.h"
#include "bench/side_ratio_reporter.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFrames = 240;
constexpr int kSettled = 30;

std::string shellWord(const fs::path& path) {
    std::string text = "'";
    for (char c : path.string()) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The demo's material (bundle with the sample world, camera clip, location track), made once.
struct Material {
    static Material& get() {
        static Material material;
        return material;
    }
    Material() {
        folder = fs::temp_directory_path() / ("app_host_bench_" + std::to_string(::getpid()));
        fs::create_directories(folder);
        const fs::path script = fs::path(NORVASO_BENCH_SOURCE_DIR) / "testdata" / "app" / "make_demo_bundle.sh";
        ok = std::system(("bash " + shellWord(script) + " " + shellWord(folder / "material") + " > /dev/null").c_str()) == 0;
    }
    ~Material() { fs::remove_all(folder); }
    fs::path folder;
    bool ok = false;
};

// One real-time run of the host; the frames written a second after the world settled, or
// nothing when it failed.
std::optional<double> hostRun(const fs::path& out) {
    const fs::path material = Material::get().folder / "material";
    fs::remove_all(out);
    const char* other = std::getenv("NORVASO_BENCH_CELLOMAR");
    const std::string command =
        shellWord(other != nullptr && *other != '\0' ? other : NORVASO_CELLOMAR) + " run --world " + shellWord(material / "bundle" / "www" / "world" / "index.html") +
        " --camera " + shellWord(material / "camera.mp4") + " --loop --location " + shellWord(material / "track.gpx") +
        " --permissions camera=granted,location=granted,photos=granted --size 320x568@1 --realtime --frames " +
        std::to_string(kFrames) + " --out " + shellWord(out) + " > " + shellWord(out.string() + ".log") + " 2>&1";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    std::vector<fs::path> frames;
    for (const auto& entry : fs::directory_iterator(out / "frames")) frames.push_back(entry.path());
    if (frames.size() != static_cast<std::size_t>(kFrames)) return std::nullopt;
    std::sort(frames.begin(), frames.end());
    const auto first = fs::last_write_time(frames[kSettled - 1]);
    const auto last = fs::last_write_time(frames.back());
    const double seconds = std::chrono::duration<double>(last - first).count();
    if (seconds <= 0) return std::nullopt;
    return (kFrames - kSettled) / seconds;
}

void BM_HostRealtime(benchmark::State& state) {
    if (!Material::get().ok) {
        state.SkipWithError("the demo material could not be made (scripts/install-deps)");
        return;
    }
    double sum = 0;
    for (auto _ : state) {
        const auto framesPerSecond = hostRun(Material::get().folder / "run");
        if (!framesPerSecond) {
            state.SkipWithError("the host failed (run under xvfb-run); see its log in the bench's temporary folder");
            return;
        }
        state.SetIterationTime(1.0 / *framesPerSecond);
        sum += *framesPerSecond;
    }
    state.counters["frames_per_second"] = sum / state.iterations();
}

// A frame the host wrote (the middle one of the last run), as RGBA.
const norvaso::gpu::RgbaImage* hostFrame() {
    static const std::optional<norvaso::gpu::RgbaImage> frame = []() -> std::optional<norvaso::gpu::RgbaImage> {
        char name[32];
        std::snprintf(name, sizeof name, "%06d.png", kFrames / 2);
        const fs::path path = Material::get().folder / "run" / "frames" / name;
        png_image png;
        std::memset(&png, 0, sizeof png);
        png.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&png, path.c_str())) return std::nullopt;
        png.format = PNG_FORMAT_RGBA;
        norvaso::gpu::RgbaImage image;
        image.width = static_cast<int>(png.width);
        image.height = static_cast<int>(png.height);
        image.pixels.resize(PNG_IMAGE_SIZE(png));
        if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return std::nullopt;
        return image;
    }();
    return frame ? &*frame : nullptr;
}

void BM_FrameWrite_Ours(benchmark::State& state) {
    const norvaso::gpu::RgbaImage* frame = hostFrame();
    if (frame == nullptr) {
        state.SkipWithError("no frame of the host (BM_HostRealtime runs first)");
        return;
    }
    NVFrameWriter writer;
    std::string problem;
    for (auto _ : state) {
        if (!writer.encode(*frame, problem)) {
            state.SkipWithError(problem.c_str());
            return;
        }
        benchmark::DoNotOptimize(writer.encoded().data());
    }
    state.counters["bytes"] = static_cast<double>(writer.encoded().size());
}

// libpng's simplified writer of the frame into memory, with `flags`.
void libpngWrite(benchmark::State& state, png_uint_32 flags) {
    const norvaso::gpu::RgbaImage* frame = hostFrame();
    if (frame == nullptr) {
        state.SkipWithError("no frame of the host (BM_HostRealtime runs first)");
        return;
    }
    std::vector<std::uint8_t> out(frame->pixels.size() * 2 + 4096);
    png_alloc_size_t size = 0;
    for (auto _ : state) {
        png_image png;
        std::memset(&png, 0, sizeof png);
        png.version = PNG_IMAGE_VERSION;
        png.width = static_cast<png_uint_32>(frame->width);
        png.height = static_cast<png_uint_32>(frame->height);
        png.format = PNG_FORMAT_RGBA;
        png.flags = flags;
        size = out.size();
        const bool written = png_image_write_to_memory(&png, out.data(), &size, 0, frame->pixels.data(), 0, nullptr) != 0;
        png_image_free(&png);
        if (!written) {
            state.SkipWithError("libpng did not write the frame");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_FrameWrite_LibpngFast(benchmark::State& state) { libpngWrite(state, PNG_IMAGE_FLAG_FAST); }
void BM_FrameWrite_LibpngDefault(benchmark::State& state) { libpngWrite(state, 0); }

BENCHMARK(BM_HostRealtime)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWrite_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWrite_LibpngFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWrite_LibpngDefault)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, [](const std::string&) { return 1.0; },
        [](norvaso::bench::SideRatioReporter& reporter) {
            const double perFrame = reporter.time("BM_HostRealtime");  // milliseconds
            reporter.ratio("host --realtime 320x568 time per frame / display frame (1/60 s)", perFrame, 1000.0 / 60.0,
                           2.0);
            if (perFrame > 0) {
                char line[128];
                std::snprintf(line, sizeof line, "host --realtime 320x568: %.1f frames written a second (goal >= 30)",
                              reporter.counter("BM_HostRealtime", "frames_per_second"));
                reporter.note(line);
            }
        });
}
