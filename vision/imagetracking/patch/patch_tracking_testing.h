#pragma once

// Helpers of the patch tracker's tests: target models and key frames made from real pictures,
// the made sequences of testdata/tracking/make_sequence.py with their truth, and a driver that
// calls trackers in the engine service's order (which it stands in for).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_test_user.h"
#include "vision/base/image.h"
#include "vision/config/cv_config.h"
#include "vision/imagetracking/patch/made_sequence_material.h"
#include "vision/imagetracking/patch/patch_tracker.h"
#include "vision/recognition/runtime/target_entry.h"
#include "vision/slam/init_result.h"

namespace ostrel::testing {

// Pictures are read through the image library for the whole test program.
inline const FreeImageUser kFreeImageForPatchTracking;

inline norvaso::sdk::ColorCameraFrameMetadata metadata640() {
    return {60.0f, norvaso::sdk::Size<int>(640, 480), norvaso::sdk::CameraPosition::Back,
            norvaso::sdk::ColorSpace::YUV_420_NV21, 1};
}

inline CameraModel_<float> camera640() {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, metadata640());
    return camera;
}

inline std::string skimage(const std::string& name) {
    const auto path = norvaso::testing::skimageImage(name);
    EXPECT_TRUE(path.has_value()) << name;
    return path ? path->string() : std::string();
}

inline Image<unsigned char> greyImage(const std::string& path) {
    Image<unsigned char> image, grey;
    Image<unsigned char>::loadFromFile(path, image);
    Image<unsigned char>::convertToGreyscale(image, grey);
    return grey;
}

// The flat target model of a grey picture, with the keypoints the run-time datasets detect.
inline Model2d photoModel(const std::string& path, const std::string& name) {
    Model2d model;
    const Image<unsigned char> grey = greyImage(path);
    model->image = grey;
    model->width = grey.width;
    model->height = grey.height;
    model->name = name;
    buildTargetEntry(model, false);
    return model;
}

// The key frame the engine makes of a grey picture: four halving levels and their gradients.
inline KeyFrame keyFrameOf(const Image<unsigned char>& grey, const CameraModel_<float>& camera) {
    KeyFrame frame;
    frame.setKfLevelsWithLevel0ImgOnly(grey);
    frame.preparePyramid(SubSampling::Half);
    frame.computeGradientImage();
    frame.setCameraModel(camera);
    return frame;
}

// One frame of a made sequence.
struct TruthFrame {
    TooN::SE3<float> pose;
    std::array<TooN::Vector<2, float>, 4> corners;
    bool occluded = false;
};

// A sequence of testdata/tracking/make_sequence.py made into `dir`.
struct Sequence {
    std::vector<std::string> frames;
    std::vector<TruthFrame> truth;
};

inline bool runSequenceGenerator(const std::string& kind, const std::string& target, const std::string& dir) {
    std::string command = "/usr/bin/python3 '" + norvaso::testing::testData("tracking/make_sequence.py").string() +
                          "' " + kind + " '" + target + "' '" + skimage("moon.png") + "' '" + dir + "'";
    if (kind == "occlusion") command += " '" + skimage("coffee.png") + "'";
    const int status = norvaso::testing::runCommand(command);
    EXPECT_EQ(0, status) << command;
    return status == 0;
}

// The frames and truth of a sequence the generator wrote into `dir`.
inline Sequence readSequence(const std::string& dir) {
    Sequence s;
    std::ifstream in(dir + "/truth.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int index = 0, occluded = 0;
        float t[3], w[3], c[8];
        fields >> index >> t[0] >> t[1] >> t[2] >> w[0] >> w[1] >> w[2];
        for (float& v : c) fields >> v;
        fields >> occluded;
        TruthFrame frame;
        frame.pose = TooN::SE3<float>(TooN::SO3<float>(TooN::makeVector(w[0], w[1], w[2])),
                                      TooN::makeVector(t[0], t[1], t[2]));
        for (int k = 0; k < 4; ++k) frame.corners[static_cast<std::size_t>(k)] = TooN::makeVector(c[2 * k], c[2 * k + 1]);
        frame.occluded = occluded != 0;
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03d.png", index);
        s.frames.push_back(dir + name);
        s.truth.push_back(frame);
    }
    return s;
}

// A sequence of the generator made once per build and shared by the test programs that follow
// it (made_sequence_material.h); `target` is the photograph it shows, written beside its frames.
struct SharedSequence {
    std::string target;
    Sequence sequence;
};

inline SharedSequence sharedSequence(const std::string& kind) {
    const auto folder = madeSequenceFolder(kind);
    EXPECT_TRUE(folder.has_value()) << kind;
    SharedSequence made;
    if (!folder) return made;
    made.target = (*folder / "astronaut.png").string();
    made.sequence = readSequence((*folder / "frames").string());
    return made;
}

// Root mean square distance of the tracker's target corners from the true ones, in pixels.
inline double cornerError(PatchTracker& tracker, const TruthFrame& truth) {
    std::vector<TooN::Vector<2, float>> corners;
    tracker.getActiveFrameRegion(corners);
    double sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const TooN::Vector<2, float> d = corners[k] - truth.corners[k];
        sum += d * d;
    }
    return std::sqrt(sum / 4.0);
}

