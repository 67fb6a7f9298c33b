#include "vision/compute/features/brisk/ast_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/compute/features/brisk/agast_detector_5_8.h"
#include "vision/compute/features/brisk/agast_detector_7_12d.h"
#include "vision/compute/features/brisk/agast_detector_7_12s.h"
#include "vision/compute/features/brisk/ast_segment_test.h"
#include "vision/compute/features/brisk/oast_detector_9_16.h"

namespace {

using Point = ostrel::Point2d_<int>;

// The rings written out independently of the detectors: positions from k = 0, x right, y down.
struct Kind {
    std::string name;
    int arc;
    int border;
    std::vector<std::pair<int, int>> ring;
    std::function<std::unique_ptr<AstDetector>(int, int)> make;
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"AGAST 5-8",
         5,
         1,
         {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}},
         [](int w, int h) { return std::make_unique<AgastDetector5_8>(w, h); }},
        {"AGAST 7-12d",
         7,
         3,
         {{-3, 0},
          {-2, -1},
          {-1, -2},
          {0, -3},
          {1, -2},
          {2, -1},
          {3, 0},
          {2, 1},
          {1, 2},
          {0, 3},
          {-1, 2},
          {-2, 1}},
         [](int w, int h) { return std::make_unique<AgastDetector7_12d>(w, h); }},
        {"AGAST 7-12s",
         7,
         2,
         {{-2, 0},
          {-2, -1},
          {-1, -2},
          {0, -2},
          {1, -2},
          {2, -1},
          {2, 0},
          {2, 1},
          {1, 2},
          {0, 2},
          {-1, 2},
          {-2, 1}},
         [](int w, int h) { return std::make_unique<AgastDetector7_12s>(w, h); }},
        {"OAST 9-16",
         9,
         3,
         {{-3, 0},
          {-3, -1},
          {-2, -2},
          {-1, -3},
          {0, -3},
          {1, -3},
          {2, -2},
          {3, -1},
          {3, 0},
          {3, 1},
          {2, 2},
          {1, 3},
          {0, 3},
          {-1, 3},
          {-2, 2},
          {-3, 1}},
         [](int w, int h) { return std::make_unique<OastDetector9_16>(w, h); }},
    };
    return all;
}

struct GreyImage {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
    unsigned char at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    unsigned char& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

GreyImage noise(int width, int height, std::mt19937& random) {
    GreyImage image{width, height,
                    std::vector<unsigned char>(static_cast<std::size_t>(width) * height)};
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& p : image.pixels) p = static_cast<unsigned char>(byte(random));
    return image;
}

// Flat patches of random grey with random edges: many corners at every threshold.
GreyImage blocks(int width, int height, std::mt19937& random) {
    GreyImage image = noise(width, height, random);
    std::uniform_int_distribution<int> byte(0, 255), side(2, 6);
    for (int y = 0; y < height;) {
        const int rows = side(random);
        for (int x = 0; x < width;) {
            const int columns = side(random);
            const auto grey = static_cast<unsigned char>(byte(random));
            for (int j = y; j < std::min(height, y + rows); ++j)
                for (int i = x; i < std::min(width, x + columns); ++i) image.at(i, j) = grey;
            x += columns;
        }
        y += rows;
    }
    return image;
}

