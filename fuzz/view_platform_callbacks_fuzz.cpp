// Random slot calls with random arguments (texts of any bytes, non-finite and huge numbers,
// unknown ids, huge sizes) against the real media services over a fake web view and fake
// cameras. Nothing may crash or hang, and a non-finite value never reaches a camera.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_workspace.h"
#include "platform/ios/base/console.h"
#include "platform/shims/media/audio_player.h"
#include "platform/shims/webview/fake_web_view.h"
#include "view/callbacks/callbacks_test_support.h"
#include "view/callbacks/ios_callback_interface.h"

namespace {

using namespace norvaso;

class Link : public ios::NVMediaManagerLink {
  public:
    std::shared_ptr<ios::NVAudioEngineInterface> audioInterface() override { return nullptr; }
    void runOnMainThreadSync(const std::function<void()>& block) override { dispatch::Queue::main().sync(block); }
    bool isRunning() override { return true; }
    void stop() override {}
};

class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    int32_t integer() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return static_cast<int32_t>(value);
    }
    float number() {
        switch (byte() % 8) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return std::numeric_limits<float>::infinity();
            case 2: return -std::numeric_limits<float>::infinity();
            case 3: return 3.0e38f;
            case 4: return -1.0f;
            default: {
                const int32_t bits = integer();
                float value;
                std::memcpy(&value, &bits, sizeof value);
                return value;
            }
        }
    }
    // Any bytes, at most 64.
    std::string text() {
        const size_t length = std::min<size_t>(byte() % 65, size_ - std::min(at_, size_));
        std::string value(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return value;
    }
    // Names the services resolve locally only: a fuzzer must never reach the network or open
    // anything with the system.
    std::string localName() { return "fuzz-" + text(); }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

struct World {
    World() : workspace("norvaso-fuzz-callbacks") {
        dispatch::MainQueue::becomeMainThread();
        ios::setConsoleSink([](const std::string&) {});
        host = std::make_shared<callbacks_testing::FakeHost>();
        host->cache = ios::NVUrlCache::create(workspace.folder().string());
        host->labelRenderer = std::make_shared<ios::NVLabelRenderer>();
        host->html = std::make_shared<ios::NVHTMLRendererManager>(
            std::weak_ptr<ios::NVHTMLDrawableEngine>(), [] { return std::optional<std::string>(); },
            [](int, int) { return std::make_unique<webview::FakeWebView>(); });
        host->html->setViewSize(320, 480);
        host->player = ios::NVMediaPlayer::create(link, host->cache, std::make_shared<media::NullAudioSink>(false));
        host->videos = ios::NVVideoDrawableManager::create(link);
        module.cameras.push_back(std::make_unique<callbacks_testing::FakeCamera>("back", sdk::CameraPosition::Back));
        module.cameras.push_back(std::make_unique<callbacks_testing::FakeCamera>("front", sdk::CameraPosition::Front));
        module.active = module.cameras[0].get();
        host->camera = &module;
        callbacks = std::make_unique<ios_sdk::iOSCallbackInterface>(host);
    }
    fuzzing::FuzzWorkspace workspace;
    std::shared_ptr<Link> link = std::make_shared<Link>();
    std::shared_ptr<callbacks_testing::FakeHost> host;
    callbacks_testing::FakeCameraModule module;
    std::unique_ptr<ios_sdk::iOSCallbackInterface> callbacks;
    std::vector<uint8_t> labelBuffer = std::vector<uint8_t>(256 * 256 * 4);
};

void checkCamera(callbacks_testing::FakeCamera& camera) {
    const auto& controls = camera.fakeControls;
    if (!std::isfinite(controls.zoom.load()) || !std::isfinite(controls.lens.load())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const auto& c = *world.callbacks;
    Input in(data, size);
    world.host->viewSize = {static_cast<double>(in.number()), static_cast<double>(in.number())};
    for (int operations = 0; operations < 48 && !in.empty(); ++operations) {
        const long id = in.integer() % 8;
        switch (in.byte() % 57) {
            case 0: c.platform_log(in.integer(), in.text()); break;
            case 1: c.platform_callJavaScript(in.text()); break;
            case 2: c.platform_injectJavaScriptAPI(in.text()); break;
            case 3: c.platform_onClick(in.number(), in.number()); break;
            case 4: c.platform_getGlobalSceneScalingFactor(); break;
            case 5: c.platform_getDeviceIdentifier(); break;
            case 6: c.platform_setFlashlightEnabled(in.byte() & 1); break;
            case 7: c.platform_isFlashlightAvailable(); break;
            case 8: c.platform_SetCameraPosition(static_cast<sdk::CameraPosition>(in.integer())); break;
            case 9: c.platform_GetCameraPosition(); break;
            case 10: c.platform_GetAvailableCameraPositions(); break;
            case 11: c.platform_SetCameraFocusMode(static_cast<sdk::CameraFocusMode>(in.integer())); break;
            case 12: c.platform_GetCameraFocusMode(); break;
            case 13: c.platform_GetAvailableCameraFocusModes(); break;
            case 14: c.platform_isCameraManualFocusAvailable(); break;
            case 15: c.platform_SetCameraManualFocusDistance(in.number()); break;
            case 16: c.platform_GetCameraManualFocusDistance(); break;
            case 17: c.platform_SetFocusPointOfInterest({in.integer(), in.integer()}); break;
            case 18: c.platform_SetExposurePointOfInterest({in.integer(), in.integer()}); break;
            case 19: c.platform_SetCameraZoomLevel(in.number()); break;
            case 20: c.platform_GetCameraZoomLevel(); break;
            case 21: c.platform_GetCameraMaxZoomLevel(); break;
            case 22: c.platform_forwardJSONObject(in.text()); break;
            case 23: {
                int height = 0, width = 0;
                c.label_drawText(in.text(), {}, world.labelBuffer.data(), height, width);
                if (height < 0 || width < 0 || width > 257) std::abort();
                break;
            }
            case 24: c.audio_Play(in.localName()); break;
            case 25: c.audio_PlayLoop(in.localName(), in.integer()); break;
            case 26: c.audio_InstantPlay(in.localName()); break;
            case 27: c.audio_InstantPlayLoop(in.localName(), in.integer()); break;
            case 28: c.audio_Stop(in.integer()); break;
            case 29: c.audio_Pause(in.integer()); break;
            case 30: c.audio_Resume(in.integer()); break;
            case 31: c.audio_Destroy(in.localName()); break;
            case 32:
                c.htmlRenderer_CreateWithHtml(id, in.text(), static_cast<unsigned>(in.integer()),
                                              static_cast<unsigned>(in.integer()), in.text());
                break;
            case 33:
                c.htmlRenderer_CreateWithUri(id, in.localName(), static_cast<unsigned>(in.integer()),
                                             static_cast<unsigned>(in.integer()), in.text());
                break;
            case 34:
                c.htmlRenderer_SetViewportSize(id, static_cast<unsigned>(in.integer()),
                                               static_cast<unsigned>(in.integer()));
                break;
            case 35: {
                PVRTMat4 matrix;
                for (float& element : matrix.f) element = in.number();
                c.htmlRenderer_UpdateTransformation(id, matrix, in.number(), in.number());
                break;
            }
            case 36: c.htmlRenderer_SetHidden(id); break;
            case 37: c.htmlRenderer_Destroy(id); break;
            case 38: c.htmlRenderer_EvaluateJs(id, in.text()); break;
            case 39: c.htmlRenderer_SetBackground(id, in.text()); break;
            case 40: c.videoDrawable_createVideoTexture(id, in.localName()); break;
            case 41: c.videoDrawable_play(id, in.integer()); break;
            case 42: c.videoDrawable_pause(id); break;
            case 43: c.videoDrawable_resume(id); break;
            case 44: c.videoDrawable_stop(id); break;
            case 45: c.videoDrawable_destroy(id); break;
            case 46: world.module.cameras[0]->capturing = in.byte() & 1; break;
            case 47: world.module.active = world.module.cameras[in.byte() % 2].get(); break;
            default: c.getPathToCacheDirectory(); break;
        }
    }
    dispatch::drainMainQueue();
    for (auto& camera : world.module.cameras) checkCamera(*camera);
    // Clicks reach the engine only as finite fractions.
    for (const auto& touch : world.host->touches()) {
        if (!std::isfinite(touch.x) || !std::isfinite(touch.y)) std::abort();
    }
    return 0;
}
