// Patch extraction: flat-target patches against ir_warpPatch3D with the homography written out
// here, the rules of the cylinder patches, and the warp pyramid of a cylinder label rendered by
// POV-Ray (testdata/recognition/render_cylinder.sh) at the renderer's camera.
#include <gtest/gtest.h>

#include <cmath>

#include "vision/base/warping.h"
#include "vision/imagetracking/patch/patch_tracking_testing.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

// K [r1 | r2 | r3 + t] N for a target of width x height pixels.
TooN::Matrix<3, 3, float> homographyOf(const TooN::SE3<float>& pose, int width, int height) {
    const CameraModel_<float> camera = camera640();
    const TooN::Matrix<3, 3, float> R = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    TooN::Matrix<3, 3, float> Hn;
    for (int r = 0; r < 3; ++r) {
        Hn(r, 0) = R(r, 0);
        Hn(r, 1) = R(r, 1);
        Hn(r, 2) = R(r, 2) + t[r];
    }
    const float m = static_cast<float>(std::max(width, height));
    const TooN::Matrix<3, 3, float> N = TooN::Data(1.0f / m, 0.0f, -0.5f * width / m, 0.0f, 1.0f / m,
                                                   -0.5f * height / m, 0.0f, 0.0f, 1.0f);
    const TooN::Matrix<3, 3, float> K = TooN::Data(camera.focalLength[0], 0.0f, camera.projCenter[0], 0.0f,
                                                   camera.focalLength[1], camera.projCenter[1], 0.0f, 0.0f, 1.0f);
    return K * Hn * N;
}

TooN::Vector<2, float> apply(const TooN::Matrix<3, 3, float>& H, const TooN::Vector<2, float>& p) {
    const TooN::Vector<3, float> q = H * TooN::makeVector(p[0], p[1], 1.0f);
    return TooN::makeVector(q[0] / q[2], q[1] / q[2]);
}

TEST(PatchExtraction, FlatPatchesEqualWarpPatch3DOnEveryLevel) {
    Model2d model = material().model;
    // Tilted and turned, so that every level's homography is a true perspective one.
    const TooN::SE3<float> pose =
        TooN::SE3<float>::exp(TooN::makeVector(0.02f, -0.01f, 0.05f, 0.1f, -0.15f, 0.05f)) * material().still.truth[0].pose;
    auto tracker = startedTracker(model, pose);
    KeyFrame frame = keyFrameOf(greyImage(material().still.frames[0]), camera640());
    prepare(*tracker, frame);
    tracker->currentPose = pose;

    std::vector<TrackingPoint*> points = tracker->pointManager.getFineTrackingPoints(frame, 12);
    ASSERT_EQ(12u, points.size());
    for (std::size_t i = 0; i < points.size(); ++i) points[i]->sceneLevel = static_cast<int>(i % 4);
    const int a = tracker->patchSize;
    tracker->extractPatches(points, true, a, tracker->patchBuffers[0], false);

    std::vector<unsigned char> patch(static_cast<std::size_t>(a * a)), mask(patch.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TrackingPoint& p = *points[i];
        const int l = p.sceneLevel;
        const float s = static_cast<float>(1 << l);
        TooN::Matrix<3, 3, float> H = homographyOf(pose, static_cast<int>(320 / s), static_cast<int>(240 / s));
        for (int c = 0; c < 3; ++c) {
            H(0, c) /= s;
            H(1, c) /= s;
        }
        const TooN::Vector<2, float> position = p.interestPoint.coordsPixel;
        const TooN::Vector<2, float> projected = apply(homographyOf(pose, 320, 240), position);
        EXPECT_NEAR(projected[0], p.pixProjected[0], 1e-3) << i;
        EXPECT_NEAR(projected[1], p.pixProjected[1], 1e-3) << i;
        const TooN::Vector<2, float> centre = apply(H, TooN::makeVector(position[0] / s, position[1] / s));
        const Image<unsigned char>& source = tracker->targetPyramid.levels[static_cast<std::size_t>(l)];
        bool incomplete = false;
        ir_warpPatch3D(patch.data(), a, source.data, source.width, source.height, 640 >> l, 480 >> l, H, true,
                       centre[0], centre[1], mask.data(), incomplete, nullptr);
        EXPECT_TRUE(std::equal(patch.begin(), patch.end(), tracker->patchBuffers[0].begin() + static_cast<long>(i * patch.size())))
            << "point " << i << " level " << l;
        EXPECT_TRUE(std::equal(mask.begin(), mask.end(), p.patchBuffer.get())) << i;
        EXPECT_EQ(incomplete, p.nearImageBorder) << i;
    }
}

