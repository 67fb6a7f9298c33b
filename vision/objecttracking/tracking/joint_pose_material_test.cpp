// The joint pose optimiser on meshes nobody on the project wrote: Debian's assimp-testmodels
// box and spider, their crease edges as the line model, seen as drawn edges at a known pose.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testsupport/capture.h"
#include "vision/objecttracking/edge_model_testing.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/tracking/joint_feature_edge_optimizer.h"
#include "vision/objecttracking/tracking/tracking_testing.h"

namespace ostrel {
namespace {

TEST(JointPoseMaterial, AssimpMeshesAreFoundAgainFromTheirEdgesAlone) {
    // The spider's creases draw a dense wireframe whose lines lie a few pixels apart: it starts
    // from a frame-to-frame offset, the box from a large one.
    struct Model {
        const char* name;
        float offset;  // of the start, as a share of about 5 degrees and 5 % of the size
    };
    for (const Model model : {Model{"box.obj", 1.0f}, Model{"spider.obj", 0.3f}}) {
        const std::string name = model.name;
        SCOPED_TRACE(name);
        Mesh mesh;
        {
            norvaso::testing::CapturedFd out(1);  // the reader reports on standard output
            ASSERT_TRUE(mesh.loadFromOBJ("/usr/share/assimp/models/OBJ/" + name));
        }
        // Crease edges as segments and, every 1/40 of the model's size, as edge points.
        std::vector<testing::BoxEdge> segments;
        TooN::Vector<3, float> low = TooN::makeVector(1e30f, 1e30f, 1e30f), high = -low;
        mesh.simplifyEdgeModel(30);
        const std::vector<Vec3f> ends = mesh.getCoordinatesOfEdges(true);
        for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
            segments.push_back({ends[i], ends[i + 1]});
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min({low[k], ends[i][k], ends[i + 1][k]});
                high[k] = std::max({high[k], ends[i][k], ends[i + 1][k]});
            }
        }
        ASSERT_FALSE(segments.empty());
        const TooN::Vector<3, float> centre = 0.5f * (low + high);
        const float size = TooN::norm(high - low);
        auto edges = testing::lineModelOf(mesh, size / 40.0f);

        // The model filling about half of the picture, turned so that three sides show.
        const CameraModel_<float> camera = testing::boxCamera();
        const TooN::SO3<float> turn(TooN::makeVector(0.45f, -0.6f, 0.1f));
        const TooN::SE3<float> truth(turn, TooN::makeVector(0.0f, 0.0f, 1.6f * size) - turn * centre);
        const GradientMatchImage image = testing::edgeImage(camera, truth, segments);

        JointFeatureEdgeOptimizer optimizer;
        optimizer.initialize(camera, truth);
        optimizer.setCurrentFrame({}, image, edges, camera);
        JointFeatureEdgeOptimizer::OptimizerOptions options;
        options.featureEstimator = options.edgeEstimator = EstimatorHuber;
        options.orientationWeight = 10.0f;
        options.tangentTolerance = 1.0f;
        options.rematchSteps = 10;
        options.maximumIterations = 30;
        options.minimumCount = 10;
        const float k = model.offset;
        TooN::SE3<float> pose(TooN::SO3<float>(k * TooN::makeVector(0.06f, -0.04f, 0.03f)) * truth.get_rotation(),
                              truth.get_translation() + k * size * TooN::makeVector(0.03f, -0.02f, 0.05f));
        options.edgeMatchingLevel = 1;
        options.searchDistance = 10.0f;
        ASSERT_TRUE(optimizer.optimize(pose, options));
        options.edgeMatchingLevel = 0;
        options.searchDistance = 5.0f;
        ASSERT_TRUE(optimizer.optimize(pose, options));
        EXPECT_LT(TooN::norm((pose.get_rotation() * truth.get_rotation().inverse()).ln()), 5e-3f);
        EXPECT_LT(TooN::norm(pose.get_translation() - truth.get_translation()), 5e-3f * size);
    }
}

}  // namespace
}  // namespace ostrel
