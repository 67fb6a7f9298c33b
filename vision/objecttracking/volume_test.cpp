#include "vision/objecttracking/volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

namespace ostrel {
namespace {

TooN::Vector<3, float> at(float x, float y, float z) { return TooN::makeVector(x, y, z); }

TEST(VolumeTest, AddressingSnapsToCentresAndBlockCorners) {
    const Volume volume(1.0f, 1.0f);
    EXPECT_EQ(volume.snapToVoxelCenter(0.0f), 0.5f);
    EXPECT_EQ(volume.snapToVoxelCenter(-0.1f), -0.5f);
    EXPECT_EQ(volume.snapToVoxelCenter(7.99f), 7.5f);
    const TooN::Vector<3, float> corner = volume.getMinVoxelBlockCorner(at(-0.1f, 8.0f, 17.5f));
    EXPECT_EQ(corner[0], -8.0f);
    EXPECT_EQ(corner[1], 8.0f);
    EXPECT_EQ(corner[2], 16.0f);
}

TEST(VolumeTest, ReadingAMissingBlockGivesZerosAndCreatesNothing) {
    Volume volume(0.5f, 1.0f);
    const Volume::Voxel voxel = volume.getVoxelAtRead(at(3.0f, -2.0f, 1.0f));
    for (float value : voxel) EXPECT_EQ(value, 0.0f);
    for (float value : volume.getValueAt(at(3.0f, -2.0f, 1.0f))) EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(volume.blockCount(), 0u);

    // Writing creates the block; the voxel is the one read back, and only it.
    volume.getVoxelAtWrite(at(3.1f, -2.2f, 1.3f))[0] = 7.0f;
    EXPECT_EQ(volume.blockCount(), 1u);
    EXPECT_EQ(volume.getVoxelAtRead(at(3.4f, -2.01f, 1.49f))[0], 7.0f);
    EXPECT_EQ(volume.getVoxelAtRead(at(3.6f, -2.2f, 1.3f))[0], 0.0f);
    // A point a rounding error below the next block's corner stays in its own block.
    volume.getVoxelAtWrite(at(std::nextafter(4.0f, 0.0f), 0.0f, 0.0f))[0] = 1.0f;
    EXPECT_EQ(volume.getVoxelAtRead(at(3.9f, 0.1f, 0.1f))[0], 1.0f);
}

TEST(VolumeTest, OneMeasurementPeaksAtTheNearestVoxelWithGradientsPointingInward) {
    Volume volume(1.0f, 1.0f);
    const TooN::Vector<3, float> p = at(0.3f, 0.4f, 0.6f);
    volume.addMeasurement(p);
    const float peak = volume.getVoxelAtRead(p)[0];
    EXPECT_NEAR(peak, 0.3989423f * std::exp(-0.5f * (0.2f * 0.2f + 0.1f * 0.1f + 0.1f * 0.1f)), 1e-5f);
    for (int dx = -4; dx <= 4; ++dx)
        for (int dy = -4; dy <= 4; ++dy)
            for (int dz = -4; dz <= 4; ++dz) {
                if (dx == 0 && dy == 0 && dz == 0) continue;
                EXPECT_LT(volume.getVoxelAtRead(p + at(dx, dy, dz))[0], peak);
            }
    const Volume::Voxel plusX = volume.getVoxelAtRead(p + at(1.0f, 0.0f, 0.0f));
    EXPECT_LT(plusX[1], 0.0f);
    // Its values: the kernel at the centre (1.5, 0.5, 0.5) and its derivative -G d / sigma.
    const TooN::Vector<3, float> d = at(1.5f, 0.5f, 0.5f) - p;
    const float g = 0.3989423f * std::exp(-0.5f * (d * d));
    EXPECT_NEAR(plusX[0], g, 1e-6f);
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(plusX[axis + 1], -g * d[axis], 1e-6f);
    EXPECT_GT(volume.getVoxelAtRead(p + at(-1.0f, 0.0f, 0.0f))[1], 0.0f);
    // Cut at three sigma: the voxel 4 away holds nothing.
    EXPECT_EQ(volume.getVoxelAtRead(p + at(4.0f, 0.0f, 0.0f))[0], 0.0f);
}

TEST(VolumeTest, SamplingBlendsTheEightSurroundingCentres) {
    Volume volume(1.0f, 1.0f);
    volume.getVoxelAtWrite(at(0.5f, 0.5f, 0.5f))[0] = 8.0f;
    EXPECT_NEAR(volume.getValueAt(at(0.5f, 0.5f, 0.5f))[0], 8.0f, 1e-6f);
    EXPECT_NEAR(volume.getValueAt(at(1.0f, 0.5f, 0.5f))[0], 4.0f, 1e-6f);
    EXPECT_NEAR(volume.getValueAt(at(1.0f, 1.0f, 1.0f))[0], 1.0f, 1e-6f);
}

TEST(VolumeTest, RayThroughEmptySpaceGivesUpAfterItsStrides) {
    const Volume volume(1.0f, 0.5f);
    TooN::Vector<3, float> hit = at(9.0f, 9.0f, 9.0f);
    EXPECT_FALSE(volume.testRay(at(0.0f, 0.0f, 0.0f), at(0.0f, 0.0f, 1.0f), hit));
    EXPECT_EQ(hit[0], 9.0f);
    // A ray with no direction is refused at once instead of marching on NaN positions.
    EXPECT_FALSE(volume.testRay(at(1.0f, 2.0f, 3.0f), at(1.0f, 2.0f, 3.0f), hit));
    EXPECT_EQ(hit[0], 9.0f);
}

TEST(VolumeTest, RayHitsASurfaceOfSplattedPointsWithinSigma) {
    const float sigma = 0.03f;
    Volume volume(0.02f, sigma);
    std::mt19937 random(5);
    std::normal_distribution<float> gauss;
    const float radius = 0.5f;
    for (int i = 0; i < 1500; ++i) {
        const TooN::Vector<3, float> d = TooN::unit(at(gauss(random), gauss(random), gauss(random)));
        volume.addMeasurement(radius * d);
    }
    for (const TooN::Vector<3, float>& from : {at(0.0f, 0.0f, 2.0f), at(1.5f, 0.3f, -0.2f), at(-1.0f, -1.0f, 0.5f)}) {
        TooN::Vector<3, float> hit = TooN::Zeros;
        ASSERT_TRUE(volume.testRay(from, TooN::Zeros, hit));
        EXPECT_NEAR(std::sqrt(hit * hit), radius, sigma);
    }
}

TEST(VolumeTest, RefusesSizesThatCannotBeCounted) {
    for (auto [v, s] : {std::pair{0.0f, 1.0f}, std::pair{1.0f, 0.0f}, std::pair{-1.0f, 1.0f}, std::pair{1.0f, NAN},
                        std::pair{INFINITY, 1.0f}}) {
        EXPECT_THROW(Volume(v, s), std::invalid_argument) << v << " " << s;
    }
}

// Far from the origin a float step of one voxel no longer advances; the splat still ends and
// stays within its counted range.
TEST(VolumeTest, SplattingFarFromTheOriginEnds) {
    Volume volume(1e-3f, 1e-3f);
    volume.addMeasurement(at(1e5f, -1e5f, 3e4f));
    EXPECT_GE(volume.blockCount(), 1u);
    EXPECT_LE(volume.blockCount(), 27u);
    const std::size_t blocks = volume.blockCount();
    volume.addMeasurement(at(NAN, 0.0f, 0.0f));  // ignored
    EXPECT_EQ(volume.blockCount(), blocks);
}

// Positions that are not finite neither read garbage nor enter the block map; huge finite ones
// land in a block of their own.
TEST(VolumeTest, HostilePositions) {
    Volume volume(1e-3f, 1e-3f);
    for (const TooN::Vector<3, float>& p : {at(NAN, 0.0f, 0.0f), at(0.0f, INFINITY, 0.0f), at(0.0f, 0.0f, -INFINITY)}) {
        for (float value : volume.getVoxelAtRead(p)) EXPECT_EQ(value, 0.0f);
        for (float value : volume.getValueAt(p)) EXPECT_TRUE(value == 0.0f || std::isnan(value));
        EXPECT_THROW(volume.getVoxelAtWrite(p), std::invalid_argument);
        TooN::Vector<3, float> hit = TooN::Zeros;
        EXPECT_FALSE(volume.testRay(p, at(1.0f, 1.0f, 1.0f), hit));
        EXPECT_FALSE(volume.testRay(at(1.0f, 1.0f, 1.0f), p, hit));
    }
    EXPECT_EQ(volume.blockCount(), 0u);
    volume.getVoxelAtWrite(at(3e38f, -3e38f, 1.0f))[0] = 2.0f;
    EXPECT_EQ(volume.getVoxelAtRead(at(3e38f, -3e38f, 1.0f))[0], 2.0f);
    volume.addMeasurement(at(3e38f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace ostrel
