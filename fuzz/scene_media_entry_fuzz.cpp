// The media objects' platform entry points and requests with hostile values. The input is read
// as a sequence of steps: requests of any text, creates of HTML drawables, videos and sounds
// with the input's URIs and sizes, page bitmaps of any length (none, short, exact, huge
// viewports), texture names, aspect ratios and transforms of any bits (NaN, infinities), load,
// error and play reports for any id, URI or handle, playback requests, engine pause and resume,
// destruction, and frames with drawn HTML drawables. After every step the engine lock is free;
// every text handed to the world's script is one statement that parses.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/scene/scene_testing.h"
#include "scene/media/audio_interface.h"
#include "scene/media/html_drawable_interface.h"
#include "scene/media/html_render_service.h"
#include "scene/media/video_drawable_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/scene_fakes.h"
#include "scene/testing/statement_checker.h"
#include "sdk/runtime/service_identifier.h"

namespace {

using namespace norvaso::sdk_core;
namespace scene_testing = norvaso::sdk_core::testing;
using scene_testing::SceneHarness;

struct World {
    World() {
        scene_testing::HarnessOptions options;
        options.extraInterfaces = {scene_testing::interfaceRow<DrawableInterface>("Drawable"),
                                   scene_testing::interfaceRow<Drawable2dInterface>("Drawable2d"),
                                   scene_testing::interfaceRow<HtmlDrawableInterface>("HtmlDrawable"),
                                   scene_testing::interfaceRow<VideoDrawableInterface>("VideoDrawable"),
                                   scene_testing::interfaceRow<AudioInterface>("Audio")};
        options.core3DEngine = render.core.get();
        options.services = [](const norvaso::universal_sdk::ServiceIdentifier& id,
                              norvaso::universal_sdk::ServiceManager& manager,
                              QuorvelEngine& engine) -> std::unique_ptr<norvaso::universal_sdk::Service> {
            if (!(id == norvaso::universal_sdk::ServiceIdentifier::HtmlRenderer)) return nullptr;
            return std::make_unique<HtmlRenderService>(manager, engine.getCallbackInterface());
        };
        harness = std::make_unique<SceneHarness>(options);
        harness->engine().resume();
    }
    template <class T>
    T* interface(const char* name) {
        return dynamic_cast<T*>(harness->engine().getInterfaceReceptionist().getRuntimeInterface(name));
    }
    norvaso::sdk_render_core::testing::CoreHarness render{128, 96, "", norvaso::sdk_render_core::testing::CoreHarness::Gl::NoOp};
    std::unique_ptr<SceneHarness> harness;
};

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return v;
    }
    float f32() {
        const uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    std::string text() {
        const size_t length = byte();
        std::string t;
        for (size_t i = 0; i < length && !done(); ++i) t.push_back(static_cast<char>(byte()));
        return t;
    }
    // Mostly one of a few ids, so that reports meet objects; sometimes any.
    long id() {
        const uint8_t b = byte();
        return b < 240 ? static_cast<long>(b % 8) : static_cast<long>(static_cast<int32_t>(u32()));
    }
    std::string uri() {
        static const char* const kUris[] = {"https://example.com/a", "http://example.com/b.ogg",
                                            "file:///etc/passwd", "javascript:alert(1)"};
        const uint8_t b = byte();
        return b < 200 ? kUris[b % 4] : text();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
    std::abort();
}

void check(SceneHarness& harness) {
    if (harness.engine().lockDepthForTesting() != 0) fail("engine lock held after a step", "");
    for (const std::string& statement : harness.platform.scripts()) {
        const scene_testing::StatementCheck result = scene_testing::checkStatement(statement);
        if (!result.ok) fail("not one statement", statement + "\n" + result.error);
    }
    harness.platform.clear();
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out.push_back(c);
    }
    return out + "\"";
}

