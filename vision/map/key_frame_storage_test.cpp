#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "vision/base/binary_stream_testing.h"
#include "vision/base/event_adapter.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/base/image_test_material.h"
#include "vision/base/variant_convert.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/map/key_frame.h"
#include "vision/map/stored_form_testing.h"

namespace ostrel {
namespace {

using testing::composite;
using testing::handle;
using testing::kStoredForms;
using testing::nameOf;

// Level images are stored JPEG-encoded.
using TwoFrames = testing::RecordPair<KeyFrame>;

// A key frame of a real picture with a four-level half-step pyramid and a posed camera.
KeyFrame pictureKeyFrame() {
    const std::optional<Image<unsigned char>> picture = testing::skimagePng("camera.png", true);
    EXPECT_TRUE(picture.has_value()) << "python3-skimage's camera.png is missing";
    KeyFrame frame;
    if (!picture) return frame;
    frame.setKfLevelsWithLevel0ImgOnly(*picture);
    EXPECT_TRUE(cmp::ComputeEngine::get_instance()->preparePyramid(frame.getLevel(0).im, frame->levels,
                                                                   cmp::FunctionType::ANY));
    frame.setCamFromWorld(TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.1f, -0.2f, 0.3f)),
                                           TooN::makeVector(1.5f, -2.0f, 4.0f)));
    frame->fixed = true;
    frame->sceneDepthMean = 2.5;
    frame->sceneDepthSigma = 0.75;
    frame->sceneDepthMedian = 2.25f;
    frame->frameId = 1234;
    frame->cameraModel.setupCameraFOV(512, 512, 62.0f);
    // Not stored: these come back with their defaults.
    frame->interestPoints.resize(3);
    frame->timestamp = 99;
    frame->timescale = 1000;
    frame->imageScaleFactors = TooN::makeVector(0.5f, 2.0f);
    frame.setExternalPose(frame.getCamFromWorld());
    frame->depthImage = Layer<float>(4, 4, nullptr, FrameColorSpaceGreyscale);
    return frame;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

double meanAbsoluteDifference(const Layer<unsigned char>& a, const Layer<unsigned char>& b) {
    double sum = 0;
    const std::size_t size = static_cast<std::size_t>(a.width) * a.height;
    for (std::size_t i = 0; i < size; ++i) sum += std::abs(int{a.data[i]} - int{b.data[i]});
    return sum / static_cast<double>(size);
}

// One record met twice in a pass is written once: a full payload at its first handle and an
// empty one at the second. Reading re-links both handles to one record.
TEST(KeyFrameStorage, SharedRecordIsWrittenOnceAndRelinked) {
    TwoFrames stored;
    stored.first = pictureKeyFrame();
    stored.second = stored.first;

    std::map<std::string, Variant> members;
    SerializerCache cache;
    stored.toCompositeData(members, cache);
    const Variant::Elements& firstData = members["first"].asComposite().at("frameData").asHandle().second;
    const Variant::Elements& secondData = members["second"].asComposite().at("frameData").asHandle().second;
    ASSERT_EQ(firstData.size(), 1u);
    ASSERT_EQ(secondData.size(), 1u);
    EXPECT_EQ(firstData[0].asComposite().size(), 8u);
    EXPECT_TRUE(secondData[0].asComposite().empty());
    EXPECT_EQ(members["first"].asComposite().at("frameData").asHandle().first,
              members["second"].asComposite().at("frameData").asHandle().first);
    EXPECT_EQ(count(testing::binaryBytes(stored), "\xFF\xD8\xFF"), 1u) << "one JPEG picture in the stream";

    const KeyFrame& original = stored.first;
    for (const auto form : kStoredForms) {
        SCOPED_TRACE(nameOf(form));
        TwoFrames read;
        ASSERT_TRUE(testing::storeAndLoad(form, stored, read));
        ASSERT_NE(read.first.get(), nullptr);
        EXPECT_EQ(read.first.get(), read.second.get());
        EXPECT_NE(read.first.get(), original.get());
        EXPECT_EQ(read.first.index, original.index);
        EXPECT_EQ(read.second.index, original.index);

        const KeyFrameData& d = *read.first;
        EXPECT_EQ(d.frameId, 1234);
        EXPECT_TRUE(d.fixed);
        EXPECT_EQ(d.sceneDepthMean, 2.5);
        EXPECT_EQ(d.sceneDepthSigma, 0.75);
        EXPECT_EQ(d.sceneDepthMedian, 2.25f);
        for (int r = 0; r < 3; ++r) {
            EXPECT_NEAR(d.camFromWorld.get_translation()[r], original.getCamFromWorld().get_translation()[r], 1e-6);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(d.camFromWorld.get_rotation().get_matrix()[r][c],
                            original.getCamFromWorld().get_rotation().get_matrix()[r][c], 1e-6);
        }
        EXPECT_EQ(d.cameraModel.cameraWidth, 512);
        EXPECT_EQ(d.cameraModel.focalLength[0], original->cameraModel.focalLength[0]);

        // Level 0 keeps its picture (JPEG-close); levels 1 to 3 only their scales and subsampling.
        ASSERT_EQ(d.levels.size(), 4u);
        EXPECT_EQ(d.levels[0].im.width, 512);
        EXPECT_EQ(d.levels[0].im.height, 512);
        EXPECT_LT(meanAbsoluteDifference(d.levels[0].im, original.getLevel(0).im), 4.0);
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(d.levels[i].im.width, 0) << i;
            EXPECT_EQ(d.levels[i].scaleFactors[0], static_cast<float>(1 << i)) << i;
            EXPECT_EQ(d.levels[i].scaleFactors[1], static_cast<float>(1 << i)) << i;
            EXPECT_EQ(d.levels[i].subSampling, SubSampling::Half) << i;
        }

        EXPECT_TRUE(d.interestPoints.empty());
        EXPECT_EQ(d.timestamp, 0);
        EXPECT_EQ(d.timescale, 1);
        EXPECT_EQ(d.imageScaleFactors[0], 1.0f);
        EXPECT_FALSE(d.externalPoseValid);
        EXPECT_EQ(d.depthImage.width, 0);
    }
}

