#include "vision/recognition/spatial/spatial_knn_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/recognition/spatial/orientation_window.h"

namespace ostrel {
namespace {

constexpr int kWidth = 640, kHeight = 480;

// 32 bytes whose first n bits are set: two such descriptors are |a - b| apart.
std::vector<unsigned char> bits(int n) {
    std::vector<unsigned char> d(32, 0);
    for (int i = 0; i < n; ++i) d[static_cast<std::size_t>(i / 8)] |= static_cast<unsigned char>(1u << (i % 8));
    return d;
}

std::shared_ptr<FeaturePoint> feature(float x, float y, int descriptorBits = 0, int level = 0, double angle = 0.0) {
    auto f = std::make_shared<FeaturePoint>(32);
    f->coordsPixel = TooN::makeVector(x, y);
    f->level = level;
    f->angle = angle;
    f->descriptor = bits(descriptorBits);
    return f;
}

// A 640 x 480 key frame with halving levels (scale factors 1, 2, 4, 8) and the given features.
KeyFrame frameWith(std::vector<std::shared_ptr<FeaturePoint>> features) {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(Image<unsigned char>(kWidth, kHeight, nullptr, FrameColorSpaceGreyscale));
    for (int i = 0; i < 4; ++i) frame->levels[i].scaleFactors = TooN::makeVector(float(1 << i), float(1 << i));
    std::stable_sort(features.begin(), features.end(), [](const auto& a, const auto& b) {
        return a->coordsPixel[1] < b->coordsPixel[1] ||
               (a->coordsPixel[1] == b->coordsPixel[1] && a->coordsPixel[0] < b->coordsPixel[0]);
    });
    frame->featurePoints = features;
    frame->lookUpTable = frame.getLookUpTableForFilteredPoints(features);
    return frame;
}

std::shared_ptr<SDTrackingPoint> pointAt(float x, float y, int sceneLevel = 0) {
    auto p = std::make_shared<SDTrackingPoint>();
    p->pixProjected = TooN::makeVector(x, y);
    p->sceneLevel = sceneLevel;
    return p;
}

DescriptorWithWorldPos measuredDescriptor(int descriptorBits, float centreX, int level = 0, float angle = 0.0f) {
    DescriptorWithWorldPos d;
    d.descriptor = bits(descriptorBits);
    d.worldPos = TooN::makeVector(centreX, 0.0f, 0.0f);
    d.level = level;
    d.angle = angle;
    return d;
}

// The search circle written out: radius w from the level's mean scale, the row band, the circle.
std::vector<int> circleOracle(const KeyFrame& frame, const TrackingPoint& p, int radius, bool additive, bool skipUsed) {
    const auto& levels = frame->levels;
    const int level = std::clamp(p.sceneLevel, 0, static_cast<int>(levels.size()) - 1);
    const double s = (double(levels[level].scaleFactors[0]) + levels[level].scaleFactors[1]) / 2;
    const long w = static_cast<long>(additive ? s + radius : s * radius);
    const long xi = static_cast<long>(p.pixProjected[0]), yi = static_cast<long>(p.pixProjected[1]);
    std::vector<int> out;
    for (std::size_t i = 0; i < frame->featurePoints.size(); ++i) {
        const FeaturePoint& f = *frame->featurePoints[i];
        const float fx = f.coordsPixel[0], fy = f.coordsPixel[1];
        if (fy < std::max(yi - w, 0L) || fy >= yi + w + 1) continue;
        if (fx < xi - w || fx > xi + w) continue;
        const long dx = static_cast<long>(xi - fx), dy = static_cast<long>(yi - fy);
        if (dy > w || dx * dx + dy * dy > w * w) continue;
        if (skipUsed && f.flag) continue;
        out.push_back(static_cast<int>(i));
    }
    return out;
}

TEST(SpatialKNNMatcherCircle, CandidatesMatchTheWrittenOutCircle) {
    std::vector<std::shared_ptr<FeaturePoint>> features = {
        feature(108, 200), feature(108, 201), feature(100, 192), feature(100, 208), feature(92, 200),
        feature(50, 0),    feature(50, 479.5f), feature(57, 5), feature(300, 300), feature(309, 300),
        feature(316, 300), feature(100, 200)};
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(0, kWidth), y(0, kHeight);
    for (int i = 0; i < 300; ++i) features.push_back(feature(x(random), y(random)));
    features[11]->flag = true;
    const KeyFrame frame = frameWith(features);
    const SpatialKNNMatcher matcher;

    struct Case {
        float x, y;
        int level, radius;
        bool additive, skipUsed;
        std::size_t minimum;  // candidates the case is there to show
    };
    const Case cases[] = {
        {100.5f, 200.9f, 0, 8, false, false, 5},  // (w, 0) and (0, +-w) in, (w, 1) out
        {100, 200, 0, 8, false, true, 4},         // the used feature at the centre left out
        {300, 300, 1, 8, true, false, 2},         // additive: w = 2 + 8 = 10
        {300, 300, 1, 8, false, false, 3},        // multiplicative: w = 2 * 8 = 16
        {300, 300, 9, 2, false, false, 3},        // level beyond the frame's: the last level's scale
        {50, 2, 0, 8, false, false, 2},           // top border: the band starts at row 0
        {50, 478, 0, 8, false, false, 1},         // bottom border: the scan runs to the end
        {-20, -20, 0, 8, false, false, 0},        // wholly above the picture
        {700, 900, 0, 8, false, false, 0},        // wholly below it
    };
    for (const Case& c : cases) {
        const auto p = pointAt(c.x, c.y, c.level);
        std::vector<int> candidates = {-5};  // appended to
        matcher.getCandidatesForPoint(frame, frame->featurePoints, frame->lookUpTable, p.get(), c.radius, candidates,
                                      c.additive, c.skipUsed);
        std::vector<int> expected = {-5};
        for (int i : circleOracle(frame, *p, c.radius, c.additive, c.skipUsed)) expected.push_back(i);
        EXPECT_EQ(candidates, expected) << c.x << ", " << c.y;
        EXPECT_GE(candidates.size() - 1, c.minimum) << c.x << ", " << c.y;
    }
    // The named edge cases, by position.
    const auto positions = [&](const Case& c) {
        std::set<std::pair<float, float>> out;
        const auto p = pointAt(c.x, c.y, c.level);
        std::vector<int> candidates;
        matcher.getCandidatesForPoint(frame, frame->featurePoints, frame->lookUpTable, p.get(), c.radius, candidates,
                                      c.additive, c.skipUsed);
        for (int i : candidates) out.insert({frame->featurePoints[i]->coordsPixel[0], frame->featurePoints[i]->coordsPixel[1]});
        return out;
    };
    const auto centre = positions(cases[0]);
    EXPECT_TRUE(centre.count({108, 200}));
    EXPECT_FALSE(centre.count({108, 201}));
    EXPECT_TRUE(centre.count({100, 192}) && centre.count({100, 208}) && centre.count({92, 200}));
    EXPECT_FALSE(positions(cases[1]).count({100, 200}));
    EXPECT_TRUE(positions(cases[2]).count({309, 300}) && !positions(cases[2]).count({316, 300}));
    EXPECT_TRUE(positions(cases[3]).count({316, 300}));
    EXPECT_TRUE(positions(cases[5]).count({50, 0}) && positions(cases[5]).count({57, 5}));
    EXPECT_TRUE(positions(cases[6]).count({50, 479.5f}));
}

TEST(SpatialKNNMatcherCircle, ShortRowTablesAndFramesWithoutRowsAreNotTrusted) {
    KeyFrame frame = frameWith({feature(10, 10), feature(12, 470)});
    const SpatialKNNMatcher matcher;
    const auto p = pointAt(12, 468);
    std::vector<int> candidates;
    const std::vector<int> shortTable = {0, 0, 0};
    matcher.getCandidatesForPoint(frame, frame->featurePoints, shortTable, p.get(), 4, candidates, false, false);
    EXPECT_EQ(candidates, std::vector<int>{1}) << "every feature tested instead";

    // Level 0 without pixels: the camera's image height gives the rows.
    frame->levels[0].im = Image<unsigned char>();
    frame->cameraModel.cameraHeight = 480;
    candidates.clear();
    matcher.getCandidatesForPoint(frame, frame->featurePoints, {}, p.get(), 4, candidates, false, false);
    EXPECT_EQ(candidates, std::vector<int>{1});
    frame->cameraModel.cameraHeight = 0;
    candidates.clear();
    matcher.getCandidatesForPoint(frame, frame->featurePoints, frame->lookUpTable, p.get(), 4, candidates, false,
                                  false);
    EXPECT_TRUE(candidates.empty()) << "no rows, nothing";
    const auto lost = pointAt(NAN, 3);
    matcher.getCandidatesForPoint(frame, frame->featurePoints, frame->lookUpTable, lost.get(), 4, candidates, false,
                                  false);
    EXPECT_TRUE(candidates.empty());
}

struct AcceptanceCase {
    const char* what;
    std::vector<int> featureBits;  // one feature each, 2 pixels apart
    std::vector<int> queryBits;    // measured descriptors
    int referenceBits;
    bool keepForMapping;
    float ratio;
    bool found;
    int featureIndex;  // the feature matched
    int queryIndex;    // the measured descriptor matched, -1 for the retry
};

TEST(SpatialKNNMatcherAcceptance, ThresholdsRatioTiesAndRetry) {
    const AcceptanceCase cases[] = {
        {"best exactly at maxDistance 50 is rejected", {50}, {0}, 200, false, 0.9f, false, -1, -1},
        {"49 is accepted", {49}, {0}, 200, false, 0.9f, true, 0, 0},
        {"one candidate: the second is FLT_MAX and the ratio passes", {10}, {0}, 200, false, 0.01f, true, 0, 0},
        {"ratio 10 / 11 above 0.9 fails", {10, 11}, {0}, 200, false, 0.9f, false, -1, -1},
        {"equal nearest distances: the earlier query wins", {20, 60}, {30, 50}, 200, false, 0.9f, true, 0, 0},
        {"a strictly nearer later query wins", {20, 60}, {30, 59}, 200, false, 0.9f, true, 1, 1},
        {"a nearer query failing the ratio does not", {20, 22, 60}, {21, 63}, 200, false, 0.9f, true, 2, 1},
        {"retry rejects exactly 60", {0}, {70}, 60, true, 0.9f, false, -1, -1},
        {"retry accepts 59", {0}, {70}, 59, true, 0.9f, true, 0, -1},
        {"no retry without keepForMapping", {0}, {70}, 0, false, 0.9f, false, -1, -1},
        {"no measured descriptors fall through to the retry", {0}, {}, 5, true, 0.9f, true, 0, -1},
    };
    const SpatialKNNMatcher matcher;
    for (const AcceptanceCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::shared_ptr<FeaturePoint>> features;
        for (std::size_t i = 0; i < c.featureBits.size(); ++i)
            features.push_back(feature(100.0f + 2.0f * i, 100.0f, c.featureBits[i], static_cast<int>(i % 4), 7.0 * i));
        const KeyFrame frame = frameWith(features);
        auto p = pointAt(101, 100);
        for (std::size_t j = 0; j < c.queryBits.size(); ++j)
            p->addMeasDescriptor(measuredDescriptor(c.queryBits[j], 10.0f + j, static_cast<int>(j)));
        p->matchDescriptor = bits(c.referenceBits);
        p->matchCameraCentre = TooN::makeVector(-1.0f, -1.0f, -1.0f);
        p->matchLevel = -1;
        p->keepForMapping = c.keepForMapping;
        p->trackedByKLT = true;
        p->isInlier = true;
        int counts[4] = {0, 0, 0, 0};
        matcher.matchSpatially(counts, frame, {p}, true, 8, 50, c.ratio, false, true, nullptr);

        EXPECT_EQ(p->found, c.found);
        if (!c.found) {
            EXPECT_FALSE(p->isInlier);
            EXPECT_FALSE(p->keepForMapping);
            EXPECT_TRUE(p->trackedByKLT);
            EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 0);
            continue;
        }
        const FeaturePoint& f = *features[static_cast<std::size_t>(c.featureIndex)];
        EXPECT_FALSE(p->trackedByKLT);
        EXPECT_TRUE(p->isInlier) << "left as it was";
        EXPECT_EQ(p->sceneLevel, f.level);
        EXPECT_EQ(counts[f.level], 1);
        EXPECT_EQ(p->pixFound[0], f.coordsPixel[0]);
        EXPECT_EQ(p->pixFound[1], f.coordsPixel[1]);
        EXPECT_EQ(p->interestPoint.angle, f.angle);
        if (c.queryIndex >= 0) {
            EXPECT_TRUE(f.flag) << "marked used";
            EXPECT_EQ(p->matchDescriptor, f.descriptor);
            EXPECT_EQ(p->matchDescriptorLevel, f.level);
            EXPECT_EQ(p->matchCameraCentre[0], 10.0f + c.queryIndex);
            EXPECT_EQ(p->matchLevel, c.queryIndex);
        } else {
            EXPECT_FALSE(f.flag) << "the retry marks nothing";
            EXPECT_EQ(p->matchDescriptor, bits(c.referenceBits));
            EXPECT_EQ(p->matchCameraCentre[0], -1.0f);
            EXPECT_EQ(p->matchLevel, -1);
            EXPECT_TRUE(p->keepForMapping);
        }
    }
}

TEST(SpatialKNNMatcherAcceptance, ReferenceQueryUsedFeaturesMaskAndBoundedCounters) {
    const SpatialKNNMatcher matcher;
    std::vector<std::shared_ptr<FeaturePoint>> features = {feature(100, 100, 3, 7), feature(300, 100, 3, 1),
                                                           feature(300, 400, 3, 2)};
    const KeyFrame frame = frameWith(features);

    // The reference descriptor as the only query, with its own centre and level; a feature level
    // beyond the key frame's levels is matched but not counted.
    auto a = pointAt(100, 100);
    a->matchDescriptor = bits(0);
    a->matchDescriptorWorldPos = TooN::makeVector(4.0f, 5.0f, 6.0f);
    a->matchDescriptorLevel = 2;
    int counts[5] = {0, 0, 0, 0, 99};
    matcher.matchSpatially(counts, frame, {a}, false, 8, 50, 0.9f, false, false, nullptr);
    EXPECT_TRUE(a->found);
    EXPECT_EQ(a->sceneLevel, 7);
    EXPECT_EQ(a->matchCameraCentre[2], 6.0f);
    EXPECT_EQ(a->matchLevel, 2);
    EXPECT_EQ(a->matchDescriptorLevel, 7);
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 0);
    EXPECT_EQ(counts[4], 99);
    EXPECT_FALSE(features[0]->flag) << "markUsed off";

