// Refining a triangle mesh by edge midpoints, and mapping texture pixels back onto the surface.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <vector>

#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/mesh_checks.h"

namespace ostrel {

namespace {

// Each level halves the edges. With a threshold of a tenth of the largest extent, no edge of a
// mesh that fits its extent (at most sqrt(3) extents long) needs more than 5 levels; the limit
// bounds the work for an extent that does not fit the vertices (a stored mesh's, for one).
constexpr int kMaxDepth = 6;

float distance(const Vec3f& a, const Vec3f& b) {
    const Vec3f d = a - b;
    return std::sqrt(d * d);
}

}  // namespace

void Mesh::tessellateTriangles() {
    const float largest = std::max({extent[0], extent[1], extent[2]});
    const float threshold = static_cast<float>(0.1 * static_cast<double>(largest));
    std::vector<Polygon> output;
    output.reserve(faces.size());
    for (const Polygon& face : faces) tessellateTriangle(face, output, threshold);
    faces = std::move(output);
    edgeMidpoints.clear();
}

void Mesh::tessellateTriangle(const Polygon& face, std::vector<Polygon>& output, float threshold) {
    tessellate(face, output, threshold, 0);
}

int Mesh::midpointOf(int p, int q) {
    const auto found = edgeMidpoints.find({p, q});
    if (found != edgeMidpoints.end()) return found->second;
    const Vertex& P = vertices[p];
    const Vertex& Q = vertices[q];
    Vertex middle;
    middle.position = (P.position + Q.position) * 0.5f;
    middle.color = (P.color + Q.color) * 0.5f;
    middle.hasNormal = P.hasNormal && Q.hasNormal;
    if (middle.hasNormal) {
        const Vec3f sum = P.normal + Q.normal;
        const float norm = std::sqrt(sum * sum);
        if (norm > 0) middle.normal = sum / norm;
    }
    const int number = static_cast<int>(vertices.size());
    vertices.push_back(middle);
    edgeMidpoints[{p, q}] = number;
    edgeMidpoints[{q, p}] = number;
    return number;
}

void Mesh::tessellate(const Polygon& face, std::vector<Polygon>& output, float threshold,
                      int depth) {
    const std::vector<int>& v = face.vertexIndices;
    // A threshold of 0 (a mesh of one point) or not a number would split without end; faces with
    // fewer than three corners have nothing to split.
    if (v.size() < 3 || !(threshold > 0) || !std::isfinite(threshold) || depth >= kMaxDepth ||
        !validVertexIndex(*this, v[0]) || !validVertexIndex(*this, v[1]) ||
        !validVertexIndex(*this, v[2])) {
        output.push_back(face);
        return;
    }
    const int a = v[0], b = v[1], c = v[2];
    const Vec3f A = vertices[a].position, B = vertices[b].position, C = vertices[c].position;
    if (distance(A, B) < threshold && distance(B, C) <= threshold && distance(C, A) <= threshold) {
        output.push_back(face);
        return;
    }
    const int ab = midpointOf(a, b);
    const int bc = midpointOf(b, c);
    const int ca = midpointOf(c, a);
    const int children[4][3] = {{a, ab, ca}, {ab, b, bc}, {ab, bc, ca}, {ca, bc, c}};
    for (const auto& corners : children) {
        Polygon child;
        child.vertexIndices.assign(corners, corners + 3);
        child.centroid = (vertices[corners[0]].position + vertices[corners[1]].position +
                          vertices[corners[2]].position) /
                         3.0f;
        child.normal = face.normal;
        child.subMeshIdx = face.subMeshIdx;
        tessellate(child, output, threshold, depth + 1);
    }
}

namespace {

// trunc(value) limited to [0, limit]; not-a-number gives nothing.
bool clampedCell(float value, int limit, int& cell) {
    if (std::isnan(value)) return false;
    const double truncated = std::trunc(static_cast<double>(value));
    cell = static_cast<int>(std::clamp(truncated, 0.0, static_cast<double>(limit)));
    return true;
}

// trunc(value) limited to [-1, limit + 1], so that a box wholly outside the image stays empty.
bool boxSide(float value, int limit, int& side) {
    if (std::isnan(value)) return false;
    const double truncated = std::trunc(static_cast<double>(value));
    side = static_cast<int>(std::clamp(truncated, -1.0, static_cast<double>(limit) + 1.0));
    return true;
}

Vec3f crossProduct(const Vec3f& a, const Vec3f& b) {
    return a ^ b;
}

float norm(const Vec3f& v) {
    return std::sqrt(v * v);
}

// The faces of one sub-mesh whose texture bounding box covers each cell of a (W + 1) x (H + 1)
// grid, in face order. Lists per cell would take memory in proportion to faces times texture
// area (a few faces spanning a large texture), so cells are gathered into square blocks, with
// as many cells to a side as keep the lists within the number of cells: one flat list, block b
// owning entries[start[b]] to entries[start[b + 1]], each entry a face's box. The faces of a
// cell are those of its block whose box covers the cell, still in face order.
struct FaceBox {
    int face, x0, x1, y0, y1;
    bool covers(int x, int y) const { return x0 <= x && x <= x1 && y0 <= y && y <= y1; }
};

struct FaceGrid {
    // Cells to a block's side: at least two, so that the block table takes a fraction of the
    // texture's own memory.
    int block = 2;
    std::size_t columns = 0;  // blocks in a row
    std::vector<FaceBox> boxes;
    std::vector<std::size_t> start;
    std::vector<std::uint32_t> entries;  // positions in boxes

