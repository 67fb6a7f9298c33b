#include "render/scene/renderables/renderable_2d.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

#include "engine3d/testing/gl_recorder.h"

namespace norvaso::sdk_render_core {
namespace {

using Mat = Eigen::Matrix4f;

Mat translation(float x, float y, float z) {
    return Eigen::Affine3f(Eigen::Translation3f(x, y, z)).matrix();
}
Mat scaling(float x, float y, float z) {
    return Eigen::Affine3f(Eigen::Scaling(x, y, z)).matrix();
}
Mat rotationYXZ(float x, float y, float z) {
    return Eigen::Affine3f(Eigen::AngleAxisf(y, Eigen::Vector3f::UnitY()) * Eigen::AngleAxisf(x, Eigen::Vector3f::UnitX()) *
                           Eigen::AngleAxisf(z, Eigen::Vector3f::UnitZ()))
        .matrix();
}
// The quad turned to face the user at the origin.
Mat facing(const Eigen::Vector3f& position) {
    const Eigen::Vector3f z = (-position).normalized();
    const Eigen::Vector3f x = Eigen::Vector3f::UnitY().cross(z).normalized();
    const Eigen::Vector3f y = z.cross(x).normalized();
    Mat m = Mat::Identity();
    m.block<3, 1>(0, 0) = x;
    m.block<3, 1>(0, 1) = y;
    m.block<3, 1>(0, 2) = z;
    return m;
}

void expectNear(const PVRTMATRIXf& actual, const Mat& expected, float tolerance = 2e-4f) {
    for (int i = 0; i < 16; ++i) {
        ASSERT_NEAR(actual.f[i], expected.data()[i], tolerance * (1.0f + std::abs(expected.data()[i]))) << "element " << i;
    }
}

PVRTVec3 apply(const PVRTMat4& m, float x, float y, float z) {
    const PVRTVec4 v = m * PVRTVec4(x, y, z, 1.0f);
    return {v.x, v.y, v.z};
}

struct TestQuad : Renderable2d {
    TestQuad() : Renderable2d(nullptr) {}
    bool isHitByRay(PVRTVec3, PVRTVec3, RenderableInstance&, float&, float&) override { return false; }
};

TEST(Renderable2d, ModelMatrixMatchesEigenOverARandomTable) {
    std::mt19937 random(108);
    std::uniform_real_distribution<float> value(-4.0f, 4.0f);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    std::uniform_real_distribution<float> positive(0.2f, 3.0f);
    const std::uint32_t anchors[] = {0x12, 0x09, 0x0C, 0x21, 0x24, 0x0A, 0x14};
    for (int i = 0; i < 60; ++i) {
        TestQuad quad;
        quad.anchor = anchors[i % 7];
        quad.width = positive(random);
        quad.height = positive(random);
        quad.scaleX = positive(random), quad.scaleY = positive(random), quad.scaleZ = positive(random);
        quad.translationX = value(random), quad.translationY = value(random), quad.translationZ = value(random);
        quad.globalTranslationX = value(random), quad.globalTranslationY = value(random),
        quad.globalTranslationZ = value(random);
        quad.rotationX = angle(random), quad.rotationY = angle(random), quad.rotationZ = i % 5 == 0 ? 0.0f : angle(random);
        quad.globalRotationX = angle(random), quad.globalRotationY = angle(random), quad.globalRotationZ = angle(random);
        quad.rotatesToCamera = i % 3 != 0;
        const std::uint8_t flags = static_cast<std::uint8_t>((i % 2 ? RenderableInstance::WORLD_PLACED : 0) |
                                                             (i % 4 >= 2 ? RenderableInstance::MIRRORED : 0));
        RenderableInstance instance(i, quad, flags, nullptr);
        instance.setPosition(PVRTVec3(value(random), value(random), value(random)));
        instance.setPostScalingFactor(positive(random));
        instance.setGlobalScale(positive(random));
        const Mat location = translation(value(random), value(random), value(random)) *
                             rotationYXZ(angle(random), angle(random), angle(random));
        instance.locationModelMatrix = PVRTMat4(location.data());
        quad.calculateBillboardMatrix(instance);

        // The anchor rule, written out.
        float ax = quad.translationX, ay = quad.translationY;
        if (quad.anchor & 0x08) ax += quad.width / 2;
        if (quad.anchor & 0x20) ax -= quad.width / 2;
        if (quad.anchor & 0x01) ay -= quad.height / 2;
        if (quad.anchor & 0x04) ay += quad.height / 2;
        const Eigen::Vector3f position(instance.position.x, instance.position.y, instance.position.z);
        const Mat B = (flags & RenderableInstance::WORLD_PLACED) && quad.rotatesToCamera ? facing(position) : Mat::Identity();
        const float f = instance.postScalingFactor * instance.globalScale;
        const float sx = quad.scaleX * quad.width * ((flags & RenderableInstance::MIRRORED) ? -1.0f : 1.0f);
        const Mat expected = translation(position.x(), position.y(), position.z()) * B * location *
                             translation(quad.globalTranslationX, quad.globalTranslationY, quad.globalTranslationZ) *
                             rotationYXZ(quad.globalRotationX, quad.globalRotationY, quad.globalRotationZ) *
                             scaling(f, f, f) * translation(ax, ay, quad.translationZ) *
                             rotationYXZ(quad.rotationX, quad.rotationY, quad.rotationZ) *
                             scaling(sx, quad.scaleY * quad.height, quad.scaleZ);
        SCOPED_TRACE(i);
        expectNear(instance.modelMatrix, expected);
    }
}

TEST(Renderable2d, AnchorsPutTheQuadEdgeOnTheTranslation) {
    struct Case {
        std::uint32_t anchor;
        float cornerX, cornerY;  // the unit-quad corner that lands on the translation
    };
    const Case table[] = {{0x08 | 0x02, -0.5f, 0.0f}, {0x20 | 0x02, 0.5f, 0.0f}, {0x10 | 0x01, 0.0f, 0.5f},
                          {0x10 | 0x04, 0.0f, -0.5f}, {0x08 | 0x01, -0.5f, 0.5f}, {0x12, 0.0f, 0.0f}};
    for (const auto& c : table) {
        TestQuad quad;
        quad.width = 2;
        quad.height = 3;
        quad.translationX = 5;
        quad.translationY = -1;
        quad.anchor = c.anchor;
        RenderableInstance instance(1, quad, 0, nullptr);
        quad.calculateBillboardMatrix(instance);
        const PVRTVec3 p = apply(instance.modelMatrix, c.cornerX, c.cornerY, 0);
        EXPECT_NEAR(p.x, 5.0f, 1e-5f) << c.anchor;
        EXPECT_NEAR(p.y, -1.0f, 1e-5f) << c.anchor;
    }
}

TEST(Renderable2d, MirroringFlipsX) {
    TestQuad quad;
    quad.width = 2;
    quad.translationX = 1;
    RenderableInstance plain(1, quad, 0, nullptr), mirrored(2, quad, RenderableInstance::MIRRORED, nullptr);
    quad.calculateBillboardMatrix(plain);
    quad.calculateBillboardMatrix(mirrored);
    EXPECT_NEAR(apply(plain.modelMatrix, 0.5f, 0.25f, 0).x, 2.0f, 1e-6f);
    EXPECT_NEAR(apply(mirrored.modelMatrix, 0.5f, 0.25f, 0).x, 0.0f, 1e-6f);
    EXPECT_NEAR(apply(mirrored.modelMatrix, 0.5f, 0.25f, 0).y, apply(plain.modelMatrix, 0.5f, 0.25f, 0).y, 1e-6f);
}

TEST(Renderable2d, FacingRotationIsValidAtTheOriginAndStraightAbove) {
    const PVRTVECTOR3f origin{0, 0, 0}, up{0, 1, 0};
    const PVRTVECTOR3f targets[] = {{0, 0, 0}, {0, 5, 0}, {0, -2, 0}, {3, 0, -4}};
    for (const auto& target : targets) {
        PVRTMATRIXf out;
        Renderable2d::rotateBillboard(out, origin, target, up);
        const Mat m = Eigen::Map<const Mat>(out.f);
        ASSERT_TRUE(m.allFinite()) << target.x << "," << target.y << "," << target.z;
        const Eigen::Matrix3f r = m.topLeftCorner<3, 3>();
        EXPECT_TRUE((r.transpose() * r).isApprox(Eigen::Matrix3f::Identity(), 1e-5f));
        EXPECT_NEAR(r.determinant(), 1.0f, 1e-5f);
    }
    // The quad's +z points from the target back to the eye.
    PVRTMATRIXf above;
    Renderable2d::rotateBillboard(above, origin, PVRTVECTOR3f{0, 5, 0}, up);
    EXPECT_NEAR(above.f[9], -1.0f, 1e-6f);
    // A translation by -eye applies first.
    PVRTMATRIXf moved;
    Renderable2d::rotateBillboard(moved, PVRTVECTOR3f{1, 2, 3}, PVRTVECTOR3f{1, 2, -7}, up);
    const PVRTVec3 p = apply(PVRTMat4(moved), 1, 2, 3);
    EXPECT_NEAR(p.length(), 0.0f, 1e-6f);
}

// The per-instance path computes the facing in its own straight-line form; the look-at must come
// out the same to the bit (NaN as NaN), including positions whose squares underflow or
// overflow, lie on the up axis or hold infinities.
// Positions whose facing is out of the ordinary (squares that underflow, to subnormals or to 0,
// or overflow; the up axis; infinities and NaN; signed zeros), then a random table.
std::vector<PVRTVec3> facingPositions(int randomCount) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<PVRTVec3> positions = {{0, 0, 0},        {-0.0f, 0, -0.0f},   {0, 7, 0},          {0, -3, -0.0f},
                                       {1e-30f, 0, 0},    {1e-40f, 2e-40f, 0}, {3e38f, 1, 0},      {1e20f, -1e20f, 1e20f},
                                       {inf, 1, 2},       {1, nan, 0},         {1e-20f, 5, 1e-20f}, {2, 0, -0.0f},
                                       {4e-23f, 0, 0},    {0, 3e-23f, -2e-23f}, {1e-45f, 1, -1e-45f}, {-0.0f, -1e-19f, 3e-20f},
                                       {1e19f, 0, 1e19f}, {-2e19f, 1, 0}};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-60.0f, 60.0f);
    for (int i = 0; i < randomCount; ++i) positions.emplace_back(value(random), value(random), value(random));
    return positions;
}