    // With markUsed a feature serves one point only: the second finds no candidate.
    auto b = pointAt(300, 100), c = pointAt(300, 100);
    b->matchDescriptor = c->matchDescriptor = bits(0);
    matcher.matchSpatially(counts, frame, {b, c}, false, 8, 50, 0.9f, false, true, nullptr);
    EXPECT_TRUE(b->found);
    EXPECT_FALSE(c->found);
    EXPECT_EQ(counts[1], 1);

    // A mask keeps only the features on values 32 .. 223.
    Image<unsigned char> maskImage(kWidth, kHeight, nullptr, FrameColorSpaceGreyscale);
    for (int y = 300; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) *maskImage.ptr(x, y) = 32;
    const ScaledSubImage<unsigned char> mask(maskImage, 1.0f);
    auto inside = pointAt(300, 400), outside = pointAt(100, 100);
    inside->matchDescriptor = outside->matchDescriptor = bits(0);
    matcher.matchSpatially(nullptr, frame, {inside, outside, nullptr}, false, 8, 50, 0.9f, false, false, &mask);
    EXPECT_TRUE(inside->found);
    EXPECT_FALSE(outside->found);
    EXPECT_EQ(features[2].use_count(), 2) << "the masked list lets the points go";
}

TEST(SpatialKNNMatcherOrientation, WindowAndRolls) {
    struct Case {
        float expected, difference;
        int level;
        bool agrees;
    };
    const Case cases[] = {
        {10, 339.9f, 0, false}, {10, 340, 0, true}, {10, 359.9f, 1, true}, {10, 0, 0, true},
        {10, 39.9f, 0, true},   {10, 40, 0, false}, {100, 70, 0, true},    {100, 69.9f, 1, false},
        {100, 130, 0, false},   {350, 19.9f, 0, true}, {350, 20, 0, false}, {350, 320, 0, true}, {350, 319, 0, false},
        {100, 280, 2, true},    {0, 180, 3, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(spatial::orientationAgrees(c.expected, c.difference, c.level), c.agrees)
            << c.expected << " " << c.difference << " " << c.level;

    const float angle = 30.0f * 3.14159265f / 180.0f;
    const TooN::SO3<float> rz(TooN::makeVector(0.0f, 0.0f, angle));
    EXPECT_NEAR(spatial::rotationVectorRoll(TooN::makeVector(0.0f, 0.0f, angle)), 30.0f, 1e-3);
    EXPECT_NEAR(spatial::cameraRoll(rz.get_matrix()), 330.0f, 1e-3);
    EXPECT_EQ(spatial::cameraRoll(TooN::Zeros), 0.0f);
}

TEST(SpatialKNNMatcherOrientation, DisagreeingCandidatesAreDroppedOnFineLevelsOnly) {
    // The nearer feature is turned 90 degrees against the query; the farther one agrees.
    const std::vector<std::shared_ptr<FeaturePoint>> features = {feature(100, 100, 1, 0, 90.0),
                                                                 feature(102, 100, 5, 0, 0.0)};
    const KeyFrame frame = frameWith(features);
    const SpatialKNNMatcher matcher;
    for (const auto& [level, expectedX] : {std::pair{0, 102.0f}, std::pair{1, 102.0f}, std::pair{2, 100.0f}}) {
        auto p = pointAt(101, 100);
        p->addMeasDescriptor(measuredDescriptor(0, 0.0f, level, 0.0f));
        int counts[4] = {};
        matcher.matchSpatiallyWithOutlierRemoval(counts, frame, {p}, true, 8, 50, 0.9f, false, false, nullptr);
        EXPECT_TRUE(p->found) << level;
        EXPECT_EQ(p->pixFound[0], expectedX) << level;
    }
    // Without queries the point is unmatched at once: no retry.
    auto empty = pointAt(101, 100);
    empty->keepForMapping = true;
    empty->matchDescriptor = bits(1);
    matcher.matchSpatiallyWithOutlierRemoval(nullptr, frame, {empty}, true, 8, 50, 0.9f, false, false, nullptr);
    EXPECT_FALSE(empty->found);
    EXPECT_FALSE(empty->keepForMapping);
    matcher.matchSpatially(nullptr, frame, {empty}, true, 8, 50, 0.9f, false, false, nullptr);
    EXPECT_FALSE(empty->found) << "the flag was cleared";
}

// Distances written out with the bit count of the standard library.
int hamming(const unsigned char* a, const unsigned char* b, int bytes) {
    int d = 0;
    for (int i = 0; i < bytes; ++i) d += __builtin_popcount(static_cast<unsigned>(a[i] ^ b[i]));
    return d;
}

Layer<unsigned char> randomTable(int width, int rows, std::mt19937& random) {
    Layer<unsigned char> table(width, rows, nullptr, FrameColorSpaceGreyscale);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < width * rows; ++i) table.data[i] = static_cast<unsigned char>(byte(random));
    return table;
}

std::vector<Match> candidateOracle(const Layer<unsigned char>& query, const Layer<unsigned char>& train,
                                   const std::vector<int>& rows, const std::vector<std::vector<unsigned>>& candidates,
                                   float maxDistance, float ratio) {
    std::vector<Match> out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int r = rows[i];
        std::vector<unsigned> list;
        if (candidates.empty())
            for (int t = 0; t < train.height; ++t) list.push_back(static_cast<unsigned>(t));
        else
            list = candidates[i];
        float best = FLT_MAX, second = FLT_MAX;
        int index = -1;
        for (unsigned t : list) {
            if (t >= static_cast<unsigned>(train.height)) continue;
            const float d = static_cast<float>(hamming(query.ptr(0, r), train.ptr(0, static_cast<int>(t)), query.width));
            if (d < best) second = best, best = d, index = static_cast<int>(t);
            else if (d < second) second = d;
        }
        if (best < maxDistance && best / second < ratio) out.push_back({r, index, best, FLT_MAX});
    }
    return out;
}