    std::size_t blockOf(int x, int y) const {
        return static_cast<std::size_t>(y / block) * columns + static_cast<std::size_t>(x / block);
    }
};

FaceGrid buildFaceGrid(const Mesh& mesh, const SubMeshData& part, int W, int H) {
    FaceGrid grid;
    std::uint64_t cellEntries = 0;
    for (int f : part.faceIndices) {
        if (!validFaceIndex(mesh, f)) continue;
        const Polygon& face = mesh.faces[f];
        const std::vector<int>& corners = face.vertexIndices;
        if (corners.size() >= 3 &&
            (!validVertexIndex(mesh, corners[0]) || !validVertexIndex(mesh, corners[1]) ||
             !validVertexIndex(mesh, corners[2])))
            continue;
        const std::vector<int>& keys = face.texCoordIndices;
        if (corners.size() < 3 || keys.size() < 3 || keys[0] == -1 || keys[1] == -1 ||
            keys[2] == -1) {
            std::cout << "Warning: face will be ignored from inverse UV mapping because its "
                         "texture coordinates "
                         "are corrupted"
                      << std::endl;
            continue;
        }
        const Vec3f& t0 = part.indivTexCoords.at(keys[0]);
        const Vec3f& t1 = part.indivTexCoords.at(keys[1]);
        const Vec3f& t2 = part.indivTexCoords.at(keys[2]);
        FaceBox box{f, 0, 0, 0, 0};
        if (!boxSide(std::min({t0[0], t1[0], t2[0]}) * W, W, box.x0) ||
            !boxSide(std::max({t0[0], t1[0], t2[0]}) * W, W, box.x1) ||
            !boxSide(std::min({t0[1], t1[1], t2[1]}) * H, H, box.y0) ||
            !boxSide(std::max({t0[1], t1[1], t2[1]}) * H, H, box.y1))
            continue;
        box.x0 = std::max(0, box.x0);
        box.x1 = std::min(W, box.x1);
        box.y0 = std::max(0, box.y0);
        box.y1 = std::min(H, box.y1);
        if (box.x1 < box.x0 || box.y1 < box.y0) continue;
        grid.boxes.push_back(box);
        cellEntries += static_cast<std::uint64_t>(box.x1 - box.x0 + 1) * static_cast<std::uint64_t>(box.y1 - box.y0 + 1);
    }

    const std::uint64_t cells = (static_cast<std::uint64_t>(W) + 1) * (static_cast<std::uint64_t>(H) + 1);
    constexpr int kLargestBlock = 1 << 15;
    while (grid.block < kLargestBlock &&
           cellEntries > cells * static_cast<std::uint64_t>(grid.block) * static_cast<std::uint64_t>(grid.block))
        grid.block *= 2;
    const int block = grid.block;
    grid.columns = static_cast<std::size_t>(W / block) + 1;
    const std::size_t blocks = grid.columns * (static_cast<std::size_t>(H / block) + 1);
    grid.start.assign(blocks + 1, 0);
    for (const FaceBox& box : grid.boxes)
        for (int y = box.y0 / block; y <= box.y1 / block; ++y)
            for (int x = box.x0 / block; x <= box.x1 / block; ++x) ++grid.start[y * grid.columns + x + 1];
    for (std::size_t i = 1; i <= blocks; ++i) grid.start[i] += grid.start[i - 1];
    grid.entries.resize(grid.start[blocks]);
    std::vector<std::size_t> fill(grid.start.begin(), grid.start.end() - 1);
    for (std::size_t b = 0; b < grid.boxes.size(); ++b) {
        const FaceBox& box = grid.boxes[b];
        for (int y = box.y0 / block; y <= box.y1 / block; ++y)
            for (int x = box.x0 / block; x <= box.x1 / block; ++x)
                grid.entries[fill[y * grid.columns + x]++] = static_cast<std::uint32_t>(b);
    }
    return grid;
}

// The surface point of `face` under texture pixel Q, when the face's texture triangle holds it.
bool surfacePoint(const Mesh& mesh, const SubMeshData& part, const Polygon& face, int W, int H,
                  const Vec3f& Q, Vec3f& point) {
    Vec3f P[3];
    for (int k = 0; k < 3; ++k) {
        const Vec3f& uvw = part.indivTexCoords.at(face.texCoordIndices[k]);
        P[k] = TooN::makeVector(uvw[0] * W, uvw[1] * H, 0.0f);
    }
    if (norm(P[1] - P[0]) == 0 || norm(P[2] - P[0]) == 0 || norm(P[2] - P[1]) == 0) return false;
    const Vec3f n = crossProduct(P[1] - P[0], P[2] - P[0]);
    const float area = norm(n);
    if (area == 0) {
        std::cout << "Warning: triangle texture coordinates are colinear" << std::endl;
        return false;
    }
    const Vec3f unit = n / area;
    const Vec3f e2 = crossProduct(Q - P[2], P[2] - P[0]);
    const Vec3f e0 = crossProduct(P[2] - P[1], Q - P[1]);
    const Vec3f e1 = crossProduct(P[1] - P[0], Q - P[0]);
    if (unit * e2 < 0 || unit * e0 < 0 || unit * e1 < 0) return false;
    const double w2 = static_cast<double>(norm(e1)) / area;
    const double w1 = static_cast<double>(norm(e2)) / area;
    const double w0 = 1.0 - w1 - w2;
    const Vec3f& V0 = mesh.vertices[face.vertexIndices[0]].position;
    const Vec3f& V1 = mesh.vertices[face.vertexIndices[1]].position;
    const Vec3f& V2 = mesh.vertices[face.vertexIndices[2]].position;
    for (int axis = 0; axis < 3; ++axis)
        point[axis] = static_cast<float>(w0 * V0[axis] + w1 * V1[axis] + w2 * V2[axis]);
    return true;
}

}  // namespace

void Mesh::inverseUVMapping(int subMesh, const std::vector<TooN::Vector<2, float>>& pixels,
                            std::vector<Vec3f>& points, std::vector<Vec3f>& normals) const {
    const SubMeshData& part = subMeshes.at(static_cast<std::size_t>(subMesh));
    const Layer<unsigned char>& image = textures.at(part.textureId).diffuseTexImage;
    const int W = std::max(0, image.width), H = std::max(0, image.height);
    if (part.indivTexCoords.size() < 2) {
        std::cout << "Warning: vertices from sub-mesh " << subMesh
                  << " have no texture coordinates attached" << std::endl;
        return;
    }
    const FaceGrid grid = buildFaceGrid(*this, part, W, H);
    const float largest = std::numeric_limits<float>::max();
    for (const TooN::Vector<2, float>& pixel : pixels) {
        const Vec3f Q = TooN::makeVector(pixel[0], pixel[1], 0.0f);
        int cx = 0, cy = 0;
        bool found = false;
        if (clampedCell(pixel[0], W, cx) && clampedCell(pixel[1], H, cy)) {
            const std::size_t block = grid.blockOf(cx, cy);
            for (std::size_t i = grid.start[block]; i < grid.start[block + 1] && !found; ++i) {
                const FaceBox& box = grid.boxes[grid.entries[i]];
                if (!box.covers(cx, cy)) continue;
                const Polygon& face = faces[box.face];
                Vec3f point;
                if (!surfacePoint(*this, part, face, W, H, Q, point)) continue;
                points.push_back(point);
                normals.push_back(face.normal);
                found = true;
            }
        }
        if (!found) {
            points.push_back(TooN::makeVector(largest, largest, largest));
            normals.push_back(TooN::Zeros);
        }
    }
}

}  // namespace ostrel