// A part of a real photograph, in grey.
GreyImage photo(const std::string& name, int x0, int y0, int width, int height) {
    const auto png = ostrel::testing::skimagePng(name, true);
    if (!png) return {};
    GreyImage image{width, height,
                    std::vector<unsigned char>(static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at(x, y) = png->data[(y0 + y) * png->width + x0 + x];
    return image;
}

// The segment test written from its definition: some start position begins `arc` ring pixels
// that are all brighter than c + t, or all darker than c - t.
bool bruteForcePasses(const Kind& kind, const GreyImage& image, int x, int y, int t) {
    const int n = static_cast<int>(kind.ring.size());
    const int c = image.at(x, y);
    for (int start = 0; start < n; ++start) {
        bool brighter = true, darker = true;
        for (int i = 0; i < kind.arc; ++i) {
            const auto [dx, dy] = kind.ring[(start + i) % n];
            const int v = image.at(x + dx, y + dy);
            brighter = brighter && v > c + t;
            darker = darker && v < c - t;
        }
        if (brighter || darker) return true;
    }
    return false;
}

std::vector<CvPoint> bruteForceCorners(const Kind& kind, const GreyImage& image, int x0, int x1,
                                       int y0, int y1, int t) {
    std::vector<CvPoint> found;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (bruteForcePasses(kind, image, x, y, t)) found.push_back({x, y});
    return found;
}

// The corner score by bisection over thresholds, as the detectors define it.
int bisectionScore(const Kind& kind, const GreyImage& image, int x, int y, int threshold) {
    int low = threshold, high = 255;
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        if (bruteForcePasses(kind, image, x, y, mid))
            low = mid;
        else
            high = mid;
    }
    return low;
}

constexpr int kThresholds[] = {-1, 0, 5, 40, 254, 255};

TEST(AstDetectors, DetectEqualsTheSegmentTestOnRandomAndRealImages) {
    std::mt19937 random(7);
    std::vector<std::pair<std::string, GreyImage>> images = {
        {"noise 61x47", noise(61, 47, random)},
        {"blocks 97x61", blocks(97, 61, random)},
        {"camera", photo("camera.png", 150, 120, 160, 120)},
        {"astronaut", photo("astronaut.png", 180, 60, 150, 130)},
    };
    ASSERT_FALSE(images[2].second.pixels.empty()) << "python3-skimage's images are missing";
    for (const Kind& kind : kinds()) {
        for (const auto& [imageName, image] : images) {
            // One detector per image, reused across thresholds as the scale space does.
            auto detector = kind.make(image.width, image.height);
            ASSERT_EQ(detector->get_borderWidth(), kind.border);
            for (const int t : kThresholds) {
                SCOPED_TRACE(kind.name + " on " + imageName + " at " + std::to_string(t));
                detector->threshold = t;
                const int b = kind.border;
                const auto expected = bruteForceCorners(kind, image, b, image.width - 1 - b, b,
                                                        image.height - 1 - b, t);
                EXPECT_EQ(detector->detect(image.pixels.data()), expected);
                if (t == 255) {
                    EXPECT_TRUE(expected.empty());
                }
            }
        }
    }
}

TEST(AstDetectors, VectorRowScanEqualsPortableForEverySmallSize) {
    std::mt19937 random(11);
    std::vector<std::pair<int, int>> sizes;
    for (int w = 1; w <= 70; ++w)
        for (int h = 1; h <= 40; ++h) sizes.emplace_back(w, h);
    sizes.emplace_back(640, 480);
    std::vector<ast::Isa> vectorIsas;
    for (const auto isa : {ast::Isa::Sse2, ast::Isa::Avx2})
        if (ostrel::kernels::available(isa)) vectorIsas.push_back(isa);
    if (vectorIsas.empty()) GTEST_SKIP() << "no vector unit in this build";
    const ast::Ring* rings[] = {&ast::kRing5_8, &ast::kRing7_12d, &ast::kRing7_12s,
                                &ast::kRing9_16};
    std::uniform_int_distribution<int> pickThreshold(0, 5);
    for (const auto& [w, h] : sizes) {
        const GreyImage image = (w * h) % 2 ? noise(w, h, random) : blocks(w, h, random);
        const int t = kThresholds[pickThreshold(random)];
        for (const ast::Ring* ring : rings) {
            std::int16_t offsets[16];
            ast::ringOffsets(*ring, w, offsets);
            std::vector<int> portable(static_cast<std::size_t>(w) + 1), vector(portable.size());
            for (int y = ring->border; y < h - ring->border; ++y) {
                const unsigned char* row = image.pixels.data() + static_cast<std::ptrdiff_t>(y) * w;
                const int x0 = ring->border, x1 = w - 1 - ring->border;
                const int n = ast::scanRow(ast::Isa::Portable, *ring, offsets, row, x0, x1, t,
                                           portable.data());
                for (const auto isa : vectorIsas) {
                    const int m = ast::scanRow(isa, *ring, offsets, row, x0, x1, t, vector.data());
                    ASSERT_EQ(std::vector<int>(vector.begin(), vector.begin() + m),
                              std::vector<int>(portable.begin(), portable.begin() + n))
                        << "ring " << ring->size << " size " << w << "x" << h << " row " << y
                        << " t " << t;
                }
            }
        }
    }
}

// One centre pixel with a hand-made ring; what the segment test says about it.
TEST(AstDetectors, RingEdgeCases) {
    struct Case {
        std::string name;
        int threshold;
        std::function<void(const Kind&, std::vector<int>& ring, int& centre)> shape;
        bool corner;
    };
    const int c = 100;
    const auto arcOf = [](int length, int start, int value) {
        return [=](const Kind& kind, std::vector<int>& ring, int&) {
            const int n = static_cast<int>(kind.ring.size());
            for (int i = 0; i < length; ++i) ring[(start + i + n) % n] = value;
        };
    };
    const std::vector<Case> cases = {
        {"full arc brighter", 10,
         [&](const Kind& k, auto& r, int& ce) { arcOf(k.arc, 0, c + 11)(k, r, ce); }, true},
        {"full arc darker", 10,
         [&](const Kind& k, auto& r, int& ce) { arcOf(k.arc, 2, c - 11)(k, r, ce); }, true},
        {"arc one short, full contrast", 10,
         [&](const Kind& k, auto& r, int& ce) { arcOf(k.arc - 1, 1, 255)(k, r, ce); }, false},
        {"enough brighter pixels in two arcs", 10,
         [&](const Kind& k, auto& r, int& ce) {
             arcOf(k.arc - 1, 0, 255)(k, r, ce);
             arcOf(1, k.arc, 255)(k, r, ce);
         },
         false},
        {"arc wrapping past the last position", 10,
         [&](const Kind& k, auto& r, int& ce) { arcOf(k.arc, -3, c + 50)(k, r, ce); }, true},
        {"equal to c + t is not brighter", 10,
         [&](const Kind& k, auto& r, int& ce) { arcOf(k.arc, 0, c + 10)(k, r, ce); }, false},
        {"equal to c - t is not darker", 10,
         [&](const Kind& k, auto& r, int& ce) { arcOf(k.arc, 0, c - 10)(k, r, ce); }, false},
        {"uniform at 0", 0, [](const Kind&, auto&, int&) {}, false},
        {"uniform at -1", -1, [](const Kind&, auto&, int&) {}, true},
        {"black centre under a white arc at 254", 254,
         [&](const Kind& k, auto& r, int& ce) {
             ce = 0;
             arcOf(k.arc, 1, 255)(k, r, ce);
         },
         true},
    };
    for (const Kind& kind : kinds()) {
        for (const Case& test : cases) {
            SCOPED_TRACE(kind.name + ": " + test.name);
            GreyImage image{9, 9, std::vector<unsigned char>(81, c)};
            std::vector<int> ring(kind.ring.size(), c);
            int centre = c;
            test.shape(kind, ring, centre);
            image.at(4, 4) = static_cast<unsigned char>(centre);
            for (std::size_t k = 0; k < ring.size(); ++k)
                image.at(4 + kind.ring[k].first, 4 + kind.ring[k].second) =
                    static_cast<unsigned char>(ring[k]);
            auto detector = kind.make(9, 9);
            detector->threshold = test.threshold;
            const auto& corners = detector->detect(image.pixels.data());
            const bool found =
                std::find(corners.begin(), corners.end(), CvPoint{4, 4}) != corners.end();
            EXPECT_EQ(found, test.corner);
        }
    }
}

TEST(AstDetectors, ImagesTooSmallOrTooWideGiveNoCorners) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const int smallest = 2 * kind.border + 1;
        std::vector<unsigned char> pixels(static_cast<std::size_t>(smallest) * smallest, 0);
        for (const auto& [w, h] : {std::pair{smallest - 1, smallest},
                                   std::pair{smallest, smallest - 1}, std::pair{0, 0}}) {
            auto detector = kind.make(w, h);
            detector->threshold = -1;  // every scanned pixel would pass
            EXPECT_TRUE(detector->detect(pixels.data()).empty()) << w << "x" << h;
        }
        auto fitting = kind.make(smallest, smallest);
        fitting->threshold = -1;
        EXPECT_EQ(fitting->detect(pixels.data()).size(), 1u);
        // Wider than the 16-bit ring offsets can address: the detector covers nothing.
        auto tooWide = kind.make(40000, 5);
        tooWide->threshold = -1;
        EXPECT_TRUE(tooWide->detect(pixels.data()).empty());
    }
    AgastDetector5_8 widest(32766, 3);
    EXPECT_EQ(widest.width, 32766);
    EXPECT_EQ(AgastDetector5_8(32767, 3).width, 0);
    EXPECT_EQ(OastDetector9_16(10922, 7).width, 10922);
    EXPECT_EQ(OastDetector9_16(10923, 7).width, 0);
    EXPECT_EQ(AgastDetector7_12s(16384, 7).width, 0);
    EXPECT_EQ(AgastDetector7_12d(10923, 7).width, 0);
}