// Cylinder patches come from the warp pyramid; a point is kept only when its window lies inside
// its level, with at least 48 of the 64 mask bytes set and an intensity range of at least 50.
TEST(PatchExtraction, CylinderPatchRules) {
    Model2d model;
    model->targetType = 1;
    auto tracker = std::make_unique<PatchTracker>(camera640(), "c_1", 1, 1, ImageTrackerConfiguration(false, true),
                                                  PatchTracker::HandOverCallback());
    tracker->model = model;
    KeyFrame frame = keyFrameOf(greyImage(material().still.frames[0]), camera640());
    tracker->currentFrame = frame;

    std::vector<Image<unsigned char>> pyramid(5), masks(5);
    pyramid[0] = Image<unsigned char>(640, 480, nullptr, FrameColorSpaceGreyscale);
    masks[0] = Image<unsigned char>(640, 480, nullptr, FrameColorSpaceGreyscale);
    for (std::size_t l = 1; l < 5; ++l) {
        const int w = 640 >> l, h = 480 >> l;
        pyramid[l] = Image<unsigned char>(w, h, nullptr, FrameColorSpaceGreyscale);
        masks[l] = Image<unsigned char>(w, h, nullptr, FrameColorSpaceGreyscale);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                *pyramid[l].ptr(x, y) = static_cast<unsigned char>(100 + (x % 8) * 8);  // range 56 per window
                *masks[l].ptr(x, y) = 1;
            }
    }
    // Level 1, window at (20, 20): 17 mask bytes cleared leaves 47; at (40, 20): 16 cleared, 48.
    for (int k = 0; k < 17; ++k) *masks[1].ptr(20 + k % 8, 20 + k / 8) = 0;
    for (int k = 0; k < 16; ++k) *masks[1].ptr(40 + k % 8, 20 + k / 8) = 0;
    // Level 1, window at (60, 20): a range of 49; at (80, 20): 50.
    for (int y = 20; y < 28; ++y)
        for (int x = 60; x < 68; ++x) *pyramid[1].ptr(x, y) = static_cast<unsigned char>(x == 60 ? 149 : 100);
    for (int y = 20; y < 28; ++y)
        for (int x = 80; x < 88; ++x) *pyramid[1].ptr(x, y) = static_cast<unsigned char>(x == 80 ? 150 : 100);

    struct Case {
        const char* what;
        int level;
        float x, y;  // level-0 prediction: the window's top-left is prediction / scale - 4
        bool kept;
    };
    const Case cases[] = {{"level 0", 0, 100.0f, 100.0f, false},
                          {"47 mask bytes", 1, 48.0f, 48.0f, false},
                          {"48 mask bytes", 1, 88.0f, 48.0f, true},
                          {"range 49", 1, 128.0f, 48.0f, false},
                          {"range 50", 1, 168.0f, 48.0f, true},
                          {"window past the left", 2, 8.0f, 100.0f, false},
                          {"window reaching the right edge", 2, 4.0f * (160 - 4), 100.0f, false},
                          {"inside on level 2", 2, 200.0f, 100.0f, true}};
    std::vector<TrackingPoint> points(std::size(cases));
    std::vector<TrackingPoint*> list;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        points[i].sceneLevel = cases[i].level;
        points[i].pixProjected = TooN::makeVector(cases[i].x, cases[i].y);
        list.push_back(&points[i]);
    }
    tracker->extractCylinderPatchesFromPyramid(list, 8, tracker->patchBuffers[0], pyramid, masks, -1, false);
    std::size_t k = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const bool kept = k < list.size() && list[k] == &points[i];
        EXPECT_EQ(cases[i].kept, kept) << cases[i].what;
        if (kept) {
            // Point k of the list has its patch in buffer k.
            const int level = cases[i].level, s = 1 << level;
            const int X = static_cast<int>(std::lrint(cases[i].x / s - 4.0f)), Y = static_cast<int>(std::lrint(cases[i].y / s - 4.0f));
            EXPECT_EQ(*pyramid[static_cast<std::size_t>(level)].ptr(X, Y), tracker->patchBuffers[0][k * 64]) << cases[i].what;
            EXPECT_EQ(points[i].nearImageBorder, std::string(cases[i].what) == "48 mask bytes") << cases[i].what;
            ++k;
        }
    }
    EXPECT_EQ(k, list.size());
}

