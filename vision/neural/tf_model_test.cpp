#include "vision/neural/tf_model.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "testsupport/hostile_files.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/serializer_cache.h"
#include "vision/map/key_frame_data.h"
#include "vision/map/stored_form_testing.h"
#include "vision/neural/network_testing.h"

namespace ostrel {
namespace {

using ostrel::testing::makeNetwork;

const ostrel::testing::FreeImageUser freeImage;

constexpr int kCameraWidth = 640, kCameraHeight = 480;
constexpr double kFx = 520.0, kFy = 515.0, kCx = 318.5, kCy = 242.0;

// Eight points on a 10 cm object and its centre, as an object-info file lists them.
const std::vector<Eigen::Vector3d> kKeypoints = {
    {0.05, 0.05, 0.05}, {-0.05, 0.05, 0.04}, {0.05, -0.05, 0.05}, {-0.05, -0.04, 0.05},
    {0.05, 0.05, -0.05}, {-0.05, 0.05, -0.05}, {0.04, -0.05, -0.05}, {-0.05, -0.05, -0.04},
    {0.0, 0.01, 0.0}};

std::string objectInfoFile(const norvaso::testing::TempDir& dir, std::size_t surfacePoints) {
    std::ostringstream text;
    text.precision(17);
    text << "{\"fps_3d\": [";
    for (std::size_t i = 0; i < surfacePoints; ++i) {
        const Eigen::Vector3d& p = kKeypoints[i];
        text << (i ? ", " : "") << "[" << p.x() << ", " << p.y() << ", " << p.z() << "]";
    }
    const Eigen::Vector3d& c = kKeypoints.back();
    text << "], \"center_3d\": [" << c.x() << ", " << c.y() << ", " << c.z() << "], \"corner_3d\": []}";
    const std::string path = (dir / "object.json").string();
    std::ofstream(path) << text.str();
    return path;
}

struct Pose {
    Eigen::Matrix3d R;
    Eigen::Vector3d t;
};

Pose knownPose() {
    return {Eigen::AngleAxisd(0.4, Eigen::Vector3d(0.3, -1.0, 0.2).normalized()).toRotationMatrix(),
            Eigen::Vector3d(0.03, -0.02, 0.55)};
}

// The first output of a network that "sees" the keypoints where the pose projects them: camera
// pixels moved into the network input by the letterbox margins.
std::string projectedBiases(const Pose& pose, int inputWidth, int inputHeight) {
    const int left = (inputWidth - kCameraWidth) / 2, top = (inputHeight - kCameraHeight) / 2;
    std::ostringstream out;
    out.precision(9);
    for (std::size_t i = 0; i < kKeypoints.size(); ++i) {
        const Eigen::Vector3d p = pose.R * kKeypoints[i] + pose.t;
        out << (i ? "," : "") << kFx * p.x() / p.z() + kCx + left << "," << kFy * p.y() / p.z() + kCy + top;
    }
    return out.str();
}

// A key frame of the camera with a colour picture whose pixels tell their position.
KeyFrame keyFrame(int width, int height, FrameColorSpace colorSpace = FrameColorSpaceRGB) {
    KeyFrame frame;
    const int channels = channelsOf(colorSpace);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
            const unsigned char values[4] = {static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                             static_cast<unsigned char>(x * 7 + y * 3), 99};
            for (int k = 0; k < channels; ++k) p[k] = values[k];
        }
    }
    frame->colorImage = Image<unsigned char>(width, height, pixels.data(), colorSpace);
    frame->cameraModel.setupCameraWithParams(width, height, {kFx, kFy, kCx, kCy}, DistortionMode::None);
    return frame;
}

TEST(TFModel, ReadsTheShapeOfTheNetwork) {
    norvaso::testing::TempDir dir;
    const struct {
        const char* input;
        const char* outputs;
        int classes, keypoints;
        bool spatial;
    } cases[] = {
        {"1,224,224,3", "--output 1,1,9,2 --output 1,1,9,4", 1, 9, false},
        {"1,224,224,3", "--output 1,224,224,2 --output 1,224,224,18", 1, 9, true},
        {"1,8,6,3", "--output 1,2,9,2 --output 1,2,9,4", 2, 9, false},
        {"1,8,6,3", "--output 1,8,6,3 --output 1,8,6,8", 2, 2, true},
        {"1,8,6,3", "--output 1,8,6,1 --output 1,8,6,8", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.outputs);
        TFModel model;
        model.objectInfo.numClasses = 77;  // the network's own shape replaces what was there
        ASSERT_TRUE(model.loadModel(makeNetwork(std::string("--input ") + c.input + " " + c.outputs), ""));
        const ObjectInfo& info = model.objectInfo;
        EXPECT_EQ(info.inputBatchSize, 1);
        EXPECT_EQ(info.inputHeight, std::stoi(std::string(c.input).substr(2)));
        EXPECT_EQ(info.inputChannels, 3);
        EXPECT_EQ(info.numClasses, c.classes);
        EXPECT_EQ(info.numKeypoints, c.keypoints);
        EXPECT_EQ(info.quantizationType, 0);
        EXPECT_EQ(model.spatialOutputs, c.spatial);
    }
}