void expectSameMatches(const std::vector<Match>& actual, const std::vector<Match>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].queryIdx, expected[i].queryIdx);
        EXPECT_EQ(actual[i].trainIdx, expected[i].trainIdx);
        EXPECT_EQ(actual[i].distance, expected[i].distance);
        EXPECT_EQ(actual[i].auxDistance, FLT_MAX);
    }
}

TEST(SpatialKNNMatcherCandidates, BothFormsAgainstTheWrittenOutSearch) {
    std::mt19937 random(11);
    const SpatialKNNMatcher matcher;
    for (int width : {32, 64}) {
        const Layer<unsigned char> query = randomTable(width, 40, random);
        Layer<unsigned char> train = randomTable(width, 90, random);
        // Near copies of some query rows make matches that pass the thresholds.
        for (int r = 0; r < 40; r += 3) std::copy(query.ptr(0, r), query.ptr(0, r) + width, train.ptr(0, 2 * r));
        const float maxDistance = width == 32 ? 80.0f : 200.0f;
        std::vector<std::vector<unsigned>> candidates(40);
        std::uniform_int_distribution<unsigned> pick(0, 95);  // some indices beyond the table
        for (std::size_t r = 0; r < 40; ++r) {
            for (int c = 0; c < 12; ++c) candidates[r].push_back(pick(random));
            candidates[r].push_back(static_cast<unsigned>(2 * r));
        }
        std::vector<int> all(40);
        for (int r = 0; r < 40; ++r) all[static_cast<std::size_t>(r)] = r;

        std::vector<Match> out = {Match{}};
        matcher.candidateMatch(query, train, out, maxDistance, 0.8f, candidates);
        auto expected = candidateOracle(query, train, all, candidates, maxDistance, 0.8f);
        expected.insert(expected.begin(), Match{});
        expectSameMatches(out, expected);

        out.clear();
        matcher.candidateMatch(query, train, out, maxDistance, 0.8f, {});
        expectSameMatches(out, candidateOracle(query, train, all, {}, maxDistance, 0.8f));
        EXPECT_GE(out.size(), 14u);

        const std::vector<int> rows = {5, 39, -1, 3, 40};
        std::vector<std::vector<unsigned>> rowCandidates = {candidates[0], candidates[1], {}, candidates[3],
                                                            candidates[4]};
        out.clear();
        matcher.candidateMatch(query, train, maxDistance, 0.8f, out, rowCandidates, rows);
        expectSameMatches(out, candidateOracle(query, train, {5, 39, 3}, {candidates[0], candidates[1], candidates[3]},
                                               maxDistance, 0.8f));
        out.clear();
        matcher.candidateMatch(query, train, maxDistance, 0.8f, out, {}, {});
        expectSameMatches(out, candidateOracle(query, train, all, {}, maxDistance, 0.8f));
    }
}

