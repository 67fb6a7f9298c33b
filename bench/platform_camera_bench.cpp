// The camera-frame path per frame, on one clip made by ffmpeg at 640 x 480, 1280 x 720 and
// 1920 x 1080:
//  - decode to engine: the recorded video decoded into an NV12 pixel buffer, numbered on the
//    capture queue, handed to the life-cycle queue, uploaded into the five-frame storage (luma
//    copied texel for texel, chroma drawn scaled up two times with linear filtering) and passed
//    as a frame to a counting receiver, against FFmpeg decoding the same file alone (goal <= 1.5
//    at 1280 x 720);
//  - the same path with the decoded buffers preloaded, against two bare glTexSubImage2D uploads
//    of the same planes in the same context (goal <= 1.2);
//  - module to runtime: the same decode-to-engine path ending in the runtime's camera interface
//    through the camera module (metadata, a frame over the locked planes, the synchronous
//    hand-off), against FFmpeg decoding alone (goal <= 1.5 at 1280 x 720);
//  - the module's own share: a preloaded buffer handed to the module's delegate (frame built,
//    copied and handed to the camera interface) against constructing a bare frame over the same
//    planes (goal <= 1.3);
//  - heap allocations per frame of both paths in steady state (goal 0), counted by the
//    program's own operator new.
// The path's work runs on the session's queues and on llvmpipe's threads, so every time here
// is the process's CPU time per frame (manual time), for ours and the peers alike. On llvmpipe
// most of ours is the chroma draw: every texel of the full-size target samples the half-size
// plane bilinearly in the rasteriser's general shader path.
//
// Where that time goes is shown beside it, never in place of it: the counters give the share of
// the process's CPU time spent on the benchmark's own thread (`calling_thread_share`) and in
// llvmpipe's rasteriser threads (`rasteriser_share`, threads named "llvmpipe-N"), and a second
// ratio without the rasteriser's threads is printed under each goal's ratio (no goal: on a device
// that work is the GPU's). llvmpipe starts one rasteriser thread per core the process may run on
// and none on a single core, where it rasterises on the thread that flushes (the life-cycle
// queue's): then only the threads' split is printed. LP_NUM_THREADS=1 on one core moves that work
// into a thread of its own so it can be told apart; the process's figure stays within the runs'
// spread either way.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "bench/side_ratio_reporter.h"
#include "platform/ios/camera/camera_module.h"
#include "platform/ios/camera/camera_test_support.h"
#include "platform/ios/camera/video_camera.h"
#include "platform/ios/camera/video_camera_system_opengles.h"
#include "platform/shims/capture/recorded_video.h"
#include "sdk/runtime/testing/fake_sdk.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace norvaso;

constexpr int kClipFrames = 60;

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU time of the process's rasteriser threads so far, from the scheduler's per-thread account
// (nanoseconds on a CPU), and how many there are.
struct RasteriserThreads {
    double seconds = 0;
    int count = 0;
};

RasteriserThreads rasteriserThreads() {
    RasteriserThreads threads;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name.rfind("llvmpipe", 0) != 0) continue;
        std::ifstream schedstat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (!(schedstat >> nanoseconds)) continue;
        threads.seconds += nanoseconds * 1e-9;
        ++threads.count;
    }
    return threads;
}

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int heightOf(int width) { return width == 640 ? 480 : width == 1280 ? 720 : 1080; }

