// calculatePose on a real photograph and its perspective warp made by ImageMagick
// (testdata/pose/perspective_warp.sh), whose control points give the true homography; the
// correspondences are ORB features of both images matched by descriptor.
#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgcodecs.hpp>

#include <Eigen/Dense>
#include <bit>
#include <cstring>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/interest_point.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/slam/stereo_initializer.h"

namespace ostrel {
namespace {

constexpr int kSize = 512;

struct Features {
    std::vector<InterestPoint> points;
    Layer<unsigned char> descriptors;
};

Features orb(const Image<unsigned char>& image) {
    Features f;
    std::vector<Level> levels(4);
    for (std::size_t i = 1; i < levels.size(); ++i) levels[i].subSampling = SubSampling::Half;
    std::vector<int> thresholds = {20, 20, 20, 20};
    EXPECT_TRUE(cmp::ComputeEngine::get_instance()->orb_recognition(false, image, levels, f.points, f.descriptors,
                                                               {5, 5, 2, 2}, thresholds, 1500, nullptr, nullptr,
                                                               cmp::ComputeEngine::FunctionType::ANY, false, false));
    return f;
}

int hamming(const unsigned char* a, const unsigned char* b) {
    int d = 0;
    for (int k = 0; k < 32; k += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + k, 8);
        std::memcpy(&y, b + k, 8);
        d += std::popcount(x ^ y);
    }
    return d;
}

Image<unsigned char> load(const std::string& path) {
    const cv::Mat grey = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) return {};
    return Image<unsigned char>(grey.cols, grey.rows, grey.ptr<unsigned char>(), FrameColorSpaceGreyscale);
}

Eigen::Vector2d apply(const Eigen::Matrix3d& H, double x, double y) {
    return (H * Eigen::Vector3d(x, y, 1.0)).hnormalized();
}

struct Material {
    norvaso::testing::TempDir dir;
    Image<unsigned char> source, warped;
    Eigen::Matrix3d truth;  // source pixels to warped pixels, pixel centres at integers
};

void makeMaterial(Material& m) {
    const auto astronaut = norvaso::testing::skimageImage("astronaut.png");
    ASSERT_TRUE(astronaut.has_value()) << "python3-skimage's astronaut.png is needed";
    const std::string source = (m.dir / "source.png").string(), warped = (m.dir / "warped.png").string();
    const std::vector<cv::Point2f> from = {{0, 0}, {512, 0}, {512, 512}, {0, 512}};
    const std::vector<cv::Point2f> to = {{60, 40}, {470, 15}, {500, 470}, {25, 505}};
    std::string controls;
    for (int k = 0; k < 4; ++k) {
        controls += std::to_string(from[k].x) + "," + std::to_string(from[k].y) + " " + std::to_string(to[k].x) + "," +
                    std::to_string(to[k].y) + " ";
    }
    const std::string script = norvaso::testing::testData("pose/perspective_warp.sh").string();
    ASSERT_EQ(norvaso::testing::runCommand("convert " + astronaut->string() + " -colorspace Gray " + source), 0);
    ASSERT_EQ(norvaso::testing::runCommand("sh " + script + " " + astronaut->string() + " " + warped + " \"" + controls + "\""), 0);
    m.source = load(source);
    m.warped = load(warped);
    ASSERT_EQ(m.warped.width, kSize);
    // ImageMagick's coordinates put pixel centres at +0.5.
    Eigen::Matrix3d im, shift = Eigen::Matrix3d::Identity();
    const cv::Mat H = cv::getPerspectiveTransform(from, to);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) im(r, c) = H.at<double>(r, c);
    shift(0, 2) = shift(1, 2) = 0.5;
    m.truth = shift.inverse() * im * shift;
}

TEST(StereoInitializerPhotograph, HomographyOfAWarpedPhotograph) {
    Material m;
    makeMaterial(m);
    ASSERT_FALSE(HasFatalFailure());
    const Features a = orb(m.source), b = orb(m.warped);

    // Descriptor matches that pass the ratio test, with their distances as the weights.
    std::vector<TooN::Vector<2, float>> reference, frame;
    std::vector<float> distances;
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        int best = 256, second = 256;
        std::size_t at = 0;
        for (std::size_t j = 0; j < b.points.size(); ++j) {
            const int d = hamming(a.descriptors.ptr(0, static_cast<int>(i)), b.descriptors.ptr(0, static_cast<int>(j)));
            if (d < best) {
                second = best;
                best = d;
                at = j;
            } else if (d < second) {
                second = d;
            }
        }
        if (best < 64 && best < 0.8 * second) {
            reference.push_back(a.points[i].coordsPixel);
            frame.push_back(b.points[at].coordsPixel);
            distances.push_back(static_cast<float>(best));
        }
    }
    ASSERT_GE(reference.size(), 100u);

    for (const bool prosac : {false, true}) {
        SCOPED_TRACE(prosac ? "PROSAC" : "MLESAC");
        PoseConfig config;
        config.maxIterations = 300;
        config.referenceWidth = config.referenceHeight = kSize;
        config.cameraWidth = config.cameraHeight = kSize;
        config.accuracy = 3.0;
        config.prosac = prosac;
        StereoInitializer initializer;
        std::vector<int> flags;
        TooN::SE3<float> pose;
        ASSERT_TRUE(initializer.calculatePose(reference, frame, distances, flags, pose, false, config));
        Eigen::Matrix3d found;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) found(r, c) = initializer.homography()[r][c];

        for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{511.0, 0.0}, std::pair{511.0, 511.0}, std::pair{0.0, 511.0}}) {
            EXPECT_LT((apply(found, x, y) - apply(m.truth, x, y)).norm(), 1.0) << x << ", " << y;
        }

        // The flags: no flagged match is far off under the true warp, and nearly every match that
        // fits it closely is flagged.
        int close = 0, closeFlagged = 0;
        std::vector<cv::Point2d> in, out;
        for (std::size_t k = 0; k < flags.size(); ++k) {
            const double e = (apply(m.truth, reference[k][0], reference[k][1]) - Eigen::Vector2d(frame[k][0], frame[k][1])).norm();
            if (flags[k] == 1) {
                EXPECT_LT(e, 3.0 * std::sqrt(2.0) + 1.0) << k;
                in.emplace_back(reference[k][0], reference[k][1]);
                out.emplace_back(frame[k][0], frame[k][1]);
            }
            close += e < 1.0;
            closeFlagged += e < 1.0 && flags[k] == 1;
        }
        EXPECT_GE(closeFlagged, 0.95 * close);

        // The five refinements bring the homography to the least-squares fit of its inliers, as
        // OpenCV's Levenberg-Marquardt fit of the same inliers finds it (up to the weighting).
        const cv::Mat lsq = cv::findHomography(in, out, 0);
        Eigen::Matrix3d oracle;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) oracle(r, c) = lsq.at<double>(r, c);
        for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{511.0, 0.0}, std::pair{511.0, 511.0}, std::pair{0.0, 511.0}}) {
            EXPECT_LT((apply(found, x, y) - apply(oracle, x, y)).norm(), 0.3) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace ostrel