TEST(SpatialKNNMatcherCandidates, ThresholdsAreStrict) {
    Layer<unsigned char> query(32, 1, nullptr, FrameColorSpaceGreyscale), train(32, 2, nullptr, FrameColorSpaceGreyscale);
    const auto far = bits(40);
    std::copy(far.begin(), far.end(), train.ptr(0, 0));
    const auto distance30 = bits(30);
    std::copy(distance30.begin(), distance30.end(), train.ptr(0, 1));
    const SpatialKNNMatcher matcher;
    std::vector<Match> out;
    matcher.candidateMatch(query, train, out, 30.0f, 1.0f, {});
    EXPECT_TRUE(out.empty()) << "best exactly at the maximum distance";
    matcher.candidateMatch(query, train, out, 31.0f, 0.75f, {});
    EXPECT_TRUE(out.empty()) << "30 / 40 exactly at the ratio";
    matcher.candidateMatch(query, train, out, 31.0f, 0.76f, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].trainIdx, 1);
    EXPECT_EQ(out[0].distance, 30.0f);
    Layer<unsigned char> narrow(16, 2, nullptr, FrameColorSpaceGreyscale);
    out.clear();
    matcher.candidateMatch(query, narrow, out, 100.0f, 1.0f, {});
    EXPECT_TRUE(out.empty()) << "rows shorter than the descriptor match nothing";
}

