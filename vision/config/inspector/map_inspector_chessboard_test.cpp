#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/config/inspector/map_inspector.h"

namespace ostrel {
namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr double kFov = 60.0;
// k1, k2, p1, p2: the four coefficients both sides take.
const std::vector<double> kDistortion = {-0.2, 0.05, 0.001, -0.0005};

double focal() { return 0.5 * kWidth / std::tan(kFov * M_PI / 360.0); }

cv::Matx33d intrinsics() {
    // Pixel centres at integers: POV-Ray's image centre is at (w/2 - 0.5, h/2 - 0.5).
    return {focal(), 0, kWidth / 2.0 - 0.5, 0, focal(), kHeight / 2.0 - 0.5, 0, 0, 1};
}

// Board views 9.5 to 12 units away (the board is 8 x 6, corners at (i, j, 0)), tilted by up to
// 35 degrees. Board frame: x along its columns, y down its rows; the pose is kept in float, as
// the key frames hold it, and both sides use that float pose.
TooN::SE3<float> viewPose(int index) {
    const cv::Vec3d axes[] = {{1, 0.2, 0}, {-0.3, 1, 0.1}, {1, 1, 0.3}};
    const double angles[] = {30.0, -35.0, 25.0};
    const cv::Vec3d centres[] = {{0.3, -0.2, 10.0}, {-0.4, 0.3, 11.0}, {0.0, 0.0, 12.0}};
    const cv::Vec3d rvec = cv::normalize(axes[index]) * (angles[index] * M_PI / 180.0);
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    const cv::Vec3d t = centres[index] - R * cv::Vec3d(4.0, 3.0, 0.0);
    TooN::Matrix<3, 3, float> rotation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation(r, c) = static_cast<float>(R(r, c));
    return TooN::SE3<float>(TooN::SO3<float>(rotation),
                            TooN::makeVector(float(t[0]), float(t[1]), float(t[2])));
}

// POV-Ray's frame has y up; ours has y down: flip = diag(1, -1, 1); its matrix maps row vectors.
std::string povMatrix(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float> t = pose.get_translation();
    const double flip[3] = {1, -1, 1};
    std::ostringstream out;
    out.precision(17);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) out << flip[r] * R(r, c) * flip[c] << ",";
    out << t[0] << "," << -t[1] << "," << t[2];
    return out.str();
}

// The undistorted render resampled through the lens: each output pixel takes the source pixel
// its undistorted position falls on.
cv::Mat renderDistorted(const TooN::SE3<float>& pose, const norvaso::testing::TempDir& dir) {
    const std::string out = (dir / "board.png").string();
    const std::string command = "sh " + norvaso::testing::testData("pose/render_checkerboard.sh").string() + " " +
                                out + " " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " " +
                                std::to_string(kFov) + " \"" + povMatrix(pose) + "\"";
    EXPECT_EQ(norvaso::testing::runCommand(command), 0) << command;
    const cv::Mat sharp = cv::imread(out, cv::IMREAD_GRAYSCALE);
    if (sharp.empty()) return {};
    std::vector<cv::Point2f> pixels;
    pixels.reserve(kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) pixels.emplace_back(float(x), float(y));
    std::vector<cv::Point2f> sources;
    cv::undistortPoints(pixels, sources, intrinsics(), kDistortion, cv::noArray(), intrinsics());
    cv::Mat mapX(kHeight, kWidth, CV_32F), mapY(kHeight, kWidth, CV_32F);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        mapX.at<float>(i / kWidth, i % kWidth) = sources[i].x;
        mapY.at<float>(i / kWidth, i % kWidth) = sources[i].y;
    }
    cv::Mat distorted;
    cv::remap(sharp, distorted, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(128));
    return distorted;
}

std::vector<cv::Point2d> project(const std::vector<cv::Point3d>& board, const TooN::SE3<float>& pose) {
    cv::Matx33d R;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) R(r, c) = pose.get_rotation().get_matrix()(r, c);
    cv::Vec3d rvec;
    cv::Rodrigues(R, rvec);
    const TooN::Vector<3, float> t = pose.get_translation();
    std::vector<cv::Point2d> image;
    cv::projectPoints(board, rvec, cv::Vec3d(t[0], t[1], t[2]), intrinsics(), kDistortion, image);
    return image;
}

