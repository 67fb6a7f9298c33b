#include "vision/compute/features/keypoints/vexholm_keypoint_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/material.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/base/image_test_material.h"

namespace ostrel {
namespace {

using Bytes = std::vector<unsigned char>;

// Odd level sizes are halved by the image library.
Image<unsigned char> blank(int width, int height, unsigned char value) {
    const Bytes pixels(static_cast<std::size_t>(width) * height, value);
    return Image<unsigned char>(width, height, pixels.data(), FrameColorSpaceGreyscale);
}

void fillRectangle(Image<unsigned char>& image, int x0, int y0, int x1, int y1, unsigned char value) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) *image.ptr(x, y) = value;
}

VexholmKeypointDetectorConfig detectorConfig(int levels, int maxKeypoints) {
    return VexholmKeypointDetector(VexholmKeypointDetectorConfig{levels, maxKeypoints, {}}).config;
}

TEST(VexholmKeypointDetectorConfig, LevelsShareTheBudget) {
    const VexholmKeypointDetector detector(VexholmKeypointDetectorConfig{4, 512, {}});
    ASSERT_EQ(detector.config.layerConfigs.size(), 4u);
    const int maxKeypoints[] = {326, 107, 53, 26}, grid[] = {8, 4, 3, 2}, first[] = {3, 4, 3, 4}, second[] = {10, 13, 12, 13};
    for (int i = 0; i < 4; ++i) {
        const VexholmKeypointDetectorLayerConfig& c = detector.config.layerConfigs[i];
        EXPECT_EQ(c.maxKeypoints, maxKeypoints[i]) << "level " << i;
        EXPECT_EQ(c.gridSize, grid[i]) << "level " << i;
        EXPECT_EQ(c.firstPassPerCell, first[i]) << "level " << i;
        EXPECT_EQ(c.secondPassPerCell, second[i]) << "level " << i;
        EXPECT_EQ(c.radius, 3);
        EXPECT_EQ(c.minResponse, 50.0);
        EXPECT_EQ(c.refineThreshold, 100.0);
    }
    EXPECT_EQ(detector.lastConfig.levels, 4);
    EXPECT_EQ(detector.lastConfig.maxKeypoints, 2073600);

    // Weights 1, 2, 4, 12, 24 from the last level; the last two levels thin at 0.75 of the base.
    VexholmKeypointDetectorConfig five{5, 1000, {}};
    VexholmKeypointDetectorLayerConfig base;
    base.minDistance = 4.0;
    five.updateLayerConfigsFromBaseConfig(base);
    ASSERT_EQ(five.layerConfigs.size(), 5u);
    const int shares[] = {1000 - 279 - 93 - 46 - 23, 279, 93, 46, 23};
    const double distances[] = {4.0, 4.0, 4.0, 3.0, 3.0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(five.layerConfigs[i].maxKeypoints, shares[i]) << "level " << i;
        EXPECT_EQ(five.layerConfigs[i].minDistance, distances[i]) << "level " << i;
    }
    // No levels, or so many that the grid vanishes: still usable configurations.
    for (const int levels : {0, -2}) {
        VexholmKeypointDetectorConfig none{levels, 300, {}};
        none.updateLayerConfigsFromBaseConfig(VexholmKeypointDetectorLayerConfig{});
        ASSERT_EQ(none.layerConfigs.size(), 1u);
        EXPECT_EQ(none.layerConfigs[0].maxKeypoints, 300);
    }
    VexholmKeypointDetectorConfig deep{40, 512, {}};
    deep.updateLayerConfigsFromBaseConfig(VexholmKeypointDetectorLayerConfig{});
    EXPECT_EQ(deep.layerConfigs[39].gridSize, 0);
    EXPECT_EQ(deep.layerConfigs[39].secondPassPerCell, 0);
}

TEST(VexholmKeypointDetector, NothingOnAUniformImageOrWithoutLayerConfigurations) {
    VexholmKeypointDetector detector(VexholmKeypointDetectorConfig{4, 512, {}});
    std::vector<InterestPoint> keypoints(3);
    detector.getKeypoints(blank(64, 48, 90), keypoints, nullptr, true);
    EXPECT_TRUE(keypoints.empty());
    EXPECT_EQ(detector.layers.size(), 4u);
    EXPECT_EQ(detector.maxResponse, 0.0);

    // A configuration with fewer layer configurations than levels detects nothing.
    const auto camera = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(camera.has_value());
    VexholmKeypointDetectorConfig short_ = detectorConfig(4, 512);
    short_.layerConfigs.resize(2);
    keypoints.resize(3);
    detector.getKeypoints(*camera, keypoints, &short_, false);
    EXPECT_TRUE(keypoints.empty());
    EXPECT_TRUE(detector.layers.empty());
    EXPECT_EQ(detector.lastConfig.layerConfigs.size(), 2u);

    // Images too small for the disc.
    detector.getKeypoints(blank(5, 5, 0), keypoints, nullptr, false);
    EXPECT_TRUE(keypoints.empty());
    detector.getKeypoints(Image<unsigned char>(), keypoints, nullptr, true);
    EXPECT_TRUE(keypoints.empty());
}