TEST(SpatialKNNMatcherNeighbours, NearestFirstWithinTheRadius) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(0, 100);
    std::vector<TooN::Vector<2, float>> queries, targets;
    for (int i = 0; i < 30; ++i) queries.push_back(TooN::makeVector(coordinate(random), coordinate(random)));
    for (int i = 0; i < 200; ++i) targets.push_back(TooN::makeVector(std::round(coordinate(random)), 7.0f));
    for (int i = 0; i < 20; ++i) targets.push_back(targets[static_cast<std::size_t>(i)]);  // equal distances
    const TooN::Vector<2, float> offset = TooN::makeVector(1.5f, -2.0f);
    // Enough pairs for the search by cells: a query exactly a radius of 10 from a target, one far
    // outside every target's cell, one just beside the targets' extent.
    queries.push_back(targets[0] - offset + TooN::makeVector(0.0f, 10.0f));
    queries.push_back(TooN::makeVector(-5000.0f, 3e6f));
    queries.push_back(TooN::makeVector(-9.0f, 9.0f));
    const SpatialKNNMatcher matcher;
    for (const auto& [k, radius] : {std::pair{5, 10.0f}, std::pair{20, 0.0f}, std::pair{300, -1.0f}, std::pair{3, 2.0f}}) {
        const auto lists = matcher.calcKNearestNeighbours(queries, targets, k, radius, offset);
        ASSERT_EQ(lists.size(), queries.size());
        for (std::size_t q = 0; q < queries.size(); ++q) {
            std::vector<std::pair<float, int>> all;
            for (std::size_t t = 0; t < targets.size(); ++t) {
                const float dx = targets[t][0] - (queries[q][0] + offset[0]);
                const float dy = targets[t][1] - (queries[q][1] + offset[1]);
                const float d = dx * dx + dy * dy;
                if (radius <= 0 || d <= radius * radius) all.push_back({d, static_cast<int>(t)});
            }
            std::sort(all.begin(), all.end());
            std::vector<int> expected;
            for (std::size_t i = 0; i < all.size() && i < static_cast<std::size_t>(k); ++i) expected.push_back(all[i].second);
            EXPECT_EQ(lists[q], expected) << "k " << k << " radius " << radius << " query " << q;
        }
    }
    std::vector<std::vector<int>> reused = {{1, 2, 3}};
    matcher.calcKNearestNeighbours(queries, targets, 0, 5.0f, offset, reused);
    EXPECT_EQ(reused.size(), queries.size());
    EXPECT_TRUE(reused[0].empty());
    EXPECT_TRUE(matcher.calcKNearestNeighbours({TooN::makeVector(NAN, 0.0f)}, targets, 3, 0.0f, offset)[0].empty());
}

