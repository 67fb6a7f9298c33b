#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/graphics/gl.h"
#include "gpu/offscreen_target.h"
#include "render/scene/renderables/renderable_2d.h"
#include "render/scene/resources/material.h"
#include "render/scene/resources/program.h"
#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"
#include "scene/media/html_drawable_interface.h"
#include "scene/media/html_render_service.h"
#include "scene/media/video_drawable_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/media_backends.h"
#include "scene/testing/scene_fakes.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::sdk_core {
namespace {

using gameplay::gl;
namespace render = sdk_render_core;

constexpr int kMediaWidth = 128, kMediaHeight = 96;

template <class T>
InterfaceCreationRow gpuRow(const char* name) {
    return {name, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<T>(engine);
            }};
}

std::vector<uint8_t> readMedia(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A flat quad drawn like a billboard, one scene unit per pixel of the target.
struct MediaQuad : render::Renderable2d {
    MediaQuad() : Renderable2d(nullptr) {}
    bool isHitByRay(PVRTVec3, PVRTVec3, render::RenderableInstance&, float&, float&) override {
        return false;
    }
};

// Draws the drawable's own material, size and texture coordinates with its lower-left corner
// at (left, bottom) and reads the target back, rows top-down.
gpu::RgbaImage drawFlat(const gpu::OffscreenTarget& target, Drawable2d& drawable, float left,
                        float bottom) {
    target.bind();
    gl().glDisable(GL_BLEND);
    gl().glDisable(GL_DEPTH_TEST);
    gl().glClearColor(0, 0, 0, 1);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    MediaQuad quad;
    drawable.updateRenderable(quad);
    quad.material = drawable.getMaterial();
    quad.translationX = left + drawable.getWidth() / 2.0f;
    quad.translationY = bottom + drawable.getHeight() / 2.0f;
    render::RenderableInstance instance(1, quad, 0, nullptr);
    instance.setEnabled(true);
    instance.viewProjectionMatrix = PVRTMat4::Scale(2.0f / kMediaWidth, 2.0f / kMediaHeight, 1) *
                                    PVRTMat4::Translation(-kMediaWidth / 2.0f, -kMediaHeight / 2.0f, 0);
    render::Texture::_lastBindTextureId = 0;
    render::Program::lastUsedProgram = nullptr;
    quad.draw(instance, PVRTMat4::Identity());
    gpu::RgbaImage image;
    EXPECT_TRUE(target.readRgba(image).success);
    return image;
}

// Every pixel of the w x h picture at (left, top) (rows top-down) within 2 of `source`.
void expectPicture(const gpu::RgbaImage& image, const std::vector<uint8_t>& source, int w, int h,
                   int left, int top, const std::string& what) {
    int misses = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint8_t* got = image.pixel(left + x, top + y);
            for (int c = 0; c < 3; ++c) {
                const int expected = source[(static_cast<size_t>(y) * w + x) * 4 + c];
                if (std::abs(got[c] - expected) > 2 && ++misses <= 5) {
                    ADD_FAILURE() << what << " at " << x << "," << y << " channel " << c << ": "
                                  << int(got[c]) << " against " << expected;
                }
            }
        }
    }
    EXPECT_EQ(misses, 0) << what;
}