// The target rendered into the frame's level-1 geometry at the renderer's camera pose looks like
// the rendered picture wherever the warp mask covers it.
TEST(PatchExtraction, CylinderWarpPyramidMatchesARenderedLabel) {
    const Material& m = material();
    norvaso::testing::TempDir dir;
    const std::string scene = (dir / "scene.png").string();
    ASSERT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/render_cylinder.sh").string() +
                                              " '" + m.target + "' '" + scene + "'"));
    Model2d model;
    const Image<unsigned char> label = greyImage(m.target);
    model->image = label;
    model->width = label.width;
    model->height = label.height;
    model->name = "can";
    model->targetType = 1;
    model->baseCircumference = 1.0;
    buildTargetEntry(model, false);

    // Camera from cylinder: the axis (third coordinate, up from the label's lower edge) points up
    // the picture; POV-Ray's cylindrical map turns the label so that its column at three quarters
    // of the width (the cylinder's negative first axis) faces the camera.
    TooN::Matrix<3, 3, float> R = TooN::Zeros;
    R(0, 1) = -1.0f;
    R(1, 2) = -1.0f;
    R(2, 0) = 1.0f;
    const TooN::SE3<float> pose(TooN::SO3<float>(R), TooN::makeVector(0.0f, 0.375f, 1.1f));
    auto tracker = startedTracker(model, pose);
    KeyFrame frame = keyFrameOf(greyImage(scene), camera640());
    prepare(*tracker, frame);
    ASSERT_EQ(5u, tracker->warpPyramid.size());
    EXPECT_EQ(320, tracker->warpPyramid[1].width);
    EXPECT_EQ(640, tracker->warpPyramid[0].width);
    EXPECT_EQ(40, tracker->warpPyramid[4].width);

    const Image<unsigned char>& warped = tracker->warpPyramid[1];
    const Image<unsigned char>& mask = tracker->warpMaskPyramid[1];
    const Image<unsigned char>& rendered = frame.getLevel(1).im;
    double sw = 0, sr = 0, sww = 0, srr = 0, swr = 0;
    int n = 0;
    for (int y = 2; y < warped.height - 2; ++y)
        for (int x = 2; x < warped.width - 2; ++x) {
            if (*mask.ptr(x, y) == 0) continue;
            const double w = *warped.ptr(x, y), r = *rendered.ptr(x, y);
            sw += w;
            sr += r;
            sww += w * w;
            srr += r * r;
            swr += w * r;
            ++n;
        }
    ASSERT_GT(n, 5000);
    const double ncc = (swr - sw * sr / n) / std::sqrt((sww - sw * sw / n) * (srr - sr * sr / n));
    EXPECT_GT(ncc, 0.8) << n;
}

}  // namespace
}  // namespace ostrel
