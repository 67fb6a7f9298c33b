#include "vision/recognition/bf_matcher.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <cfloat>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "vision/base/image_test_material.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"

namespace ostrel {
namespace {

using Lists = std::vector<std::vector<Match>>;
using TrainPoints = std::vector<std::shared_ptr<FeaturePoint>>;

Layer<unsigned char> layerOf(const cv::Mat& descriptors) {
    Layer<unsigned char> layer(descriptors.cols, descriptors.rows, nullptr, FrameColorSpaceGreyscale);
    for (int r = 0; r < descriptors.rows; ++r)
        std::memcpy(layer.data + std::ptrdiff_t{layer.stride} * r, descriptors.ptr(r), static_cast<std::size_t>(descriptors.cols));
    return layer;
}

cv::Mat matOf(const Layer<unsigned char>& layer) {
    cv::Mat mat(layer.height, layer.width, CV_8U);
    for (int r = 0; r < layer.height; ++r)
        std::memcpy(mat.ptr(r), layer.data + std::ptrdiff_t{layer.stride} * r, static_cast<std::size_t>(layer.width));
    return mat;
}

std::vector<FeaturePoint> featuresOf(const cv::Mat& descriptors) {
    std::vector<FeaturePoint> points;
    for (int r = 0; r < descriptors.rows; ++r) {
        FeaturePoint& point = points.emplace_back(descriptors.cols);
        std::memcpy(point.descriptor.data(), descriptors.ptr(r), static_cast<std::size_t>(descriptors.cols));
    }
    return points;
}

TrainPoints sharedFeaturesOf(const cv::Mat& descriptors) {
    TrainPoints points;
    for (const FeaturePoint& point : featuresOf(descriptors)) points.push_back(std::make_shared<FeaturePoint>(point));
    return points;
}

// A 640 x 480 grey crop of one of python3-skimage's stereo motorcycle pictures.
Image<unsigned char> motorcycleCrop(const char* side) {
    const auto found = testing::skimagePng(std::string("motorcycle_") + side + ".png", true);
    if (!found) ADD_FAILURE() << "python3-skimage's motorcycle pictures are missing";
    return found ? found->subImage(50, 10, 640, 480, 1) : Image<unsigned char>();
}

// 32-byte descriptors from the project's own ORB extraction.
cv::Mat orbDescriptors(const Image<unsigned char>& image) {
    std::vector<Level> levels(4);
    for (std::size_t i = 1; i < levels.size(); ++i) levels[i].subSampling = SubSampling::Half;
    std::vector<InterestPoint> points;
    Layer<unsigned char> descriptors;
    std::vector<int> thresholds = {20, 20, 20, 20};
    EXPECT_TRUE(cmp::ComputeEngine::get_instance()->orb_recognition(
        false, image, levels, points, descriptors, {5, 5, 2, 2}, thresholds, 500, nullptr, nullptr,
        cmp::FunctionType::ANY, false, false));
    return matOf(descriptors);
}

// 64-byte descriptors from OpenCV's BRISK, of its 600 strongest keypoints.
cv::Mat briskDescriptors(const Image<unsigned char>& image) {
    const cv::Mat mat(image.height, image.width, CV_8U, image.data, static_cast<std::size_t>(image.stride));
    const cv::Ptr<cv::BRISK> brisk = cv::BRISK::create();
    std::vector<cv::KeyPoint> keypoints;
    brisk->detect(mat, keypoints);
    cv::KeyPointsFilter::retainBest(keypoints, 600);
    cv::Mat descriptors;
    brisk->compute(mat, keypoints, descriptors);
    return descriptors;
}

struct RealDescriptors {
    const char* name;
    cv::Mat query, train;
};

// Extracted once for all tests.
const std::vector<RealDescriptors>& realDescriptors() {
    static const std::vector<RealDescriptors> sets = []() -> std::vector<RealDescriptors> {
        const Image<unsigned char> left = motorcycleCrop("left"), right = motorcycleCrop("right");
        if (left.width == 0 || right.width == 0) return {};
        return {{"ORB", orbDescriptors(left), orbDescriptors(right)},
                {"BRISK", briskDescriptors(left), briskDescriptors(right)}};
    }();
    if (sets.empty()) ADD_FAILURE() << "no descriptors of real pictures";
    return sets;
}

Lists oracle(const cv::Mat& query, const cv::Mat& train, const cv::Mat& mask = cv::Mat()) {
    std::vector<std::vector<cv::DMatch>> found;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(query, train, found, 2, mask);
    Lists lists;
    for (const auto& matches : found) {
        std::vector<Match>& list = lists.emplace_back(2);
        for (std::size_t i = 0; i < matches.size() && i < 2; ++i)
            list[i] = Match{matches[i].queryIdx, matches[i].trainIdx, matches[i].distance, FLT_MAX};
    }
    return lists;
}

void expectSameLists(const Lists& ours, const Lists& expected) {
    ASSERT_EQ(ours.size(), expected.size());
    for (std::size_t q = 0; q < ours.size(); ++q) {
        ASSERT_GE(ours[q].size(), 2u) << q;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(ours[q][i].queryIdx, expected[q][i].queryIdx) << "query " << q << " record " << i;
            EXPECT_EQ(ours[q][i].trainIdx, expected[q][i].trainIdx) << "query " << q << " record " << i;
            EXPECT_EQ(ours[q][i].distance, expected[q][i].distance) << "query " << q << " record " << i;
            EXPECT_EQ(ours[q][i].auxDistance, FLT_MAX);
        }
    }
}

TEST(BFMatcher, LayerFormEqualsOpenCvOnRealDescriptors) {
    for (const RealDescriptors& set : realDescriptors()) {
        SCOPED_TRACE(::testing::Message() << set.name << ": " << set.query.rows << " x " << set.train.rows);
        ASSERT_GT(set.query.rows, 100);
        ASSERT_GT(set.train.rows, 100);
        Lists ours;
        ASSERT_TRUE(BFMatcher().knnMatch(layerOf(set.query), layerOf(set.train), ours, 2));
        expectSameLists(ours, oracle(set.query, set.train));
    }
}

// Candidates in another order than the train list and leaving some points out: positions in the
// candidate list are the train rows of the oracle.
TEST(BFMatcher, CandidateFormEqualsOpenCvOverTheCandidateOrder) {
    for (const RealDescriptors& set : realDescriptors()) {
        SCOPED_TRACE(set.name);
        const TrainPoints train = sharedFeaturesOf(set.train);
        std::vector<int> candidates;
        for (int t = set.train.rows - 1; t >= 0; t -= 2) candidates.push_back(t);
        for (int t = 0; t < set.train.rows; t += 4) candidates.push_back(t);
        cv::Mat candidateRows;
        for (const int t : candidates) candidateRows.push_back(set.train.row(t));

        Lists ours;
        ASSERT_TRUE(BFMatcher().knnMatch(featuresOf(set.query), train, candidates, ours));
        expectSameLists(ours, oracle(set.query, candidateRows));
    }
}

TEST(BFMatcher, PerQueryFormEqualsOpenCvWithTheSameMask) {
    for (const RealDescriptors& set : realDescriptors()) {
        SCOPED_TRACE(set.name);
        const TrainPoints train = sharedFeaturesOf(set.train);
        std::vector<int> candidates(static_cast<std::size_t>(set.train.rows));
        std::iota(candidates.rbegin(), candidates.rend(), 0);
        cv::Mat candidateRows;
        for (const int t : candidates) candidateRows.push_back(set.train.row(t));
        std::vector<std::vector<int>> perQuery(static_cast<std::size_t>(set.query.rows));
        cv::Mat mask = cv::Mat::zeros(set.query.rows, set.train.rows, CV_8U);
        for (int q = 0; q < set.query.rows; ++q) {
            for (int c = 0; c < set.train.rows; ++c) {
                if ((7 * c + q) % 3 == 0) continue;
                perQuery[static_cast<std::size_t>(q)].push_back(c);
                mask.at<unsigned char>(q, c) = 1;
            }
        }

        Lists ours;
        ASSERT_TRUE(BFMatcher().knnMatch(featuresOf(set.query), train, candidates, perQuery, ours));
        expectSameLists(ours, oracle(set.query, candidateRows, mask));
    }
}

// Rows of a 32-byte table at given distances from an all-zero query: row i has its first
// distances[i] bits set.
Layer<unsigned char> rowsAtDistances(const std::vector<int>& distances, int bytes = 32) {
    Layer<unsigned char> layer(bytes, static_cast<int>(distances.size()), nullptr, FrameColorSpaceGreyscale);
    for (std::size_t r = 0; r < distances.size(); ++r)
        for (int bit = 0; bit < distances[r]; ++bit) layer.data[r * static_cast<std::size_t>(bytes) + bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
    return layer;
}

Match match(int q, int t, float d) { return Match{q, t, d, FLT_MAX}; }

void expectMatch(const Match& actual, const Match& expected) {
    EXPECT_EQ(actual.queryIdx, expected.queryIdx);
    EXPECT_EQ(actual.trainIdx, expected.trainIdx);
    EXPECT_EQ(actual.distance, expected.distance);
    EXPECT_EQ(actual.auxDistance, expected.auxDistance);
}

TEST(BFMatcher, TiesKeepTheEarliestCandidateAhead) {
    const Match none;
    const struct {
        std::vector<int> distances;
        Match best, second;
    } cases[] = {
        {{9, 4, 7, 4, 4}, match(0, 1, 4), match(0, 3, 4)},  // equal to the best: second; to the second: dropped
        {{6, 6, 6}, match(0, 0, 6), match(0, 1, 6)},
        {{8, 3, 5, 5}, match(0, 1, 3), match(0, 2, 5)},    // equal to the second: dropped
        {{5, 2}, match(0, 1, 2), match(0, 0, 5)},          // a better one pushes the best down
        {{12}, match(0, 0, 12), none},                     // a single candidate leaves the second default
        {{}, none, none},                                  // no train rows
    };
    for (const auto& c : cases) {
        const Layer<unsigned char> query = rowsAtDistances({0});
        Lists lists;
        ASSERT_TRUE(BFMatcher().knnMatch(query, rowsAtDistances(c.distances), lists, 2));
        ASSERT_EQ(lists.size(), 1u);
        ASSERT_EQ(lists[0].size(), 2u);
        expectMatch(lists[0][0], c.best);
        expectMatch(lists[0][1], c.second);
    }
}

TEST(BFMatcher, ListLengthFollowsK) {
    const Layer<unsigned char> query = rowsAtDistances({0, 0});
    const Layer<unsigned char> train = rowsAtDistances({7, 3, 5});
    const Match none;
    for (const int k : {3, 2, 1, 0, -1}) {
        SCOPED_TRACE(k);
        Lists lists;
        ASSERT_TRUE(BFMatcher().knnMatch(query, train, lists, k));
        ASSERT_EQ(lists.size(), 2u);
        for (int q = 0; q < 2; ++q) {
            ASSERT_EQ(lists[q].size(), static_cast<std::size_t>(std::max(k, 0)));
            if (k >= 1) expectMatch(lists[q][0], match(q, 1, 3));
            if (k >= 2) expectMatch(lists[q][1], match(q, 2, 5));
            if (k >= 3) expectMatch(lists[q][2], none);
        }
    }
}

TEST(BFMatcher, LayerFormAppendsToExistingLists) {
    Lists lists(1, std::vector<Match>(1, match(9, 9, 1)));
    ASSERT_TRUE(BFMatcher().knnMatch(rowsAtDistances({0}), rowsAtDistances({4}), lists, 2));
    ASSERT_EQ(lists.size(), 2u);
    expectMatch(lists[0][0], match(9, 9, 1));
    expectMatch(lists[1][0], match(0, 0, 4));
}

// A 64-byte query width selects the 512-bit kernel; rows too short for it would be read past
// their end, so the call fails and changes nothing.
TEST(BFMatcher, LayerFormRefusesRowsShorterThanTheDescriptor) {
    const Layer<unsigned char> wide = rowsAtDistances({0, 1}, 64), narrow = rowsAtDistances({0, 1}, 32);
    const Layer<unsigned char> odd = rowsAtDistances({0, 1}, 40);
    const Lists before(1, std::vector<Match>(2, match(5, 5, 5)));
    for (const auto& [query, train] : {std::pair{&wide, &narrow}, std::pair{&odd, &narrow}, std::pair{&odd, &wide}}) {
        Lists lists = before;
        EXPECT_FALSE(BFMatcher().knnMatch(*query, *train, lists, 2));
        ASSERT_EQ(lists.size(), 1u);
        expectMatch(lists[0][0], match(5, 5, 5));
    }
    // Without train rows nothing is read: every query gets default records.
    Lists lists;
    EXPECT_TRUE(BFMatcher().knnMatch(wide, Layer<unsigned char>(), lists, 2));
    ASSERT_EQ(lists.size(), 2u);
    expectMatch(lists[1][1], Match());
    // A narrow query against wider rows compares their first 32 bytes.
    lists.clear();
    EXPECT_TRUE(BFMatcher().knnMatch(narrow, wide, lists, 2));
    expectMatch(lists[0][0], match(0, 0, 0));
}

std::vector<FeaturePoint> featuresAtDistances(const std::vector<int>& distances, int bytes = 32) {
    const Layer<unsigned char> rows = rowsAtDistances(distances, bytes);
    return featuresOf(matOf(rows));
}

TrainPoints sharedAtDistances(const std::vector<int>& distances, int bytes = 32) {
    TrainPoints points;
    for (const FeaturePoint& point : featuresAtDistances(distances, bytes)) points.push_back(std::make_shared<FeaturePoint>(point));
    return points;
}

TEST(BFMatcher, FeatureFormsWithoutQueriesLeaveTheOutputAlone) {
    const TrainPoints train = sharedAtDistances({1, 2});
    Lists lists(3);
    EXPECT_TRUE(BFMatcher().knnMatch({}, train, {0, 1}, lists));
    EXPECT_TRUE(BFMatcher().knnMatch({}, train, {0, 1}, {{0}, {1}}, lists));
    EXPECT_EQ(lists.size(), 3u);
    EXPECT_TRUE(lists[0].empty());
}

TEST(BFMatcher, FeatureFormsMapTrainIndicesToCandidatePositions) {
    const std::vector<FeaturePoint> queries = featuresAtDistances({0, 0});
    const TrainPoints train = sharedAtDistances({9, 2, 6, 1, 4});
    const std::vector<int> candidates = {4, 2, 1, 0};  // distances 4, 6, 2, 9

    Lists all;
    ASSERT_TRUE(BFMatcher().knnMatch(queries, train, candidates, all));
    ASSERT_EQ(all.size(), 2u);
    for (int q = 0; q < 2; ++q) {
        expectMatch(all[q][0], match(q, 2, 2));
        expectMatch(all[q][1], match(q, 0, 4));
    }

    Lists some;
    ASSERT_TRUE(BFMatcher().knnMatch(queries, train, candidates, {{3, 1}, {}}, some));
    ASSERT_EQ(some.size(), 2u);
    expectMatch(some[0][0], match(0, 1, 6));
    expectMatch(some[0][1], match(0, 3, 9));
    expectMatch(some[1][0], Match());  // no candidates: default records
    expectMatch(some[1][1], Match());
}

// Indices outside their lists, missing train points and descriptors shorter than the selected
// length are passed over instead of being read.
TEST(BFMatcher, FeatureFormsPassOverWhatCannotBeRead) {
    std::vector<FeaturePoint> queries = featuresAtDistances({0, 0, 0});
    queries[1].descriptor.resize(16);  // too short to compare
    TrainPoints train = sharedAtDistances({9, 2, 6, 1});
    train[3] = nullptr;
    train[1]->descriptor.resize(31);
    const std::vector<int> candidates = {3, 1, -1, 7, 2, 0};

    Lists all;
    ASSERT_TRUE(BFMatcher().knnMatch(queries, train, candidates, all));
    ASSERT_EQ(all.size(), 3u);
    for (const int q : {0, 2}) {
        expectMatch(all[q][0], match(q, 4, 6));
        expectMatch(all[q][1], match(q, 5, 9));
    }
    expectMatch(all[1][0], Match());

    // Per-query positions outside the candidate list, and lists beyond the last query.
    Lists some;
    ASSERT_TRUE(BFMatcher().knnMatch(queries, train, candidates, {{6, 5, -2, 4}, {4}, {0, 1, 2, 3}, {5}}, some));
    ASSERT_EQ(some.size(), 4u);
    expectMatch(some[0][0], match(0, 4, 6));
    expectMatch(some[0][1], match(0, 5, 9));
    expectMatch(some[1][0], Match());
    expectMatch(some[2][0], Match());
    expectMatch(some[3][0], Match());
}

TEST(BFMatcher, DescriptorSizeOfTheFirstQuerySelectsTheLength) {
    // The upper 32 bytes differ by 100 bits; only the 512-bit kernel sees them.
    std::vector<FeaturePoint> queries = featuresAtDistances({0}, 64);
    TrainPoints train = sharedAtDistances({3}, 64);
    for (int bit = 256; bit < 356; ++bit) train[0]->descriptor[static_cast<std::size_t>(bit / 8)] ^= static_cast<unsigned char>(1u << (bit % 8));
    for (const auto& [size, distance] : {std::pair{64, 103.0f}, std::pair{32, 3.0f}}) {
        queries[0].descriptorSize = size;
        Lists lists;
        ASSERT_TRUE(BFMatcher().knnMatch(queries, train, {0}, lists));
        expectMatch(lists[0][0], match(0, 0, distance));
    }
}

}  // namespace
}  // namespace ostrel