// Two crops of one photograph, the second moved by (3, 4) pixels: features of the first,
// predicted 2 pixels off in the second, are found where the move puts them.
TEST(SpatialKNNMatcherMaterial, FindsShiftedFeaturesOfARealPicture) {
    const auto picture = testing::skimagePng("motorcycle_left.png", true);
    ASSERT_TRUE(picture) << "python3-skimage's motorcycle_left.png is missing";
    const auto keyFrameOf = [&](int x, int y) {
        KeyFrame frame;
        frame.setKfLevelsWithLevel0ImgOnly(picture->subImage(x, y, kWidth, kHeight, 1));
        std::vector<int> thresholds = {20, 20, 20, 20};
        for (int i = 0; i < 5; ++i)
            frame.calculateDescriptorsWithPyramid(true, 5, 700, true, thresholds, SubSampling::Half, nullptr, nullptr,
                                                  true, -1.0);
        return frame;
    };
    const KeyFrame first = keyFrameOf(50, 10), second = keyFrameOf(53, 14);
    std::vector<std::shared_ptr<SDTrackingPoint>> points;
    for (const auto& f : first->featurePoints) {
        auto p = pointAt(f->coordsPixel[0] - 3 + 2, f->coordsPixel[1] - 4 - 1, f->level);
        p->matchDescriptor = f->descriptor;
        points.push_back(p);
    }
    ASSERT_GT(points.size(), 300u);
    int counts[4] = {};
    SpatialKNNMatcher().matchSpatially(counts, second, points, false, 6, 60, 0.8f, true, true, nullptr);
    int found = 0, right = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i]->found) continue;
        ++found;
        const auto& truth = first->featurePoints[i]->coordsPixel;
        const float scale = static_cast<float>(1 << first->featurePoints[i]->level);
        if (std::abs(points[i]->pixFound[0] - (truth[0] - 3)) <= scale &&
            std::abs(points[i]->pixFound[1] - (truth[1] - 4)) <= scale)
            ++right;
    }
    EXPECT_GT(found, static_cast<int>(points.size()) / 2);
    EXPECT_GT(right, found * 95 / 100);
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], found);
}

}  // namespace
}  // namespace ostrel
