#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/base/level.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/runtime/nvmt_classification.h"
#include "vision/slam/stereo_initializer.h"
#include "vision/recognition/classification/made_scenes_testing.h"

namespace ostrel {
namespace {

using made_scenes::metadata640;

Layer<unsigned char> noMask() { return Layer<unsigned char>(0, 0, nullptr, FrameColorSpaceGreyscale); }

// ---- Guards, on exact synthetic correspondences ----

struct Synthetic {
    std::vector<InterestPoint> target, frame;
    Layer<unsigned char> targetDescriptors, frameDescriptors;
};

InterestPoint at(float x, float y) {
    InterestPoint p;
    p.coordsPixel = TooN::makeVector(x, y);
    return p;
}

// Target points on a grid of the 320 x 320 reference, seen through `map` in the frame; frame
// descriptors equal the target's.
template <typename Map>
Synthetic synthetic(const std::vector<TooN::Vector<2, float>>& positions, Map map) {
    Synthetic s;
    std::mt19937 random(7);
    const int n = static_cast<int>(positions.size());
    s.targetDescriptors = Layer<unsigned char>(32, n, nullptr, FrameColorSpaceGreyscale);
    for (int i = 0; i < n; ++i) {
        for (int b = 0; b < 32; ++b) *s.targetDescriptors.ptr(b, i) = static_cast<unsigned char>(random());
        s.target.push_back(at(positions[i][0], positions[i][1]));
        const TooN::Vector<2, float> f = map(positions[i]);
        s.frame.push_back(at(f[0], f[1]));
    }
    s.frameDescriptors = Layer<unsigned char>(32, n, s.targetDescriptors.data, FrameColorSpaceGreyscale);
    return s;
}

std::vector<TooN::Vector<2, float>> grid(int n, float x0, float y0, float step) {
    std::vector<TooN::Vector<2, float>> out;
    for (int i = 0; i < n; ++i) out.push_back(TooN::makeVector(x0 + step * (i % 5), y0 + step * (i / 5) + 3.0f * (i % 3)));
    return out;
}

TooN::Vector<2, float> shifted(const TooN::Vector<2, float>& p) { return p + TooN::makeVector(150.0f, 90.0f); }

struct Outcome {
    bool accepted;
    int matchCountOut;
    ClassifyResult result;
};

Outcome verify(const Synthetic& s, int imageWidth, int maxResults, const BaseLayer<unsigned char>& mask) {
    Outcome out{false, -7, {}};
    out.accepted = BaseClassification().verifySpatiallyH(out.result, s.target, s.targetDescriptors, s.frame,
                                                         s.frameDescriptors, Size{320, 320}, Size{imageWidth, 480},
                                                         out.matchCountOut, 0, 0, mask, metadata640(), maxResults);
    return out;
}

TEST(HomographyVerificationTest, RowCountsAndMatchCounts) {
    Synthetic s = synthetic(grid(20, 20, 20, 50), shifted);
    const Outcome all = verify(s, 640, 1, noMask());
    EXPECT_TRUE(all.accepted);
    EXPECT_EQ(20, all.matchCountOut);
    EXPECT_EQ(20u, all.result.inlierCount);
    EXPECT_EQ(20u, all.result.queryPointCount);

    // One descriptor row fewer than keypoints, on either side: rejected before anything is written.
    Synthetic shortTarget = s;
    shortTarget.targetDescriptors = Layer<unsigned char>(32, 19, s.targetDescriptors.data, FrameColorSpaceGreyscale);
    Outcome refused = verify(shortTarget, 640, 1, noMask());
    EXPECT_FALSE(refused.accepted);
    EXPECT_EQ(-7, refused.matchCountOut);
    EXPECT_EQ(0u, refused.result.queryPointCount);
    Synthetic shortFrame = s;
    shortFrame.frame.pop_back();
    EXPECT_FALSE(verify(shortFrame, 640, 1, noMask()).accepted);

    // 5 matches are too few; 6 spread over the target pass the count and give 6 inliers.
    const Outcome five = verify(synthetic(grid(5, 20, 20, 60), shifted), 640, 1, noMask());
    EXPECT_FALSE(five.accepted);
    EXPECT_EQ(5, five.matchCountOut);
    EXPECT_EQ(0u, five.result.inlierCount);
    const std::vector<TooN::Vector<2, float>> spread = {
        TooN::makeVector(20.0f, 20.0f),  TooN::makeVector(160.0f, 35.0f),  TooN::makeVector(300.0f, 20.0f),
        TooN::makeVector(20.0f, 300.0f), TooN::makeVector(170.0f, 280.0f), TooN::makeVector(300.0f, 300.0f)};
    const Outcome six = verify(synthetic(spread, shifted), 640, 1, noMask());
    EXPECT_TRUE(six.accepted);
    EXPECT_EQ(6u, six.result.inlierCount);

    // The same six in a strip across the top fifth of the target: the corners below are only
    // extrapolated, and the pose is refused although every match is an inlier.
    const Outcome strip = verify(synthetic(grid(6, 20, 20, 60), shifted), 640, 1, noMask());
    EXPECT_FALSE(strip.accepted);
    EXPECT_EQ(6u, strip.result.inlierCount);
}

// On real frames a right pose explains 13 to 35 % of its matches (the others fall on the scene
// around the target), so a minority agreeing is accepted when it pins the target's corners down;
// the same minority with two pixels of noise on a corner of the target leaves the far corners to
// an extrapolation and is refused.
TEST(HomographyVerificationTest, AMinorityOfTheMatchesIsAcceptedWhereItPinsTheCornersDown) {
    for (const bool pinned : {true, false}) {
        std::vector<TooN::Vector<2, float>> positions;
        std::vector<bool> agrees;
        std::mt19937 random(3);
        std::uniform_real_distribution<float> anywhere(0.0f, 450.0f);
        std::normal_distribution<float> noise(0.0f, 2.0f);
        for (int i = 0; i < 50; ++i) {
            agrees.push_back(i % 4 == 0);
            const float x = 10.0f + 6.0f * i, y = 10.0f + 6.0f * ((i * 17) % 50);
            // Unpinned: the agreeing matches on the top left 100 x 90 pixels of the target.
            positions.push_back(agrees.back() && !pinned ? TooN::makeVector(10.0f + std::fmod(x, 100.0f), 10.0f + std::fmod(y, 90.0f))
                                                         : TooN::makeVector(x, y));
        }
        std::size_t k = 0;
        const Synthetic s = synthetic(positions, [&](const TooN::Vector<2, float>& p) {
            if (!agrees[k++]) return TooN::Vector<2, float>(TooN::makeVector(anywhere(random), anywhere(random)));
            if (pinned) return shifted(p);
            const float dx = noise(random), dy = noise(random);
            return TooN::Vector<2, float>(shifted(p) + TooN::makeVector(dx, dy));
        });
        const Outcome out = verify(s, 640, 1, noMask());
        EXPECT_EQ(pinned, out.accepted) << (pinned ? "spread over the target" : "noisy, on a corner");
        if (pinned) EXPECT_EQ(13u, out.result.inlierCount);
    }
}

TEST(HomographyVerificationTest, MaskIsIgnoredWithFewerThanFourFreeMatches) {
    const Synthetic s = synthetic(grid(10, 20, 20, 60), shifted);
    for (const int free : {3, 4}) {
        Layer<unsigned char> mask(640, 480, nullptr, FrameColorSpaceGreyscale);
        for (int y = 0; y < 480; ++y) std::fill_n(mask.ptr(0, y), 640, static_cast<unsigned char>(224));
        for (int i = 0; i < free; ++i) {
            *mask.ptr(static_cast<int>(s.frame[i].coordsPixel[0]), static_cast<int>(s.frame[i].coordsPixel[1])) = 223;
        }
        const Outcome out = verify(s, 640, 1, mask);
        EXPECT_EQ(free == 3 ? 10 : 4, out.matchCountOut) << free << " free matches";
    }
}

TEST(HomographyVerificationTest, SpatialClusteringFromWidth321WithSeveralResults) {
    // Two groups whose distances disagree by a factor of three between target and frame.
    std::vector<TooN::Vector<2, float>> positions = grid(12, 10, 10, 12);
    const std::vector<TooN::Vector<2, float>> far = grid(9, 200, 200, 10);
    positions.insert(positions.end(), far.begin(), far.end());
    const Synthetic s = synthetic(positions, [](const TooN::Vector<2, float>& p) {
        return p[0] < 150.0f ? shifted(p) : TooN::Vector<2, float>(TooN::makeVector(-300.0f, -300.0f) + p * 3.0f);
    });
    EXPECT_EQ(21, verify(s, 320, 2, noMask()).matchCountOut);
    EXPECT_EQ(21, verify(s, 321, 1, noMask()).matchCountOut);
    EXPECT_EQ(12, verify(s, 321, 2, noMask()).matchCountOut);
}

TEST(HomographyVerificationTest, BowTieOutlineIsRejected) {
    // w = 1 - x / 160 changes sign inside the target: its far corners fold behind the near ones.
    const Synthetic s = synthetic(grid(25, 5, 10, 28), [](const TooN::Vector<2, float>& p) {
        const float w = 1.0f - p[0] / 160.0f;
        return TooN::Vector<2, float>(TooN::makeVector(p[0] / w, p[1] / w) + TooN::makeVector(100.0f, 50.0f));
    });
    const Outcome out = verify(s, 640, 1, noMask());
    EXPECT_FALSE(out.accepted);
    // The homography of the matches explains every one of them: the folded outline refuses it.
    EXPECT_EQ(25u, out.result.inlierCount);
}

// ---- Made scenes ----

struct Features {
    std::vector<InterestPoint> points;
    Layer<unsigned char> descriptors;
};

Features frameFeatures(const Image<unsigned char>& scene) {
    Features f;
    std::vector<Level> levels(4);
    for (std::size_t i = 1; i < levels.size(); ++i) levels[i].subSampling = SubSampling::Half;
    std::vector<int> thresholds = {6, 6, 6, 6};
    EXPECT_TRUE(cmp::ComputeEngine::get_instance()->orb_recognition(false, scene, levels, f.points, f.descriptors,
                                                                   {4, 4, 2, 2}, thresholds, 512, nullptr, nullptr,
                                                                   cmp::FunctionType::ANY, true, false));
    return f;
}

Image<unsigned char> loadGrey(const std::string& path) {
    Image<unsigned char> image, grey;
    Image<unsigned char>::loadFromFile(path, image);
    Image<unsigned char>::convertToGreyscale(image, grey);
    return grey;
}

// The homography of a pose, reference pixels to frame pixels.
TooN::Matrix<3, 3, float> poseHomography(const TooN::SE3<float>& pose, int width, int height) {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, metadata640());
    TooN::Matrix<3, 3, float> normalised, H;
    StereoInitializer::calculateHomographyFromSE3(pose, normalised);
    StereoInitializer::deNormalizeHomography(camera, width, height, normalised, H);
    return H;
}

TEST(HomographyVerificationTest, MadeScenesGiveTheTruePose) {
    norvaso::testing::TempDir dir;
    const auto photo = norvaso::testing::skimageImage("astronaut.png");
    const auto background = norvaso::testing::skimageImage("coffee.png");
    ASSERT_TRUE(photo && background);
    const std::string target = (dir / "target.png").string();
    ASSERT_EQ(0, norvaso::testing::runCommand("convert '" + photo->string() + "' -resize 320x320! '" + target + "'"));
    NVMTClassification dataset(false);
    ASSERT_TRUE(dataset.createDataset(target));
    const NVCEntry& entry = dataset.entries[0];

    // Scenes seen by the 60 degree camera from poses of the target centred 2.2 units away; the
    // pose's homography gives ImageMagick's control points, which are ours shifted by half a pixel.
    // Seen at 30 degrees the far side holds few features and its corners are extrapolated: there
    // the pose's corners lie up to 3.2 pixels from the truth (first run), elsewhere within 2.
    struct Scene {
        const char* name;
        TooN::Vector<3, float> rotation;
        TooN::Vector<2, float> centre;  // target centre, camera x and y
        const char* options;
        double tolerance;  // pixels at the corners
    };
    const std::vector<Scene> scenes = {
        {"frontal", TooN::makeVector(0.0f, 0.0f, 0.1f), TooN::makeVector(0.0f, 0.0f), "", 2.0},
        {"30 degrees of perspective", TooN::makeVector(0.0f, 0.5236f, 0.0f), TooN::makeVector(0.2f, -0.1f), "", 4.0},
        {"tilted and blurred", TooN::makeVector(0.35f, -0.3f, 0.2f), TooN::makeVector(-0.2f, 0.1f), "-blur 0x1", 2.0},
        // Seeded: ImageMagick draws other noise on every run, and one draw ended 2.02 px off.
        {"noisy", TooN::makeVector(-0.3f, 0.2f, -0.1f), TooN::makeVector(0.1f, 0.1f),
         "-seed 11 -attenuate 0.4 +noise Gaussian", 2.0},
    };
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, metadata640());
    const TooN::Vector<2, float> corners[4] = {TooN::makeVector(0.0f, 0.0f), TooN::makeVector(319.0f, 0.0f),
                                               TooN::makeVector(319.0f, 319.0f), TooN::makeVector(0.0f, 319.0f)};
    for (const Scene& scene : scenes) {
        const TooN::SO3<float> rotation(scene.rotation);
        const TooN::Vector<3, float> translation =
            TooN::makeVector(scene.centre[0], scene.centre[1], 2.2f) - rotation * TooN::makeVector(0.0f, 0.0f, 1.0f);
        const TooN::Matrix<3, 3, float> truth = poseHomography(TooN::SE3<float>(rotation, translation), 320, 320);
        const auto apply = [](const TooN::Matrix<3, 3, float>& H, const TooN::Vector<2, float>& p) {
            const TooN::Vector<3, float> q = H * TooN::makeVector(p[0], p[1], 1.0f);
            return TooN::Vector<2, float>(TooN::makeVector(q[0] / q[2], q[1] / q[2]));
        };
        std::string points;
        for (const auto& c : {TooN::makeVector(-0.5f, -0.5f), TooN::makeVector(319.5f, -0.5f),
                              TooN::makeVector(319.5f, 319.5f), TooN::makeVector(-0.5f, 319.5f)}) {
            const TooN::Vector<2, float> to = apply(truth, c);
            points += std::to_string(c[0] + 0.5f) + "," + std::to_string(c[1] + 0.5f) + " " +
                      std::to_string(to[0] + 0.5f) + "," + std::to_string(to[1] + 0.5f) + " ";
        }
        const std::string out = (dir / "scene.png").string();
        ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/make_scene.sh").string() + " '" +
                                                  target + "' '" + background->string() + "' 640x480 '" + out +
                                                  "' '" + points + "' " + scene.options));
        const Image<unsigned char> image = loadGrey(out);
        ASSERT_EQ(640, image.width);
        const Features frame = frameFeatures(image);

        ClassifyResult result;
        int matches = 0;
        ASSERT_TRUE(BaseClassification().verifySpatiallyH(result, entry.keypoints, entry.descriptors, frame.points,
                                                          frame.descriptors, Size{320, 320}, Size{640, 480}, matches,
                                                          0, 0, noMask(), metadata640(), 1))
            << scene.name;
        EXPECT_GE(result.inlierCount, 20u) << scene.name;
        const TooN::Matrix<3, 3, float> H = poseHomography(result.pose, 320, 320);
        for (const auto& corner : corners) {
            const TooN::Vector<2, float> expected = apply(truth, corner), found = apply(H, corner);
            EXPECT_NEAR(expected[0], found[0], scene.tolerance) << scene.name;
            EXPECT_NEAR(expected[1], found[1], scene.tolerance) << scene.name;
        }
    }
}

}  // namespace
}  // namespace ostrel