TEST(AstDetectors, CornerScoreIsTheBisectionOverThresholds) {
    std::mt19937 random(3);
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto detector = kind.make(7, 7);
        for (int patch = 0; patch < 40; ++patch) {
            // Random contrast around a random centre, sometimes with a strong arc.
            GreyImage image = noise(7, 7, random);
            if (patch % 2 == 0) {
                const int start = static_cast<int>(random() % kind.ring.size());
                const int shift = static_cast<int>(random() % 120);
                image.at(3, 3) = static_cast<unsigned char>(60 + random() % 60);
                for (int i = 0; i < kind.arc; ++i) {
                    const auto [dx, dy] = kind.ring[(start + i) % kind.ring.size()];
                    image.at(3 + dx, 3 + dy) = static_cast<unsigned char>(std::min(
                        255, image.at(3, 3) + 1 + shift + static_cast<int>(random() % 10)));
                }
            }
            for (int t = -1; t <= 255; ++t) {
                detector->threshold = t;
                ASSERT_EQ(detector->cornerScore(&image.at(3, 3)),
                          bisectionScore(kind, image, 3, 3, t))
                    << "patch " << patch << " threshold " << t;
            }
        }
        // Named cases: a black centre under a full arc of white scores 254; a pixel that fails
        // just above the threshold scores the threshold; threshold 255 scores 255.
        GreyImage image{7, 7, std::vector<unsigned char>(49, 255)};
        image.at(3, 3) = 0;
        detector->threshold = 0;
        EXPECT_EQ(detector->cornerScore(&image.at(3, 3)), 254);
        detector->threshold = 255;
        EXPECT_EQ(detector->cornerScore(&image.at(3, 3)), 255);
        GreyImage weak{7, 7, std::vector<unsigned char>(49, 120)};
        weak.at(3, 3) = 100;  // passes below 20 only
        detector->threshold = 19;
        EXPECT_EQ(detector->cornerScore(&weak.at(3, 3)), 19);
        detector->threshold = 3;
        EXPECT_EQ(detector->cornerScore(&weak.at(3, 3)), 19);
        detector->threshold = 300;  // beyond the range: no endless search
        EXPECT_EQ(detector->cornerScore(&weak.at(3, 3)), 300);
    }
}

