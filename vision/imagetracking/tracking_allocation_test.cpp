// A tracker's per-frame work on its points must not touch the heap once its lists have grown:
// the frame start, the point choice, projection with its Jacobian and KLT refinement. This binary
// links the allocation counter.
#include <gtest/gtest.h>

#include <random>

#include "testsupport/allocation_counter.h"
#include "vision/imagetracking/tracking_point_manager.h"

namespace ostrel {
namespace {

TEST(TrackingAllocation, PerFrameWorkAllocatesNothing) {
    CameraModel_<float> camera;
    camera.setupCameraWithParams(640, 480, {500.0f, 500.0f, 320.0f, 240.0f}, DistortionMode::None);
    Model2d model;
    model->width = 640;
    model->height = 480;
    std::mt19937 random(1);
    std::uniform_real_distribution<float> x(0.0f, 640.0f), y(0.0f, 480.0f);
    for (int k = 0; k < 300; ++k) {
        InterestPoint p;
        p.coordsPixel = TooN::makeVector(x(random), y(random));
        p.coordsNormed = TooN::makeVector(p.coordsPixel[0] / 640.0f - 0.5f, (p.coordsPixel[1] - 240.0f) / 640.0f);
        p.level = k % 4;
        p.response = k;
        model->cornerPoints.push_back(p);
        model->points.push_back(TooN::makeVector(p.coordsNormed[0], p.coordsNormed[1], 1.0f));
    }
    TrackingPointManager manager(camera);
    manager.setupTracking(model);
    KeyFrame frame;
    frame->levels.resize(4);
    for (int l = 0; l < 4; ++l) frame->levels[l].scaleFactors = TooN::makeVector(float(1 << l), float(1 << l));

    Image<unsigned char> picture(96, 96, nullptr, FrameColorSpaceGreyscale);
    Layer<short> gx(96, 96, nullptr, FrameColorSpaceGreyscale), gy(96, 96, nullptr, FrameColorSpaceGreyscale);
    for (int k = 0; k < 96 * 96; ++k) {
        picture.data[k] = static_cast<unsigned char>(random());
        gx.data[k] = static_cast<short>(random() % 4000);
        gy.data[k] = static_cast<short>(random() % 4000 - 2000);
    }

    std::vector<TrackingPoint*> coarse, fine, grid;
    const auto oneFrame = [&](int i) {
        TooN::SE3<float> pose(TooN::SO3<float>(TooN::makeVector(0.0f, 0.01f * i, 0.0f)), TooN::makeVector(0.0f, 0.0f, 1.0f));
        TooN::Matrix<3, 3, float> H = TooN::Identity;
        manager.startNewFrame(pose, H);
        manager.getCoarseTrackingPoints(frame, 40, i % 2 == 0, coarse);
        manager.getFineTrackingPoints(frame, 90, fine);
        grid.clear();
        manager.distributeByGrid(60, grid);
        for (TrackingPoint* p : fine) {
            if (p->projectPoint(pose, camera)) p->calcJacobian();
        }
        for (const int window : {8, 12, 9}) {
            TrackingPoint::KLTConfig config;
            config.windowSize = window;
            config.minEigExp = -12.0f;
            config.minDetExp = -12.0f;
            TrackingPoint& p = *fine[window % fine.size()];
            p.subPixPos = TooN::makeVector(48.3f, 47.6f);
            p.calcPositionKLT(config, TooN::makeVector(48.0f, 48.0f), picture, gx, gy, picture, nullptr);
        }
    };
    oneFrame(0);  // lists grow to their size
    const long before = ::norvaso::testing::allocationCount();
    for (int i = 1; i < 20; ++i) oneFrame(i);
    EXPECT_EQ(::norvaso::testing::allocationCount() - before, 0);
    EXPECT_EQ(coarse.size(), 40u);
    EXPECT_EQ(fine.size(), 90u);

    // The counter does see allocations.
    const long beforeCheck = ::norvaso::testing::allocationCount();
    delete new int(1);
    EXPECT_EQ(::norvaso::testing::allocationCount() - beforeCheck, 1);
}

}  // namespace
}  // namespace ostrel
