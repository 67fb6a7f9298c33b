// EPnP on a flat checkerboard rendered by POV-Ray from known cameras (testdata/pose), its inner
// corners found by the project's keypoint detector.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <Eigen/Geometry>
#include <cmath>
#include <sstream>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/compute/features/keypoints/vexholm_keypoint_detector.h"
#include "vision/slam/efficient_pnp.h"

namespace ostrel {
namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr double kFov = 60.0;

struct View {
    Eigen::Matrix3d rotation;  // board frame (x along its columns, y down its rows) to camera
    Eigen::Vector3d translation;
};

// POV-Ray's frame has y up; ours (camera and board) has y down: flip = diag(1, -1, 1).
std::string povMatrix(const View& view) {
    const Eigen::Matrix3d flip = Eigen::Vector3d(1, -1, 1).asDiagonal();
    const Eigen::Matrix3d R = flip * view.rotation * flip;
    const Eigen::Vector3d t = flip * view.translation;
    std::ostringstream out;
    out.precision(17);
    // POV-Ray's matrix maps row vectors: its rows are R's columns.
    for (int c = 0; c < 3; ++c) out << R(0, c) << "," << R(1, c) << "," << R(2, c) << ",";
    out << t.x() << "," << t.y() << "," << t.z();
    return out.str();
}

Eigen::Matrix3f intrinsics() {
    const float f = static_cast<float>(0.5 * kWidth / std::tan(kFov * M_PI / 360.0));
    Eigen::Matrix3f K;
    // Pixel centres at integers: POV-Ray's image centre is at (w/2 - 0.5, h/2 - 0.5).
    K << f, 0, kWidth / 2.0f - 0.5f, 0, f, kHeight / 2.0f - 0.5f, 0, 0, 1;
    return K;
}

// Board views 9 to 12 units away (the board is 8 x 6), tilted by up to 35 degrees.
View view(int index) {
    const Eigen::Vector3d axes[] = {{1, 0.2, 0}, {-0.3, 1, 0.1}, {1, 1, 0.3}, {0.6, -1, -0.2}};
    const double angles[] = {30.0, -35.0, 25.0, 20.0};
    const Eigen::Vector3d centres[] = {{0.3, -0.2, 10.0}, {-0.4, 0.3, 11.0}, {0.0, 0.0, 12.0}, {0.5, 0.4, 9.5}};
    View v;
    v.rotation = Eigen::AngleAxisd(angles[index] * M_PI / 180.0, axes[index].normalized()).toRotationMatrix();
    v.translation = centres[index] - v.rotation * Eigen::Vector3d(4.0, 3.0, 0.0);
    return v;
}

Image<unsigned char> render(const View& v, const norvaso::testing::TempDir& dir) {
    const std::string out = (dir / "board.png").string();
    const std::string command = "sh " + norvaso::testing::testData("pose/render_checkerboard.sh").string() + " " +
                                out + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " +
                                std::to_string(kFov) + " \"" + povMatrix(v) + "\"";
    EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
    const cv::Mat grey = cv::imread(out, cv::IMREAD_GRAYSCALE);
    if (grey.empty()) return {};
    return Image<unsigned char>(grey.cols, grey.rows, grey.ptr<unsigned char>(), FrameColorSpaceGreyscale);
}

Eigen::Vector2d project(const Eigen::Matrix3f& K, const View& v, const Eigen::Vector3d& p) {
    const Eigen::Vector3d c = v.rotation * p + v.translation;
    return {K(0, 0) * c.x() / c.z() + K(0, 2), K(1, 1) * c.y() / c.z() + K(1, 2)};
}

TEST(EfficientPnPCheckerboard, PoseOfRenderedBoardsFromDetectedCorners) {
    ASSERT_TRUE(norvaso::testing::haveProgram("povray")) << "POV-Ray is needed (scripts/install-deps)";
    const Eigen::Matrix3f K = intrinsics();
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(::testing::Message() << "view " << index);
        const View truth = view(index);
        const norvaso::testing::TempDir dir;
        const Image<unsigned char> image = render(truth, dir);
        ASSERT_EQ(image.width, kWidth);

        VexholmKeypointDetector detector(VexholmKeypointDetectorConfig{1, 1000, {}});
        std::vector<InterestPoint> keypoints;
        detector.getKeypoints(image, keypoints, nullptr, false);

        // Each inner corner takes the nearest detected keypoint within 3 px of its true image.
        std::vector<Eigen::Vector3f> board;
        std::vector<Eigen::Vector2f> corners;
        for (int j = 1; j <= 5; ++j) {
            for (int i = 1; i <= 7; ++i) {
                const Eigen::Vector3d p(i, j, 0.0);
                const Eigen::Vector2d expected = project(K, truth, p);
                double nearest = 3.0;
                Eigen::Vector2f found;
                for (const InterestPoint& k : keypoints) {
                    const Eigen::Vector2d at(k.coordsPixel[0], k.coordsPixel[1]);
                    if ((at - expected).norm() < nearest) {
                        nearest = (at - expected).norm();
                        found = at.cast<float>();
                    }
                }
                if (nearest < 3.0) {
                    board.push_back(p.cast<float>());
                    corners.push_back(found);
                }
            }
        }
        ASSERT_GE(board.size(), 25u) << "of 35 inner corners detected";

        efficientPnP solver(K, board, corners, std::vector<float>(board.size(), 1.0f));
        Eigen::Matrix4d pose;
        const float error = solver.compute_pose(pose);
        EXPECT_LT(error, 1.0f);
        const double angle = Eigen::AngleAxisd(pose.topLeftCorner<3, 3>().transpose() * truth.rotation).angle();
        EXPECT_LT(angle * 180.0 / M_PI, 0.5);
        EXPECT_LT((pose.topRightCorner<3, 1>() - truth.translation).norm(), 0.05 * truth.translation.norm() / 10.0);

        // The robust search on the same corners, a quarter of them paired with the wrong corner.
        std::vector<Eigen::Vector2f> mixed = corners;
        for (std::size_t k = 0; k + 4 < mixed.size(); k += 4) std::swap(mixed[k], mixed[k + 2]);
        efficientPnP robust(K, board, mixed, std::vector<float>(board.size(), 1.0f));
        std::vector<bool> inliers;
        int count = 0;
        float threshold = -1.0f;
        Eigen::Matrix4d found = robust.iterateWithACRansac(inliers, count, threshold);
        found.topLeftCorner<3, 3>().transposeInPlace();
        EXPECT_LT((found - pose).cwiseAbs().maxCoeff(), 0.05);
        for (std::size_t k = 0; k + 4 < mixed.size(); k += 4) {
            EXPECT_FALSE(inliers[k]);
            EXPECT_FALSE(inliers[k + 2]);
        }
    }
}

}  // namespace
}  // namespace ostrel