class MediaGpuTest : public ::testing::Test {
protected:
    MediaGpuTest()
        : target(gpu::OffscreenTarget::create(kMediaWidth, kMediaHeight)),
          renderer(kMediaWidth, kMediaHeight, "", render::testing::CoreHarness::Gl::Driver),
          scene(options(renderer)) {
        renderer.core->getMaterialManager()->getProgramManager()->initDefaultShaders();
    }
    static testing::HarnessOptions options(render::testing::CoreHarness& core) {
        testing::HarnessOptions o;
        o.extraInterfaces = {gpuRow<DrawableInterface>("Drawable"),
                             gpuRow<Drawable2dInterface>("Drawable2d"),
                             gpuRow<HtmlDrawableInterface>("HtmlDrawable"),
                             gpuRow<VideoDrawableInterface>("VideoDrawable")};
        o.core3DEngine = core.core.get();
        o.services = [](const universal_sdk::ServiceIdentifier& id, universal_sdk::ServiceManager& m,
                        QuorvelEngine& e) -> std::unique_ptr<universal_sdk::Service> {
            if (!(id == universal_sdk::ServiceIdentifier::HtmlRenderer)) return nullptr;
            return std::make_unique<HtmlRenderService>(m, e.getCallbackInterface());
        };
        return o;
    }
    // Plays clip.<kind> onto a new video drawable and checks three of its frames.
    void checkClip(const std::string& kind);
    template <class T>
    T& interface(const char* name) {
        return *dynamic_cast<T*>(scene.engine().getInterfaceReceptionist().getRuntimeInterface(name));
    }

    sdk::CallValue<gpu::OffscreenTarget> target;
    render::testing::CoreHarness renderer;
    testing::SceneHarness scene;
};

// A page of 100 x 60 (its texture 128 x 64, the page in its top-left part) cut from the
// photograph the web renderer stand-in lays out.
TEST_F(MediaGpuTest, PageBitmapShowsOnTheHtmlDrawable) {
    ASSERT_TRUE(target.isSuccess()) << target.status.error.getMessage();
    const std::vector<uint8_t> photo = readMedia(testing::mediaMaterial() / "page_256x128.rgba");
    ASSERT_EQ(photo.size(), 256u * 128u * 4u);
    constexpr int w = 100, h = 60;
    std::vector<uint8_t> page(w * h * 4);
    for (int y = 0; y < h; ++y)
        std::copy_n(&photo[static_cast<size_t>(y) * 256 * 4], w * 4, &page[static_cast<size_t>(y) * w * 4]);
    scene.request(R"({"is":"AR.i.htmlDrawableInterface.createHtmlDrawable","objectId":5,"enabled":true,)"
                  R"("opacity":1,"horizontalAnchor":1,"verticalAnchor":4,"scaleX":1,"scaleY":1,"scaleZ":1,"width":100,"viewportWidth":100,)"
                  R"("viewportHeight":60,"htmlOrUri":"{\"html\":\"<p>page</p>\"}"})");
    auto& html = interface<HtmlDrawableInterface>("HtmlDrawable");
    HtmlDrawable* d = html.get(5);
    ASSERT_NE(d, nullptr);
    html.updateHtmlDrawableTexture(5, page.data(), page.size());
    ASSERT_EQ(d->getHeight(), 60.0f);
    const gpu::RgbaImage image = drawFlat(target.value, *d, 14, 18);
    expectPicture(image, page, w, h, 14, kMediaHeight - 18 - h, "page");
    // Back to the transparent pixel: nothing of the page is drawn.
    html.updateHtmlDrawableTexture(5, nullptr, 0);
    const gpu::RgbaImage cleared = drawFlat(target.value, *d, 14, 18);
    const uint8_t* centre = cleared.pixel(64, 48);
    EXPECT_EQ(centre[0] + centre[1] + centre[2], 0);
}

// The test's video platform: decodes a clip with FFmpeg's libraries into a GL texture of its own,
// one frame per call, as RGBA with the first row at v = 0.
class ClipTexture {
public:
    explicit ClipTexture(const std::string& path) {
        av_log_set_level(AV_LOG_ERROR);
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) != 0) return;
        if (avformat_find_stream_info(format_, nullptr) < 0) return;
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0 || codec == nullptr) return;
        decoder_ = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder_, format_->streams[stream_]->codecpar);
        if (avcodec_open2(decoder_, codec, nullptr) != 0) return;
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        gl().glGenTextures(1, &name);
    }
    ~ClipTexture() {
        if (name != 0) gl().glDeleteTextures(1, &name);
        sws_freeContext(scaler_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&decoder_);
        avformat_close_input(&format_);
    }
    bool ready() const { return name != 0; }
    // The next frame into the texture; false at the end.
    bool next() {
        while (true) {
            if (avcodec_receive_frame(decoder_, frame_) == 0) return upload();
            if (av_read_frame(format_, packet_) < 0) {
                avcodec_send_packet(decoder_, nullptr);
                return avcodec_receive_frame(decoder_, frame_) == 0 && upload();
            }
            if (packet_->stream_index == stream_) avcodec_send_packet(decoder_, packet_);
            av_packet_unref(packet_);
        }
    }

    GLuint name = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

