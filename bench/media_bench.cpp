// World media:
//  - a disk-cache hit of a 1 MB sound (goal: at most 1.5 times a plain read of the same file);
//  - video drawables: decode, BGRA conversion and texture upload per frame of a 720p clip for 1,
//    4 and 8 drawables, each with its own decoder and texture cache, per drawable against FFmpeg
//    decode alone of the same frames (goal: at most 1.3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "platform/ios/net/url_cache.h"
#include "platform/shims/eagl/eagl_context.h"
#include "platform/shims/media/video_player.h"
#include "platform/shims/pixelbuffer/gl_texture_cache.h"

#include <GLES2/gl2ext.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kUrl = "http://sounds.example/theme/loop.oga";

struct Fixture {
    fs::path root;
    std::shared_ptr<norvaso::ios::NVUrlCache> cache;
    std::string path;

    Fixture() {
        char pattern[] = "/tmp/norvaso-media-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        cache = norvaso::ios::NVUrlCache::create(root.string());
        std::vector<std::uint8_t> sound(1 << 20);
        for (std::size_t i = 0; i < sound.size(); ++i)
            sound[i] = static_cast<std::uint8_t>(i * 31 + (i >> 9));
        cache->setObject(std::make_shared<const std::vector<std::uint8_t>>(std::move(sound)), kUrl);
        cache->freeMemoryCache();
        path = *cache->filePathForUrl(kUrl);
    }
    ~Fixture() { fs::remove_all(root); }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

void BM_DiskCacheHit(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto data = f.cache->cachedDataForUrl(kUrl);
        benchmark::DoNotOptimize(data);
        f.cache->removeObjectForUrl(kUrl);  // the next lookup goes to disk again
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_DiskCacheHit);

void BM_PlainRead(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(1 << 20);
        std::size_t done = 0;
        while (done < bytes->size()) {
            ssize_t got = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_PlainRead);

// A 720p H.264 clip that ffmpeg makes once per run.
struct VideoFixture {
    fs::path root;
    std::vector<std::uint8_t> clip;

    VideoFixture() {
        char pattern[] = "/tmp/norvaso-video-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        const fs::path path = root / "clip.mkv";
        const std::string command =
            "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30 "
            "-frames:v 60 -pix_fmt yuv420p -c:v libx264 -preset veryfast -bf 0 '" +
            path.string() + "'";
        if (std::system(command.c_str()) != 0) return;
        std::ifstream in(path, std::ios::binary);
        clip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ~VideoFixture() { fs::remove_all(root); }
};

VideoFixture& videoFixture() {
    static VideoFixture shared;
    return shared;
}

std::unique_ptr<norvaso::media::VideoFrameReader> openClip(benchmark::State& state) {
    std::string error;
    auto reader = norvaso::media::VideoFrameReader::open(videoFixture().clip, error);
    if (!reader) state.SkipWithError(("the 720p clip cannot be opened: " + error).c_str());
    return reader;
}

// The next picture, going back to the first at the end of the clip.
std::shared_ptr<norvaso::pixelbuffer::PixelBuffer> nextPicture(
    norvaso::media::VideoFrameReader& reader, bool convert, bool& decoded) {
    std::string error;
    auto picture = reader.next(convert, error, &decoded);
    if (!decoded && error.empty() && reader.rewind()) picture = reader.next(convert, error, &decoded);
    return picture;
}

void BM_VideoDecodeOnly(benchmark::State& state) {
    auto reader = openClip(state);
    if (!reader) return;
    bool warm = false;
    nextPicture(*reader, false, warm);
    for (auto _ : state) {
        bool decoded = false;
        nextPicture(*reader, false, decoded);
        if (!decoded) state.SkipWithError("decoding failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VideoDecodeOnly);

// What a drawable does per new picture: decode, convert to BGRA, hand the last texture back and
// upload the picture through its texture cache.
void BM_VideoDrawableFrames(benchmark::State& state) {
    const int drawables = static_cast<int>(state.range(0));
    auto context = norvaso::eagl::EAGLContext::create(norvaso::eagl::EAGLRenderingAPI::OpenGLES2);
    if (!context || !norvaso::eagl::EAGLContext::setCurrentContext(context)) {
        state.SkipWithError("no OpenGL ES context");
        return;
    }
    struct Drawable {
        std::unique_ptr<norvaso::media::VideoFrameReader> reader;
        std::shared_ptr<norvaso::pixelbuffer::GLTextureCache> cache;
        norvaso::pixelbuffer::GLTextureCacheTexture texture;
    };
    std::vector<Drawable> all(static_cast<std::size_t>(drawables));
    for (auto& drawable : all) {
        drawable.reader = openClip(state);
        drawable.cache = norvaso::pixelbuffer::GLTextureCache::create(context);
        if (!drawable.reader) return;
    }
    // Each drawable's first picture makes its converter and texture: not what a frame costs.
    auto frame = [&](Drawable& drawable) {
        bool decoded = false;
        auto picture = nextPicture(*drawable.reader, true, decoded);
        if (!picture) return false;
        drawable.texture.release();
        drawable.cache->flush();
        drawable.cache->createTextureFromImage(
            *picture, GL_TEXTURE_2D, GL_RGBA, static_cast<GLsizei>(picture->width()),
            static_cast<GLsizei>(picture->height()), GL_BGRA_EXT, GL_UNSIGNED_BYTE, 0,
            &drawable.texture);
        return true;
    };
    for (auto& drawable : all) frame(drawable);
    for (auto _ : state) {
        for (auto& drawable : all) {
            if (!frame(drawable)) {
                state.SkipWithError("decoding failed");
                break;
            }
        }
    }
    glFinish();
    for (auto& drawable : all) drawable.texture.release();
    all.clear();
    norvaso::eagl::EAGLContext::setCurrentContext(nullptr);
    state.SetItemsProcessed(state.iterations() * drawables);
}
BENCHMARK(BM_VideoDrawableFrames)->Arg(1)->Arg(4)->Arg(8);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            r.ratio("disk-cache hit/plain read, 1 MB sound", r.time("BM_DiskCacheHit"),
                    r.time("BM_PlainRead"), 1.5);
            const double decode = r.time("BM_VideoDecodeOnly");
            for (int drawables : {1, 4, 8}) {
                const std::string name = "BM_VideoDrawableFrames/" + std::to_string(drawables);
                r.ratio("video drawable frame/FFmpeg decode alone, 720p, per drawable of " +
                            std::to_string(drawables),
                        r.time(name) / drawables, decode, 1.3);
            }
        });
}
