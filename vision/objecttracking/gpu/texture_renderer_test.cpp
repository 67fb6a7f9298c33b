#include "vision/objecttracking/gpu/texture_renderer.h"

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/offscreen_target.h"
#include "gpu/shader.h"
#include "testsupport/capture.h"
#include "vision/objecttracking/gpu/edge_point_grid.h"
#include "vision/objecttracking/gpu/mesh_upload.h"
#include "vision/objecttracking/gpu/gpu_edge_renderer_testing.h"
#include "vision/objecttracking/mesh_test_support.h"

namespace ostrel {
// A named namespace: this file shares one translation unit with the edge renderer's tests.
namespace texture_renderer_test {

using TooN::makeVector;
namespace gpu = norvaso::gpu;

constexpr int kWidth = 320;
constexpr int kHeight = 240;

CameraModel_<float> camera() {
    return testing::pinholeCamera(kWidth, kHeight, 60.0f);
}

std::shared_ptr<TextureTrackingPoint> pointAt(const Vec3f& position) {
    auto point = std::make_shared<TextureTrackingPoint>();
    point->worldPos = position;
    return point;
}

std::shared_ptr<Mesh> renderedCube() {
    auto cube = std::make_shared<Mesh>(testing::unitCube());
    cube->updateSubMeshRenderingData();
    cube->textures[0].diffuseReflectivity = makeVector(0.5f, 0.5f, 0.5f);
    return cube;
}

// The shaders' decoding of one coordinate.
float decoded(const unsigned char* b, float scale) {
    return scale * (b[0] / 255.0f + b[1] / 65025.0f + b[2] / 16581375.0f) * (1.0f - 2.0f * b[3] / 255.0f);
}

// ---- memory side: rows, encoding, matrices, depth range ----

TEST(TextureRenderer, PointRowsAndCoordinateEncoding) {
    EXPECT_EQ(TextureRenderer::rowsFor(0), 1);
    EXPECT_EQ(TextureRenderer::rowsFor(339), 1);
    EXPECT_EQ(TextureRenderer::rowsFor(340), 2);  // 3 x 340 fills a row: one spare
    EXPECT_EQ(TextureRenderer::rowsFor(681), 3);

    const float scale = 2.5f;
    struct Case {
        float value, expected;
    };
    // Beyond the scale the digits cannot hold the value: it is clamped to the scale.
    const Case cases[] = {{0.75f, 0.75f}, {-0.75f, -0.75f}, {2.5f, 2.5f}, {-2.5f, -2.5f},
                          {1e-6f, 1e-6f}, {7.0f, 2.5f},     {-7.0f, -2.5f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        unsigned char bytes[4];
        float2ubyte4(c.value, bytes, scale);
        EXPECT_NEAR(decoded(bytes, scale), c.expected, scale / 16581375.0f) << c.value;
        EXPECT_EQ(bytes[3], c.value < 0 ? 255 : 0) << c.value;
    }
    unsigned char negativeZero[4];
    float2ubyte4(-0.0f, negativeZero, scale);
    EXPECT_EQ(negativeZero[3], 255);
    EXPECT_EQ(decoded(negativeZero, scale), 0.0f);
}

TEST(TextureRenderer, ProjectionMatrixAndDepthRangeOfACameraInsideTheSphere) {
    TextureRenderer renderer;
    auto cube = renderedCube();
    renderer.setupRendering(camera(), {}, cube, {});
    EXPECT_EQ(renderer.depthTolerance(), 0.001f);
    EXPECT_EQ(renderer.positionTextureRows(), 1);

    const std::array<float, 16> p = renderer.setupCamera(2.0f, 6.0f);
    EXPECT_FLOAT_EQ(p[10], 0.25f);   // row 2: 1 / (f - n)
    EXPECT_FLOAT_EQ(p[14], -0.5f);   //        -n / (f - n)
    EXPECT_FLOAT_EQ(p[11], 1.0f);    // row 3: clip w is the depth
    EXPECT_FLOAT_EQ(p[15], 0.0f);
    EXPECT_LT(p[5], 0.0f);           // image rows grow downwards, window y upwards

    const float r = cube->meshScale.bSphereRadius;
    const TooN::SE3<float> outside = testing::lookAt(makeVector(0.5f, 0.5f, -4.0f), makeVector(0.5f, 0.5f, 0.5f));
    auto [nearOut, farOut] = renderer.depthRangeFor(outside);
    EXPECT_NEAR(nearOut, 4.5f - 1.05f * r, 1e-4f);
    EXPECT_NEAR(farOut, 4.5f + 1.05f * r, 1e-4f);

    const TooN::SE3<float> inside = testing::lookAt(makeVector(0.5f, 0.5f, 0.2f), makeVector(0.5f, 0.5f, 1.0f));
    auto [near, far] = renderer.depthRangeFor(inside);
    const float d = 0.3f;
    EXPECT_FLOAT_EQ(near, 0.001f * r);
    EXPECT_NEAR(far, d + 1.05f * r + (0.001f * r - (d - 1.05f * r)), 1e-5f);
}

// ---- the GPU stages ----

TEST(TextureRenderer, ProjectionStageLandsWithinAFractionOfAPixelOfThePinholeCamera) {
    auto cube = renderedCube();
    std::vector<std::shared_ptr<TextureTrackingPoint>> points;
    // More than two rows of points, inside the cube's largest coordinate.
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j)
            for (int k = 0; k < 9; ++k) points.push_back(pointAt(makeVector(i / 8.0f, j / 8.0f, k / 8.0f)));
    TextureRenderer renderer;
    renderer.setupRendering(camera(), {}, cube, points);
    ASSERT_TRUE(renderer.ready());
    EXPECT_EQ(renderer.positionTextureRows(), 3);

    const TooN::SE3<float> pose = testing::lookAt(makeVector(1.3f, -0.4f, -2.5f), makeVector(0.5f, 0.4f, 0.5f));
    renderer.projectPoints(pose, false);
    const float f = (kWidth / 2.0f) / std::tan(static_cast<float>(M_PI) / 6.0f);
    float worstX = 0.0f, worstY = 0.0f;
    for (const auto& point : points) {
        const Vec3f c = pose * point->worldPos;
        const float u = f * c[0] / c[2] + kWidth / 2, v = f * c[1] / c[2] + kHeight / 2;
        // Truncating the least significant digit puts x left of and y below the true position.
        worstX = std::max(worstX, std::fabs(point->pixProjected[0] - u));
        worstY = std::max(worstY, std::fabs(point->pixProjected[1] - v));
    }
    EXPECT_LE(worstX, kWidth / 65025.0f + 1e-4f);
    EXPECT_LE(worstY, kHeight / 65025.0f + 1e-4f);
}

TEST(TextureRenderer, PointsBehindTheSurfaceOrOffItAreNotVisibleAndTheToleranceDecides) {
    auto cube = renderedCube();
    const float keep = 77.0f;
    auto front = pointAt(makeVector(0.5f, 0.5f, 0.0f));        // on the face the camera sees
    auto behind = pointAt(makeVector(0.5f, 0.5f, 0.4f));       // inside the cube, behind that face
    auto back = pointAt(makeVector(0.3f, 0.6f, 1.0f));         // on the far face
    auto hovering = pointAt(makeVector(0.5f, 0.4f, -0.05f));   // a little in front of the face
    auto beside = pointAt(makeVector(1.03f, 0.5f, 0.0f));      // next to the cube's silhouette
    for (const auto& point : {behind, back, beside}) point->gradProjected = makeVector(keep, keep);
    const std::vector<std::shared_ptr<TextureTrackingPoint>> points = {front, behind, back, hovering, beside};
    const TooN::SE3<float> pose = testing::lookAt(makeVector(0.5f, 0.5f, -2.0f), makeVector(0.5f, 0.5f, 0.5f));

    // 0.05 in front is 0.05 / 2.1 r ~ 0.028 of the depth range away from the surface.
    struct Case {
        float tolerance;
        bool hoveringVisible;
    };
    for (const Case& c : {Case{0.01f, false}, Case{0.05f, true}}) {
        SCOPED_TRACE(c.tolerance);
        TextureRenderer renderer;
        renderer.setupRendering(camera(), {c.tolerance}, cube, points);
        renderer.projectPoints(pose, true);
        const auto& visible = renderer.visiblePoints();
        auto seen = [&](const std::shared_ptr<TextureTrackingPoint>& p) {
            return std::find(visible.begin(), visible.end(), p.get()) != visible.end();
        };
        EXPECT_TRUE(seen(front));
        EXPECT_FALSE(seen(behind));
        EXPECT_FALSE(seen(back));
        EXPECT_FALSE(seen(beside));
        EXPECT_EQ(seen(hovering), c.hoveringVisible);
        for (const auto& point : {behind, back, beside}) EXPECT_EQ(point->gradProjected, makeVector(keep, keep));
    }
}

TEST(TextureRenderer, TexturesOfEveryLayoutAndTheColourOfATextureWithoutPixels) {
    const std::vector<unsigned char> rgb = {10, 200, 30};
    struct Case {
        const char* name;
        Layer<unsigned char> image;
        Vec3f colour;
        int luminance;
    };
    const Case cases[] = {
        {"no pixels", Layer<unsigned char>(), makeVector(0.2f, 0.6f, 1.0f), 134},
        {"grey", testing::columnImage(16, 16, 1, [](int) { return 100; }), makeVector(0.0f, 0.0f, 0.0f), 100},
        {"RGB", Layer<unsigned char>(1, 1, rgb.data(), FrameColorSpaceRGB), makeVector(0.0f, 0.0f, 0.0f), 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureRenderer renderer;
        renderer.setupRendering(camera(), {}, testing::texturedSquare(c.image, c.colour), {});
        renderer.projectPoints(testing::lookAt(makeVector(0.0f, 0.0f, -3.0f), makeVector(0.0f, 0.0f, 0.0f)), true);
        gpu::RgbaImage picture;
        ASSERT_TRUE(renderer.renderedPicture().readRgba(picture).success);
        EXPECT_NEAR(picture.pixel(kWidth / 2, kHeight / 2)[1], c.luminance, 1);
        EXPECT_EQ(picture.pixel(2, 2)[0], 0);  // background: no depth
    }
}

TEST(TextureRenderer, TilesThatTextureCoordinatesReach) {
    struct Case {
        const char* name;
        std::vector<float> uv;
        int u0, u1, v0, v1;
    };
    const float span = 250.0f / 252.0f;
    const float nan = std::nanf("");
    const Case cases[] = {
        {"within the image, 1 a rounding beyond the span", {0.0f, 0.0f, span * 1.00001f, span}, 0, 1, 0, 1},
        {"the spider's body", {-0.49f * span, -0.41f * span, 1.48f * span, 1.43f * span}, -1, 2, -1, 2},
        {"far beyond: limited", {-1e9f, 0.5f, 1e9f, 0.5f}, -8, 8, 0, 1},
        {"not a number", {nan, 0.5f}, -8, 8, 0, 1},
        {"no coordinates", {}, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const meshupload::TextureTiles tiles = meshupload::textureTiles(c.uv, span, span);
        EXPECT_EQ((std::vector<int>{tiles.u0, tiles.u1, tiles.v0, tiles.v1}), (std::vector<int>{c.u0, c.u1, c.v0, c.v1}));
        EXPECT_EQ(tiles.repeats(), c.u0 != 0 || c.u1 != 1 || c.v0 != 0 || c.v1 != 1);
    }
}

// A 6-column RGBA ramp as the reader's processing leaves it, padded to 8 columns with zero bytes,
// its coordinates scaled by 6 / 8. Drawn over u from 0 to 2 (of the image) it must show twice,
// the padding nowhere: clamped, the second copy would be the padding's black.
TEST(TextureRenderer, CoordinatesBeyondTheImageRepeatItWithoutItsPadding) {
    const int values[] = {40, 80, 120, 160, 200, 240, 0, 0};
    Layer<unsigned char> padded = testing::columnImage(8, 4, 4, [&](int x) { return values[x]; });
    for (int y = 0; y < 4; ++y)
        for (int x = 6; x < 8; ++x) padded.ptr(x, y)[3] = 0;
    EXPECT_EQ(meshupload::unpaddedSize(padded), std::make_pair(6, 4));
    for (const float copies : {1.0f, 2.0f}) {
        SCOPED_TRACE(copies);
        auto square = testing::texturedSquare(padded, makeVector(0.0f, 0.0f, 0.0f));
        std::vector<float>& uv = square->subMeshes[0].renderTexCoords;
        for (std::size_t i = 0; i < uv.size(); i += 2) uv[i] *= copies * 6.0f / 8.0f;
        TextureRenderer renderer;
        renderer.setupRendering(camera(), {}, square, {});
        renderer.projectPoints(testing::lookAt(makeVector(0.0f, 0.0f, -3.0f), makeVector(0.0f, 0.0f, 0.0f)), true);
        gpu::RgbaImage picture;
        ASSERT_TRUE(renderer.renderedPicture().readRgba(picture).success);
        // Along the middle row across the square, every value of the ramp and no black.
        std::vector<int> seen;
        for (int x = 0; x < kWidth; ++x)
            if (picture.pixel(x, kHeight / 2)[0] > 0) seen.push_back(picture.pixel(x, kHeight / 2)[1]);
        ASSERT_GT(seen.size(), 150u);
        EXPECT_GE(*std::min_element(seen.begin(), seen.end()), 38);
        EXPECT_GE(*std::max_element(seen.begin(), seen.end()), 238);
        // Each texel's value over a run of pixels as many times as there are copies.
        const auto runs = [&](int value) {
            int count = 0;
            for (std::size_t i = 0; i < seen.size(); ++i)
                count += std::abs(seen[i] - value) <= 2 && (i == 0 || std::abs(seen[i - 1] - value) > 2) ? 1 : 0;
            return count;
        };
        EXPECT_EQ(runs(120), static_cast<int>(copies));
        EXPECT_EQ(runs(200), static_cast<int>(copies));
    }
}

TEST(TextureRenderer, RenderedGradientGoesToTheVisiblePointsAndOnlyInsideTheImage) {
    auto square = testing::texturedSquare(testing::columnImage(64, 64, 4, [](int x) { return 4 * x; }),
                                          makeVector(0.0f, 0.0f, 0.0f));
    std::vector<std::shared_ptr<TextureTrackingPoint>> points;
    for (float x : {-0.5f, 0.0f, 0.5f}) points.push_back(pointAt(makeVector(x, 0.25f, 0.0f)));
    // Pixels of a previous projection outside the image, or not a number, write nothing.
    points[0]->pixProjected = makeVector(-3.0f, 10.0f);
    points[1]->pixProjected = makeVector(1e9f, 1e9f);
    points[2]->pixProjected = makeVector(std::nanf(""), 5.0f);
    TextureRenderer renderer;
    renderer.setupRendering(camera(), {0.01f}, square, points);
    const TooN::SE3<float> pose = testing::lookAt(makeVector(0.0f, 0.0f, -3.0f), makeVector(0.0f, 0.0f, 0.0f));
    renderer.projectPoints(pose, true);
    ASSERT_EQ(renderer.visiblePoints().size(), 3u);
    const auto& [gx, gy] = renderer.templateGradients();
    ASSERT_EQ(gx.width, kWidth);
    for (int i = 0; i < kWidth * kHeight; ++i) ASSERT_EQ(gx.data[i], 0.0f) << i;

    // The next full render writes at the pixels the first one projected to.
    renderer.projectPoints(pose, true);
    for (const auto& point : points) {
        EXPECT_GT(point->gradProjected[0], 0.0f);  // the ramp brightens along image x
        EXPECT_NEAR(point->gradProjected[1], 0.0f, 2.0f);
    }
    // The projection alone leaves images and visible list as the full render left them.
    const std::vector<TextureTrackingPoint*> visible = renderer.visiblePoints();
    renderer.projectPoints(pose * TooN::SE3<float>::exp(makeVector(0.05f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)), false);
    EXPECT_EQ(renderer.visiblePoints(), visible);
    int written = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) written += gx.data[i] != 0.0f ? 1 : 0;
    EXPECT_EQ(written, 3);
    (void)gy;
}

// A renderer that follows a few points (and, after each full render, the visible ones) must
// leave every point, visible list and gradient image as one that follows all of them, once
// settled: along a sequence of full renders and trial projections at poses that move the points
// over different pixels.
TEST(TextureRenderer, FollowedPointsAreProjectedAtOnceAndTheOthersWhenSettled) {
    auto square = testing::texturedSquare(testing::columnImage(64, 64, 4, [](int x) { return 4 * x; }),
                                          makeVector(0.0f, 0.0f, 0.0f));
    auto grid = [] {
        std::vector<std::shared_ptr<TextureTrackingPoint>> points;
        for (int i = 0; i < 30; ++i)
            for (int j = 0; j < 30; ++j) points.push_back(pointAt(makeVector(-0.9f + 0.06f * i, -0.9f + 0.06f * j, 0.0f)));
        return points;
    };
    const std::vector<std::shared_ptr<TextureTrackingPoint>> followedPoints = grid(), allPoints = grid();
    TextureRenderer following, reference;
    following.setupRendering(camera(), {0.01f}, square, followedPoints);
    reference.setupRendering(camera(), {0.01f}, square, allPoints);
    const std::vector<std::uint32_t> followed = {0, 7, 450, 899, 5000};  // 5000 is past the end
    auto samePixels = [&](std::size_t i) {
        return followedPoints[i]->pixProjected == allPoints[i]->pixProjected;
    };

    const TooN::SE3<float> start = testing::lookAt(makeVector(0.0f, 0.0f, -3.0f), makeVector(0.0f, 0.0f, 0.0f));
    const struct {
        float shift;
        bool full;
    } steps[] = {{0.0f, true}, {0.08f, false}, {-0.06f, false}, {0.08f, true}, {0.2f, false}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.shift);
        const TooN::SE3<float> pose = TooN::SE3<float>::exp(makeVector(step.shift, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f)) * start;
        following.projectPoints(pose, step.full);
        reference.projectPoints(pose, step.full);
        if (step.full) {
            // The same points visible, projected, with the same gradient images.
            ASSERT_EQ(following.visibleIndices(), reference.visibleIndices());
            for (const std::uint32_t i : reference.visibleIndices()) ASSERT_TRUE(samePixels(i)) << i;
            ASSERT_GT(reference.visibleIndices().size(), 800u);
            for (int which = 0; which < 2; ++which) {
                const Layer<float>& a = which ? following.templateGradients().second : following.templateGradients().first;
                const Layer<float>& b = which ? reference.templateGradients().second : reference.templateGradients().first;
                ASSERT_TRUE(std::equal(a.data, a.data + kWidth * kHeight, b.data)) << which;
            }
            following.followPoints(followed);
            continue;
        }
        // The trial: the followed points at once, the others where the last full render left them.
        std::size_t moved = 0;
        for (std::size_t i = 0; i < allPoints.size(); ++i) {
            const bool isFollowed = std::find(followed.begin(), followed.end(), i) != followed.end();
            if (isFollowed) EXPECT_TRUE(samePixels(i)) << i;
            else moved += samePixels(i) ? 0 : 1;
        }
        EXPECT_EQ(moved, allPoints.size() - 4);
    }
    following.settleProjections();
    for (std::size_t i = 0; i < allPoints.size(); ++i) ASSERT_TRUE(samePixels(i)) << i;
}

TEST(TextureRenderer, LeavesTheCallersGlStateAsItFoundIt) {
    TextureRenderer renderer;
    renderer.setupRendering(camera(), {}, renderedCube(), {pointAt(makeVector(0.5f, 0.5f, 0.0f))});
    auto target = gpu::OffscreenTarget::create(8, 8);
    auto program = gpu::buildProgram("#version 100\nvoid main() { gl_Position = vec4(0.0); }",
                                     "#version 100\nvoid main() { gl_FragColor = vec4(1.0); }", "caller");
    ASSERT_TRUE(target.isSuccess() && program.isSuccess());
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindFramebuffer(GL_FRAMEBUFFER, target.value.framebuffer());
    glUseProgram(program.value.name());
    glActiveTexture(GL_TEXTURE3);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glClearColor(0.125f, 0.25f, 0.5f, 0.75f);
    glViewport(1, 2, 3, 4);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);

