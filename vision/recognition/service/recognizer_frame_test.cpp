// How the recognizer makes its key frames: the crop cycle and the downscaling of large frames,
// the feature budgets, the mask views, and the grey level 0 of camera frames in every layout,
// made by ffmpeg from a photograph (testdata/recognition/camera_frame.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/compute/kernels/image_scaling.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/recognition/service/recognizer_service.h"
#include "vision/recognition/service/recognizer_testing.h"
#include "vision/base/pixel_testing.h"

namespace ostrel {
namespace {

using testing::skimage;
using norvaso::sdk::CameraFramePlane;
using norvaso::sdk::ColorSpace;
using Bytes = std::vector<unsigned char>;

enum class Datasets { Objects, RuntimeTargets, Both };

// Good without being trained: enough to decide how frames are prepared.
std::shared_ptr<NVMTClassification> untrainedRuntimeDataset() {
    auto dataset = std::make_shared<NVMTClassification>(false);
    dataset->entries.emplace_back();
    return dataset;
}

// A recognizer over the datasets of the kind asked for, with a relocaliser that records.
struct DatasetRecognizer {
    explicit DatasetRecognizer(Datasets kinds) {
        if (kinds != Datasets::RuntimeTargets) datasets->add(1, testing::goodMapCollection());
        if (kinds != Datasets::Objects) datasets->add(2, untrainedRuntimeDataset());
        auto scripted = std::make_unique<testing::ScriptedLocalizer>();
        localizer = scripted.get();
        service = std::make_unique<RecognizerService>(manager, callbacks, std::move(scripted));
    }

