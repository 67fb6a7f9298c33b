// Matching of descriptor rows against frame features, held to OpenCV's brute-force Hamming
// matcher on the same descriptors, and its inclusive thresholds and candidate lists.
#include <gtest/gtest.h>

#include <cfloat>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <random>

#include "vision/recognition/spatial/spatial_knn_matcher.h"

namespace ostrel {
namespace {

using Features = std::vector<std::shared_ptr<FeaturePoint>>;

Layer<unsigned char> rowsOf(const cv::Mat& table) {
    Layer<unsigned char> rows(table.cols, table.rows, nullptr, FrameColorSpaceGreyscale);
    for (int r = 0; r < table.rows; ++r) std::memcpy(rows.ptr(0, r), table.ptr(r), static_cast<std::size_t>(table.cols));
    return rows;
}

Features featuresOf(const cv::Mat& table) {
    Features features;
    for (int r = 0; r < table.rows; ++r) {
        auto f = std::make_shared<FeaturePoint>(table.cols);
        f->descriptor.assign(table.ptr(r), table.ptr(r) + table.cols);
        f->descriptorSize = table.cols;
        features.push_back(f);
    }
    return features;
}

// Rows near some of the features (a few bits flipped) and others at random, so that distances,
// ratios and ties of every size occur.
void makeTables(int width, int rows, int features, std::mt19937& rng, cv::Mat& rowTable, cv::Mat& featureTable) {
    featureTable.create(features, width, CV_8U);
    cv::randu(featureTable, 0, 256);
    rowTable.create(rows, width, CV_8U);
    cv::randu(rowTable, 0, 256);
    for (int r = 0; r < rows; r += 2) {
        featureTable.row(static_cast<int>(rng() % static_cast<unsigned>(features))).copyTo(rowTable.row(r));
        for (int flips = static_cast<int>(rng() % 60); flips > 0; --flips) {
            const unsigned bit = rng() % static_cast<unsigned>(width * 8);
            rowTable.at<unsigned char>(r, static_cast<int>(bit / 8)) ^= static_cast<unsigned char>(1u << (bit % 8));
        }
    }
}

TEST(SpatialKNNMatcherRows, EqualsOpenCVsBruteForceHammingMatcher) {
    for (const int width : {32, 64}) {
        SCOPED_TRACE(width);
        std::mt19937 rng(static_cast<unsigned>(width));
        cv::Mat rowTable, featureTable;
        makeTables(width, 300, 200, rng, rowTable, featureTable);
        cv::theRNG().state = 7;
        const float maxDistance = width == 32 ? 60.0f : 120.0f, maxRatio = 0.8f;

        std::vector<std::vector<cv::DMatch>> knn;
        cv::BFMatcher(cv::NORM_HAMMING).knnMatch(rowTable, featureTable, knn, 2);
        std::vector<Match> matches{Match{-5, -5, 0.0f, 0.0f}};
        ASSERT_TRUE(SpatialKNNMatcher().candidateMatch(rowsOf(rowTable), featuresOf(featureTable), matches, maxDistance,
                                                       maxRatio, {}));
        ASSERT_FALSE(matches.empty());
        EXPECT_EQ(matches[0].queryIdx, -5) << "appended to what was there";

        std::size_t next = 1;
        int accepted = 0;
        for (int r = 0; r < rowTable.rows; ++r) {
            ASSERT_EQ(knn[static_cast<std::size_t>(r)].size(), 2u);
            const cv::DMatch& best = knn[static_cast<std::size_t>(r)][0];
            const cv::DMatch& second = knn[static_cast<std::size_t>(r)][1];
            if (!(best.distance <= maxDistance && best.distance / second.distance <= maxRatio)) continue;
            ++accepted;
            ASSERT_LT(next, matches.size()) << "row " << r;
            const Match& m = matches[next++];
            EXPECT_EQ(m.queryIdx, r);
            EXPECT_EQ(m.distance, best.distance);
            EXPECT_EQ(m.auxDistance, best.distance / second.distance);
            // With a tie the ratio is 1 and the row is not accepted: the feature is unambiguous.
            EXPECT_EQ(m.trainIdx, best.trainIdx);
        }
        EXPECT_EQ(next, matches.size());
        EXPECT_GT(accepted, 50) << "the table exercises acceptance";
    }
}

TEST(SpatialKNNMatcherRows, ThresholdsAreInclusiveAndCandidateListsRestrictTheSearch) {
    std::mt19937 rng(3);
    cv::Mat rowTable, featureTable;
    makeTables(32, 4, 6, rng, rowTable, featureTable);
    // Row 0: 10 bits from feature 2, 20 bits from feature 4, far from the others.
    featureTable.row(2).copyTo(rowTable.row(0));
    for (int i = 0; i < 10; ++i) rowTable.at<unsigned char>(0, i) ^= 1;
    featureTable.row(2).copyTo(featureTable.row(4));
    for (int i = 0; i < 10; ++i) featureTable.at<unsigned char>(4, 10 + i) ^= 1;
    cv::Mat inverse;
    cv::bitwise_not(featureTable.row(2), inverse);
    for (int f : {0, 1, 3, 5}) inverse.copyTo(featureTable.row(f));
    const Layer<unsigned char> rows = rowsOf(rowTable.rowRange(0, 1));
    const Features features = featuresOf(featureTable);
    const SpatialKNNMatcher matcher;

    struct Case {
        const char* name;
        float maxDistance, maxRatio;
        std::vector<std::vector<int>> candidates;
        int feature;  // -1: no match
        float ratio;
    };
    const Case cases[] = {
        {"distance and ratio equal to the maxima", 10.0f, 0.5f, {}, 2, 0.5f},
        {"distance one above", 9.0f, 0.5f, {}, -1, 0.0f},
        {"ratio above", 10.0f, 0.49f, {}, -1, 0.0f},
        {"one candidate: ratio best / FLT_MAX", 20.0f, 1e-30f, {{4}}, 4, 20.0f / FLT_MAX},
        {"candidates outside the features and null ones pass", 10.0f, 0.5f, {{-1, 6, 99, 2, 4}}, 2, 0.5f},
        {"an empty list", 100.0f, 1.0f, {{}}, -1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Match> matches;
        Features withNull = features;
        withNull.push_back(nullptr);
        matcher.candidateMatch(rows, withNull, matches, c.maxDistance, c.maxRatio, c.candidates);
        if (c.feature < 0) {
            EXPECT_TRUE(matches.empty());
            continue;
        }
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].trainIdx, c.feature);
        EXPECT_EQ(matches[0].auxDistance, c.ratio);
    }

    // Fewer lists than rows: the rows beyond them have no candidates.
    std::vector<Match> matches;
    matcher.candidateMatch(rowsOf(rowTable), features, matches, 256.0f, 1.0f, {{2}});
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].queryIdx, 0);
    // No rows, or features whose descriptors are shorter than the rows: nothing.
    matches.clear();
    matcher.candidateMatch(Layer<unsigned char>(), features, matches, 256.0f, 1.0f, {});
    EXPECT_TRUE(matches.empty());
    matcher.candidateMatch(rowsOf(cv::Mat(2, 64, CV_8U, cv::Scalar(1))), features, matches, 512.0f, 1.0f, {});
    EXPECT_TRUE(matches.empty());
}

}  // namespace
}  // namespace ostrel