bool sameBits(float a, float b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, 4) == 0;
}

TEST(Renderable2d, InstanceFacingEqualsTheLookAtBitForBit) {
    const auto same = sameBits;
    for (const PVRTVec3& p : facingPositions(2000)) {
        TestQuad quad;
        RenderableInstance instance(1, quad, RenderableInstance::WORLD_PLACED, nullptr);
        instance.setPosition(p);
        quad.calculateBillboardMatrix(instance);
        PVRTMATRIXf expected;
        Renderable2d::rotateBillboard(expected, PVRTVECTOR3f{0, 0, 0}, p, PVRTVECTOR3f{0, 1, 0});
        expected.f[12] = p.x, expected.f[13] = p.y, expected.f[14] = p.z;
        for (int k = 0; k < 16; ++k) {
            ASSERT_TRUE(same(instance.modelMatrix.f[k], expected.f[k]))
                << "element " << k << " at " << p.x << ", " << p.y << ", " << p.z << ": " << instance.modelMatrix.f[k]
                << " against " << expected.f[k];
        }
    }
}

// The overlays build their matrices in registers; each step must give the bits of the
// in-memory form it replaces (PVRTMat4's product and operator*(PVRTVec4), the short scale and
// translation), with NaN, infinities and signed zeros among the values.
TEST(Renderable2d, RegisterMatricesGiveTheBitsOfTheInMemoryProducts) {
    using matrix_products::ColumnMatrix;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float special[] = {0.0f, -0.0f, 1.0f, -1.0f, inf, -inf, nan, 1e-40f, 3e38f};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-5.0f, 5.0f);
    const auto draw = [&] {
        return random() % 8 == 0 ? special[random() % std::size(special)] : value(random);
    };
    const auto matrix = [&] {
        PVRTMat4 m;
        for (float& e : m.f) e = draw();
        return m;
    };
    const auto same = [](const PVRTMATRIXf& a, const PVRTMATRIXf& b) {
        for (int k = 0; k < 16; ++k) {
            if (!(std::isnan(a.f[k]) && std::isnan(b.f[k])) && std::memcmp(&a.f[k], &b.f[k], 4) != 0) return false;
        }
        return true;
    };
    for (int i = 0; i < 3000; ++i) {
        const PVRTMat4 a = matrix(), b = matrix();
        const float x = draw(), y = draw(), z = draw(), w = draw();
        PVRTMat4 got;
        ColumnMatrix::product(ColumnMatrix::load(a), ColumnMatrix::load(b)).store(got);
        ASSERT_TRUE(same(got, a * b)) << i;

        ColumnMatrix scaled = ColumnMatrix::load(a);
        scaled.scale(x, y, z);
        scaled.translate(y, z, x);
        scaled.store(got);
        PVRTMat4 expected = a;
        matrix_products::multiplyByScale(expected, x, y, z);
        matrix_products::multiplyByTranslation(expected, y, z, x);
        ASSERT_TRUE(same(got, expected)) << i;

        ColumnMatrix::product(ColumnMatrix::translation(x, y, z), ColumnMatrix::scaling(y, z, w)).store(got);
        ASSERT_TRUE(same(got, PVRTMat4::Translation(x, y, z) * PVRTMat4::Scale(y, z, w))) << i;

        const PVRTVec4 v = ColumnMatrix::load(a).transform(x, y, z, w);
        const PVRTVec4 u = a * PVRTVec4(x, y, z, w);
        PVRTMat4 vm, um;
        vm.f[0] = v.x, vm.f[1] = v.y, vm.f[2] = v.z, vm.f[3] = v.w;
        um.f[0] = u.x, um.f[1] = u.y, um.f[2] = u.z, um.f[3] = u.w;
        ASSERT_TRUE(same(vm, um)) << i;
    }
}

