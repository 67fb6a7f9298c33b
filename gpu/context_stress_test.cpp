// Contexts on many threads at once: each thread with its own context drawing and reading back,
// and owners on pool threads handing objects back to a context another thread draws with.
#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <deque>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "gpu/fence.h"
#include "gpu/gl_object.h"
#include "gpu/offscreen_target.h"
#include "gpu/testing/test_drawing.h"

namespace norvaso::gpu {
namespace {

using namespace std::chrono_literals;

// Draws round after round with colours no other thread or round uses, and checks every pixel.
void drawAndCheckRounds(int thread, int rounds, std::latch& start) {
    sdk::CallValue<Context> made =
        Context::create(thread % 2 == 0 ? GlesVersion::Gles3 : GlesVersion::Gles2);
    start.arrive_and_wait();
    ASSERT_TRUE(made.isSuccess()) << made.status.error.getMessage();
    ContextBracket bracket(made.value);
    ASSERT_TRUE(bracket.entered()) << bracket.error().getMessage();
    sdk::CallValue<OffscreenTarget> target = OffscreenTarget::create(64, 48);
    ASSERT_TRUE(target.isSuccess());
    testing::FlatTrianglePainter painter;
    ASSERT_TRUE(painter.ready());
    // The left half of the picture, split by the diagonal from its top-left corner; no pixel
    // centre lies on an edge.
    const float triangle[] = {0, 0, 32, 48, 0, 48};
    RgbaImage image;
    for (int round = 0; round < rounds; ++round) {
        const std::uint8_t background = static_cast<std::uint8_t>(thread * 16 + round % 16);
        const std::array<std::uint8_t, 4> colour = {static_cast<std::uint8_t>(thread * 30),
                                                    static_cast<std::uint8_t>(round * 7), 200, 255};
        target.value.bind();
        glClearColor(background / 255.0f, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        painter.draw(64, 48, triangle, colour);
        sdk::CallValue<Fence> fence = Fence::submit();
        ASSERT_TRUE(fence.isSuccess());
        ASSERT_EQ(fence.value.wait(30s), Fence::Status::Done);
        ASSERT_TRUE(target.value.readRgba(image));
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Inside when the centre is left of the line from (0, 0) to (32, 48).
                const bool inside = (x + 0.5f) * 48 < (y + 0.5f) * 32;
                const std::uint8_t* p = image.pixel(x, y);
                const std::array<std::uint8_t, 4> expected =
                    inside ? colour : std::array<std::uint8_t, 4>{background, 0, 0, 255};
                ASSERT_EQ((std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]}), expected)
                    << "thread " << thread << " round " << round << " at " << x << ", " << y;
            }
        }
    }
}

TEST(ContextStressTest, EightThreadsEachWithItsOwnContextDrawAndReadBackAtOnce) {
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &start] { drawAndCheckRounds(t, 8, start); });
    for (std::thread& thread : threads) thread.join();
}

TEST(ContextStressTest, OwnersOnPoolThreadsHandObjectsBackWhileTheContextDraws) {
    sdk::CallValue<Context> made = Context::create(GlesVersion::Gles3);
    ASSERT_TRUE(made.isSuccess());
    Context& context = made.value;
    constexpr int kRounds = 40;
    constexpr int kPerRound = 25;
    std::mutex queueMutex;
    std::deque<GlObject> queue;
    std::atomic<bool> done{false};
    std::vector<unsigned> names;

    std::thread renderer([&] {
        ContextBracket bracket(context);
        ASSERT_TRUE(bracket.entered());
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kPerRound; ++i) {
                GlObject texture = GlObject::generate(ObjectKind::Texture);
                glBindTexture(GL_TEXTURE_2D, texture.name());
                names.push_back(texture.name());
                std::lock_guard<std::mutex> lock(queueMutex);
                queue.push_back(std::move(texture));
            }
            glBindTexture(GL_TEXTURE_2D, 0);
            context.deleteHandedBackObjects();  // as a render loop does at each frame's start
        }
        done = true;
    });
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t) {
        pool.emplace_back([&] {
            for (;;) {
                GlObject object;
                {
                    std::lock_guard<std::mutex> lock(queueMutex);
                    if (!queue.empty()) {
                        object = std::move(queue.front());
                        queue.pop_front();
                    } else if (done) {
                        return;
                    }
                }
                if (!object) std::this_thread::yield();
            }  // the owner dies here, on a thread without a context
        });
    }
    renderer.join();
    for (std::thread& thread : pool) thread.join();

    // Whatever was handed back after the renderer's last frame goes when the context is next
    // entered; then nothing of it is left.
    ContextBracket bracket(context);
    ASSERT_TRUE(bracket.entered());
    const ObjectCounts counts = context.objectCounts();
    EXPECT_EQ(counts.handedBack + counts.deletedAtOnce, std::uint64_t{kRounds} * kPerRound);
    EXPECT_EQ(counts.deletedLater, counts.handedBack);
    for (unsigned name : names) ASSERT_EQ(glIsTexture(name), GL_FALSE) << name;
}

}  // namespace
}  // namespace norvaso::gpu
