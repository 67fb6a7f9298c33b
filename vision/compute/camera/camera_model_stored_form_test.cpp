#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/decrypt_input_stream.h"
#include "vision/base/encrypt_output_stream.h"
#include "vision/base/json_input_stream.h"
#include "vision/base/json_output_stream.h"
#include "vision/base/point2d.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/base/zip_bin_output_stream.h"
#include "vision/compute/camera/camera_model.h"

namespace ostrel {
namespace {

using Camera = CameraModel_<float>;
using testing::array;
using testing::composite;
using testing::writeBinary;

const std::set<std::string> kStoredKeys = {
    "cameraWidth", "cameraHeight", "angle", "projectionMatrix", "projCenter", "focalLength",
    "cameraMatrix", "spaceConversionMatrix", "oglProjectionMatrix", "distortionMode"};

Camera cameraOf(DistortionMode mode, std::vector<float> coefficients) {
    std::vector<float> params = {520, 510, 318, 243};
    params.insert(params.end(), coefficients.begin(), coefficients.end());
    Camera camera;
    camera.setupCameraWithParams(640, 480, params, mode);
    return camera;
}

// The ways a stored camera comes back: from its composite, and from binary stream bytes through
// a template (the stored shape or the target's current values) or as element events.
struct ReadPath {
    const char* name;
    std::function<void(const Variant& stored, Camera& target)> read;
    // The current-values template has the target's types: the stream drops a member stored with
    // another type, and the member keeps its value.
    bool keepsMistypedMembers = false;
};

const ReadPath kPaths[] = {
    {"composite",
     [](const Variant& stored, Camera& target) {
         Variant copy;
         copy << stored;
         SerializerCache cache;
         copy.copyTo(target, cache);
     }},
    {"binary template",
     [](const Variant& stored, Camera& target) {
         std::istringstream in(writeBinary(stored));
         BinaryInputStream stream(in);
         stream(DeserializerStream::NoTemplate) >> target;
         ASSERT_TRUE(stream.good());
     }},
    {"binary current-values template",
     [](const Variant& stored, Camera& target) {
         std::istringstream in(writeBinary(stored));
         BinaryInputStream stream(in);
         stream >> target;
         ASSERT_TRUE(stream.good());
     },
     true},
    {"binary events",
     [](const Variant& stored, Camera& target) {
         std::istringstream in(writeBinary(stored));
         BinaryInputStream stream(in);
         target << stream;
         ASSERT_TRUE(stream.good());
     }},
};

Variant storedForm(const Camera& camera) {
    Variant v;
    SerializerCache cache;
    v.copyFrom(camera, cache);
    return v;
}

void expectSameStoredMembers(const Camera& a, const Camera& b, const std::string& context) {
    EXPECT_EQ(a.cameraWidth, b.cameraWidth) << context;
    EXPECT_EQ(a.cameraHeight, b.cameraHeight) << context;
    EXPECT_EQ(a.angle, b.angle) << context;
    EXPECT_EQ(a.projectionMatrix, b.projectionMatrix) << context;
    EXPECT_EQ(a.projCenter, b.projCenter) << context;
    EXPECT_EQ(a.focalLength, b.focalLength) << context;
    EXPECT_EQ(a.cameraMatrix, b.cameraMatrix) << context;
    EXPECT_EQ(a.spaceConversionMatrix, b.spaceConversionMatrix) << context;
    EXPECT_EQ(a.oglProjectionMatrix, b.oglProjectionMatrix) << context;
    EXPECT_EQ(a.distortionMode, b.distortionMode) << context;
}

TEST(CameraModelStoredFormTest, WritesTheTenKeysWithTheirTypes) {
    const Variant stored = storedForm(cameraOf(DistortionMode::RadialTangential, {0.1f, 0, 0, 0}));
    ASSERT_EQ(stored.type(), Variant::Composite);
    const Variant::Members& m = stored.asComposite();
    std::set<std::string> keys;
    for (const auto& [key, value] : m) keys.insert(key);
    EXPECT_EQ(keys, kStoredKeys);  // no lens coefficients

    EXPECT_EQ(m.at("cameraWidth").as<int>(), 640);
    EXPECT_EQ(m.at("cameraHeight").as<int>(), 480);
    EXPECT_EQ(m.at("distortionMode").as<int>(), 2);
    EXPECT_EQ(m.at("angle").type(), Variant::Float);
    EXPECT_EQ(m.at("projCenter").asArray().size(), 2u);
    EXPECT_EQ(m.at("projectionMatrix").asArray().size(), 4u);
    EXPECT_EQ(m.at("projectionMatrix").asArray()[3].asArray().size(), 4u);
    EXPECT_EQ(m.at("cameraMatrix").asArray().size(), 3u);
    const Variant::Elements& ogl = m.at("oglProjectionMatrix").asArray();
    ASSERT_EQ(ogl.size(), 16u);
    for (const Variant& element : ogl) EXPECT_EQ(element.type(), Variant::Float);
}

TEST(CameraModelStoredFormTest, EveryReadingGivesTheStoredModelWithoutItsLensCoefficients) {
    struct Case {
        DistortionMode mode;
        std::vector<float> coefficients;
    };
    const Case cases[] = {{DistortionMode::None, {}},
                          {DistortionMode::Equidistant, {0.1f, -0.05f, 0.01f, 0}},
                          {DistortionMode::RadialTangential, {-0.28f, 0.07f, 0.001f, -0.0015f}},
                          {DistortionMode::Atan, {0.93f}},
                          {static_cast<DistortionMode>(7), {}}};
    for (const Case& c : cases) {
        const Camera original = cameraOf(c.mode, c.coefficients);
        const Variant stored = storedForm(original);
        for (const ReadPath& path : kPaths) {
            const std::string context =
                std::string(path.name) + ", mode " + std::to_string(static_cast<int>(c.mode));
            // The target starts out as a different, distorted camera: nothing of it may remain.
            Camera read = cameraOf(DistortionMode::RadialTangential, {0.3f, 0.1f, 0.01f, 0.02f});
            read.setupCameraWithParams(1280, 720, {900, 900, 600, 400, 0.5f},
                                       DistortionMode::Equidistant);
            path.read(stored, read);
            expectSameStoredMembers(read, original, context);
            EXPECT_EQ(read.cameraParams, (std::vector<float>{520, 510, 318, 243})) << context;
            EXPECT_EQ(read.model2D.getCameraDerivs(), original.model2D.getCameraDerivs())
                << context;

            // The lens is set up from the four intrinsics alone.
            const float x = 0.4f, y = -0.3f, r = std::hypot(x, y);
            TooN::Vector<2, float> pixel;
            read.projectPt(TooN::makeVector(x, y), pixel);
            const float bend = c.mode == DistortionMode::Equidistant ? std::atan(r) / r : 1.0f;
            EXPECT_FLOAT_EQ(pixel[0], 318 + 520 * x * bend) << context;
            EXPECT_FLOAT_EQ(pixel[1], 243 + 510 * y * bend) << context;
        }
    }
}

// The same ten keys through the zip, JSON and encrypted forms a camera is also stored in.
TEST(CameraModelStoredFormTest, TheTenKeysRoundTripThroughEveryStoredForm) {
    norvaso::testing::TempDir dir;
    const std::string zipPath = (dir / "camera.zip").string();
    struct Form {
        const char* name;
        std::function<void(const Camera& original, Camera& read)> roundTrip;
    };
    const Form forms[] = {
        {"zip",
         [&](const Camera& original, Camera& read) {
             {
                 ZipBinOutputStream out(zipPath);
                 out << original;
                 ASSERT_FALSE(out.hasFailed());
             }
             ZipBinInputStream in(zipPath);
             in >> read;
             ASSERT_TRUE(in.good());
         }},
        {"json",
         [](const Camera& original, Camera& read) {
             std::stringstream bytes;
             {
                 JsonOutputStream out(bytes);
                 out << original;
             }
             JsonInputStream in(bytes);
             in >> read;
             ASSERT_TRUE(in.good());
         }},
        {"encrypted",
         [](const Camera& original, Camera& read) {
             std::stringstream bytes;
             {
                 EncryptOutputStream out(bytes, 1, 2);
                 out << original;
             }
             ASSERT_TRUE(bytes.good());
             DecryptInputStream in(bytes);
             in >> read;
             ASSERT_TRUE(in.good());
         }},
    };
    for (DistortionMode mode : {DistortionMode::None, DistortionMode::Equidistant,
                                DistortionMode::RadialTangential, DistortionMode::Atan}) {
        const Camera original = cameraOf(mode, {0.1f, -0.05f, 0.01f, 0.002f});
        for (const Form& form : forms) {
            const std::string context =
                std::string(form.name) + ", mode " + std::to_string(static_cast<int>(mode));
            Camera read = cameraOf(DistortionMode::RadialTangential, {0.3f, 0.1f, 0.01f, 0.02f});
            read.setupCameraWithParams(1280, 720, {900, 900, 600, 400, 0.5f},
                                       DistortionMode::Equidistant);
            form.roundTrip(original, read);
            expectSameStoredMembers(read, original, context);
            EXPECT_EQ(read.cameraParams, (std::vector<float>{520, 510, 318, 243})) << context;
        }
    }
}

TEST(CameraModelStoredFormTest, MissingKeysKeepTheirValues) {
    const Variant stored = composite({{"angle", Variant(75.0f)}, {"cameraWidth", Variant(320)}});
    for (const ReadPath& path : kPaths) {
        const Camera before = cameraOf(DistortionMode::Atan, {0.93f});
        Camera read = before;
        path.read(stored, read);
        EXPECT_EQ(read.angle, 75.0f) << path.name;
        EXPECT_EQ(read.cameraWidth, 320) << path.name;
        EXPECT_EQ(read.cameraHeight, before.cameraHeight) << path.name;
        EXPECT_EQ(read.projectionMatrix, before.projectionMatrix) << path.name;
        EXPECT_EQ(read.oglProjectionMatrix, before.oglProjectionMatrix) << path.name;
        EXPECT_EQ(read.distortionMode, DistortionMode::Atan) << path.name;
        // The loaded lens has no field-of-view parameter.
        EXPECT_EQ(read.modelAtan.omega, 0.0f) << path.name;
    }
}

TEST(CameraModelStoredFormTest, NumbersStoredWithAnotherTypeReadAsZero) {
    Variant::Elements ogl(16, Variant(1.0f));
    ogl[3] = Variant(5);      // int where a float belongs
    ogl[4] = Variant(2.5);    // double where a float belongs
    const Variant stored = composite({{"cameraWidth", Variant(640.0f)},
                                      {"cameraHeight", Variant(480.0)},
                                      {"angle", Variant(60)},
                                      {"distortionMode", Variant(2u)},
                                      {"oglProjectionMatrix", array(ogl)}});
    for (const ReadPath& path : kPaths) {
        if (path.keepsMistypedMembers) continue;
        Camera read = cameraOf(DistortionMode::Equidistant, {});
        path.read(stored, read);
        EXPECT_EQ(read.cameraWidth, 0) << path.name;
        EXPECT_EQ(read.cameraHeight, 0) << path.name;
        EXPECT_EQ(read.angle, 0.0f) << path.name;
        EXPECT_EQ(read.distortionMode, DistortionMode::None) << path.name;
        EXPECT_EQ(read.oglProjectionMatrix[2], 1.0f) << path.name;
        EXPECT_EQ(read.oglProjectionMatrix[3], 0.0f) << path.name;
        EXPECT_EQ(read.oglProjectionMatrix[4], 0.0f) << path.name;
    }
}

TEST(CameraModelStoredFormTest, ProjectionArrayTakesAtMostSixteenValues) {
    Variant::Elements longer, shorter;
    for (int i = 0; i < 20; ++i) longer.push_back(Variant(float(i)));
    for (int i = 0; i < 10; ++i) shorter.push_back(Variant(float(-i)));
    const Variant principal(TooN::makeVector(300.0f, 200.0f));
    for (const ReadPath& path : kPaths) {
        Camera read = cameraOf(DistortionMode::None, {});
        // The members stored after the array are still read in step.
        path.read(composite({{"oglProjectionMatrix", array(longer)}, {"projCenter", principal}}),
                  read);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(read.oglProjectionMatrix[i], float(i)) << path.name;
        EXPECT_EQ(read.projCenter, TooN::makeVector(300.0f, 200.0f)) << path.name;

        path.read(composite({{"oglProjectionMatrix", array(shorter)}}), read);
        for (int i = 0; i < 10; ++i) EXPECT_EQ(read.oglProjectionMatrix[i], float(-i)) << path.name;
        for (int i = 10; i < 16; ++i) EXPECT_EQ(read.oglProjectionMatrix[i], float(i)) << path.name;
    }
}

TEST(CameraModelStoredFormTest, AdaptersExistForTheStoredMembersOnly) {
    Camera camera;
    SerializerCache cache;
    for (const std::string& key : kStoredKeys) EXPECT_NE(camera.wrapMember(key, cache), nullptr) << key;
    for (const char* other : {"angles", "cameraParams", "", "modelAtan"})
        EXPECT_EQ(camera.wrapMember(other, cache), nullptr) << other;
}

template <typename T>
class Point2dStoredFormTest : public ::testing::Test {};
using PointTypes = ::testing::Types<int, float, double>;
TYPED_TEST_SUITE(Point2dStoredFormTest, PointTypes);

TYPED_TEST(Point2dStoredFormTest, RoundTripsThroughBothBinaryReadings) {
    const Point2d_<TypeParam> original(TypeParam(3.5), TypeParam(-7.25));
    const std::string bytes = writeBinary(original);
    {
        Point2d_<TypeParam> read;
        std::istringstream in(bytes);
        BinaryInputStream stream(in);
        stream >> read;
        EXPECT_TRUE(stream.good());
        EXPECT_EQ(read.x, original.x);
        EXPECT_EQ(read.y, original.y);
    }
    {
        Point2d_<TypeParam> read;
        std::istringstream in(bytes);
        BinaryInputStream stream(in);
        read << stream;
        EXPECT_EQ(read.x, original.x);
        EXPECT_EQ(read.y, original.y);
    }
    SerializerCache cache;
    Point2d_<TypeParam> point;
    EXPECT_NE(point.wrapMember("y", cache), nullptr);
    EXPECT_EQ(point.wrapMember("z", cache), nullptr);
}

TEST(Point2dStoredFormTest, AMissingKeyIsTheLookupsError) {
    Point2d_<float> point(1, 2);
    SerializerCache cache;
    std::map<std::string, Variant> onlyX = {{"x", Variant(5.0f)}};
    EXPECT_THROW(point.fromCompositeData(onlyX, cache), std::out_of_range);
    EXPECT_EQ(point.x, 1.0f);  // nothing taken from a failed read
    std::map<std::string, Variant> onlyY = {{"y", Variant(5.0f)}};
    EXPECT_THROW(point.fromCompositeData(onlyY, cache), std::out_of_range);
    EXPECT_EQ(point.y, 2.0f);
}

}  // namespace
}  // namespace ostrel