    std::shared_ptr<testing::TestDatasets> datasets = std::make_shared<testing::TestDatasets>();
    std::shared_ptr<CollectionManager> manager = datasets;
    testing::RecordingCallbacks callbacks;
    testing::ScriptedLocalizer* localizer = nullptr;
    std::unique_ptr<RecognizerService> service;
};

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct FramePreparation {
    const char* name;
    int width, height;
    bool lowPower, hd, hdForMaps, tracking;
    Datasets datasets;
    std::vector<int> cropModes;                  // of consecutive prepared frames
    std::vector<std::pair<int, int>> level0;  // the level-0 size of each of those frames
};

void PrintTo(const FramePreparation& c, std::ostream* out) { *out << c.name; }

class CropAndDownscale : public ::testing::TestWithParam<FramePreparation> {};

// Every prepared frame advances the crop cycle; its level 0 is the frame reduced by the factor
// the size and the modes call for; the crop rectangle and the camera model follow level 0.
TEST_P(CropAndDownscale, PreparedFrames) {
    const FramePreparation& c = GetParam();
    DatasetRecognizer recognizer(c.datasets);
    RecognizerService& service = *recognizer.service;
    service.setLowPowerMode(c.lowPower);
    service.setHDRecognition(c.hd, c.hdForMaps);
    service.updateRecognizerService({}, nullptr, c.tracking);
    service.analyzeDatasetToRecognize();

    Image<unsigned char> frame(c.width, c.height, nullptr, FrameColorSpaceGreyscale);
    ASSERT_EQ(c.cropModes.size(), c.level0.size());
    for (std::size_t i = 0; i < c.cropModes.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const KeyFrame keyFrame = service.prepareFrame(frame);
        const Image<unsigned char>& level0 = keyFrame.getLevel(0).im;
        EXPECT_EQ(service.getCropMode(), c.cropModes[i]);
        EXPECT_EQ(level0.width, c.level0[i].first);
        EXPECT_EQ(level0.height, c.level0[i].second);
        const int w = level0.width, h = level0.height;
        const norvaso::sdk::Rectangle<int> expected =
            c.cropModes[i] == 1 ? norvaso::sdk::Rectangle<int>(w / 4, h / 4, w / 2, h / 2)
                                : norvaso::sdk::Rectangle<int>(0, 0, w, h);
        EXPECT_EQ(service.getCropRect(), expected);
        EXPECT_EQ(keyFrame->cameraModel.cameraWidth, w);
        EXPECT_EQ(keyFrame->cameraModel.cameraHeight, h);
    }
}

const std::vector<int> kAlternating = {1, 0, 1, 0};
const std::vector<int> kFullFrames = {0, 0, 0, 0};
std::vector<std::pair<int, int>> times4(int w, int h) { return std::vector<std::pair<int, int>>(4, {w, h}); }

INSTANTIATE_TEST_SUITE_P(
    Recognizer, CropAndDownscale,
    ::testing::Values(
        FramePreparation{"normal_1920x1080_by_3", 1920, 1080, false, true, false, false, Datasets::Objects, kAlternating,
                         times4(640, 360)},
        FramePreparation{"normal_2592x1936_by_4", 2592, 1936, false, true, false, false, Datasets::Objects, kAlternating,
                         times4(648, 484)},
        FramePreparation{"normal_1280x720_by_2", 1280, 720, false, true, false, false, Datasets::Objects, kAlternating,
                         times4(640, 360)},
        FramePreparation{"normal_640x480_kept", 640, 480, false, true, false, false, Datasets::Objects, kAlternating,
                         times4(640, 480)},
        FramePreparation{"normal_2000x500_by_2", 2000, 500, false, true, false, false, Datasets::Objects, kAlternating,
                         times4(1000, 250)},
        FramePreparation{"normal_1281x721_by_2_bilinear", 1281, 721, false, true, false, false, Datasets::Objects,
                         kAlternating, times4(640, 360)},
        FramePreparation{"low_power_1920x1080_by_4", 1920, 1080, true, true, false, false, Datasets::Objects,
                         kAlternating, times4(480, 270)},
        FramePreparation{"low_power_1280x720_by_2", 1280, 720, true, true, false, false, Datasets::Objects, kAlternating,
                         times4(640, 360)},
        FramePreparation{"low_power_1920x960_by_2", 1920, 960, true, true, false, false, Datasets::Objects, kAlternating,
                         times4(960, 480)},
        // Run-time targets alone: always the whole frame, and HD keeps its size.
        FramePreparation{"hd_image_targets_only_1920x1080_kept", 1920, 1080, false, true, false, false,
                         Datasets::RuntimeTargets, kFullFrames, times4(1920, 1080)},
        FramePreparation{"no_hd_image_targets_only_1920x1080_by_3", 1920, 1080, false, false, false, false,
                         Datasets::RuntimeTargets, kFullFrames, times4(640, 360)},
        FramePreparation{"objects_and_image_targets_cycle", 1280, 720, false, true, false, false, Datasets::Both,
                         kAlternating, times4(640, 360)},
        // HD for maps: the cycle 2, 1, 0, and only the reduced frames of mode 2 are downscaled.
        FramePreparation{"hd_for_maps_three_phases", 1920, 1080, false, true, true, false, Datasets::Objects,
                         {2, 1, 0, 2, 1, 0},
                         {{640, 360}, {1920, 1080}, {1920, 1080}, {640, 360}, {1920, 1080}, {1920, 1080}}},
        FramePreparation{"tracking_keeps_the_full_frame", 1280, 720, false, true, false, true, Datasets::Objects,
                         kFullFrames, times4(640, 360)},
        FramePreparation{"tracking_keeps_the_full_frame_hd_for_maps", 1920, 1080, false, true, true, true,
                         Datasets::Objects, kFullFrames, times4(1920, 1080)}),
    [](const ::testing::TestParamInfo<FramePreparation>& info) { return std::string(info.param.name); });

TEST(RecognizerFrames, FeatureBudgetGrowsWithLevel0) {
    const struct {
        int width, height, budget;
    } cases[] = {{1920, 1080, 2048}, {1281, 721, 2048}, {1281, 720, 1024}, {1280, 1080, 1024}, {641, 481, 1024},
                 {640, 1080, 512},   {1920, 480, 512},  {640, 480, 512},   {0, 0, 512}};
    for (const auto& c : cases) {
        EXPECT_EQ(recognitionFeatureBudget(c.width, c.height), c.budget) << c.width << "x" << c.height;
    }
}

// A 1920 x 1080 picture of six photographs: more corners than any budget.
class RecognizerFeatures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new norvaso::testing::TempDir();
        const std::string mosaic = (*dir_ / "mosaic.png").string();
        ASSERT_EQ(0, norvaso::testing::runCommand(
                         "convert '" + skimage("astronaut.png") + "' '" + skimage("coffee.png") + "' '" +
                         skimage("chelsea.png") + "' +append \\( '" + skimage("camera.png") + "' '" +
                         skimage("brick.png") + "' '" + skimage("grass.png") + "' +append \\) -append -resize "
                         "1920x1080! -colorspace Gray -depth 8 'PNG8:" + mosaic + "'"));
        mosaic_ = new Image<unsigned char>();
        Image<unsigned char>::loadFromFile(mosaic, *mosaic_);
        ASSERT_EQ(mosaic_->width, 1920);
        Image<unsigned char>::convertToGreyscale(*mosaic_, *mosaic_);
    }
    static void TearDownTestSuite() {
        delete mosaic_;
        delete dir_;
    }