TEST(Renderable2d, NothingIsRecomputedUnlessSomethingChanged) {
    TestQuad quad;
    RenderableInstance instance(1, quad, 0, nullptr);
    quad.calculateBillboardMatrix(instance);
    instance.dirty = false;
    quad.changed = false;
    quad.translationX = 9;
    quad.calculateBillboardMatrix(instance);
    EXPECT_EQ(instance.modelMatrix.f[12], 0.0f);
    quad.changed = true;
    quad.calculateBillboardMatrix(instance);
    EXPECT_EQ(instance.modelMatrix.f[12], 9.0f);
}

// A draw sends only what changed since its program was made current: a repeated draw sends its
// matrix and the draw call alone. Whatever forgets the current program (a frame start, other GL
// code) and a program linked again (new name, fresh uniforms) make the next draw send it all.
TEST(Renderable2d, DrawStateIsSentOnlyWhenItChangedSinceTheProgramWasMadeCurrent) {
    gameplay::testkit::GlRecorder recorder(gameplay::testkit::GlRecorder::Forward::No);
    ProgramManager programs;
    programs.initDefaultShaders();
    Program& program = *programs.createDefaultTextureProgram();
    Texture texture;
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    ASSERT_TRUE(texture.importImageData(1, 1, pixel, false));
    SingleTextureMaterial material(&program, &texture);
    TestQuad quad;
    quad.material = &material;
    float* const ownCoordinates = quad.textureCoordinates;
    float otherCoordinates[8] = {0, 1, 0.5f, 1, 0, 0, 0.5f, 0};
    RenderableInstance instance(1, quad, RenderableInstance::WORLD_PLACED, nullptr);
    instance.setPosition(PVRTVec3(1, 2, -5));
    instance.setEnabled(true);
    Program::lastUsedProgram = nullptr;
    Texture::_lastBindTextureId = 0;
    struct Step {
        const char* what;
        std::function<void()> before;
        std::size_t uses, pointers, alphas, units, samplers;
    };
    const Step steps[] = {
        {"first draw", [] {}, 1, 3, 1, 1, 1},
        {"the same draw", [] {}, 0, 0, 0, 0, 0},
        {"another opacity", [&] { quad.opacity = 0.5f; }, 0, 0, 1, 0, 0},
        {"other texture coordinates", [&] { quad.textureCoordinates = otherCoordinates; }, 0, 1, 0, 0, 0},
        {"the current program forgotten", [] { Program::lastUsedProgram = nullptr; }, 1, 3, 1, 1, 1},
        {"the program linked again", [&] { program.createProgram(); }, 1, 3, 1, 1, 1},
        {"after the new link", [] {}, 0, 0, 0, 0, 0},
    };
    for (const Step& step : steps) {
        step.before();
        recorder.clear();
        quad.draw(instance, PVRTMat4());
        EXPECT_EQ(recorder.count("glUseProgram"), step.uses) << step.what;
        EXPECT_EQ(recorder.count("glVertexAttribPointer"), step.pointers) << step.what;
        EXPECT_EQ(recorder.count("glUniform1f"), step.alphas) << step.what;
        EXPECT_EQ(recorder.count("glActiveTexture"), step.units) << step.what;
        EXPECT_EQ(recorder.count("glUniform1i"), step.samplers) << step.what;
        EXPECT_EQ(recorder.count("glUniformMatrix4fv"), 1u) << step.what;
        EXPECT_EQ(recorder.count("glDrawArrays"), 1u) << step.what;
    }
    quad.textureCoordinates = ownCoordinates;
    Program::lastUsedProgram = nullptr;
    texture.deleteTexture();
}