// Two bright 2 x 2 dots on a dark ground, the brighter one on the left.
Image<unsigned char> twoDots() {
    Image<unsigned char> image = blank(32, 24, 40);
    fillRectangle(image, 10, 10, 12, 12, 255);
    fillRectangle(image, 15, 10, 17, 12, 200);
    return image;
}

std::vector<std::pair<int, int>> positions(const std::vector<InterestPoint>& points) {
    std::vector<std::pair<int, int>> out;
    for (const InterestPoint& p : points) out.emplace_back(p.coordsPixel[0], p.coordsPixel[1]);
    return out;
}

TEST(VexholmKeypointDetectorLayer, ResponsesAreTheSmallerEigenvalueOverTheDisc) {
    const auto camera = testing::skimagePng("camera.png", true);
    ASSERT_TRUE(camera.has_value());
    const Image<unsigned char> image = camera->subImage(180, 150, 41, 37, 1);
    const auto I = [&image](int x, int y) { return static_cast<double>(*image.ptr(x, y)); };
    for (const int r : {1, 2, 3, 5}) {
        SCOPED_TRACE(r);
        VexholmKeypointDetectorLayer layer;
        layer.calcKeypointDetectorResponses(image, r);
        ASSERT_EQ(layer.width, image.width);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                double expected = 0.0;
                if (x >= r + 1 && x < image.width - r - 1 && y >= r + 1 && y < image.height - r - 1) {
                    double n = 0, sxx = 0, syy = 0, sxy = 0;
                    for (int dy = -r; dy <= r; ++dy) {
                        for (int dx = -r; dx <= r; ++dx) {
                            if (dx * dx + dy * dy > r * r + r / 2) continue;
                            const double gx = I(x + dx + 1, y + dy) - I(x + dx - 1, y + dy);
                            const double gy = I(x + dx, y + dy + 1) - I(x + dx, y + dy - 1);
                            n += 1;
                            sxx += gx * gx;
                            syy += gy * gy;
                            sxy += gx * gy;
                        }
                    }
                    const double a = sxx / (2 * n), b = syy / (2 * n), c = sxy / (2 * n), t = a + b;
                    expected = (t - std::sqrt(std::max(t * t - 4 * (a * b - c * c), 0.0))) / 2;
                }
                ASSERT_EQ(*layer.ptr(x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(VexholmKeypointDetectorLayer, CandidatesAreLocalMaximaStrongestFirst) {
    VexholmKeypointDetectorLayer layer;
    std::vector<InterestPoint> candidates;
    layer.getKeypoints(twoDots(), candidates, nullptr);
    // Each dot's maximum is shared by two neighbouring pixels: both are candidates.
    EXPECT_EQ(positions(candidates),
              (std::vector<std::pair<int, int>>{{12, 10}, {12, 11}, {9, 10}, {9, 11}, {17, 10}, {17, 11}}));
    EXPECT_EQ(candidates[0].response, candidates[1].response);
    for (const InterestPoint& p : candidates) {
        EXPECT_EQ(p.size, 7.0);
        EXPECT_EQ(p.class_id, -1);
        EXPECT_EQ(p.level, 0);
        EXPECT_EQ(p.response, *layer.ptr(p.coordsPixel[0], p.coordsPixel[1]));
    }
}

TEST(VexholmKeypointDetectorLayer, ThinningKeepsTheStrongerOfNearCandidates) {
    VexholmKeypointDetectorLayer layer;
    VexholmKeypointDetectorLayerConfig config;
    config.minDistance = 3.8;  // 3 * 3 <= (int)(3.8 * 3.8) = 14 < 5 * 5
    std::vector<InterestPoint> thinned;
    layer.getKeypoints(twoDots(), thinned, &config);
    // (9, 10) lies 3 columns from the stronger (12, 10); (17, 10) 5 columns away stays.
    EXPECT_EQ(positions(thinned), (std::vector<std::pair<int, int>>{{12, 10}, {17, 10}}));
}

// The strongest pixel of a layer's response map.
std::pair<int, int> strongest(const VexholmKeypointDetectorLayer& layer) {
    std::pair<int, int> best{0, 0};
    for (int y = 0; y < layer.height; ++y)
        for (int x = 0; x < layer.width; ++x)
            if (*layer.ptr(x, y) > *layer.ptr(best.first, best.second)) best = {x, y};
    return best;
}

TEST(VexholmKeypointDetectorLayer, WeakMaximaAreReexamined) {
    // A low-contrast corner (a response between minResponse and refineThreshold) inside the
    // image, and near its left, top and right borders.
    const struct {
        const char* name;
        int x0, y0, x1, y1;
        bool kept;
    } corners[] = {
        {"inside", 20, 15, 60, 40, true},
        {"near the left border", 3, 15, 60, 40, false},
        {"near the top", 20, 4, 60, 40, false},
        {"near the right border", 0, 15, 57, 40, false},
    };
    for (const auto& c : corners) {
        SCOPED_TRACE(c.name);
        Image<unsigned char> image = blank(60, 40, 40);
        fillRectangle(image, c.x0, c.y0, c.x1, c.y1, 70);
        VexholmKeypointDetectorLayer layer;
        std::vector<InterestPoint> candidates;
        layer.getKeypoints(image, candidates, nullptr);
        const auto [x, y] = strongest(layer);
        const double response = *layer.ptr(x, y);
        EXPECT_GT(response, 50.0);
        EXPECT_LE(response, 100.0);
        EXPECT_EQ(layer.refineLowResponseAt(image, response, 3, x, y), c.kept ? response : 0.0);
        const std::vector<std::pair<int, int>> expected =
            c.kept ? std::vector<std::pair<int, int>>{{x, y}} : std::vector<std::pair<int, int>>{};
        EXPECT_EQ(positions(candidates), expected);
    }

    // Nearly parallel strong gradients (a straight edge) give -1, none at all 0.
    Image<unsigned char> edge = blank(60, 40, 40);
    fillRectangle(edge, 0, 20, 60, 40, 90);
    VexholmKeypointDetectorLayer layer;
    EXPECT_EQ(layer.refineLowResponseAt(edge, 60.0, 3, 30, 20), -1.0);
    EXPECT_EQ(layer.refineLowResponseAt(edge, 60.0, 3, 30, 8), 0.0);
}

TEST(VexholmKeypointDetectorLayer, SelectionSpreadsOverTheGrid) {
    // Twenty candidates in one cell of a 2 x 2 grid and one in another.
    VexholmKeypointDetectorLayer layer;
    layer.resize(100, 100, nullptr, 0, FrameColorSpaceGreyscale);
    std::vector<InterestPoint> candidates;
    for (int i = 0; i < 21; ++i) {
        InterestPoint p;
        p.coordsPixel = i < 20 ? TooN::makeVector(float(i), 5.0f) : TooN::makeVector(90.0f, 90.0f);
        p.response = 100.0 - i;
        candidates.push_back(p);
    }
    VexholmKeypointDetectorLayerConfig config;
    config.gridSize = 2;
    config.firstPassPerCell = 2;
    config.secondPassPerCell = 5;
    config.maxKeypoints = 7;
    std::vector<InterestPoint> selected;
    std::vector<unsigned char> flags, full;
    layer.selectBestKeypoints(candidates, selected, config, &flags, &full);
    // First pass: the two strongest of the crowded cell and the lonely one; second pass tops the
    // crowded cell up to five.
    ASSERT_EQ(selected.size(), 6u);
    EXPECT_EQ(selected[2].coordsPixel[0], 90.0f);
    EXPECT_EQ(flags, (std::vector<unsigned char>{1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(full, (std::vector<unsigned char>{1, 0, 0, 0}));
    config.maxKeypoints = 2;
    selected.clear();
    layer.selectBestKeypoints(candidates, selected, config, nullptr, nullptr);
    EXPECT_EQ(selected.size(), 2u);
    config.gridSize = 0;
    selected.clear();
    layer.selectBestKeypoints(candidates, selected, config, &flags, &full);
    EXPECT_TRUE(selected.empty());
    EXPECT_TRUE(full.empty());
}

TEST(VexholmKeypointDetectorLayer, DisplayColours) {
    const struct {
        double response, maximum;
        int red, green, blue;
    } cases[] = {
        {0, 100, 0, 64, 255},      // a = 0
        {25, 100, 191, 64, 63},    // a = 0.25 + 0.5
        {100, 100, 0, 255, 0},     // a = 2: b = 1
        {-5, 100, 0, 64, 255},     // no scale below 0
        {7, 0, 0, 255, 0},         // no maximum
    };
    for (const auto& c : cases) {
        int red = -1, green = -1, blue = -1;
        VexholmKeypointDetectorLayer::getColorForResponse(c.response, c.maximum, red, green, blue);
        EXPECT_EQ((std::vector<int>{red, green, blue}), (std::vector<int>{c.red, c.green, c.blue})) << c.response;
    }
    VexholmKeypointDetectorLayer layer;
    layer.resize(2, 1, nullptr, 0, FrameColorSpaceGreyscale);
    layer.data[0] = 0.0;
    layer.data[1] = 40.0;
    Image<int> map;
    layer.getResponseMap(map, -1.0);  // the largest response, 40, is the maximum
    EXPECT_EQ(map.width, 2);
    EXPECT_EQ(map.data[0], 64 * 256 + 255);
    EXPECT_EQ(map.data[1], 255 * 256);
}

TEST(VexholmKeypointDetector, FindsTheInnerCornersOfAChessboard) {
    const auto board = testing::skimagePng("chessboard_GRAY.png", true);
    ASSERT_TRUE(board.has_value()) << "python3-skimage provides chessboard_GRAY.png";
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smoothed" : "plain");
        VexholmKeypointDetector detector(VexholmKeypointDetectorConfig{4, 512, {}});
        std::vector<InterestPoint> keypoints;
        detector.getKeypoints(*board, keypoints, nullptr, smooth);
        // The squares are 25 pixels wide; the 7 x 7 inner corners lie on multiples of 25.
        for (int i = 1; i <= 7; ++i) {
            for (int j = 1; j <= 7; ++j) {
                bool found = false;
                for (const InterestPoint& p : keypoints)
                    found |= std::abs(p.coordsPixel[0] - 25.0f * i) <= 1.0f && std::abs(p.coordsPixel[1] - 25.0f * j) <= 1.0f;
                EXPECT_TRUE(found) << "corner " << 25 * i << "," << 25 * j;
            }
        }
        // Output once per position, the finer level first; dropped coarser duplicates coincide
        // with an output point.
        std::map<std::pair<float, float>, int> levelAt;
        for (const InterestPoint& p : keypoints)
            EXPECT_TRUE(levelAt.emplace(std::pair{p.coordsPixel[0], p.coordsPixel[1]}, p.level).second);
        std::size_t selected = 0;
        for (std::size_t level = 0; level < detector.selected.size(); ++level) {
            selected += detector.selected[level].size();
            for (const InterestPoint& p : detector.selected[level]) {
                const float scale = static_cast<float>(1 << level);
                const auto found = levelAt.find({p.coordsPixel[0] * scale, p.coordsPixel[1] * scale});
                ASSERT_NE(found, levelAt.end());
                EXPECT_LE(found->second, static_cast<int>(level));
            }
        }
        EXPECT_GT(selected, keypoints.size()) << "coarse levels find some corners again";
    }
}

// Keypoints of real images as the recogniser asks for them, checked against a stored list.
std::string describe(const std::vector<InterestPoint>& keypoints) {
    std::ostringstream out;
    char line[512];
    for (const InterestPoint& p : keypoints) {
        std::snprintf(line, sizeof line, "%.1f %.1f %d %.1f %.9g %.9g %.9g %.9g %.9g %.9g\n", p.coordsPixel[0],
                      p.coordsPixel[1], p.level, p.size, p.response, p.responses[0], p.responses[1], p.responses[2],
                      p.responses[3], p.responses[4]);
        out << line;
    }
    return out.str();
}

TEST(VexholmKeypointDetector, KeypointsOfRealImagesMatchTheStoredOnes) {
    const std::filesystem::path folder = norvaso::testing::sourceDir() / "vision" / "compute" / "features" / "keypoints" / "testdata";
    for (const char* name : {"camera.png", "chelsea.png"}) {
        SCOPED_TRACE(name);
        const auto image = testing::skimagePng(name, true);
        ASSERT_TRUE(image.has_value());
        VexholmKeypointDetector detector(VexholmKeypointDetectorConfig{4, 512, {}});
        std::vector<InterestPoint> keypoints;
        detector.getKeypoints(*image, keypoints, nullptr, true);
        const std::string actual = describe(keypoints);
        const std::filesystem::path golden = folder / (std::filesystem::path(name).stem().string() + "_keypoints.txt");
        if (std::getenv("NORVASO_WRITE_GOLDEN") != nullptr) std::ofstream(golden) << actual;
        std::ifstream in(golden);
        ASSERT_TRUE(in.good()) << golden;
        const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(actual, expected);
    }
}

}  // namespace
}  // namespace ostrel