    static Image<unsigned char> mosaicAt(int width, int height) {
        Image<unsigned char> scaled;
        scaleImage(*mosaic_, scaled, width, height);
        return scaled;
    }

    static inline norvaso::testing::TempDir* dir_ = nullptr;
    static inline Image<unsigned char>* mosaic_ = nullptr;
};

// Run-time targets in HD keep the frame's size, so their budget follows the camera: the key
// frame for image targets gets more points than the next smaller budget allows, and no more than
// its own.
TEST_F(RecognizerFeatures, ImageTargetKeyFrameFillsTheBudgetOfItsSize) {
    const struct {
        int width, height, budget, smaller;
    } cases[] = {{1920, 1080, 2048, 1024}, {1280, 720, 1024, 512}, {640, 480, 512, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        DatasetRecognizer recognizer(Datasets::RuntimeTargets);
        RecognizerService& service = *recognizer.service;
        const Image<unsigned char> picture = mosaicAt(c.width, c.height);
        norvaso::sdk::ManagedCameraFrame frame = testing::greyFrame(picture);
        service.newCameraFrameAvailable(frame);
        service.analyzeDatasetToRecognize();
        KeyFrame keyFrame = service.createKeyFrameFromCameraFrame();
        KeyFrame targets, colorInvariant;
        service.computeFeatures(keyFrame, targets, colorInvariant);
        EXPECT_EQ(targets.getLevel(0).im.data, keyFrame.getLevel(0).im.data) << "shares level 0";
        EXPECT_GT(targets->interestPoints.size(), static_cast<std::size_t>(c.smaller));
        EXPECT_LE(targets->interestPoints.size(), static_cast<std::size_t>(c.budget));
        EXPECT_TRUE(keyFrame->interestPoints.empty()) << "no object dataset: no features of its own";
        EXPECT_EQ(colorInvariant.getLevel(0).im.width, 0);
    }
}

// Maps and objects: the key frame's own features; with HD for maps they are held to 512 and the
// corner thresholds start from 12 (adapted by at most 1 in the extraction), except in the reduced
// frames of crop mode 2.
TEST_F(RecognizerFeatures, ObjectKeyFrameBudgetAndThresholds) {
    for (const bool hdForMaps : {false, true}) {
        SCOPED_TRACE(hdForMaps ? "HD for maps" : "normal");
        DatasetRecognizer recognizer(Datasets::Objects);
        RecognizerService& service = *recognizer.service;
        service.setHDRecognition(true, hdForMaps);
        norvaso::sdk::ManagedCameraFrame frame = testing::greyFrame(mosaicAt(1920, 1080));
        service.newCameraFrameAvailable(frame);
        service.analyzeDatasetToRecognize();
        for (int run = 0; run < 3; ++run) {
            KeyFrame keyFrame = service.createKeyFrameFromCameraFrame();
            KeyFrame targets, colorInvariant;
            service.computeFeatures(keyFrame, targets, colorInvariant);
            EXPECT_GT(keyFrame->interestPoints.size(), 256u);
            EXPECT_LE(keyFrame->interestPoints.size(), 512u);
            EXPECT_EQ(targets.getLevel(0).im.width, 0) << "no image-target dataset";
            for (const int threshold : service.getFastThresholds()) {
                if (hdForMaps && service.getCropMode() != RecognitionCropReduced) {
                    EXPECT_GE(threshold, 11);
                    EXPECT_LE(threshold, 13);
                } else if (!hdForMaps) {
                    EXPECT_LE(threshold, 8);
                }
            }
        }
    }
}

// The mask views follow the engine's mask when something is tracked and the mask has the frame's
// aspect ratio; otherwise recognition runs without a mask. Level 0 is a 1280 x 720 frame kept
// whole (run-time targets in HD); the reduced view is for that size halved.
TEST(RecognizerFrames, MaskViewsOfTheTrackedAreas) {
    const struct {
        const char* name;
        bool tracking;
        int maskWidth, maskHeight;
        float scale;  // mask pixels per level-0 pixel; 0: no mask
    } cases[] = {
        {"mask of the camera frame", true, 1280, 720, 1.0f},
        {"mask of half the size", true, 640, 360, 0.5f},
        {"another aspect ratio", true, 1280, 960, 0.0f},
        {"nothing tracked", false, 1280, 720, 0.0f},
        {"empty mask", true, 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DatasetRecognizer recognizer(Datasets::RuntimeTargets);
        RecognizerService& service = *recognizer.service;
        auto mask = std::make_shared<Image<unsigned char>>(c.maskWidth, c.maskHeight, nullptr, FrameColorSpaceGreyscale);
        for (int y = 0; y < c.maskHeight; ++y)
            for (int x = 0; x < c.maskWidth; ++x) *mask->ptr(x, y) = static_cast<unsigned char>(x * 3 + y * 7);
        service.updateRecognizerService({}, mask, c.tracking);
        service.analyzeDatasetToRecognize();
        Image<unsigned char> frame(1280, 720, nullptr, FrameColorSpaceGreyscale);
        ASSERT_EQ(service.prepareFrame(frame).getLevel(0).im.width, 1280);
        const ScaledSubImage<unsigned char>& view = service.getMaskView();
        const ScaledSubImage<unsigned char>& reduced = service.getReducedMaskView();
        if (c.scale == 0.0f) {
            EXPECT_EQ(view.width, 0);
            EXPECT_EQ(view.data, nullptr);
            EXPECT_EQ(view.scale, 1.0f);
            EXPECT_EQ(reduced.width, 0);
            continue;
        }
        const auto at = [&](float x, float y) { return *mask->ptr(static_cast<int>(x), static_cast<int>(y)); };
        EXPECT_EQ(view.width, 1280);
        EXPECT_EQ(view.height, 720);
        EXPECT_EQ(view.scale, c.scale);
        EXPECT_EQ(view.clampWidth, c.maskWidth);
        EXPECT_EQ(view.clampHeight, c.maskHeight);
        EXPECT_EQ(*view.ptr(101, 51), at(101 * c.scale, 51 * c.scale));
        EXPECT_EQ(*view.ptr(1279, 719), at(c.maskWidth - 1, c.maskHeight - 1));
        EXPECT_EQ(reduced.width, 640);
        EXPECT_EQ(reduced.height, 360);
        EXPECT_EQ(reduced.scale, 2.0f * c.scale);
        EXPECT_EQ(reduced.clampWidth, c.maskWidth);
        EXPECT_EQ(*reduced.ptr(11, 21), at(11 * 2 * c.scale, 21 * 2 * c.scale));
        // The engine's next mask does not change what the run looks at.
        const unsigned char seen = *view.ptr(101, 51);
        auto next = std::make_shared<Image<unsigned char>>(c.maskWidth, c.maskHeight, nullptr, FrameColorSpaceGreyscale);
        service.updateRecognizerService({}, next, c.tracking);
        EXPECT_EQ(*view.ptr(101, 51), seen);
    }
}

// Camera frames of one photograph in every layout the recognizer takes, packed and with padded
// rows (also rows that are no whole number of RGB pixels apart): level 0 is the frame's grey
// picture. For the YUV layouts that is ffmpeg's own grey conversion of the photograph; for RGB
// and RGBA the weights (4899 R + 9617 G + 1868 B) >> 14. Where the frame is downscaled, level 0
// is the same picture scaled from packed rows.
class CameraFrameLayouts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new norvaso::testing::TempDir();
        for (const auto& [width, height] : std::vector<std::pair<int, int>>{{640, 480}, {1280, 720}}) {
            for (const char* format : {"gray", "nv21", "yuv420p", "rgb24", "rgba"}) {
                const std::string out = (*dir_ / (std::string(format) + std::to_string(width))).string();
                ASSERT_EQ(0, norvaso::testing::runCommand(
                                 norvaso::testing::testData("recognition/camera_frame.sh").string() + " '" +
                                 skimage("chelsea.png") + "' " + std::to_string(width) + "x" +
                                 std::to_string(height) + " " + format + " '" + out + "'"));
                frames_[format + std::to_string(width)] = fileBytes(out);
            }
        }
    }
    static void TearDownTestSuite() { delete dir_; }

    static const Bytes& frame(const std::string& format, int width) { return frames_.at(format + std::to_string(width)); }

    static inline norvaso::testing::TempDir* dir_ = nullptr;
    static inline std::map<std::string, Bytes> frames_;
};

