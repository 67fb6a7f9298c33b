// Read-only queries of a mesh and the edge selection by face angle.
#include <cmath>
#include <cstddef>
#include <vector>

#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/mesh_checks.h"

namespace ostrel {

Texture& Mesh::getTexture(int key) {
    const auto found = textures.find(key);
    if (found != textures.end()) return found->second;
    return textures[0];
}

void Mesh::simplifyEdgeModel(double angle) {
    if (angle == 0) {
        edgeActive.assign(edgeActive.size(), true);
        return;
    }
    const double limit = std::cos(angle * 3.141592653589793 / 180.0);
    std::size_t k = 0;
    for (const auto& [edge, adjacent] : edgeFaces) {
        if (k >= edgeActive.size()) break;
        bool active = false;
        if (adjacent.size() == 1) {
            active = true;
        } else if (adjacent.size() == 2 && validFaceIndex(*this, adjacent[0]) &&
                   validFaceIndex(*this, adjacent[1])) {
            const float dot = faces[adjacent[0]].normal * faces[adjacent[1]].normal;
            active = limit >= std::fabs(static_cast<double>(dot));
        }
        edgeActive[k++] = active;
    }
}

namespace {

void appendSegments(const Mesh& mesh, bool activeOnly, std::vector<Vec3f>& out) {
    std::size_t k = 0;
    for (const auto& [edge, adjacent] : mesh.edgeFaces) {
        const bool taken = !activeOnly || (k < mesh.edgeActive.size() && mesh.edgeActive[k]);
        ++k;
        if (!taken || !validVertexIndex(mesh, edge.first) || !validVertexIndex(mesh, edge.second))
            continue;
        out.push_back(mesh.vertices[edge.first].position);
        out.push_back(mesh.vertices[edge.second].position);
    }
    for (const std::vector<int>& line : mesh.rawLines) {
        for (std::size_t j = 0; j + 1 < line.size(); ++j) {
            if (!validVertexIndex(mesh, line[j]) || !validVertexIndex(mesh, line[j + 1])) continue;
            out.push_back(mesh.vertices[line[j]].position);
            out.push_back(mesh.vertices[line[j + 1]].position);
        }
    }
}

}  // namespace

std::vector<Vec3f> Mesh::getCoordinatesOfEdges(bool activeOnly) const {
    std::vector<Vec3f> points;
    appendSegments(*this, activeOnly, points);
    return points;
}

void Mesh::getMeshEdges(std::vector<float>& out, bool activeOnly) const {
    out.clear();
    for (const Vec3f& p : getCoordinatesOfEdges(activeOnly))
        out.insert(out.end(), {p[0], p[1], p[2]});
}

std::vector<Vec3f> Mesh::getCoordinatesOfVertices() const {
    std::vector<Vec3f> result;
    result.reserve(vertices.size());
    for (const Vertex& v : vertices) result.push_back(v.position);
    return result;
}

std::vector<Vec3f> Mesh::getVertexNormals() const {
    std::vector<Vec3f> result;
    result.reserve(vertices.size());
    for (const Vertex& v : vertices) result.push_back(v.normal);
    return result;
}

std::vector<Vec3f> Mesh::getCoordinatesOfFaceCentroids() const {
    std::vector<Vec3f> result;
    result.reserve(faces.size());
    for (const Polygon& f : faces) result.push_back(f.centroid);
    return result;
}

std::vector<Vec3f> Mesh::getFaceNormals() const {
    std::vector<Vec3f> result;
    result.reserve(faces.size());
    for (const Polygon& f : faces) result.push_back(f.normal);
    return result;
}

void Mesh::getMeshPointsAndColors(std::vector<float>& points, std::vector<float>& colors) const {
    points.clear();
    colors.clear();
    for (const Polygon& face : faces) {
        for (int corner : face.vertexIndices) {
            if (!validVertexIndex(*this, corner)) continue;
            const Vertex& v = vertices[corner];
            points.insert(points.end(), {v.position[0], v.position[1], v.position[2]});
            colors.insert(colors.end(), {v.color[0], v.color[1], v.color[2]});
        }
    }
}

}  // namespace ostrel