// The whole path: letterbox, run, decode, EPnP. The network's first output holds the keypoints
// projected by a known pose, so the recognised pose must be that pose.
TEST(TFModel, RecognisesTheKnownPoseThroughTheNetwork) {
    norvaso::testing::TempDir dir;
    const Pose pose = knownPose();
    for (const int side : {8, 224}) {
        SCOPED_TRACE(side);
        const std::string network = makeNetwork("--input 1," + std::to_string(side) + "," + std::to_string(side) + ",3 --output 1,1,9,2:" +
                projectedBiases(pose, side, side) + " --output 1,1,9,4");
        TFModel model;
        ASSERT_TRUE(model.loadModel(network, objectInfoFile(dir, 8)));
        ASSERT_EQ(model.objectInfo.keyPoints3d.size(), 9u);

        MLResult result;
        ASSERT_TRUE(model.recognize(keyFrame(kCameraWidth, kCameraHeight), result));
        ASSERT_TRUE(result.found);
        Eigen::Matrix3d R;
        for (int c = 0; c < 3; ++c) {
            for (int r = 0; r < 3; ++r) R(r, c) = result.rotation[c * 3 + r];
        }
        EXPECT_LT((R - pose.R).cwiseAbs().maxCoeff(), 1e-4) << R;
        EXPECT_LT((R.transpose() * R - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-6);
        EXPECT_NEAR(R.determinant(), 1.0, 1e-6);
        for (int r = 0; r < 3; ++r) EXPECT_NEAR(result.translation[r], pose.t[r], 1e-4);
    }
}

// The input tensor after a run shows where the picture went.
TEST(TFModel, LetterboxesThePictureIntoTheInput) {
    norvaso::testing::TempDir dir;
    const struct {
        const char* name;
        int cameraWidth, cameraHeight, inputWidth, inputHeight;
        FrameColorSpace colorSpace;
        int left, top;
    } cases[] = {
        {"640 x 480 cropped into 224 x 224", 640, 480, 224, 224, FrameColorSpaceRGB, -208, -128},
        {"5 x 3 padded into 8 x 8, the odd pixel right and below", 5, 3, 8, 8, FrameColorSpaceRGBA, 1, 2},
        {"4 x 9 padded and cropped into 7 x 6", 4, 9, 7, 6, FrameColorSpaceRGB, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFModel model;
        ASSERT_TRUE(model.loadModel(makeNetwork("--input 1," + std::to_string(c.inputHeight) + "," +
                                                    std::to_string(c.inputWidth) +
                                                    ",3 --output 1,1,9,2 --output 1,1,9,4"),
                                    ""));
        const KeyFrame frame = keyFrame(c.cameraWidth, c.cameraHeight, c.colorSpace);
        MLResult result;
        ASSERT_TRUE(model.recognize(frame, result));
        EXPECT_FALSE(result.found) << "no keypoints were given";
        const float* input = model.interpreter->typedInputFloat(0);
        int mismatches = 0;
        for (int y = 0; y < c.inputHeight; ++y) {
            for (int x = 0; x < c.inputWidth; ++x) {
                const int sx = x - c.left, sy = y - c.top;
                const bool inside = sx >= 0 && sy >= 0 && sx < c.cameraWidth && sy < c.cameraHeight;
                const unsigned char* pixel = inside ? frame->colorImage.ptr(sx, sy) : nullptr;
                for (int k = 0; k < 3; ++k) {
                    const float expected = inside ? pixel[k] * 0.003921569f : 0.0f;
                    if (input[(y * c.inputWidth + x) * 3 + k] != expected) ++mismatches;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(TFModel, StoredFormRoundTripsAndRebuildsTheRuntimeFromTheNetworkBytes) {
    norvaso::testing::TempDir dir;
    const Pose pose = knownPose();
    TFModel model;
    ASSERT_TRUE(model.loadModel(makeNetwork("--input 1,16,16,3 --output 1,1,9,2:" + projectedBiases(pose, 16, 16) +
                                                " --output 1,1,9,4"),
                                objectInfoFile(dir, 8)));
    MLResult expected;
    ASSERT_TRUE(model.recognize(keyFrame(kCameraWidth, kCameraHeight), expected));
    ASSERT_TRUE(expected.found);

    for (const auto form : testing::kStoredForms) {
        SCOPED_TRACE(testing::nameOf(form));
        TFModel back;
        ASSERT_TRUE(testing::storeAndLoad(form, model, back));
        ASSERT_TRUE(back.model);
        ASSERT_TRUE(back.interpreter);
        EXPECT_EQ(back.modelBuffer.size(), model.model->allocationSize());
        EXPECT_EQ(back.model->allocationBase(), back.modelBuffer.data()) << "read in place";
        EXPECT_EQ(back.objectInfo.keyPoints3d.size(), 9u);
        EXPECT_EQ(back.objectInfo.inputWidth, 16);
        MLResult result;
        ASSERT_TRUE(back.recognize(keyFrame(kCameraWidth, kCameraHeight), result));
        ASSERT_TRUE(result.found);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(result.rotation[i], expected.rotation[i]);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(result.translation[i], expected.translation[i]);
    }

    TFModel empty;
    for (const auto form : testing::kStoredForms) {
        TFModel back;
        ASSERT_TRUE(testing::storeAndLoad(form, empty, back)) << testing::nameOf(form);
        EXPECT_FALSE(back.model);
        EXPECT_FALSE(back.interpreter);
    }
}

TEST(TFModel, StoredNetworkArrivingWhileOneExistsIsIgnoredAndTheShapeStaysTheNetworks) {
    norvaso::testing::TempDir dir;
    TFModel stored;
    ASSERT_TRUE(stored.loadModel(makeNetwork("--input 1,224,224,3 --output 1,1,9,2 --output 1,1,9,4"), ""));
    TFModel model;
    ASSERT_TRUE(model.loadModel(makeNetwork("--input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4"), ""));
    const tflite::FlatBufferModel* network = model.model.get();

    SerializerCache cache;
    std::map<std::string, Variant> members;
    stored.toCompositeData(members, cache);
    model.fromCompositeData(members, cache);
    EXPECT_TRUE(members.empty());
    EXPECT_EQ(model.model.get(), network);
    EXPECT_TRUE(model.modelBuffer.empty());
    // The stored 224 x 224 input would overrun the network's 8 x 8 one.
    EXPECT_EQ(model.objectInfo.inputWidth, 8);
    MLResult result;
    EXPECT_TRUE(model.recognize(keyFrame(kCameraWidth, kCameraHeight), result));

    model.objectInfo.inputWidth = 224;  // a shape that is not the network's is never used
    EXPECT_FALSE(model.recognize(keyFrame(kCameraWidth, kCameraHeight), result));
}

TEST(TFModel, StoredBytesThatAreNoNetworkLeaveTheModelEmpty) {
    SerializerCache cache;
    std::map<std::string, Variant> members;
    members["tfmodelbuffer"] = Variant();
    Variant::Convert<std::vector<unsigned char>>::VfromT({1, 2, 3, 4, 'T', 'F', 'L', '3', 0, 0}, members["tfmodelbuffer"], cache);
    TFModel model;
    model.fromCompositeData(members, cache);
    EXPECT_FALSE(model.model);
    EXPECT_FALSE(model.interpreter);
    EXPECT_TRUE(model.modelBuffer.empty());
    MLResult result;
    EXPECT_FALSE(model.recognize(keyFrame(kCameraWidth, kCameraHeight), result));
    EXPECT_FALSE(model.setupModel());
}

TEST(TFModel, RefusesNetworksItCannotFeedOrDecode) {
    norvaso::testing::TempDir dir;
    const struct {
        const char* name;
        const char* arguments;
    } cases[] = {
        {"quantised 8-bit input", "--quantized --input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4"},
        {"first output too small for its keypoints", "--input 1,8,8,3 --output 1,1,9,1 --output 1,1,9,4"},
        {"batch of two", "--input 2,8,8,3 --output 2,1,9,2 --output 2,1,9,4"},
        {"one channel", "--input 1,8,8,1 --output 1,1,9,2 --output 1,1,9,4"},
        {"three outputs", "--input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4 --output 1,1,9,4"},
        {"rank-2 outputs", "--input 1,8,8,3 --output 1,18 --output 1,36"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFModel model;
        EXPECT_FALSE(model.loadModel(makeNetwork(c.arguments), ""));
        EXPECT_TRUE(model.model);
        EXPECT_FALSE(model.interpreter);
        MLResult result;
        result.found = true;
        EXPECT_FALSE(model.recognize(keyFrame(kCameraWidth, kCameraHeight), result));
        EXPECT_FALSE(result.found);
    }
    TFModel quantised;
    quantised.loadModel(makeNetwork(cases[0].arguments), "");
    EXPECT_EQ(quantised.objectInfo.quantizationType, 1);
}

// A folder threw out of the object description's read and ended the process; a FIFO held the
// loading thread for ever. Either fails the network, or leaves the description empty.
TEST(TFModel, PathsOfNoRegularFileAreRefusedAtOnce) {
    norvaso::testing::TempDir dir;
    const std::string network = makeNetwork("--input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4");
    for (const auto& [kind, path] : norvaso::testing::makeNonRegularFiles(dir.path(), "object.tflite")) {
        SCOPED_TRACE(kind);
        TFModel asNetwork;
        EXPECT_FALSE(asNetwork.loadModel(path.string(), ""));
        EXPECT_FALSE(asNetwork.model);
        TFModel asDescription;
        EXPECT_TRUE(asDescription.loadModel(network, path.string()));
        EXPECT_TRUE(asDescription.objectInfo.keyPoints3d.empty());
    }
}

TEST(TFModel, FindsNoPoseWithoutOneKeypointPerOutputPoint) {
    norvaso::testing::TempDir dir;
    const Pose pose = knownPose();
    TFModel model;
    // Seven surface points and the centre against nine network points.
    ASSERT_TRUE(model.loadModel(makeNetwork("--input 1,8,8,3 --output 1,1,9,2:" + projectedBiases(pose, 8, 8) +
                                                " --output 1,1,9,4"),
                                objectInfoFile(dir, 7)));
    MLResult result;
    EXPECT_TRUE(model.recognize(keyFrame(kCameraWidth, kCameraHeight), result));
    EXPECT_FALSE(result.found);
}

TEST(TFModel, RecognitionNeedsAColourPictureAndACamera) {
    norvaso::testing::TempDir dir;
    TFModel model;
    ASSERT_TRUE(model.loadModel(makeNetwork("--input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4"), ""));
    MLResult result;
    KeyFrame noPicture = keyFrame(kCameraWidth, kCameraHeight);
    noPicture->colorImage = Image<unsigned char>();
    EXPECT_FALSE(model.recognize(noPicture, result));
    KeyFrame grey = keyFrame(kCameraWidth, kCameraHeight, FrameColorSpaceGreyscale);
    EXPECT_FALSE(model.recognize(grey, result));
    KeyFrame noCamera = keyFrame(kCameraWidth, kCameraHeight);
    noCamera->cameraModel = CameraModel_<float>();
    EXPECT_FALSE(model.recognize(noCamera, result));
    EXPECT_FALSE(model.recognize(KeyFrame(nullptr), result));
    EXPECT_TRUE(model.recognize(keyFrame(kCameraWidth, kCameraHeight), result));
}

TEST(TFModel, LoadingReplacesTheNetworkAndItsInterpreter) {
    norvaso::testing::TempDir dir;
    TFModel model;
    ASSERT_TRUE(model.loadModel(makeNetwork("--input 1,8,8,3 --output 1,1,9,2 --output 1,1,9,4"), ""));
    // A network kept from stored bytes is dropped with its bytes.
    TFModel stored;
    {
        SerializerCache cache;
        std::map<std::string, Variant> members;
        model.toCompositeData(members, cache);
        stored.fromCompositeData(members, cache);
    }
    ASSERT_TRUE(stored.interpreter);
    ASSERT_FALSE(stored.modelBuffer.empty());

    ASSERT_TRUE(stored.loadModel(makeNetwork("--input 1,224,224,3 --output 1,224,224,2 --output 1,224,224,18"), ""));
    EXPECT_TRUE(stored.modelBuffer.empty());
    EXPECT_EQ(stored.objectInfo.inputWidth, 224);
    EXPECT_TRUE(stored.spatialOutputs);
    MLResult result;
    EXPECT_TRUE(stored.recognize(keyFrame(kCameraWidth, kCameraHeight), result)) << "the new interpreter runs";
    EXPECT_FALSE(result.found) << "spatial outputs are not decoded";

    EXPECT_FALSE(stored.loadModel((dir / "absent.tflite").string(), ""));
    EXPECT_FALSE(stored.model);
    EXPECT_FALSE(stored.interpreter);
    EXPECT_FALSE(stored.recognize(keyFrame(kCameraWidth, kCameraHeight), result));
}

}  // namespace
}  // namespace ostrel