// The clip of one size, made once per run.
std::string clipOf(int width) {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("norvaso-camera-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    const auto path = folder / ("clip_" + std::to_string(width) + ".mkv");
    if (!std::filesystem::exists(path)) {
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
                                    std::to_string(width) + "x" + std::to_string(heightOf(width)) +
                                    ":rate=30 -frames:v " + std::to_string(kClipFrames) +
                                    " -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) return {};
    }
    return path.string();
}

struct CountingReceiver : NVVideoCameraDelegate {
    void videoCameraDidEncounterInternalRuntimeError(NVVideoCamera&, const foundation::PlatformError&) override {}
    void videoCameraDidFinishPrepareCapturingToSize(NVVideoCamera&, quartzcore::CGSize) override {}
    void videoCameraDidOutputNextCameraImageBuffer(NVVideoCamera&, pixelbuffer::PixelBuffer& buffer, std::int64_t,
                                                   capture::CMTime) override {
        // What the engine's frame takes without a copy: the plane addresses and strides.
        planes[0] = buffer.baseAddressOfPlane(0);
        planes[1] = buffer.baseAddressOfPlane(1);
        benchmark::DoNotOptimize(planes);
        ++frames;
    }
    long currentInterfaceOrientationForVideoCamera(NVVideoCamera&) override { return 1; }
    const std::uint8_t* planes[2] = {nullptr, nullptr};
    long frames = 0;
};

struct Delegate : NVVideoCameraSystemOpenGLESDelegate {
    std::shared_ptr<eagl::EAGLContext> eaglContextForVideoCameraSystem(NVVideoCameraSystemOpenGLES&) override {
        return context;
    }
    std::shared_ptr<NVOpenGLESExtensionManager> openGLESExtensionManagerForVideoCameraSystem(
        NVVideoCameraSystemOpenGLES&) override {
        auto manager = std::make_shared<NVOpenGLESExtensionManager>();
        manager->setOpenGLESExtension({"GL_EXT_texture_rg"});
        manager->setHasReadOpenGLCapabilities(true);
        return manager;
    }
    quartzcore::CGSize openGLESViewSizeForVideoCameraSystem(NVVideoCameraSystemOpenGLES&) override { return {}; }
    std::shared_ptr<eagl::EAGLContext> context = eagl::EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
};

// A running camera in lock-step over the clip of one size (looping), with camera access granted
// and a camera whose only format is that size.
struct Rig {
    explicit Rig(int width) {
        auto store = std::make_shared<authorization::PermissionStore>();
        store->setStatus(authorization::Permission::Camera, authorization::kAuthorized);
        authorization::PermissionStore::setShared(store);
        ::setenv(NVCaptureDevice::kLogFormatsVariable, "0", 1);
        auto catalogue = capture::CaptureDeviceCatalogue::fromJson(camera_testing::catalogueJson(
            {camera_testing::cameraJson("back", "back", {{"420v", width, heightOf(width), 30}})}));
        capture::installSystemCaptureDevices(catalogue.value);
        capture::installRecordedVideo({clipOf(width), capture::DeliveryClock::LockStep, true});
        system = NVVideoCameraSystemOpenGLES::create(delegate);
        camera = NVVideoCamera::create(system, queues, receiver);
        camera->captureDevice().lockForRuntimeChanges(nullptr);
        camera->captureDevice().configureInternalCaptureDevice(nullptr);
        camera->captureDevice().unlockFromRuntimeChanges();
        ok = camera->startCapturing(nullptr);
        camera->captureManager()->outputQueue()->sync([] {});
        ok = ok && camera->captureManager()->captureSession()->deliverNextFrame();
    }
    ~Rig() {
        camera->stopCapturing(nullptr);
        camera->captureManager()->outputQueue()->sync([] {});
        camera.reset();
        system.reset();
        capture::resetSystemCaptureDevices();
    }
    std::shared_ptr<NVACSGCDQueueManager> queues = std::make_shared<NVACSGCDQueueManager>();
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<CountingReceiver> receiver = std::make_shared<CountingReceiver>();
    std::shared_ptr<NVVideoCameraSystemOpenGLES> system;
    std::shared_ptr<NVVideoCamera> camera;
    bool ok = false;
};

template <class Step>
void measure(benchmark::State& state, Step&& step) {
    // Warm up the pools, the caches and the storage before counting.
    for (int i = 0; i < 10; ++i) step();
    const long allocationsBefore = allocations.load();
    long frames = 0;
    double measured = 0;
    const double threadBefore = threadSeconds();
    const RasteriserThreads rasteriserBefore = rasteriserThreads();
    for (auto _ : state) {
        const double began = processSeconds();
        step();
        const double spent = processSeconds() - began;
        state.SetIterationTime(spent);
        measured += spent;
        ++frames;
    }
    // Outside the timed steps: the split of the time measured (the loop's own overhead, on the
    // calling thread, is left out of the process's figure but not of the thread's, and is small).
    const double calling = threadSeconds() - threadBefore;
    const RasteriserThreads rasteriserAfter = rasteriserThreads();
    state.counters["allocations_per_frame"] =
        static_cast<double>(allocations.load() - allocationsBefore) / static_cast<double>(std::max(frames, 1L));
    if (measured > 0) {
        state.counters["calling_thread_share"] = std::min(calling / measured, 1.0);
        state.counters["rasteriser_share"] =
            std::min(std::max(rasteriserAfter.seconds - rasteriserBefore.seconds, 0.0) / measured, 1.0);
    }
    state.counters["rasteriser_threads"] = rasteriserAfter.count;
}

void BM_DecodeToEngine_Ours(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)));
    if (!rig.ok) return state.SkipWithError("the camera did not start");
    auto session = rig.camera->captureManager()->captureSession();
    measure(state, [&] { session->deliverNextFrame(); });
}