private:
    bool upload() {
        width = frame_->width;
        height = frame_->height;
        scaler_ = sws_getCachedContext(scaler_, width, height, static_cast<AVPixelFormat>(frame_->format),
                                       width, height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr);
        rgba.assign(static_cast<size_t>(width) * height * 4, 0);
        uint8_t* planes[1] = {rgba.data()};
        const int strides[1] = {width * 4};
        sws_scale(scaler_, frame_->data, frame_->linesize, 0, height, planes, strides);
        gl().glBindTexture(GL_TEXTURE_2D, name);
        gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl().glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl().glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return true;
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int stream_ = -1;
};

// Frame by frame, the platform hands the drawable its texture; frames 0, 13 and 31 of the Motion
// JPEG and the MPEG-4 Part 2 clip are read back against the ffmpeg command's own pictures of them.
TEST_F(MediaGpuTest, ClipFramesShowOnTheVideoDrawable) {
    ASSERT_TRUE(target.isSuccess()) << target.status.error.getMessage();
    for (const char* kind : {"avi", "mp4"}) {
        SCOPED_TRACE(kind);
        checkClip(kind);
        scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":4})");
    }
}

void MediaGpuTest::checkClip(const std::string& kind) {
    const std::filesystem::path folder = testing::mediaMaterial();
    target.value.bind();
    ClipTexture clip((folder / ("clip." + kind)).string());
    ASSERT_TRUE(clip.ready());
    scene.request(R"({"is":"AR.i.videoDrawableInterface.createVideoDrawable","objectId":4,"enabled":true,)"
                  R"("opacity":1,"horizontalAnchor":1,"verticalAnchor":4,"scaleX":1,"scaleY":1,"scaleZ":1,"height":48,"uri":"https://example.com/clip.avi"})");
    auto& videos = interface<VideoDrawableInterface>("VideoDrawable");
    VideoDrawable* d = videos.get(4);
    ASSERT_NE(d, nullptr);
    // The texture's first row is the picture's top: (x, y) -> (x, 1 - y) gives the default corners.
    const float flip[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    int checked = 0;
    for (int k = 0; k < 32; ++k) {
        ASSERT_TRUE(clip.next()) << "frame " << k;
        videos.updateVideoTextureId(4, clip.name, static_cast<float>(clip.width) / clip.height, flip);
        if (k != 0 && k != 13 && k != 31) continue;
        ASSERT_EQ(d->getWidth(), 64.0f);
        const std::string file = (kind == "mp4" ? "mp4_" : "") + std::string("frames.rgba");
        const std::vector<uint8_t> all = readMedia(folder / file);
        constexpr size_t frameBytes = 64u * 48u * 4u;
        ASSERT_EQ(all.size(), 32u * frameBytes) << file;
        const std::vector<uint8_t> oracle(all.begin() + k * frameBytes, all.begin() + (k + 1) * frameBytes);
        const gpu::RgbaImage image = drawFlat(target.value, *d, 30, 20);
        expectPicture(image, oracle, 64, 48, 30, kMediaHeight - 20 - 48, file + " frame " + std::to_string(k));
        ++checked;
    }
    EXPECT_EQ(checked, 3);
    // The platform's texture is gone: the drawable is 0 wide and the texture is not deleted.
    videos.updateVideoTextureId(4, 0xFFFFFFFFu, 1.0f, nullptr);
    EXPECT_EQ(d->getWidth(), 0.0f);
    EXPECT_TRUE(gl().glIsTexture(clip.name));
}

}  // namespace
}  // namespace norvaso::sdk_core