std::vector<Point> points(const std::vector<std::pair<int, int>>& xy) {
    std::vector<Point> list;
    for (const auto& [x, y] : xy) list.emplace_back(x, y);
    return list;
}

std::vector<std::pair<int, int>> coordinates(const std::vector<Point>& list) {
    std::vector<std::pair<int, int>> xy;
    for (const Point& p : list) xy.emplace_back(p.x, p.y);
    return xy;
}

TEST(AstDetectors, NonMaximumSuppressionTies) {
    struct Case {
        std::string name;
        std::vector<std::pair<int, int>> corners;  // scan order
        std::vector<int> scores;
        std::vector<std::pair<int, int>> kept;
    };
    const std::vector<Case> cases = {
        {"side by side, equal: the right one", {{4, 5}, {5, 5}}, {30, 30}, {{5, 5}}},
        {"side by side, left stronger", {{4, 5}, {5, 5}}, {31, 30}, {{4, 5}}},
        {"one above the other, equal: the lower one", {{4, 5}, {4, 6}}, {30, 30}, {{4, 6}}},
        {"one above the other, upper stronger", {{4, 5}, {4, 6}}, {31, 30}, {{4, 5}}},
        {"diagonal: both", {{4, 5}, {5, 6}}, {30, 40}, {{4, 5}, {5, 6}}},
        {"rows apart: both", {{4, 5}, {4, 7}}, {30, 40}, {{4, 5}, {4, 7}}},
        // Corner (5, 6) joins the group above, (5, 5), and the group on its left, (4, 6).
        {"group above and group left tie: the group above keeps its best",
         {{5, 5}, {4, 6}, {5, 6}},
         {50, 50, 10},
         {{5, 5}}},
        {"group on the left scores higher: its best survives",
         {{5, 5}, {4, 6}, {5, 6}},
         {50, 51, 10},
         {{4, 6}}},
        {"a chain keeps only its best",
         {{1, 3}, {2, 3}, {3, 3}, {3, 4}, {3, 5}, {4, 5}},
         {5, 9, 7, 12, 3, 11},
         {{3, 4}}},
        {"empty", {}, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        AgastDetector5_8 detector(16, 16);
        detector.scores = test.scores;
        std::vector<Point> kept = points({{99, 99}});
        detector.nonMaximumSuppression(points(test.corners), kept);
        EXPECT_EQ(coordinates(kept), test.kept);
        // The corner-list form agrees.
        detector.corners.clear();
        for (const auto& [x, y] : test.corners) detector.corners.push_back({x, y});
        std::vector<std::pair<int, int>> fromCorners;
        for (const CvPoint& p : detector.nonMaximumSuppression())
            fromCorners.emplace_back(p.x, p.y);
        EXPECT_EQ(fromCorners, test.kept);
    }
    AgastDetector5_8 detector(16, 16);
    std::vector<Point> kept;
    EXPECT_THROW(detector.nonMaximumSuppression(points({{1, 1}}), kept), std::invalid_argument);
}

// With distinct scores, exactly the best corner of every 4-connected group survives.
TEST(AstDetectors, NonMaximumSuppressionKeepsTheBestOfEachGroup) {
    std::mt19937 random(5);
    for (int round = 0; round < 50; ++round) {
        const int w = 12, h = 10;
        std::vector<int> grid(w * h, -1);  // score, -1 where there is no corner
        std::vector<Point> list;
        std::vector<int> scores;
        std::vector<int> pool(w * h);
        for (int i = 0; i < w * h; ++i) pool[i] = i;
        std::shuffle(pool.begin(), pool.end(), random);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (random() % 100 < 45) {
                    grid[y * w + x] = pool[y * w + x];
                    list.emplace_back(x, y);
                    scores.push_back(pool[y * w + x]);
                }
        std::set<std::pair<int, int>> expected;
        std::vector<bool> seen(w * h, false);
        for (int start = 0; start < w * h; ++start) {
            if (grid[start] < 0 || seen[start]) continue;
            int best = start;
            std::queue<int> open;
            open.push(start);
            seen[start] = true;
            while (!open.empty()) {
                const int cell = open.front();
                open.pop();
                if (grid[cell] > grid[best]) best = cell;
                const int x = cell % w, y = cell / w;
                for (const auto& [nx, ny] : {std::pair{x - 1, y}, std::pair{x + 1, y},
                                             std::pair{x, y - 1}, std::pair{x, y + 1}}) {
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int next = ny * w + nx;
                    if (grid[next] >= 0 && !seen[next]) {
                        seen[next] = true;
                        open.push(next);
                    }
                }
            }
            expected.emplace(best % w, best / w);
        }
        AgastDetector5_8 detector(w, h);
        detector.scores = scores;
        std::vector<Point> kept;
        detector.nonMaximumSuppression(list, kept);
        const auto got = coordinates(kept);
        EXPECT_EQ((std::set<std::pair<int, int>>(got.begin(), got.end())), expected)
            << "round " << round;
        EXPECT_EQ(got.size(), expected.size());
    }
}

TEST(AstDetectors, ScoringAndSuppressionOfDetectedCorners) {
    std::mt19937 random(9);
    const GreyImage image = blocks(80, 60, random);
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto detector = kind.make(image.width, image.height);
        detector->threshold = 20;
        const std::vector<CvPoint> corners = detector->detect(image.pixels.data());
        ASSERT_FALSE(corners.empty());
        const std::vector<CvPoint> kept = detector->nms(image.pixels.data());
        ASSERT_EQ(detector->scores.size(), corners.size());
        for (std::size_t i = 0; i < corners.size(); ++i)
            EXPECT_EQ(detector->scores[i],
                      bisectionScore(kind, image, corners[i].x, corners[i].y, 20));
        EXPECT_FALSE(kept.empty());
        EXPECT_LT(kept.size(), corners.size());
        EXPECT_EQ(detector->nmsCorners, kept);
    }
}

