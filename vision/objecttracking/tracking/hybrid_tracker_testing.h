#pragma once

// An object map for the hybrid tracker's tests: the synthetic box of tracking_testing.h as mesh
// and edge model, with key frames and measured points where a test needs them, and a tracker
// whose pose passes and verifications a test scripts.

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "vision/base/image.h"
#include "vision/map/container/map_access.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/tracking/hybrid_tracker.h"
#include "vision/objecttracking/tracking/tracking_testing.h"
#include "vision/slam/init_result.h"

namespace ostrel::testing {

// The 20 x 15 x 10 cm box as a mesh of its eight corners (enough for its scale) and its edge
// points as the line model.
inline std::shared_ptr<EdgeModel> boxEdgeModel() {
    auto model = std::make_shared<EdgeModel>();
    model->mesh = std::make_shared<Mesh>();
    for (int i = 0; i < 8; ++i) {
        model->mesh->vertices.emplace_back();
        model->mesh->vertices.back().position =
            TooN::makeVector((i & 1) ? 0.1f : -0.1f, (i & 2) ? 0.075f : -0.075f, (i & 4) ? 0.05f : -0.05f);
    }
    model->mesh->computeMeshScale();
    model->lineModel = boxEdgePoints();
    return model;
}

struct BoxObjectMap {
    Map map;

    explicit BoxObjectMap(const std::string& name = "") {
        MapWriter writer(map);
        writer.setName(name);
        map.edgeModel = boxEdgeModel();
        writer.setGood(true);
    }

    // A key frame at `pose` that measures `count` new points spread over the image at depth
    // `depth` with random descriptors; returns the points' descriptors in point order.
    std::vector<std::vector<unsigned char>> addMeasuredPoints(const TooN::SE3<float>& pose, int count,
                                                              float depth, unsigned seed = 3) {
        std::mt19937 random(seed);
        const CameraModel_<float> camera = boxCamera();
        KeyFrame keyFrame;
        keyFrame.setCamFromWorld(pose);
        keyFrame.setCameraModel(camera);
        std::vector<MapPoint> points;
        std::vector<MeasurementTuple> measurements;
        std::vector<std::vector<unsigned char>> descriptors;
        const TooN::SE3<float> worldFromCamera = pose.inverse();
        for (int i = 0; i < count; ++i) {
            // A grid of 25 columns, 40 pixels from the image border.
            const float u = 40.0f + 560.0f * static_cast<float>(i % 25) / 24.0f;
            const float v = 40.0f + 400.0f * static_cast<float>(i / 25) / 24.0f;
            const TooN::Vector<3, float> inCamera =
                depth * TooN::makeVector((u - 320.0f) / 500.0f, (v - 240.0f) / 500.0f, 1.0f);
            MapPoint point;
            point.setWorldPos(worldFromCamera * inCamera);
            std::vector<unsigned char> d(32);
            for (unsigned char& b : d) b = static_cast<unsigned char>(random() & 0xff);
            point->descriptor = d;
            Measurement m;
            m.desc = d;
            m.level = 0;
            m.rootPos = TooN::makeVector(u, v);
            points.push_back(point);
            measurements.emplace_back(keyFrame, point, m);
            descriptors.push_back(d);
        }
        MapWriter writer(map);
        writer.addKeyFrame(keyFrame);
        writer.addPoints(points);
        writer.addMeasurements(measurements);
        return descriptors;
    }
};

// A frame of the box camera with a blank 640 x 480 picture (no gradients, no features), and the
// external pose when given.
inline KeyFrame blankFrame(const TooN::SE3<float>* external = nullptr) {
    KeyFrame frame;
    Image<unsigned char> blank(640, 480, nullptr, FrameColorSpaceGreyscale);
    frame.setKfLevelsWithLevel0ImgOnly(blank);
    frame.setCameraModel(boxCamera());
    if (external != nullptr) frame.setExternalPose(*external);
    return frame;
}

inline norvaso::sdk::ColorCameraFrameMetadata boxCameraMetadata() {
    return norvaso::sdk::ColorCameraFrameMetadata(65.0f, norvaso::sdk::Size<int>{640, 480},
                                                  norvaso::sdk::CameraPosition::Back,
                                                  norvaso::sdk::ColorSpace::YUV_420_NV21, 1);
}

inline InitResult startResult(int type, const TooN::SE3<float>& pose) {
    InitResult result;
    result.type = type;
    result.pose = pose;
    return result;
}

// Pose passes and verifications come from queues the test fills (an empty queue fails); a
// successful pass puts `scriptedPose` (or the next of `scriptedPoses`) in place.
class ScriptedHybridTracker : public HybridTracker {
public:
    using HybridTracker::HybridTracker;

    bool calculatePose(std::vector<std::shared_ptr<SDTrackingPoint>>&, std::vector<std::shared_ptr<EdgeTrackingPoint>>&,
                       GradientMatchImage&, CameraModel_<float>&, bool coarse) override {
        ++passes;
        std::deque<bool>& queue = coarse ? coarseOutcomes : fineOutcomes;
        const bool ok = !queue.empty() && queue.front();
        if (!queue.empty()) queue.pop_front();
        if (ok) {
            if (!coarse && !scriptedPoses.empty()) {
                scriptedPose = scriptedPoses.front();
                scriptedPoses.pop_front();
            }
            currentPose = scriptedPose;
        }
        return ok;
    }
    bool verifyPoseWithFeatures(KeyFrame&, const TooN::SE3<float>&) const override {
        const bool ok = !verifications.empty() && verifications.front();
        if (!verifications.empty()) verifications.pop_front();
        return ok;
    }
    // Both passes of the next n frames succeed (or fail).
    void script(int n, bool ok) {
        for (int i = 0; i < n; ++i) {
            coarseOutcomes.push_back(ok);
            fineOutcomes.push_back(ok);
        }
    }
    // One frame: prepare, run; what run returned.
    bool frame(KeyFrame f) {
        prepareForNextFrame(Layer<unsigned char>());
        return run(f);
    }

    int passes = 0;
    std::deque<bool> coarseOutcomes, fineOutcomes;
    mutable std::deque<bool> verifications;
    TooN::SE3<float> scriptedPose;
    std::deque<TooN::SE3<float>> scriptedPoses;
};

}  // namespace ostrel::testing