// `rows` rows of `rowBytes` from `packed`, each followed by `padding` bytes.
Bytes padRows(const unsigned char* packed, std::size_t rowBytes, std::size_t rows, std::size_t padding) {
    Bytes out((rowBytes + padding) * rows, 0xee);
    for (std::size_t r = 0; r < rows; ++r) std::copy_n(packed + r * rowBytes, rowBytes, out.begin() + r * (rowBytes + padding));
    return out;
}

Bytes greyOfRgb(const Bytes& colour, int channels) {
    Bytes grey(colour.size() / channels);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const unsigned char* p = &colour[i * channels];
        grey[i] = static_cast<unsigned char>((4899 * p[0] + 9617 * p[1] + 1868 * p[2]) >> 14);
    }
    return grey;
}

TEST_F(CameraFrameLayouts, Level0IsTheGreyPictureOfEveryLayout) {
    struct Layout {
        const char* name;
        ColorSpace colorSpace;
        const char* format;
    };
    const Layout layouts[] = {
        {"NV21, two planes", ColorSpace::YUV_420_NV21, "nv21"},
        {"NV21, chroma after the luma in one plane", ColorSpace::YUV_420_NV21, "nv21"},
        {"YV12, three planes", ColorSpace::YUV_420_YV12, "yuv420p"},
        {"RGB", ColorSpace::RGB, "rgb24"},
        {"RGBA", ColorSpace::RGBA, "rgba"},
    };
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{640, 480}, {1280, 720}}) {
        // 640 x 480 with run-time targets in HD stays as it is; 1280 x 720 with a map
        // collection is halved.
        const bool halved = width == 1280;
        const std::size_t luma = static_cast<std::size_t>(width) * height;
        for (const Layout& layout : layouts) {
            const std::string name = layout.name;
            for (const std::size_t padding : {std::size_t{0}, std::size_t{40}, std::size_t{2}}) {
                SCOPED_TRACE(name + ", " + std::to_string(width) + "x" + std::to_string(height) + ", padding " +
                             std::to_string(padding));
                const Bytes& packed = frame(layout.format, width);
                std::vector<Bytes> buffers;
                std::vector<CameraFramePlane> planes;
                const auto plane = [&](const unsigned char* first, std::size_t rowBytes, std::size_t rows,
                                       std::size_t pixelStride) {
                    buffers.push_back(padRows(first, rowBytes, rows, padding));
                    planes.emplace_back(buffers.back().data(), static_cast<unsigned>(buffers.back().size()),
                                        static_cast<int>(pixelStride), static_cast<int>(rowBytes + padding));
                };
                buffers.reserve(3);
                Bytes expected;
                if (layout.colorSpace == ColorSpace::RGB || layout.colorSpace == ColorSpace::RGBA) {
                    const int channels = layout.colorSpace == ColorSpace::RGB ? 3 : 4;
                    ASSERT_EQ(packed.size(), luma * channels);
                    plane(packed.data(), static_cast<std::size_t>(width) * channels, height, channels);
                    expected = greyOfRgb(packed, channels);
                } else {
                    ASSERT_EQ(packed.size(), luma * 3 / 2);
                    if (name.find("one plane") != std::string::npos) {
                        plane(packed.data(), width, height * 3 / 2, 1);
                    } else if (layout.colorSpace == ColorSpace::YUV_420_NV21) {
                        plane(packed.data(), width, height, 1);
                        plane(packed.data() + luma, width, height / 2, 2);
                    } else {
                        // ffmpeg writes Y, U, V; YV12 holds V before U.
                        const std::size_t chroma = luma / 4;
                        plane(packed.data(), width, height, 1);
                        plane(packed.data() + luma + chroma, width / 2, height / 2, 1);
                        plane(packed.data() + luma, width / 2, height / 2, 1);
                    }
                    expected = frame("gray", width);
                }
                ASSERT_EQ(expected.size(), luma);
                if (halved) {
                    const Image<unsigned char> full(width, height, expected.data(), FrameColorSpaceGreyscale);
                    Image<unsigned char> half;
                    scaleImage(full, half, width / 2, height / 2);
                    expected = testing::pixelBytes(half);
                }

                DatasetRecognizer recognizer(halved ? Datasets::Objects : Datasets::RuntimeTargets);
                norvaso::sdk::ManagedCameraFrame cameraFrame =
                    testing::requestedFrame(layout.colorSpace, width, height, planes);
                recognizer.service->newCameraFrameAvailable(cameraFrame);
                recognizer.service->analyzeDatasetToRecognize();
                const KeyFrame keyFrame = recognizer.service->createKeyFrameFromCameraFrame();
                const Image<unsigned char>& level0 = keyFrame.getLevel(0).im;
                EXPECT_EQ(level0.colorSpace, FrameColorSpaceGreyscale);
                EXPECT_EQ(level0.width, halved ? width / 2 : width);
                EXPECT_TRUE(testing::pixelBytes(level0) == expected);
            }
        }
    }
}