    for (bool full : {true, false}) {
        renderer.projectPoints(testing::lookAt(makeVector(0.5f, 0.5f, -2.0f), makeVector(0.5f, 0.5f, 0.5f)), full);
        GLint value = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), target.value.framebuffer());
        glGetIntegerv(GL_CURRENT_PROGRAM, &value);
        EXPECT_EQ(static_cast<GLuint>(value), program.value.name());
        glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
        EXPECT_EQ(value, GL_TEXTURE3);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), buffers[0]);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &value);
        EXPECT_EQ(static_cast<GLuint>(value), buffers[1]);
        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_EQ(clear[0], 0.125f);
        EXPECT_EQ(clear[3], 0.75f);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 1);
        EXPECT_EQ(viewport[3], 4);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    }
    // The other way round: what the stages turn off comes back on, the mesh stage's depth
    // settings as they were, and the projections are the same.
    const TooN::Vector<2, float> projected = renderer.points()[0]->pixProjected;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDepthFunc(GL_GREATER);
    glDepthMask(GL_FALSE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // Pack state as the 3D engine's frame buffer read leaves it (alignment 1), with a pack buffer
    // and row length a caller may hold: the read-backs neither land in it nor take its layout.
    GLuint packBuffer = 0;
    glGenBuffers(1, &packBuffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 7);
    glPixelStorei(GL_PACK_SKIP_ROWS, 1);
    for (bool full : {true, false}) {
        renderer.projectPoints(testing::lookAt(makeVector(0.5f, 0.5f, -2.0f), makeVector(0.5f, 0.5f, 0.5f)), full);
        EXPECT_EQ(renderer.points()[0]->pixProjected, projected);
        const std::pair<GLenum, GLint> packState[] = {{GL_PIXEL_PACK_BUFFER_BINDING, GLint(packBuffer)},
                                                      {GL_PACK_ALIGNMENT, 1},
                                                      {GL_PACK_ROW_LENGTH, 7},
                                                      {GL_PACK_SKIP_ROWS, 1},
                                                      {GL_PACK_SKIP_PIXELS, 0}};
        for (const auto& [name, was] : packState) {
            GLint now = -1;
            glGetIntegerv(name, &now);
            EXPECT_EQ(now, was) << std::hex << name;
        }
        EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        GLint value = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &value);
        EXPECT_EQ(value, GL_GREATER);
        GLboolean mask = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
        EXPECT_EQ(mask, GL_FALSE);
        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        EXPECT_EQ(clear[3], 1.0f);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glDeleteBuffers(1, &packBuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDeleteBuffers(2, buffers);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
}

TEST(TextureRenderer, ReportsTargetsAndShadersThatFailOnStandardOutputAndGoesOn) {
    TextureRenderer renderer;
    norvaso::testing::CapturedFd out(1);
    renderer.setupRendering(testing::pinholeCamera(0, 0, 60.0f), {}, renderedCube(), {pointAt(makeVector(0.5f, 0.5f, 0.5f))});
    const std::string text = out.text();
    EXPECT_NE(text.find("Framebuffer 1 incomplete!\n"), std::string::npos);
    EXPECT_NE(text.find("Framebuffer 1blur incomplete!\n"), std::string::npos);
    EXPECT_NE(text.find("Framebuffer 2a incomplete!\n"), std::string::npos);
    EXPECT_EQ(text.find("Framebuffer 2b"), std::string::npos);
    // The point stages still run; nothing is visible without a picture.
    renderer.projectPoints(testing::lookAt(makeVector(0.5f, 0.5f, -2.0f), makeVector(0.5f, 0.5f, 0.5f)), true);
    EXPECT_TRUE(renderer.visiblePoints().empty());

    gpu::GlObject vertex, fragment, program;
    TextureRenderer::compileShaders("#version 100\nvoid main() { gl_Position = vec4(0.0); }", vertex,
                                    "#version 100\nvoid main() { undeclared = 1.0; }", fragment, program);
    EXPECT_TRUE(vertex);
    EXPECT_FALSE(fragment);
    EXPECT_FALSE(program);
    const std::string log = out.text().substr(text.size());
    EXPECT_NE(log.find("undeclared"), std::string::npos) << log;
    EXPECT_EQ(log.back(), '\n');
}

TEST(TextureRenderer, WithoutAContextOnlyTheMemorySideIsBuiltAndAStoredScaleIsChecked) {
    auto cube = renderedCube();
    const float computed = cube->meshScale.maxCoordValue;
    cube->meshScale.maxCoordValue = std::nanf("");  // as a stored map may carry it
    TextureRenderer renderer;
    std::thread([&] {
        renderer.setupRendering(camera(), {0.02f}, cube, {pointAt(makeVector(0.5f, 0.5f, 0.0f))});
        renderer.projectPoints(testing::lookAt(makeVector(0.5f, 0.5f, -2.0f), makeVector(0.5f, 0.5f, 0.5f)), true);
    }).join();
    EXPECT_FALSE(renderer.ready());
    EXPECT_EQ(renderer.glObjectCount(), 0u);
    EXPECT_EQ(renderer.maxPointCoord(), computed);
    EXPECT_EQ(renderer.encodedPositions().size(), 4u * 1020u);
    EXPECT_EQ(renderer.points()[0]->pixProjected, makeVector(0.0f, 0.0f));
    // Asked past its points, the renderer answers "never projected" instead of reading past its buffer.
    float pixel[2] = {-1.0f, -1.0f};
    renderer.projectionOf(1u << 20, pixel);
    EXPECT_EQ(pixel[0], 0.0f);
    EXPECT_EQ(pixel[1], static_cast<float>(kHeight));

    // On the test's context the same set-up makes every object, and reset() drops them all.
    renderer.setupRendering(camera(), {0.02f}, cube, renderer.points());
    EXPECT_TRUE(renderer.ready());
    EXPECT_EQ(renderer.glObjectCount(), 3u * 5u + 5u + 1u + 1u + 1u + 2u);
    renderer.reset();
    EXPECT_EQ(renderer.glObjectCount(), 0u);
}

}  // namespace texture_renderer_test
}  // namespace ostrel