TEST(KeyFrameStorage, OnlyLevelZeroKeepsItsImage) {
    const KeyFrame frame = pictureKeyFrame();
    std::map<std::string, Variant> members;
    SerializerCache cache;
    frame->toCompositeData(members, cache);
    const Variant::Elements& levels = members.at("levels").asArray();
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[0].asComposite().count("im"), 1u);
    for (int i = 1; i < 4; ++i) {
        const Variant::Members& level = levels[i].asComposite();
        EXPECT_EQ(level.count("im"), 0u) << i;
        EXPECT_EQ(level.at("subSampling").as<int>(), 1) << i;
        EXPECT_EQ(level.at("scaleFactor").as<double>(), static_cast<double>(1 << i)) << i;
    }
    const char* const keys[] = {"camFromWorld", "fixed", "sceneDepthMean", "sceneDepthSigma",
                                "sceneDepthMedian", "levels", "cameraModel", "frameId"};
    EXPECT_EQ(members.size(), 8u);
    for (const char* key : keys) EXPECT_EQ(members.count(key), 1u) << key;
    EXPECT_EQ(members.at("sceneDepthMedian").type(), Variant::Float);
    EXPECT_EQ(members.at("frameId").type(), Variant::Int);
}

// Missing record keys keep their fields; the keys read are removed, the others stay.
TEST(KeyFrameStorage, RecordKeysAreOptional) {
    KeyFrameData record;
    CameraModel_<float> camera;
    camera.setupCameraFOV(320, 240, 50.0f);
    record.cameraModel = camera;
    std::map<std::string, Variant> members{{"frameId", Variant(5)}, {"sceneDepthMedian", Variant(3.5f)},
                                           {"someoneElses", Variant(1)}};
    SerializerCache cache;
    record.fromCompositeData(members, cache);
    EXPECT_EQ(record.frameId, 5);
    EXPECT_EQ(record.sceneDepthMedian, 3.5f);
    EXPECT_EQ(record.sceneDepthMean, 1.0);
    EXPECT_EQ(record.levels.size(), 4u);
    EXPECT_EQ(record.cameraModel.cameraWidth, 320) << "no \"cameraModel\" keeps the camera";
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members.count("someoneElses"), 1u);
}

TEST(KeyFrameStorage, HandleKeysAreRequired) {
    const std::map<std::string, Variant> complete{{"frameIndex", Variant(7)},
                                                  {"frameData", handle(1, composite({}))}};
    for (const char* missing : {"frameIndex", "frameData"}) {
        SCOPED_TRACE(missing);
        std::map<std::string, Variant> members = complete;
        members.erase(missing);
        KeyFrame frame;
        const int index = frame.index;
        const auto record = frame.get();
        SerializerCache cache;
        EXPECT_THROW(frame.fromCompositeData(members, cache), std::out_of_range);
        EXPECT_EQ(frame.index, index);
        EXPECT_EQ(frame.get(), record);
    }
}

// Loading raises the index counter past the loaded index and never lowers it, by every reading.
TEST(KeyFrameStorage, LoadingRaisesTheCounterPastTheStoredIndex) {
    std::atomic<std::int32_t>& counter = Indexable<KeyFrame>::_counter;
    const std::int32_t saved = counter.load();
    const struct {
        std::int32_t before, stored, next;
    } cases[] = {{3, 100, 101}, {10, 41, 42}, {50, 41, 50}, {10, -5, 10}, {10, INT_MAX, INT_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        {
            std::map<std::string, Variant> members{{"frameIndex", Variant(c.stored)},
                                                   {"frameData", handle(1, composite({}))}};
            KeyFrame loaded(nullptr);
            SerializerCache cache;
            counter = c.before;
            loaded.fromCompositeData(members, cache);
            EXPECT_EQ(loaded.index, c.stored);
            EXPECT_NE(loaded.get(), nullptr);
            EXPECT_EQ(counter.load(), c.next);
        }
        {
            KeyFrame written;
            written.index = c.stored;
            std::istringstream in(testing::binaryBytes(written));
            BinaryInputStream stream(in);
            KeyFrame loaded(nullptr);
            counter = c.before;
            loaded << stream;
            EXPECT_EQ(loaded.index, c.stored);
            EXPECT_NE(loaded.get(), nullptr);
            EXPECT_EQ(counter.load(), c.next);
        }
    }
    counter = std::max(saved, 1000) + 1000;
    EXPECT_EQ(KeyFrame().index, std::max(saved, 1000) + 1000);
}

}  // namespace
}  // namespace ostrel