// No frame, no planes, a first plane without data, a plane shorter than the frame's size or a
// frame without a size: an empty key frame, and a run recognises nothing.
TEST(RecognizerFrames, EmptyKeyFrameWithoutUsablePixels) {
    const Bytes luma(64 * 48, 128);
    const struct {
        const char* name;
        int width, height;
        std::vector<CameraFramePlane> planes;
    } cases[] = {
        {"no planes", 64, 48, {}},
        {"first plane without data", 64, 48, {CameraFramePlane(nullptr, 0, 1, 64)}},
        {"plane one byte short", 64, 48, {CameraFramePlane(luma.data(), 64 * 48 - 1, 1, 64)}},
        {"rows further apart than the plane holds", 64, 48, {CameraFramePlane(luma.data(), 64 * 48, 1, 65)}},
        {"no size", 0, 0, {CameraFramePlane(luma.data(), 64 * 48, 1, 64)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DatasetRecognizer recognizer(Datasets::Objects);
        norvaso::sdk::ManagedCameraFrame frame =
            testing::requestedFrame(ColorSpace::YUV_420_NV21, c.width, c.height, c.planes);
        recognizer.service->newCameraFrameAvailable(frame);
        EXPECT_EQ(recognizer.service->createKeyFrameFromCameraFrame().getLevel(0).im.width, 0);
        recognizer.service->recognize();
        EXPECT_TRUE(recognizer.localizer->calls().empty());
    }
    DatasetRecognizer noFrame(Datasets::Objects);
    EXPECT_EQ(noFrame.service->createKeyFrameFromCameraFrame().getLevel(0).im.width, 0);
    noFrame.service->recognize();
    EXPECT_TRUE(noFrame.localizer->calls().empty());
}

}  // namespace
}  // namespace ostrel
