#pragma once

// Line models made from meshes, for tests of the edge model and of what tracks with it.

#include <TooN/TooN.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/mesh.h"

namespace ostrel::testing {

// Edge points every `spacing` along the mesh's crease edges (faces meeting at more than 30
// degrees) and its raw lines, keeping clear of the corners by a tenth of each edge; the score is
// the edge's length, the direction a unit vector along it.
inline std::vector<std::shared_ptr<EdgeTrackingPoint>> lineModelOf(Mesh& mesh, float spacing) {
    mesh.simplifyEdgeModel(30);
    const std::vector<Vec3f> ends = mesh.getCoordinatesOfEdges(true);
    std::vector<std::shared_ptr<EdgeTrackingPoint>> points;
    for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
        const TooN::Vector<3, float> a = ends[i], b = ends[i + 1];
        const float length = std::sqrt((b - a) * (b - a));
        if (!(length > 0.0f)) continue;
        const int steps = std::max(1, static_cast<int>(0.8f * length / spacing));
        for (int k = 0; k <= steps; ++k) {
            auto point = std::make_shared<EdgeTrackingPoint>();
            point->worldPos = a + (0.1f + 0.8f * static_cast<float>(k) / static_cast<float>(steps)) * (b - a);
            point->worldLineDirection = (b - a) / length;
            point->score = length;
            points.push_back(point);
        }
    }
    return points;
}

}  // namespace ostrel::testing