// The draw builds the common placement (facing, then size) in its own straight-line form; its
// model matrix and model-view-projection must be the general chain's to the bit, and every
// other placement must still take the general chain.
TEST(Renderable2d, DrawGivesTheBitsOfTheGeneralChain) {
    gameplay::testkit::GlRecorder recorder(gameplay::testkit::GlRecorder::Forward::No);
    ProgramManager programs;
    programs.initDefaultShaders();
    Texture texture;
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    ASSERT_TRUE(texture.importImageData(1, 1, pixel, false));
    SingleTextureMaterial material(programs.createDefaultTextureProgram(), &texture);
    // A perspective-like product with a signed zero, so that sums and signs of zero show.
    PVRTMat4 viewProjection;
    const float vp[16] = {1.2f, 0.1f, -0.0f, 0.3f, -0.2f, 1.7f, 0.05f, 0, 0.4f, -0.3f, -1.01f, -1, 2, -3, 0.5f, 4};
    std::memcpy(viewProjection.f, vp, sizeof vp);
    struct Placement {
        const char* what;
        std::uint8_t flags;
        std::function<void(TestQuad&, RenderableInstance&)> set;
    };
    const std::uint8_t world = RenderableInstance::WORLD_PLACED;
    const Placement placements[] = {
        {"facing only", world, [](TestQuad&, RenderableInstance&) {}},
        {"sized and mirrored", world | RenderableInstance::MIRRORED,
         [](TestQuad& q, RenderableInstance&) { q.width = 2, q.height = 0.5f, q.scaleX = 1.5f, q.scaleZ = 3; }},
        {"a translation of -0", world, [](TestQuad& q, RenderableInstance&) { q.translationX = -0.0f; }},
        {"a left anchor", world, [](TestQuad& q, RenderableInstance&) { q.anchor = 0x0A, q.width = 3; }},
        {"a post scaling", world, [](TestQuad&, RenderableInstance& i) { i.setPostScalingFactor(2); }},
        {"a location model", world,
         [](TestQuad&, RenderableInstance& i) { i.locationModelMatrix = PVRTMat4::Translation(1, -2, 3); }},
        {"a global rotation", world, [](TestQuad& q, RenderableInstance&) { q.globalRotationY = 0.7f; }},
        {"a stale global rotation matrix", world,
         [](TestQuad& q, RenderableInstance&) { q.globalRotationMatrix = PVRTMat4::RotationX(1); }},
        {"a turn", world, [](TestQuad& q, RenderableInstance&) { q.rotationZ = -0.4f; }},
        {"not turned to the camera", world, [](TestQuad& q, RenderableInstance&) { q.rotatesToCamera = false; }},
        {"placed on the screen", 0,
         [](TestQuad&, RenderableInstance& i) { i.viewProjectionMatrix = PVRTMat4::Scale(2, 3, 4); }},
    };
    for (const Placement& placement : placements) {
        for (const PVRTVec3& p : facingPositions(150)) {
            TestQuad quad;
            quad.material = &material;
            RenderableInstance drawn(1, quad, placement.flags, nullptr), reference(2, quad, placement.flags, nullptr);
            for (RenderableInstance* instance : {&drawn, &reference}) {
                instance->setPosition(p);
                instance->setEnabled(true);
                placement.set(quad, *instance);
            }
            quad.draw(drawn, viewProjection);
            quad.calculateBillboardMatrix(reference);
            const PVRTMat4 product =
                ((placement.flags & world) != 0 ? viewProjection : reference.viewProjectionMatrix) * reference.modelMatrix;
            for (int k = 0; k < 16; ++k) {
                ASSERT_TRUE(sameBits(drawn.modelMatrix.f[k], reference.modelMatrix.f[k]))
                    << placement.what << ": model element " << k << " at " << p.x << ", " << p.y << ", " << p.z;
                ASSERT_TRUE(sameBits(drawn.modelViewProjectionMatrix.f[k], product.f[k]))
                    << placement.what << ": product element " << k << " at " << p.x << ", " << p.y << ", " << p.z;
            }
            ASSERT_TRUE(matrix_products::isIdentity(quad.globalRotationMatrix) || quad.globalRotationY != 0)
                << placement.what;
        }
    }
    Program::lastUsedProgram = nullptr;
    texture.deleteTexture();
}

