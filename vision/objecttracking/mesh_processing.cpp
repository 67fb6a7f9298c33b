// The operations that prepare an imported mesh for storage, complete a loaded one for rendering
// and move a mesh with its map.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <vector>

#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/mesh_checks.h"

namespace ostrel {

namespace {

// The padded size of an image side: the next multiple of 4, from the single-precision product.
int paddedSide(int side) {
    return 4 * static_cast<int>(std::ceil(static_cast<float>(side) * 0.25f));
}

float length(const Vec3f& v) {
    return std::sqrt(v * v);
}

Vec3f cross(const Vec3f& a, const Vec3f& b) {
    return a ^ b;
}

// An angle of the triangle from the dot product of its two sides and their lengths; rounding can
// push the cosine just past +-1, and a side of zero length leaves no angle.
double cornerAngle(double dot, double lengths) {
    if (lengths == 0) return 0;
    return std::acos(std::clamp(dot / lengths, -1.0, 1.0));
}

}  // namespace

void Mesh::ensureMultipleOf4Textures() {
    for (auto& [key, texture] : textures) {
        Layer<unsigned char>& diffuse = texture.diffuseTexImage;
        const int width = diffuse.width, height = diffuse.height;
        const int width4 = paddedSide(width), height4 = paddedSide(height);
        if (width4 == width && height4 == height) continue;
        // Sides whose padded size single precision cannot give are left alone.
        if (width4 < width || height4 < height || width4 == 0 || height4 == 0) continue;
        const double rx = static_cast<double>(width) / width4;
        const double ry = static_cast<double>(height) / height4;

        Layer<unsigned char>& specular = texture.specularTexImage;
        if (specular.width > 0 && specular.height > 0) {
            const int specularWidth4 = paddedSide(specular.width);
            const int specularHeight4 = paddedSide(specular.height);
            if (std::fabs(static_cast<double>(specular.width) / specularWidth4 - rx) > 1e-6 ||
                std::fabs(static_cast<double>(specular.height) / specularHeight4 - ry) > 1e-6) {
                // The coordinates follow the diffuse image; a specular image padded in other
                // proportions would no longer match them, so it keeps its size.
                std::cout << "Warning: the specular texture image of material " << texture.name
                          << " is not padded because its proportions differ from the diffuse image"
                          << std::endl;
            } else if (specularWidth4 >= specular.width && specularHeight4 >= specular.height) {
                specular.cropOrPadLinearMem(0, 0, specularWidth4 - specular.width,
                                            specularHeight4 - specular.height, 0);
            }
        }
        diffuse.cropOrPadLinearMem(0, 0, width4 - width, height4 - height, 0);

        for (SubMeshData& subMesh : subMeshes) {
            if (subMesh.textureId != key) continue;
            for (auto& [coordKey, uvw] : subMesh.indivTexCoords) {
                uvw[0] = static_cast<float>(uvw[0] * rx);
                uvw[1] = static_cast<float>(uvw[1] * ry);
            }
        }
    }
}

void Mesh::computeMeshScale() {
    const float largest = std::numeric_limits<float>::max();
    MeshScale& s = meshScale;
    s.xMin = s.yMin = s.zMin = largest;
    s.xMax = s.yMax = s.zMax = -largest;
    for (const Vertex& vertex : vertices) {
        const Vec3f& p = vertex.position;
        s.xMin = std::min(s.xMin, p[0]);
        s.xMax = std::max(s.xMax, p[0]);
        s.yMin = std::min(s.yMin, p[1]);
        s.yMax = std::max(s.yMax, p[1]);
        s.zMin = std::min(s.zMin, p[2]);
        s.zMax = std::max(s.zMax, p[2]);
    }
    extent = TooN::makeVector(s.xMax - s.xMin, s.yMax - s.yMin, s.zMax - s.zMin);
    s.maxCoordValue = 0;
    for (float bound : {s.xMin, s.xMax, s.yMin, s.yMax, s.zMin, s.zMax})
        s.maxCoordValue = std::max(s.maxCoordValue, std::fabs(bound));
    s.bSphereCenter = TooN::makeVector((s.xMin + s.xMax) * 0.5f, (s.yMin + s.yMax) * 0.5f,
                                       (s.zMin + s.zMax) * 0.5f);
    s.bSphereRadius = 0;
    for (const Vertex& vertex : vertices) {
        const float distance = length(vertex.position - s.bSphereCenter);
        if (distance > s.bSphereRadius) s.bSphereRadius = distance;
    }
}

MeshScale Mesh::usableMeshScale() const {
    const auto finitePositive = [](float v) { return std::isfinite(v) && v > 0.0f; };
    const Vec3f& centre = meshScale.bSphereCenter;
    if (finitePositive(meshScale.maxCoordValue) && finitePositive(meshScale.bSphereRadius) &&
        std::isfinite(centre[0]) && std::isfinite(centre[1]) && std::isfinite(centre[2]))
        return meshScale;
    Mesh probe;
    probe.vertices = vertices;
    probe.computeMeshScale();
    return probe.meshScale;
}

void Mesh::convertMeshPolygonsToTriangles() {
    std::vector<Polygon> triangles;
    triangles.reserve(faces.size());
    for (const Polygon& face : faces) {
        const std::vector<int>& v = face.vertexIndices;
        const std::size_t n = v.size();
        if (n == 0) {
            std::cout << "Warning: the current face has only " << 0 << " distinct vertices and not "
                      << n << std::endl;
            continue;
        }
        if (!allVertexIndicesValid(*this, v)) continue;
        const auto key = [&face](std::size_t k) {
            return k < face.texCoordIndices.size() ? face.texCoordIndices[k] : -1;
        };

        // Consecutive repeats and a closing repeat of the first corner go.
        std::vector<int> distinct{v[0]};
        std::vector<int> keys{key(0)};
        for (std::size_t k = 1; k + 1 < n; ++k) {
            if (v[k] == distinct.back()) continue;
            distinct.push_back(v[k]);
            keys.push_back(key(k));
        }
        if (n >= 2 && v[n - 1] != distinct.front() && v[n - 1] != distinct.back()) {
            distinct.push_back(v[n - 1]);
            keys.push_back(key(n - 1));
        }

        const std::size_t m = distinct.size();
        if (m == 1) {
            individualPoints.push_back(distinct[0]);
            continue;
        }
        if (m == 2) {
            rawLines.push_back({distinct[0], distinct[1]});
            continue;
        }
        const bool inSubMesh =
            face.subMeshIdx >= 0 && static_cast<std::size_t>(face.subMeshIdx) < subMeshes.size();
        for (std::size_t i = 0; i + 2 < m; ++i) {
            const int a = distinct[0], b = distinct[i + 1], c = distinct[i + 2];
            const Vec3f& A = vertices[a].position;
            const Vec3f ab = vertices[b].position - A, ac = vertices[c].position - A;
            if (length(cross(ab, ac)) == 0) {
                rawLines.push_back({a, b, c});
                continue;
            }
            Polygon triangle;
            triangle.vertexIndices = {a, b, c};
            triangle.texCoordIndices = {keys[0], keys[i + 1], keys[i + 2]};
            triangle.subMeshIdx = face.subMeshIdx;
            triangle.normal = face.normal;
            if (inSubMesh)
                subMeshes[face.subMeshIdx].faceIndices.push_back(
                    static_cast<int>(triangles.size()));
            triangles.push_back(std::move(triangle));
        }
    }
    faces = std::move(triangles);
}

void Mesh::computeAttributesAndRelations() {
    // Relations of an earlier call describe an earlier face list: kept, they would name faces
    // that no longer exist and double every edge.
    vertexFaces.clear();
    edgeFaces.clear();
    edgeActive.clear();
    // Per face: Heron area and the angles at its first three corners.
    std::vector<double> areas(faces.size(), 0.0);
    std::vector<std::array<double, 3>> angles(faces.size(), {0.0, 0.0, 0.0});

    for (std::size_t i = 0; i < faces.size(); ++i) {
        Polygon& face = faces[i];
        const std::vector<int>& c = face.vertexIndices;
        const std::size_t n = c.size();
        if (n < 3 || !allVertexIndicesValid(*this, c)) continue;
        const int index = static_cast<int>(i);

        Vec3f sum = TooN::Zeros;
        for (int corner : c) sum += vertices[corner].position;
        face.centroid = sum / static_cast<float>(n);

        const Vec3f& P0 = vertices[c[0]].position;
        const Vec3f& P1 = vertices[c[1]].position;
        const Vec3f& P2 = vertices[c[2]].position;
        const float la = length(P1 - P0), lb = length(P2 - P1), lc = length(P2 - P0);
        const double s = (static_cast<double>(la) + lb + lc) * 0.5;
        areas[i] = std::sqrt(std::max(0.0, s * (s - la) * (s - lb) * (s - lc)));
        angles[i][0] =
            cornerAngle(static_cast<double>((P1 - P0) * (P2 - P0)), static_cast<double>(la) * lc);
        angles[i][1] =
            cornerAngle(static_cast<double>((P0 - P1) * (P2 - P1)), static_cast<double>(la) * lb);
        angles[i][2] =
            cornerAngle(static_cast<double>((P2 - P1) * (P2 - P0)), static_cast<double>(lb) * lc);

        const Vec3f n0 = cross(P1 - P0, P2 - P0);
        const float nl = length(n0);
        face.normal = nl > 0 ? Vec3f(n0 / nl) : Vec3f(TooN::Zeros);

        for (int corner : c) vertexFaces[corner].push_back(index);
        if (n == 3) {
            std::array<int, 3> sorted{c[0], c[1], c[2]};
            std::sort(sorted.begin(), sorted.end());
            edgeFaces[{sorted[0], sorted[1]}].push_back(index);
            edgeFaces[{sorted[1], sorted[2]}].push_back(index);
            edgeFaces[{sorted[0], sorted[2]}].push_back(index);
            edgeActive.insert(edgeActive.end(), 3, true);
        }
    }

    // The angle of face f at vertex j; the last of the first three corners that is j decides.
    const auto angleAt = [&](int f, int j) {
        const std::vector<int>& c = faces[f].vertexIndices;
        for (int k = 2; k >= 0; --k)
            if (c[k] == j) return angles[f][k];
        return 0.0;
    };
    for (std::size_t j = 0; j < vertices.size(); ++j) {
        const int vertex = static_cast<int>(j);
        Vec3f sum = TooN::Zeros;
        for (int f : vertexFaces[vertex]) {
            const double angle = angleAt(f, vertex);
            for (int axis = 0; axis < 3; ++axis)
                sum[axis] = static_cast<float>(
                    sum[axis] + static_cast<double>(faces[f].normal[axis]) * areas[f] * angle);
        }
        const float sumLength = length(sum);
        Vertex& v = vertices[j];
        // A vertex without faces (or only degenerate ones) has no direction to take.
        v.normal = sumLength > 0 ? Vec3f(sum / sumLength) : Vec3f(TooN::Zeros);
        v.hasNormal = sumLength > 0;
    }
}

void Mesh::updateSubMeshRenderingData() {
    for (SubMeshData& subMesh : subMeshes) {
        subMesh.renderPositions.clear();
        subMesh.renderNormals.clear();
        subMesh.renderTexCoords.clear();
        for (int f : subMesh.faceIndices) {
            if (!validFaceIndex(*this, f)) continue;
            const Polygon& face = faces[f];
            const std::size_t n = face.vertexIndices.size();
            if (n == 0 || face.texCoordIndices.size() != n ||
                !allVertexIndicesValid(*this, face.vertexIndices))
                continue;
            for (std::size_t k = 0; k < n; ++k) {
                const Vec3f& p = vertices[face.vertexIndices[k]].position;
                subMesh.renderPositions.insert(subMesh.renderPositions.end(), {p[0], p[1], p[2]});
                // A key the sub-mesh lacks is added at the origin of the texture.
                const auto uvw =
                    subMesh.indivTexCoords.try_emplace(face.texCoordIndices[k], TooN::Zeros).first;
                subMesh.renderTexCoords.insert(subMesh.renderTexCoords.end(),
                                               {uvw->second[0], uvw->second[1]});
            }
        }
    }
}

void Mesh::computeVtxNormalsForSubMeshes() {
    computeAttributesAndRelations();
    vertexFaces.clear();
    edgeFaces.clear();
    edgeActive.clear();
    for (SubMeshData& subMesh : subMeshes) {
        for (int f : subMesh.faceIndices) {
            if (!validFaceIndex(*this, f)) continue;
            for (int corner : faces[f].vertexIndices) {
                if (!validVertexIndex(*this, corner)) continue;
                const Vec3f& n = vertices[corner].normal;
                subMesh.renderNormals.insert(subMesh.renderNormals.end(), {n[0], n[1], n[2]});
            }
        }
    }
}

void Mesh::usedOfflineOnly(bool used) {
    usedOffline = used;
    if (used) {
        computeAttributesAndRelations();
    } else {
        vertexFaces.clear();
        edgeFaces.clear();
        edgeActive.clear();
        edgeMidpoints.clear();
    }
}

namespace {

// R * (scale * v) (+ t), formed in double from the single-precision values.
TooN::Vector<3, double> moved(const TooN::Matrix<3, 3, float>& R, const Vec3f& v, double scale) {
    TooN::Vector<3, double> result = TooN::Zeros;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            result[r] += static_cast<double>(R[r][c]) * (scale * static_cast<double>(v[c]));
    return result;
}

Vec3f movedPoint(const TooN::Matrix<3, 3, float>& R, const Vec3f& t, const Vec3f& p, double scale) {
    const TooN::Vector<3, double> q = moved(R, p, scale);
    return TooN::makeVector(static_cast<float>(q[0] + t[0]), static_cast<float>(q[1] + t[1]),
                            static_cast<float>(q[2] + t[2]));
}

// A zero normal (not yet computed) stays zero.
Vec3f movedNormal(const TooN::Matrix<3, 3, float>& R, const Vec3f& n, double scale) {
    const TooN::Vector<3, double> q = moved(R, n, scale);
    const double norm = std::sqrt(q * q);
    if (!(norm > 0)) return TooN::Zeros;
    return TooN::makeVector(static_cast<float>(q[0] / norm), static_cast<float>(q[1] / norm),
                            static_cast<float>(q[2] / norm));
}

}  // namespace

void Mesh::applyGlobalTransformationAndScaleToMesh(const TooN::SE3<float>& transform,
                                                   double scale) {
    const TooN::Matrix<3, 3, float> R = transform.get_rotation().get_matrix();
    const Vec3f t = transform.get_translation();
    for (Vertex& vertex : vertices) {
        vertex.position = movedPoint(R, t, vertex.position, scale);
        vertex.normal = movedNormal(R, vertex.normal, scale);
    }
    for (Polygon& face : faces) {
        face.centroid = movedPoint(R, t, face.centroid, scale);
        face.normal = movedNormal(R, face.normal, scale);
    }
    computeMeshScale();
    updateSubMeshRenderingData();
}

void Mesh::applyGlobalTransformationToMesh(const TooN::SE3<float>& transform) {
    applyGlobalTransformationAndScaleToMesh(transform, 1.0);
}

void Mesh::applyGlobalScaleToMesh(double scale) {
    applyGlobalTransformationAndScaleToMesh(TooN::SE3<float>(), scale);
}

}  // namespace ostrel
