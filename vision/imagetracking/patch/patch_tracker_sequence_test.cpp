// The patch tracker end to end on made camera sequences (testdata/tracking/make_sequence.py): a
// photograph seen by a moving camera over another photograph, each frame rendered by ImageMagick
// from a known pose. The tracker starts from the first frame's true pose, disturbed as a
// recognition result would be, and is driven as the engine service drives it.
#include <gtest/gtest.h>

#include <cstdio>

#include "vision/imagetracking/patch/patch_tracking_testing.h"

namespace ostrel {
namespace {

using namespace ostrel::testing;

class PatchTrackerSequence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new norvaso::testing::TempDir();
        target_ = (*dir_ / "astronaut.png").string();
        ASSERT_EQ(0, norvaso::testing::runCommand("convert '" + skimage("astronaut.png") + "' -resize 320x240! '" +
                                                  target_ + "'"));
        model_ = new Model2d(photoModel(target_, "astronaut"));
        ASSERT_GT((*model_)->cornerPoints.size(), 50u);
    }
    static void TearDownTestSuite() {
        delete model_;
        delete dir_;
    }

    // A start pose a few pixels off the truth, as recognition gives it.
    static TooN::SE3<float> recognised(const TooN::SE3<float>& truth) {
        return TooN::SE3<float>::exp(TooN::makeVector(0.006f, -0.004f, 0.01f, 0.004f, -0.006f, 0.003f)) * truth;
    }

    struct Run {
        std::vector<bool> active;
        std::vector<double> error;  // NaN while lost
    };

    static Run track(const Sequence& s, bool lowPower = false) {
        if (s.frames.empty()) {
            ADD_FAILURE() << "the sequence was not made";
            return {};
        }
        auto tracker = startedTracker(*model_, recognised(s.truth[0].pose), lowPower);
        EngineStandIn engine(*tracker);
        const CameraModel_<float> camera = camera640();
        Run run;
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            KeyFrame frame = keyFrameOf(greyImage(s.frames[i]), camera);
            const bool active = engine.step(frame);
            run.active.push_back(active);
            run.error.push_back(active ? cornerError(*tracker, s.truth[i]) : std::nan(""));
            std::printf("frame %2zu %s error %.2f px, %.2f ms\n", i, active ? "tracked" : "lost   ", run.error.back(),
                        tracker->lastRunTime);
        }
        return run;
    }

    static double rms(const Run& run, std::size_t from, std::size_t to) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::size_t i = from; i < to && i < run.error.size(); ++i) {
            if (!run.active[i]) continue;
            sum += run.error[i] * run.error[i];
            ++n;
        }
        return n == 0 ? std::nan("") : std::sqrt(sum / static_cast<double>(n));
    }

    static inline norvaso::testing::TempDir* dir_ = nullptr;
    static inline std::string target_;
    static inline Model2d* model_ = nullptr;
};

TEST_F(PatchTrackerSequence, SmoothMotionIsTrackedWithinTwoPixels) {
    const Sequence s = sharedSequence("smooth").sequence;
    ASSERT_EQ(24u, s.frames.size());
    for (const bool lowPower : {false, true}) {
        const Run run = track(s, lowPower);
        for (std::size_t i = 0; i < run.active.size(); ++i) EXPECT_TRUE(run.active[i]) << i << " low power " << lowPower;
        EXPECT_LT(rms(run, 0, run.error.size()), 2.0) << "low power " << lowPower;
    }
}

TEST_F(PatchTrackerSequence, FastMotionIsTrackedWithinTwoPixels) {
    const Sequence s = sharedSequence("fast").sequence;
    const Run run = track(s);
    for (std::size_t i = 0; i < run.active.size(); ++i) EXPECT_TRUE(run.active[i]) << i;
    EXPECT_LT(rms(run, 0, run.error.size()), 2.0);
}

TEST_F(PatchTrackerSequence, RecoversAfterPartialOcclusion) {
    const Sequence s = sharedSequence("occlusion").sequence;
    const Run run = track(s);
    // Free again from frame 14: tracked, and back within two pixels a few frames later.
    for (std::size_t i = 16; i < run.active.size(); ++i) EXPECT_TRUE(run.active[i]) << i;
    EXPECT_LT(rms(run, 0, 8), 2.0);
    EXPECT_LT(rms(run, 16, run.error.size()), 2.0);
}

TEST_F(PatchTrackerSequence, LossIsReportedWhenTheTargetLeaves) {
    const Sequence s = sharedSequence("leaving").sequence;
    const Run run = track(s);
    // Tracked while most of the target is in the frame.
    std::size_t firstOut = s.truth.size();
    for (std::size_t i = 0; i < s.truth.size(); ++i) {
        if (s.truth[i].corners[0][0] > 640.0f) {
            firstOut = i;
            break;
        }
    }
    ASSERT_LT(firstOut, s.truth.size());
    for (std::size_t i = 0; i < s.truth.size(); ++i) {
        const float visibleWidth = 640.0f - s.truth[i].corners[0][0];
        if (visibleWidth > 0.6f * (s.truth[i].corners[1][0] - s.truth[i].corners[0][0])) {
            EXPECT_TRUE(run.active[i]) << i;
            EXPECT_LT(run.error[i], 2.0) << i;
        }
    }
    // Lost once the target has left, and lost for good.
    EXPECT_FALSE(run.active[firstOut]);
    EXPECT_FALSE(run.active.back());
}

}  // namespace
}  // namespace ostrel