// FFmpeg alone: demuxing and decoding the same file, rewinding at its end.
void BM_DecodeToEngine_FFmpegDecode(benchmark::State& state) {
    const std::string clip = clipOf(static_cast<int>(state.range(0)));
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, clip.c_str(), nullptr, nullptr) < 0) return state.SkipWithError("open");
    avformat_find_stream_info(format, nullptr);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    AVCodecContext* codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    codec->thread_count = 1;
    avcodec_open2(codec, decoder, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto next = [&] {
        for (;;) {
            if (avcodec_receive_frame(codec, frame) == 0) {
                av_frame_unref(frame);
                return;
            }
            if (av_read_frame(format, packet) < 0) {
                av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(codec);
                continue;
            }
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    };
    measure(state, next);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
}

// Buffers decoded before the run, handed to the capture queue as the session would.
std::vector<capture::CMSampleBuffer> preloaded(int width) {
    std::vector<capture::CMSampleBuffer> samples;
    auto reader = capture::RecordedVideoReader::open(clipOf(width));
    if (!reader.isSuccess()) return samples;
    for (int i = 0; i < 8; ++i) {
        capture::CMSampleBuffer sample;
        sample.imageBuffer = pixelbuffer::PixelBuffer::create(
            pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, static_cast<std::size_t>(width),
            static_cast<std::size_t>(heightOf(width)));
        if (reader.value->readFrame(*sample.imageBuffer, &sample.presentationTimeStamp) !=
            capture::RecordedVideoReader::Result::Frame) {
            break;
        }
        samples.push_back(std::move(sample));
    }
    return samples;
}

void BM_PreloadedPath_Ours(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    Rig rig(width);
    if (!rig.ok) return state.SkipWithError("the camera did not start");
    const auto samples = preloaded(width);
    if (samples.empty()) return state.SkipWithError("no frames");
    auto manager = rig.camera->captureManager();
    auto output = manager->captureSession()->outputs().front();
    std::size_t next = 0;
    struct Hand {
        NVCaptureManager* manager;
        capture::CaptureVideoDataOutput* output;
        const capture::CMSampleBuffer* sample;
    } hand{manager.get(), output.get(), nullptr};
    Hand* given = &hand;
    measure(state, [&] {
        hand.sample = &samples[next++ % samples.size()];
        manager->outputQueue()->sync([given] {
            given->manager->captureOutputDidOutputSampleBuffer(*given->output, *given->sample,
                                                              given->output->connection());
        });
    });
}

// The same planes uploaded into two textures of the same formats with glTexSubImage2D, in the
// camera system's kind of context, on the benchmark's thread.
void BM_PreloadedPath_BareTexSubImage(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = heightOf(width);
    const auto samples = preloaded(width);
    if (samples.empty()) return state.SkipWithError("no frames");
    auto context = eagl::EAGLContext::create(eagl::EAGLRenderingAPI::OpenGLES3);
    eagl::EAGLContext::setCurrentContext(context);
    GLuint textures[2];
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RG8, width / 2, height / 2, 0, GL_RG, GL_UNSIGNED_BYTE, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    std::size_t next = 0;
    measure(state, [&] {
        const auto& buffer = *samples[next++ % samples.size()].imageBuffer;
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(buffer.bytesPerRowOfPlane(0)));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, buffer.baseAddressOfPlane(0));
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(buffer.bytesPerRowOfPlane(1) / 2));
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width / 2, height / 2, GL_RG, GL_UNSIGNED_BYTE,
                        buffer.baseAddressOfPlane(1));
        glFlush();
    });
    glDeleteTextures(2, textures);
    eagl::EAGLContext::setCurrentContext(nullptr);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(640)->Arg(1280)->Arg(1920)->UseManualTime()->Unit(benchmark::kMillisecond);
    b->Repetitions(3)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// The resources a component would give: the queue registry, no Metal.