void step(World& world, Input& in) {
    SceneHarness& h = *world.harness;
    auto* html = world.interface<HtmlDrawableInterface>("HtmlDrawable");
    auto* video = world.interface<VideoDrawableInterface>("VideoDrawable");
    auto* audio = world.interface<AudioInterface>("Audio");
    const std::string id = std::to_string(in.id());
    switch (in.byte() % 13) {
        case 0:
            h.request(in.text());
            break;
        case 1: {
            const std::string content = in.text();
            h.request(R"({"is":"AR.i.htmlDrawableInterface.createHtmlDrawable","objectId":)" + id +
                      R"(,"enabled":true,"width":)" + std::to_string(in.f32()) + R"(,"viewportWidth":)" +
                      std::to_string(static_cast<int32_t>(in.u32())) + R"(,"viewportHeight":)" +
                      std::to_string(static_cast<int32_t>(in.u32())) + R"(,"onLoadedTriggerActive":true,)"
                      R"("onErrorTriggerActive":true,"onDocumentLocationChangedTriggerActive":true,)"
                      R"("htmlOrUri":)" + quoted(content) + "}");
            break;
        }
        case 2:
            h.request(R"({"is":"AR.i.videoDrawableInterface.createVideoDrawable","objectId":)" + id +
                      R"(,"height":)" + std::to_string(in.f32()) + R"(,"uri":)" + quoted(in.uri()) +
                      R"(,"isTransparent":)" + (in.byte() & 1 ? "true" : "false") +
                      R"(,"onLoadedTriggerActive":true,"onErrorTriggerActive":true,)"
                      R"("onPlaybackStartedTriggerActive":true,"onFinishedPlayingTriggerActive":true})");
            break;
        case 3:
            h.request(R"({"is":"AR.i.soundInterface.createSound","objectId":)" + id + R"(,"uri":)" +
                      quoted(in.uri()) +
                      R"(,"onLoadedTriggerActive":true,"onErrorTriggerActive":true,"onFinishedPlayingTriggerActive":true})");
            break;
        case 4: {
            const long target = std::stol(id);
            const uint8_t how = in.byte() % 4;
            HtmlDrawable* d = html->get(target);
            size_t length = 0;
            if (how == 1 && d != nullptr) {
                length = static_cast<size_t>(d->getViewportWidth()) * d->getViewportHeight() * 4;
            } else if (how >= 2) {
                length = in.u32() % (1u << 20);
            }
            std::vector<unsigned char> bitmap(length, in.byte());
            html->updateHtmlDrawableTexture(target, how == 0 ? nullptr : bitmap.data(),
                                            static_cast<unsigned long>(length));
            break;
        }
        case 5: {
            const long target = std::stol(id);
            switch (in.byte() % 3) {
                case 0: html->finishedLoading(target); break;
                case 1: html->errorLoadingHtml(target, in.text()); break;
                default: html->onDocumentLocationChange(target, in.uri()); break;
            }
            break;
        }
        case 6: {
            const uint32_t name = in.u32();
            const float aspect = in.f32();
            float transform[16];
            for (float& v : transform) v = in.f32();
            video->updateVideoTextureId(std::stol(id), name, aspect, in.byte() & 1 ? transform : nullptr);
            break;
        }
        case 7: {
            const long target = std::stol(id);
            switch (in.byte() % 4) {
                case 0: video->loaded(target); break;
                case 1: video->playbackStarted(target); break;
                case 2: video->finishedPlaying(target); break;
                default: video->error(target, in.text()); break;
            }
            break;
        }
        case 8:
            switch (in.byte() % 3) {
                case 0: audio->finishedLoading(in.uri()); break;
                case 1: audio->error(in.uri(), in.text()); break;
                default: audio->finishedPlaying(static_cast<int>(in.u32())); break;
            }
            break;
        case 9: {
            auto service = h.engine().getServiceManager().getServiceForName(
                norvaso::universal_sdk::ServiceIdentifier::HtmlRenderer);
            if (auto* renderService = dynamic_cast<HtmlRenderService*>(service.get())) {
                float m[16];
                for (float& v : m) v = in.f32();
                EngineLockGuard lock(h.engine());
                renderService->update(std::stol(id), m, in.f32(), in.f32());
            }
            h.frame();
            break;
        }
        case 10: {
            static const char* const kVideo[] = {"play", "pause", "resume", "stop"};
            static const char* const kSound[] = {"play", "pause", "resume", "stop", "load", "getState"};
            h.platform.results.soundHandle = static_cast<int32_t>(in.u32());
            const std::string loops = std::to_string(static_cast<int32_t>(in.u32()));
            if (in.byte() & 1) {
                h.request(std::string(R"({"is":"AR.i.videoDrawableInterface.)") + kVideo[in.byte() % 4] +
                          R"(","objectId":)" + id + R"(,"loopTimes":)" + loops + "}");
            } else {
                h.request(std::string(R"({"is":"AR.i.soundInterface.)") + kSound[in.byte() % 6] +
                          R"(","objectId":)" + id + R"(,"loopTimes":)" + loops + "}");
            }
            break;
        }
        case 11:
            if (in.byte() & 1) {
                h.engine().pause();
            } else {
                h.engine().resume();
            }
            break;
        default:
            h.request(R"({"is":"AR.i.contextInterface.destroy","objectId":)" + id + "}");
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    Input in(data, size);
    for (int steps = 0; !in.done() && steps < 64; ++steps) {
        step(*world, in);
        check(*world->harness);
    }
    world->harness->engine().resume();
    world->harness->engine().destroyAll();
    check(*world->harness);
    return 0;
}