// |dx| and |dy| of every measurement, sorted: max, min, median, mean as the inspector reports.
KeyFrameResidualReport oracleSummary(const std::vector<cv::Point2d>& projected,
                                     const std::vector<cv::Point2f>& found) {
    std::vector<double> values;
    for (std::size_t i = 0; i < found.size(); ++i) {
        values.push_back(std::fabs(projected[i].x - found[i].x));
        values.push_back(std::fabs(projected[i].y - found[i].y));
    }
    std::sort(values.begin(), values.end());
    KeyFrameResidualReport r;
    const std::size_t n = values.size();
    r.max = values.back();
    r.min = values.front();
    r.median = (values[n / 2] + values[n / 2 - 1]) * 0.5;
    double sum = 0;
    for (double v : values) sum += v;
    r.mean = sum / static_cast<double>(n);
    r.nMeasurements = static_cast<int>(found.size());
    return r;
}

TEST(MapInspectorChessboard, ResidualSummariesAgreeWithOpenCV) {
    ASSERT_TRUE(norvaso::testing::haveProgram("povray")) << "POV-Ray is needed (scripts/install-deps)";
    std::vector<cv::Point3d> board;
    Map map;
    std::vector<MapPoint> points;
    for (int j = 1; j <= 5; ++j) {
        for (int i = 1; i <= 7; ++i) {
            board.emplace_back(i, j, 0.0);
            points.emplace_back();
            points.back().setWorldPos(TooN::makeVector(float(i), float(j), 0.0f));
        }
    }
    map.addPoints(points);

    CameraModel_<float> camera;
    const cv::Matx33d K = intrinsics();
    camera.setupCameraWithParams(kWidth, kHeight,
                                 {float(K(0, 0)), float(K(1, 1)), float(K(0, 2)), float(K(1, 2)),
                                  float(kDistortion[0]), float(kDistortion[1]), float(kDistortion[2]),
                                  float(kDistortion[3])},
                                 DistortionMode::RadialTangential);

    std::vector<KeyFrameResidualReport> expected;
    for (int view = 0; view < 3; ++view) {
        SCOPED_TRACE(::testing::Message() << "view " << view);
        const TooN::SE3<float> pose = viewPose(view);
        const norvaso::testing::TempDir dir;
        const cv::Mat image = renderDistorted(pose, dir);
        ASSERT_EQ(image.cols, kWidth);

        // Each corner is found in the render from its predicted position.
        const std::vector<cv::Point2d> projected = project(board, pose);
        std::vector<cv::Point2f> found;
        for (const cv::Point2d& p : projected) found.emplace_back(float(p.x), float(p.y));
        cv::cornerSubPix(image, found, cv::Size(4, 4), cv::Size(-1, -1),
                         cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 50, 1e-4));

        KeyFrame keyFrame;
        keyFrame.setCameraModel(camera);
        keyFrame.setCamFromWorld(pose);
        map.addKeyFrame(keyFrame);
        std::vector<MeasurementTuple> measurements;
        for (std::size_t k = 0; k < found.size(); ++k) {
            Measurement m;
            m.rootPos = TooN::makeVector(found[k].x, found[k].y);
            measurements.emplace_back(keyFrame, points[k], m);
        }
        map.addMeasurements(measurements);
        expected.push_back(oracleSummary(projected, found));
        // The corners found lie where the lens puts them: the distortion was applied.
        EXPECT_LT(expected.back().max, 0.5);
        EXPECT_GT(expected.back().mean, 1e-2);  // real sub-pixel residuals, not a trivial zero
    }

    MapInspector inspector(map);
    ASSERT_EQ(inspector.keyFrameReports.size(), 3u);
    for (std::size_t view = 0; view < 3; ++view) {
        SCOPED_TRACE(::testing::Message() << "view " << view);
        const KeyFrameResidualReport& got = inspector.keyFrameReports[view];
        EXPECT_EQ(got.nMeasurements, 35);
        EXPECT_NEAR(got.max, expected[view].max, 1e-3);
        EXPECT_NEAR(got.min, expected[view].min, 1e-3);
        EXPECT_NEAR(got.median, expected[view].median, 1e-3);
        EXPECT_NEAR(got.mean, expected[view].mean, 1e-3);
    }
}

}  // namespace
}  // namespace ostrel
