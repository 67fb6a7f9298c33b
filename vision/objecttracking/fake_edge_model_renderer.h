#pragma once

#include <TooN/se3.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/edge_model_renderer.h"

namespace ostrel::testing {

// A renderer without a GPU for tests and fuzz targets: it records what the edge model asks of
// it and reports every uploaded slot visible, unless `sees` decides (for the uploaded point and
// the rendered pose; null slots read false) or, without it, `visible` says otherwise (entry i for
// slot i; slots beyond it read true).
class FakeEdgeModelRenderer : public EdgeModelRenderer {
public:
    void setupRendering(const CameraModel_<float>& camera, const Config& configuration,
                        const EdgeModel& model) override {
        ++setups;
        config = configuration;
        imageWidth = camera.cameraWidth;
        imageHeight = camera.cameraHeight;
        uploaded = model.lineModel;
        uploadedScores.clear();
        for (const auto& point : model.lineModel) uploadedScores.push_back(point ? point->score : 0.0f);
    }
    void setFieldOfView(float degrees) override { fieldOfView = degrees; }
    void render(const TooN::SE3<float>& pose) override {
        ++renders;
        lastPose = pose;
    }
    void readVisibleFlags(std::vector<bool>& flags) override {
        ++reads;
        flags.assign(uploadedScores.size(), true);
        for (std::size_t i = 0; i < flags.size(); ++i) {
            if (sees)
                flags[i] = i < uploaded.size() && uploaded[i] && sees(*uploaded[i], lastPose);
            else if (i < visible.size())
                flags[i] = visible[i];
        }
    }

    int setups = 0, renders = 0, reads = 0;
    Config config;
    int imageWidth = 0, imageHeight = 0;
    float fieldOfView = 0.0f;
    TooN::SE3<float> lastPose;
    std::vector<std::shared_ptr<EdgeTrackingPoint>> uploaded;  // the line model in upload order
    std::vector<float> uploadedScores;                         // and its scores
    std::vector<bool> visible;
    std::function<bool(const EdgeTrackingPoint&, const TooN::SE3<float>&)> sees;
};

// Installs a factory of fake renderers for the life of the object and removes it afterwards;
// `last` is the renderer it made most recently.
class FakeRendererFactory {
public:
    FakeRendererFactory() {
        setEdgeModelRendererFactory([this] {
            last = std::make_shared<FakeEdgeModelRenderer>();
            return last;
        });
    }
    ~FakeRendererFactory() { setEdgeModelRendererFactory(nullptr); }
    FakeRendererFactory(const FakeRendererFactory&) = delete;
    FakeRendererFactory& operator=(const FakeRendererFactory&) = delete;

    std::shared_ptr<FakeEdgeModelRenderer> last;
};

}  // namespace ostrel::testing