TEST(RenderableInstance, SettersMarkDirtyAndDistanceFollowsThePosition) {
    TestQuad quad;
    RenderableInstance instance(7, quad, 0, nullptr);
    instance.updateFlags = 1;
    instance.dirty = false;
    instance.setPosition(PVRTVec3(3, 4, 0));
    EXPECT_TRUE(instance.dirty);
    EXPECT_EQ(instance.updateFlags, 0);
    instance.calculateDistanceFromOriginToAnchorPoint();
    EXPECT_FLOAT_EQ(instance.getDistanceFromOriginToAnchorPoint(), 5.0f);
    // Without flag 0x01 the post scaling factor stays what it was.
    instance.setPostScalingFactor(0.7f);
    instance.calculateDbsFactor(3.0f, 1.0f, 10.0f);
    EXPECT_FLOAT_EQ(instance.postScalingFactor, 0.7f);
    RenderableInstance scaled(8, quad, RenderableInstance::DISTANCE_BASED_SCALING, nullptr);
    scaled.setPosition(PVRTVec3(0, 0, -20));
    scaled.calculateDbsFactor(3.0f, 1.0f, 10.0f);
    EXPECT_NE(scaled.postScalingFactor, 1.0f);
    RenderableInstance near(9, quad, 0, nullptr);
    near.setPosition(PVRTVec3(1, 0, 0));
    near.calculateDistanceFromOriginToAnchorPoint();
    instance.calculateDistanceFromOriginToAnchorPoint();
    EXPECT_TRUE(near < &instance);
    EXPECT_TRUE(instance > &near);
    EXPECT_FALSE(near == &instance);
}

}  // namespace
}  // namespace norvaso::sdk_render_core