// Stands in for the engine service: each frame it runs the tracker while it is active, then, as
// the engine's second pass and render hooks do, draws its marks into a fresh tracking mask,
// adapts its effort to the smoothed tracking time and lets it update its point scores.
class EngineStandIn {
public:
    explicit EngineStandIn(PatchTracker& tracker) : tracker_(tracker) {
        const unsigned int e = CVConfig().MASKING_SCALE_EXP;
        mask_ = Layer<unsigned char>(640 >> e, 480 >> e, nullptr, FrameColorSpaceGreyscale);
    }

    // Whether the tracker is active after the frame.
    bool step(KeyFrame& frame) {
        std::fill_n(mask_.data, static_cast<std::size_t>(mask_.width) * static_cast<std::size_t>(mask_.height), 0);
        if (!tracker_.isTrackerActive()) return false;
        tracker_.run(frame);
        smoothedTime_ = 0.2f * static_cast<float>(tracker_.getTrackerTime()) + 0.8f * smoothedTime_;
        if (!tracker_.isTrackerActive()) return false;
        tracker_.drawTrackingMask(mask_, 1);
        tracker_.setTrackingConfig(smoothedTime_);
        tracker_.prepareForNextFrame(mask_);
        return true;
    }

    Layer<unsigned char>& mask() { return mask_; }

private:
    PatchTracker& tracker_;
    Layer<unsigned char> mask_;
    float smoothedTime_ = 0.0f;
};

// A tracker on `model`, started at `pose` as a recognition result would start it.
inline std::unique_ptr<PatchTracker> startedTracker(Model2d& model, const TooN::SE3<float>& pose,
                                                    bool lowPower = false) {
    const CameraModel_<float> camera = camera640();
    auto tracker = std::make_unique<PatchTracker>(camera, model->name + "_1", 1, 1,
                                                  ImageTrackerConfiguration(lowPower, model->targetType == 1),
                                                  PatchTracker::HandOverCallback());
    InitResult result;
    result.model = model;
    result.pose = pose;
    tracker->initTracking(result);
    return tracker;
}

}  // namespace ostrel::testing

namespace ostrel::testing {

// Material made once per build and shared by the test programs: the astronaut photograph as a
// 320 x 240 target, and two short sequences of it face on ("still", and "shift" whose second frame
// moves by (24, 16) pixels); the target's model is made once per program.
struct Material {
    std::string target;
    Model2d model;
    Sequence still, shift;
};

inline const Material& material() {
    static const Material* made = [] {
        const auto folder = norvaso::testing::sharedMaterial(
            "patch_tracker_faces_on",
            {norvaso::testing::testData("tracking/make_sequence.py"), norvaso::testing::testData("images/plane_render.py")},
            [](const std::filesystem::path& dir) {
                const std::string target = (dir / "astronaut.png").string();
                return norvaso::testing::runCommand("convert '" + skimage("astronaut.png") +
                                                    "' -resize 320x240! '" + target + "'") == 0 &&
                       runSequenceGenerator("still", target, (dir / "still").string()) &&
                       runSequenceGenerator("shift", target, (dir / "shift").string());
            });
        EXPECT_TRUE(folder.has_value());
        auto* m = new Material;
        if (!folder) return m;
        m->target = (*folder / "astronaut.png").string();
        m->model = photoModel(m->target, "astronaut");
        m->still = readSequence((*folder / "still").string());
        m->shift = readSequence((*folder / "shift").string());
        return m;
    }();
    return *made;
}

// An estimator whose results are scripted: each call takes the next result (the last one
// repeats), leaves the pose as it is and marks the first `inlierCount` found points as inliers.
class ScriptedEstimator : public EstimatorInterface {
public:
    bool estimatePose(const CameraModel_<float>&, std::vector<EstimatorPoint*>& points, TooN::SE3<float>&,
                      PoseResult& result) override {
        ++calls;
        if (points.empty()) return false;
        const PoseResult& next = script.empty() ? result : script[std::min(used++, script.size() - 1)];
        result.inlierCount = next.inlierCount;
        result.inlierRatio = next.inlierRatio;
        result.meanSquaredErrorInliers = next.meanSquaredErrorInliers;
        result.meanSquaredErrorAll = next.meanSquaredErrorAll;
        int marked = 0;
        for (EstimatorPoint* p : points) p->isInlier = p->found && marked++ < next.inlierCount;
        return true;
    }
    static PoseResult outcome(int inliers, double ratio, float mse) {
        PoseResult r;
        r.inlierCount = inliers;
        r.inlierRatio = ratio;
        r.meanSquaredErrorInliers = mse;
        r.meanSquaredErrorAll = mse;
        return r;
    }
    std::vector<PoseResult> script;
    std::size_t used = 0;
    int calls = 0;
};

// Makes `tracker` ready to track `frame` as run does before its stages.
inline void prepare(PatchTracker& tracker, KeyFrame& frame) {
    tracker.currentFrame = frame;
    tracker.camera = frame->cameraModel;
    tracker.prepareTracking(frame, tracker.currentPose);
}

}  // namespace ostrel::testing