namespace ostrel {
namespace {

using namespace ostrel::testing;

// POV-Ray's rotate about its y axis turns the label the negative way round our axis (the other
// sign leaves a first run's tracked pose drifting from the truth by 4 pixels a frame).
constexpr float kCylinderTurnSign = -1.0f;
// A first run's error was 0.9 to 1.2 pixels RMS per frame, 1.1 over the sequence.
constexpr double kCylinderBound = 1.7;

// Camera from cylinder for render_cylinder.sh's camera moved to CAMERA_X and the cylinder turned
// by TURN degrees: the axis (third coordinate) points up the picture, the label's column at three
// quarters of its width faces the unturned camera.
TooN::SE3<float> renderedCylinderPose(float cameraX, float turnDegrees) {
    TooN::Matrix<3, 3, float> R = TooN::Zeros;
    R(0, 1) = -1.0f;
    R(1, 2) = -1.0f;
    R(2, 0) = 1.0f;
    const float turn = kCylinderTurnSign * turnDegrees * static_cast<float>(M_PI) / 180.0f;
    return TooN::SE3<float>(TooN::SO3<float>(R), TooN::makeVector(-cameraX, 0.375f, 1.1f)) *
           TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(0.0f, 0.0f, turn)), TooN::makeVector(0.0f, 0.0f, 0.0f));
}

// RMS distance, in pixels, between the projections under two poses of the model points that
// face the camera of the true pose.
double pointError(const Model2d& model, const TooN::SE3<float>& tracked, const TooN::SE3<float>& truth) {
    const CameraModel_<float> camera = camera640();
    const TooN::Vector<3, float> eye = -(truth.get_rotation().inverse() * truth.get_translation());
    double sum = 0.0;
    int n = 0;
    for (const TooN::Vector<3, float>& X : model->points) {
        const TooN::Vector<3, float> normal = TooN::makeVector(X[0], X[1], 0.0f);
        const TooN::Vector<3, float> toEye = eye - X;
        if (normal * toEye <= 0.3f * std::sqrt(normal * normal) * std::sqrt(toEye * toEye)) continue;
        TooN::Vector<2, float> a, b;
        const TooN::Vector<3, float> ct = truth * X, ce = tracked * X;
        camera.projectPt(TooN::makeVector(ct[0] / ct[2], ct[1] / ct[2]), a);
        camera.projectPt(TooN::makeVector(ce[0] / ce[2], ce[1] / ce[2]), b);
        sum += (a - b) * (a - b);
        ++n;
    }
    return n == 0 ? std::nan("") : std::sqrt(sum / n);
}

// A label on a cylinder rendered by POV-Ray from a camera moving sideways while the cylinder
// turns: tracked from the first frame's true pose (disturbed) within a bound about 1.5 times the
// error of a first run.
TEST(PatchTrackerCylinderSequence, RenderedLabelIsTracked) {
    constexpr int kFrames = 8;
    constexpr float kStep = 0.006f, kTurn = 1.5f;
    std::vector<TooN::SE3<float>> truth;
    std::string script;
    for (int i = 0; i < kFrames; ++i) {
        const float x = kStep * static_cast<float>(i), turn = kTurn * static_cast<float>(i);
        truth.push_back(renderedCylinderPose(x, turn));
        char command[512];
        std::snprintf(command, sizeof command, "sh '%s' \"$1/label.png\" \"$1/frame_%d.png\" %.4f %.2f && ",
                      norvaso::testing::testData("recognition/render_cylinder.sh").c_str(), i, x, turn);
        script += command;
    }
    // Rendered once per build; the folder's name carries the path so that a changed path is
    // rendered anew.
    char name[64];
    std::snprintf(name, sizeof name, "patch_cylinder_%d_%.4f_%.2f", kFrames, kStep, kTurn);
    const auto dir = norvaso::testing::sharedMaterial(
        name, {norvaso::testing::testData("recognition/render_cylinder.sh")}, [&script](const std::filesystem::path& out) {
            const std::string label = (out / "label.png").string();
            return norvaso::testing::runCommand("convert '" + skimage("astronaut.png") + "' -resize 320x240! '" + label +
                                                "'") == 0 &&
                   norvaso::testing::runCommand("sh -c " + norvaso::testing::shellQuoted(script + "true") + " render " +
                                                norvaso::testing::shellQuoted(out)) == 0;
        });
    ASSERT_TRUE(dir.has_value());
    const std::string label = (*dir / "label.png").string();
    Model2d model;
    const Image<unsigned char> grey = greyImage(label);
    model->image = grey;
    model->width = grey.width;
    model->height = grey.height;
    model->name = "can";
    model->targetType = 1;
    model->baseCircumference = 1.0;
    buildTargetEntry(model, false);

    auto tracker = startedTracker(
        model, TooN::SE3<float>::exp(TooN::makeVector(0.004f, -0.003f, 0.006f, 0.01f, -0.01f, 0.005f)) * truth[0]);
    EngineStandIn engine(*tracker);
    double sum = 0.0;
    for (int i = 0; i < kFrames; ++i) {
        KeyFrame frame = keyFrameOf(greyImage((*dir / ("frame_" + std::to_string(i) + ".png")).string()), camera640());
        ASSERT_TRUE(engine.step(frame)) << i;
        const double error = pointError(model, tracker->currentPose, truth[static_cast<std::size_t>(i)]);
        std::printf("cylinder frame %d: %.2f px, %.2f ms\n", i, error, tracker->lastRunTime);
        sum += error * error;
    }
    EXPECT_LT(std::sqrt(sum / kFrames), kCylinderBound);
}

}  // namespace
}  // namespace ostrel