class QueueOnlyResources : public render::AppleSystemResources {
  public:
    std::shared_ptr<NVACSGCDQueueManager> getGCDQueueManager() const override { return queues; }
    MetalHandle getMetalDevice() const override { return {}; }
    void setMetalDevice(MetalHandle) override {}
    MetalHandle getMetalCommandQueue() const override { return {}; }
    std::optional<unsigned long> getMetalPixelFormat() const override { return {}; }
    void setMetalPixelFormat(unsigned long) override {}
    std::shared_ptr<NVACSGCDQueueManager> queues = std::make_shared<NVACSGCDQueueManager>();
};

// The camera module over a running camera of one size, its frames counted by the runtime's
// camera interface.
struct ModuleRig {
    explicit ModuleRig(int width) {
        auto store = std::make_shared<authorization::PermissionStore>();
        store->setStatus(authorization::Permission::Camera, authorization::kAuthorized);
        authorization::PermissionStore::setShared(store);
        ::setenv(NVCaptureDevice::kLogFormatsVariable, "0", 1);
        auto catalogue = capture::CaptureDeviceCatalogue::fromJson(camera_testing::catalogueJson(
            {camera_testing::cameraJson("back", "back", {{"420v", width, heightOf(width), 30},
                                                         {"420f", width, heightOf(width), 30}})}));
        capture::installSystemCaptureDevices(catalogue.value);
        capture::installRecordedVideo({clipOf(width), capture::DeliveryClock::LockStep, true});
        system = NVVideoCameraSystemOpenGLES::create(delegate);
        internal = std::make_unique<ios::iOSCameraModuleInternal>(resources, sdk.component.runtime.getRuntimeParameters(),
                                                                  system);
        module = std::make_unique<ios::iOSCameraModule>(sdk.component, *internal);
        module->setCameraInterface(&sdk.bridges.cameraInterface);
        sdk.bridges.cameraInterface.setNotifyNewUnmanagedCameraFrameHandler([this](sdk::CameraFrame frame) {
            benchmark::DoNotOptimize(frame.getColorData().data());
            ++frames;
        });
        std::atomic<bool> started{false};
        module->doStart([&started](bool ok) { started.store(ok); });
        camera = internal->getInternalVideoCamera();
        camera->captureManager()->outputQueue()->sync([] {});
        camera->lifecycleSynchronizationQueue()->sync([] {});
        ok = started.load() && camera->captureManager()->captureSession()->deliverNextFrame() && frames == 1;
    }
    ~ModuleRig() {
        module->doStop(nullptr);
        camera->captureManager()->outputQueue()->sync([] {});
        camera->lifecycleSynchronizationQueue()->sync([] {});
        sdk.bridges.cameraInterface.setNotifyNewUnmanagedCameraFrameHandler(nullptr);
        camera.reset();
        module.reset();
        internal.reset();
        system.reset();
        capture::resetSystemCaptureDevices();
    }
    runtime_testing::FakeSdk sdk;
    QueueOnlyResources resources;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<NVVideoCameraSystemOpenGLES> system;
    std::unique_ptr<ios::iOSCameraModuleInternal> internal;
    std::unique_ptr<ios::iOSCameraModule> module;
    std::shared_ptr<NVVideoCamera> camera;
    long frames = 0;
    bool ok = false;
};

void BM_ModuleDecodeToEngine_Ours(benchmark::State& state) {
    ModuleRig rig(static_cast<int>(state.range(0)));
    if (!rig.ok) return state.SkipWithError("the camera module did not start");
    auto session = rig.camera->captureManager()->captureSession();
    measure(state, [&] { session->deliverNextFrame(); });
}

void BM_ModuleDecodeToEngine_FFmpegDecode(benchmark::State& state) { BM_DecodeToEngine_FFmpegDecode(state); }

// The module's part alone, on a buffer decoded before the run and locked as the camera locks it.
void BM_ModuleShare_Ours(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    ModuleRig rig(width);
    if (!rig.ok) return state.SkipWithError("the camera module did not start");
    const auto samples = preloaded(width);
    if (samples.empty()) return state.SkipWithError("no frames");
    auto delegate = rig.camera->delegate().lock();
    pixelbuffer::PixelBuffer& buffer = *samples.front().imageBuffer;
    buffer.lockBaseAddress(1);
    std::int64_t id = 100;
    measure(state, [&] {
        delegate->videoCameraDidOutputNextCameraImageBuffer(*rig.camera, buffer, ++id, samples.front().presentationTimeStamp);
    });
    buffer.unlockBaseAddress(1);
}

