// Selection by information on fixtures whose informative points are known by construction.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "vision/slam/points/points_testing.h"
#include "vision/slam/points/sd_tracking_point_selector.h"

namespace ostrel {
namespace {

using Points = SDTrackingPointSelector::Points;

std::set<SDTrackingPoint*> asSet(const Points& points) {
    std::set<SDTrackingPoint*> set;
    for (const auto& p : points) set.insert(p.get());
    return set;
}

class InformationSelection : public ::testing::Test {
protected:
    void SetUp() override {
        selector.setCameraModel(camera, 1.0f);
        manager.localKeyFrames.insert(testing::keyFrameAt(pose));
    }

    Map map;
    SDTrackingPointManager manager{map};
    SDTrackingPointSelector selector{manager, nullptr, nullptr};
    CameraModel_<float> camera = testing::camera();
    TooN::SE3<float> pose;
    testing::PointField field;
};

// A point seen at the image's top-left pixel has g = 2x J0 + 2y J1 = 0: it says nothing about
// the pose, whatever its depth or weight. Points spread over the image say something about every
// parameter, each positive somewhere, so that no seed can fall on a silent point.
TEST_F(InformationSelection, InformativePointsAreChosenBeforeSilentOnes) {
    Points informative, candidates;
    const float spots[8][2] = {{600, 10}, {250, 10}, {40, 30}, {620, 460}, {30, 450}, {320, 240}, {480, 120}, {150, 380}};
    for (const auto& spot : spots) informative.push_back(field.add(camera, pose, spot[0], spot[1], 2, 1.5f + spot[0] / 640));
    candidates = informative;
    Points silent;
    for (int i = 0; i < 30; ++i) {
        auto p = field.add(camera, pose, 320.0f, 240.0f, 2, 2.0f + 0.1f * i);
        p->pixProjected = TooN::makeVector(0.0f, 0.0f);
        silent.push_back(p);
    }
    candidates.insert(candidates.end(), silent.begin(), silent.end());

    // Precondition of the fixture: every parameter has an informative point with a positive
    // component.
    for (int i = 0; i < 6; ++i) {
        bool positive = false;
        for (const auto& p : informative) {
            p->calcJacobian();
            positive = positive || 2.0f * p->pixProjected[0] * p->jacobian[0][i] +
                                           2.0f * p->pixProjected[1] * p->jacobian[1][i] >
                                       0.0f;
        }
        ASSERT_TRUE(positive) << "parameter " << i;
    }

    Points out;
    selector.calcualteMostInformativePoints(candidates, 4, pose, out, true);
    EXPECT_EQ(out.size(), 8u);
    EXPECT_EQ(asSet(out), asSet(informative));
    EXPECT_EQ(asSet(candidates), asSet(silent));
}

TEST_F(InformationSelection, EnoughInliersEndTheChoice) {
    Points candidates;
    for (int i = 0; i < 6; ++i) {
        candidates.push_back(field.add(camera, pose, 50.0f + 60.0f * i, 100.0f, 2));
        candidates.back()->isInlier = candidates.back()->found = candidates.back()->trackedByKLT = i != 1;
    }
    const Points all = candidates;
    Points out;
    selector.calcualteMostInformativePoints(candidates, 4, pose, out, true);
    EXPECT_EQ(out, (Points{all[0], all[2], all[3], all[4]}));
    EXPECT_EQ(candidates, (Points{all[1], all[5]}));
    EXPECT_FALSE(all[5]->isInlier || all[5]->found || all[5]->trackedByKLT) << "an inlier beyond the first n";
}

TEST_F(InformationSelection, FewFineInliersTakeEveryCandidate) {
    Points candidates;
    for (int i = 0; i < 50; ++i) candidates.push_back(field.add(camera, pose, 10.0f + 12.0f * i, 200.0f, 0));
    for (int i = 0; i < 29; ++i) candidates[i]->isInlier = true;
    const Points all = candidates;
    Points out;
    ::testing::internal::CaptureStdout();
    selector.calcualteMostInformativePoints(candidates, 40, pose, out, false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "selecting all points for desc matching!\n");
    EXPECT_EQ(out.size(), 50u);
    EXPECT_EQ(asSet(out), asSet(all));
    EXPECT_TRUE(candidates.empty());

    // Thirty inliers are enough to choose among the rest; so are any inliers of a coarse set.
    candidates = all;
    candidates[40]->isInlier = true;
    selector.calcualteMostInformativePoints(candidates, 40, pose, out, false);
    EXPECT_EQ(out.size(), 50u) << "2 n = 80 leaves room for all";
    EXPECT_EQ(std::count_if(out.begin(), out.begin() + 30, [](const auto& p) { return p->isInlier; }), 30);
}

TEST_F(InformationSelection, NoLocalKeyFrameLeavesTheInliersAlone) {
    manager.localKeyFrames.clear();
    Points candidates;
    for (int i = 0; i < 10; ++i) candidates.push_back(field.add(camera, pose, 10.0f + 50.0f * i, 200.0f, 3));
    candidates[4]->isInlier = true;
    const Points all = candidates;
    Points out;
    selector.calcualteMostInformativePoints(candidates, 40, pose, out, true);
    EXPECT_EQ(out, Points{all[4]});
    EXPECT_EQ(candidates.size(), 9u);
}

TEST_F(InformationSelection, PassReplacesTheSelectionByCoarseThenFineChoices) {
    // 45 coarse inliers (the first 40 are kept), 35 fine inliers and 20 fine candidates: the fine
    // choice has room (80) for all 55.
    Points coarse, fine, rest;
    for (int i = 0; i < 45; ++i) coarse.push_back(field.add(camera, pose, 10.0f + 13.0f * i, 40.0f, 2 + i % 2));
    for (int i = 0; i < 35; ++i) fine.push_back(field.add(camera, pose, 10.0f + 17.0f * i, 200.0f, i % 2));
    for (int i = 0; i < 20; ++i) rest.push_back(field.add(camera, pose, 10.0f + 30.0f * i, 400.0f, 0));
    Points previous = fine;
    previous.insert(previous.begin() + 10, coarse.begin(), coarse.end());
    for (const auto& p : previous) p->isInlier = true;
    selector.selectedPoints = previous;
    manager.localTrackingPoints = rest;

    selector.updateSelection(pose, SDTrackingPointSelector::kEveryCandidate | SDTrackingPointSelector::kByInformation,
                             false);
    ASSERT_EQ(selector.selectedPoints.size(), 40u + 55u);
    EXPECT_TRUE(std::equal(coarse.begin(), coarse.begin() + 40, selector.selectedPoints.begin()));
    EXPECT_FALSE(coarse[40]->isInlier);
    EXPECT_EQ(asSet(Points(selector.selectedPoints.begin() + 40, selector.selectedPoints.end())),
              asSet([&] {
                  Points both = fine;
                  both.insert(both.end(), rest.begin(), rest.end());
                  return both;
              }()));
}

}  // namespace
}  // namespace ostrel