TEST(AstDetectors, PointListFormsOfTheEightPixelRing) {
    std::mt19937 random(13);
    const GreyImage image = blocks(90, 70, random);
    const Kind& kind = kinds()[0];
    AgastDetector5_8 detector(image.width, image.height);
    detector.threshold = 15;
    const std::vector<CvPoint> corners = detector.detect(image.pixels.data());
    std::vector<Point> list = points({{1, 2}});
    detector.detect(image.pixels.data(), list);
    ASSERT_EQ(list.size(), corners.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(CvPoint({list[i].x, list[i].y}), corners[i]);

    // The rectangle form scans inside its rectangle with a border of 1 and gives image
    // coordinates; `corners` stays as it was.
    struct Rect {
        int x, y, w, h;
    };
    for (const Rect r : {Rect{5, 7, 30, 20}, Rect{0, 0, 90, 70}, Rect{40, 30, 3, 3},
                         Rect{40, 30, 2, 9}, Rect{40, 30, 9, 2}, Rect{10, 10, 0, 0}}) {
        detector.detect(image.pixels.data(), list, Point(r.x, r.y), Point(r.w, r.h));
        const auto expected =
            bruteForceCorners(kind, image, r.x + 1, r.x + r.w - 2, r.y + 1, r.y + r.h - 2, 15);
        std::vector<CvPoint> got;
        for (const Point& p : list) got.push_back({p.x, p.y});
        EXPECT_EQ(got, expected) << r.x << "," << r.y << " " << r.w << "x" << r.h;
        if (r.w < 3 || r.h < 3) {
            EXPECT_TRUE(got.empty());
        }
    }
    EXPECT_EQ(detector.corners, corners);

    // Suppression over the point list agrees with suppression over `corners`.
    std::vector<Point> all, kept;
    detector.detect(image.pixels.data(), all);
    detector.nms(image.pixels.data(), all, kept);
    const std::vector<CvPoint> keptCorners = detector.nms(image.pixels.data());
    ASSERT_EQ(kept.size(), keptCorners.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(CvPoint({kept[i].x, kept[i].y}), keptCorners[i]);
}

TEST(AstDetectors, ListsKeepTheirCapacityAndGrowByTheRule) {
    GreyImage image{9, 9, std::vector<unsigned char>(81, 100)};
    OastDetector9_16 detector(9, 9);
    detector.threshold = -1;  // 9 corners on a uniform 9 x 9 image
    detector.detect(image.pixels.data());
    EXPECT_EQ(detector.corners.capacity(), 512u);
    detector.nms(image.pixels.data());
    EXPECT_EQ(detector.scores.capacity(), 512u);
    EXPECT_EQ(detector.nmsCorners.capacity(), 512u);
    detector.threshold = 0;
    EXPECT_TRUE(detector.detect(image.pixels.data()).empty());
    EXPECT_EQ(detector.corners.capacity(), 512u);
    // Copies carry lists, threshold and offsets.
    OastDetector9_16 copy = detector;
    EXPECT_EQ(copy.threshold, 0);
    EXPECT_EQ(copy.nmsCorners, detector.nmsCorners);
    EXPECT_TRUE(
        std::equal(std::begin(copy.offsets), std::end(copy.offsets), std::begin(detector.offsets)));
}

}  // namespace
