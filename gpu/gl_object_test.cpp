#include "gpu/gl_object.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "gpu/context.h"
#include "gpu/context_bracket.h"
#include "gpu/offscreen_target.h"
#include "gpu/testing/gpu_test_environment.h"
#include "gpu/testing/test_drawing.h"

#include "sdk/foundation/sanitizers.h"

#if defined(NORVASO_ADDRESS_SANITIZER) || defined(NORVASO_THREAD_SANITIZER)
// The sanitizer runtimes' own count (GCC installs no header for it): with them, malloc's
// statistics see nothing.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define NORVASO_SANITIZER_HEAP 1
#endif

namespace norvaso::gpu {
namespace {

using testing::GpuTestEnvironment;

// One object of every kind, each bound once so that GL knows it as an object of its kind.
std::vector<GlObject> oneOfEachKind() {
    std::vector<GlObject> objects;
    objects.push_back(GlObject::generate(ObjectKind::Texture));
    glBindTexture(GL_TEXTURE_2D, objects.back().name());
    objects.push_back(GlObject::generate(ObjectKind::Buffer));
    glBindBuffer(GL_ARRAY_BUFFER, objects.back().name());
    objects.push_back(GlObject::generate(ObjectKind::Framebuffer));
    glBindFramebuffer(GL_FRAMEBUFFER, objects.back().name());
    objects.push_back(GlObject::generate(ObjectKind::Renderbuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, objects.back().name());
    objects.push_back(GlObject::generate(ObjectKind::VertexArray));
    glBindVertexArray(objects.back().name());
    objects.emplace_back(ObjectKind::Shader, glCreateShader(GL_VERTEX_SHADER));
    objects.emplace_back(ObjectKind::Program, glCreateProgram());
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindVertexArray(0);
    return objects;
}

struct Named {
    ObjectKind kind;
    unsigned name;
};

std::vector<Named> namesOf(const std::vector<GlObject>& objects) {
    std::vector<Named> names;
    for (const GlObject& object : objects) names.push_back({object.kind(), object.name()});
    return names;
}

// How many of the names the current context still knows as objects.
int living(const std::vector<Named>& names) {
    int count = 0;
    for (const Named& n : names) {
        switch (n.kind) {
            case ObjectKind::Texture:
                count += glIsTexture(n.name);
                break;
            case ObjectKind::Buffer:
                count += glIsBuffer(n.name);
                break;
            case ObjectKind::Framebuffer:
                count += glIsFramebuffer(n.name);
                break;
            case ObjectKind::Renderbuffer:
                count += glIsRenderbuffer(n.name);
                break;
            case ObjectKind::VertexArray:
                count += glIsVertexArray(n.name);
                break;
            case ObjectKind::Shader:
                count += glIsShader(n.name);
                break;
            case ObjectKind::Program:
                count += glIsProgram(n.name);
                break;
        }
    }
    return count;
}

TEST(GlObjectTest, ObjectsFreedOnAnotherThreadAreDeletedOnTheirContext) {
    Context& context = GpuTestEnvironment::context();
    const ObjectCounts before = context.objectCounts();
    std::vector<GlObject> objects = oneOfEachKind();
    const std::vector<Named> names = namesOf(objects);
    ASSERT_EQ(living(names), 7);

    // A pool thread drops the owner: nothing is deleted there, where no context is current.
    std::thread([&] { objects.clear(); }).join();
    ObjectCounts counts = context.objectCounts();
    EXPECT_EQ(counts.handedBack - before.handedBack, 7u);
    EXPECT_EQ(counts.deletedLater, before.deletedLater);
    EXPECT_EQ(living(names), 7);

    // The thread that has the context current deletes them, on it.
    EXPECT_EQ(context.deleteHandedBackObjects(), 7u);
    EXPECT_EQ(living(names), 0);
    counts = context.objectCounts();
    EXPECT_EQ(counts.deletedLater - before.deletedLater, 7u);
    EXPECT_EQ(counts.deletedAtOnce, before.deletedAtOnce);
    EXPECT_EQ(context.deleteHandedBackObjects(), 0u);
}

TEST(GlObjectTest, HandedBackObjectsGoWhenTheContextIsNextEnteredOrReleased) {
    sdk::CallValue<Context> made = Context::create(GlesVersion::Gles3);
    ASSERT_TRUE(made.isSuccess());
    Context& loaderContext = made.value;
    std::vector<GlObject> objects;
    std::vector<Named> names;
    auto makeObjects = [&] {
        ContextBracket bracket(loaderContext);
        ASSERT_TRUE(bracket.entered());
        objects = oneOfEachKind();
        names = namesOf(objects);
    };
    makeObjects();
    std::thread([&] { objects.clear(); }).join();
    EXPECT_EQ(loaderContext.objectCounts().handedBack, 7u);
    {
        ContextBracket bracket(loaderContext);
        EXPECT_EQ(loaderContext.objectCounts().deletedLater, 7u);
        EXPECT_EQ(living(names), 0);
    }
    // Handed back, then the context released before it was entered again.
    makeObjects();
    std::thread([&] { objects.clear(); }).join();
    loaderContext.release();
    const ObjectCounts counts = loaderContext.objectCounts();
    EXPECT_EQ(counts.handedBack, 14u);
    EXPECT_EQ(counts.deletedLater, 14u);
    EXPECT_EQ(counts.deletedAtOnce, 0u);
    EXPECT_TRUE(GpuTestEnvironment::context().isCurrent());
}

TEST(GlObjectTest, ObjectsDroppedWhereTheirContextIsCurrentGoAtOnce) {
    Context& context = GpuTestEnvironment::context();
    const ObjectCounts before = context.objectCounts();
    std::vector<GlObject> objects = oneOfEachKind();
    const std::vector<Named> names = namesOf(objects);
    GlObject moved = std::move(objects[0]);
    EXPECT_FALSE(objects[0]);
    EXPECT_TRUE(moved.contextIsCurrent());
    moved.reset();
    EXPECT_FALSE(moved);
    objects.clear();
    EXPECT_EQ(living(names), 0);
    EXPECT_EQ(context.objectCounts().deletedAtOnce - before.deletedAtOnce, 7u);
    EXPECT_EQ(context.objectCounts().handedBack, before.handedBack);
}

TEST(GlObjectTest, ObjectOutlivingItsContextIsForgotten) {
    GlObject texture;
    ObjectCounts counts;
    {
        sdk::CallValue<Context> made = Context::create(GlesVersion::Gles3);
        ASSERT_TRUE(made.isSuccess());
        {
            ContextBracket bracket(made.value);
            texture = GlObject::generate(ObjectKind::Texture);
        }
        made.value.release();
        counts = made.value.objectCounts();
    }
    EXPECT_FALSE(texture.contextIsCurrent());
    texture.reset();  // no context to delete it on, and no need: it went with its context
    EXPECT_EQ(counts.handedBack, 0u);
}

TEST(GlObjectTest, NamesMadeWithoutALayerContextAreMisuse) {
    std::thread([] {
        EXPECT_THROW(GlObject(ObjectKind::Texture, 5), std::logic_error);
        EXPECT_THROW(GlObject::generate(ObjectKind::Buffer), std::logic_error);
        EXPECT_FALSE(GlObject(ObjectKind::Texture, 0));  // no name, nothing to own
    }).join();
    EXPECT_THROW(GlObject::generate(ObjectKind::Shader), std::logic_error);
    EXPECT_THROW(GlObject::generate(ObjectKind::Program), std::logic_error);
}

// Bytes the process has allocated and not freed, Mesa's included.
std::size_t heapBytes() {
#ifdef NORVASO_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Draws a triangle into `target` with `painter` and checks a pixel inside and one outside.
void drawAndCheck(const OffscreenTarget& target, const testing::FlatTrianglePainter& painter) {
    target.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const float triangle[] = {0, 0, 64, 0, 0, 48};
    painter.draw(64, 48, triangle, {9, 99, 199, 255});
    RgbaImage image;
    ASSERT_TRUE(target.readRgba(image));
    ASSERT_EQ(image.pixel(1, 1)[2], 199);
    ASSERT_EQ(image.pixel(63, 47)[2], 0);
}

// One life of a renderer on a context it has current: a target and a texture made, a triangle
// drawn and read back, both released.
void createDrawRelease(const testing::FlatTrianglePainter& painter) {
    sdk::CallValue<OffscreenTarget> target = OffscreenTarget::create(64, 48);
    ASSERT_TRUE(target.isSuccess());
    GlObject texture = GlObject::generate(ObjectKind::Texture);
    glBindTexture(GL_TEXTURE_2D, texture.name());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    drawAndCheck(target.value, painter);
}

// The same with a context and a program of its own, released at the end.
void createDrawReleaseContext() {
    sdk::CallValue<Context> made = Context::create(GlesVersion::Gles3);
    ASSERT_TRUE(made.isSuccess());
    ContextBracket bracket(made.value);
    ASSERT_TRUE(bracket.entered());
    testing::FlatTrianglePainter painter;
    ASSERT_TRUE(painter.ready());
    createDrawRelease(painter);
}

TEST(GlObjectTest, TwoHundredCreateDrawReleaseCyclesLeaveMemoryFlat) {
    testing::FlatTrianglePainter painter;
    ASSERT_TRUE(painter.ready());
    // The first cycles fill the driver's caches (compiled shader variants, the rasteriser's
    // threads and scenes).
    for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(createDrawRelease(painter));
    const std::size_t start = heapBytes();
    for (int i = 0; i < 200; ++i) ASSERT_NO_FATAL_FAILURE(createDrawRelease(painter));
    const std::size_t end = heapBytes();
    // A target and a texture not freed each time would grow the heap by 50 MB.
    EXPECT_LT(end, start + (256u << 10)) << "heap from " << start << " to " << end << " bytes";
}

TEST(GlObjectTest, ContextsCreatedAndReleasedLeaveMemoryFlat) {
    // Fewer cycles: a context compiles the driver's shaders anew, which takes long under the
    // sanitizers, and one not freed would keep megabytes.
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(createDrawReleaseContext());
    const std::size_t start = heapBytes();
    for (int i = 0; i < 8; ++i) ASSERT_NO_FATAL_FAILURE(createDrawReleaseContext());
    const std::size_t end = heapBytes();
    EXPECT_LT(end, start + (512u << 10)) << "heap from " << start << " to " << end << " bytes";
}

}  // namespace
}  // namespace norvaso::gpu