void BM_ModuleShare_BareCameraFrame(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const auto samples = preloaded(width);
    if (samples.empty()) return state.SkipWithError("no frames");
    pixelbuffer::PixelBuffer& buffer = *samples.front().imageBuffer;
    const sdk::ColorCameraFrameMetadata metadata(60, {width, heightOf(width)}, sdk::CameraPosition::Back,
                                                 sdk::ColorSpace::YUV_420_NV21, 1000000000);
    long id = 100;
    measure(state, [&] {
        std::vector<sdk::CameraFramePlane> planes;
        for (std::size_t p = 0; p < 2; ++p) {
            planes.emplace_back(buffer.baseAddressOfPlane(p),
                                static_cast<unsigned>(buffer.heightOfPlane(p) * buffer.bytesPerRowOfPlane(p)), -1, -1);
        }
        sdk::CameraFrame frame(++id, 0, metadata, planes);
        benchmark::DoNotOptimize(frame.getColorData().data());
    });
}

BENCHMARK(BM_DecodeToEngine_Ours)->Apply(sizes);
BENCHMARK(BM_DecodeToEngine_FFmpegDecode)->Apply(sizes);
BENCHMARK(BM_PreloadedPath_Ours)->Apply(sizes);
BENCHMARK(BM_PreloadedPath_BareTexSubImage)->Apply(sizes);
BENCHMARK(BM_ModuleDecodeToEngine_Ours)->Apply(sizes);
BENCHMARK(BM_ModuleDecodeToEngine_FFmpegDecode)->Apply(sizes);
BENCHMARK(BM_ModuleShare_Ours)->Apply(sizes);
BENCHMARK(BM_ModuleShare_BareCameraFrame)->Apply(sizes);

double goalOf(const std::string& kernel) {
    if (kernel == "DecodeToEngine" || kernel == "ModuleDecodeToEngine") return 1.5;
    return kernel == "ModuleShare" ? 1.3 : 1.2;
}

// Beside each goal's ratio at every size: the same ratio with the rasteriser threads' share taken
// out of ours (the smallest share of the repetitions, so the figure errs high), and the split.
void printSplit(norvaso::bench::SideRatioReporter& reporter) {
    for (const char* kernel : {"DecodeToEngine", "PreloadedPath", "ModuleDecodeToEngine"}) {
        const std::string peer = std::string(kernel) == "PreloadedPath" ? "BareTexSubImage" : "FFmpegDecode";
        for (const int width : {640, 1280, 1920}) {
            const std::string ours = "BM_" + std::string(kernel) + "_Ours/" + std::to_string(width);
            const double time = reporter.time(ours);
            if (time <= 0) continue;
            const double rasteriser = reporter.counter(ours, "rasteriser_share");
            const double calling = reporter.counter(ours, "calling_thread_share");
            const int threads = static_cast<int>(reporter.counter(ours, "rasteriser_threads"));
            char line[240];
            if (threads == 0) {
                // Rasterised inline: the share is in the other threads' figure and cannot be told
                // apart from the path's own work, so no second ratio.
                std::snprintf(line, sizeof line,
                              "split %s %d: calling thread %.2f, other threads %.2f (llvmpipe rasterises on "
                              "the flushing thread; LP_NUM_THREADS=1 gives it a thread of its own)",
                              kernel, width, calling, std::max(1 - calling, 0.0));
                reporter.note(line);
                continue;
            }
            reporter.ratio("ours without the rasteriser's threads/" + peer + " " + kernel + " " + std::to_string(width),
                           time * (1 - rasteriser), reporter.time("BM_" + std::string(kernel) + "_" + peer + "/" +
                                                                  std::to_string(width)),
                           0);
            std::snprintf(line, sizeof line,
                          "split %s %d: calling thread %.2f, rasteriser threads %.2f (%d), other threads %.2f",
                          kernel, width, calling, rasteriser, threads, std::max(1 - calling - rasteriser, 0.0));
            reporter.note(line);
        }
    }
}

}  // namespace

int main(int argc, char** argv) { return norvaso::bench::runWithSideRatios(argc, argv, goalOf, printSplit); }
