#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>

#include "vision/map/container/map.h"
#include "vision/objecttracking/edge_model.h"

namespace ostrel {

namespace {

// Four bytes per word, the first byte most significant; a final incomplete group is dropped.
void appendWords(const std::vector<unsigned char>& bytes, std::vector<unsigned>& words) {
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        words.push_back((static_cast<unsigned>(bytes[i]) << 24) | (static_cast<unsigned>(bytes[i + 1]) << 16) |
                        (static_cast<unsigned>(bytes[i + 2]) << 8) | static_cast<unsigned>(bytes[i + 3]));
    }
}

// The key frames of `indices`, each the first of keyFrames with that index; unknown indices
// are passed by.
std::vector<KeyFrame> keyFramesOf(const std::vector<std::int32_t>& indices, const std::vector<KeyFrame>& keyFrames) {
    std::vector<KeyFrame> result;
    result.reserve(indices.size() + 1);
    for (const std::int32_t index : indices) {
        const auto found = std::find_if(keyFrames.begin(), keyFrames.end(),
                                        [index](const KeyFrame& keyFrame) { return keyFrame.index == index; });
        if (found != keyFrames.end()) result.push_back(*found);
    }
    return result;
}

void clampAxis(double& minimum, double& maximum, double average, double sigma) {
    const double low = average - 3.0 * sigma;
    const double high = average + 3.0 * sigma;
    if (minimum < low) minimum = low;
    if (high < maximum) maximum = high;
}

std::shared_ptr<Layer<unsigned char>> sharedImage(const Layer<unsigned char>& image) {
    if (image.width <= 0 || image.height <= 0) return nullptr;
    return std::make_shared<Layer<unsigned char>>(image);
}

}  // namespace

std::vector<KeyFrame> Map::getClosestKeyFrames(const TooN::SE3<float>& pose, unsigned long count) const {
    if (keyFrames.empty()) return {};
    const TooN::Matrix<3, 3, float>& Rq = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& tq = pose.get_translation();
    struct Scored {
        float score;
        std::size_t position;
    };
    std::vector<Scored> scored;
    scored.reserve(keyFrames.size());
    for (std::size_t i = 0; i < keyFrames.size(); ++i) {
        const TooN::SE3<float>& camFromWorld = keyFrames[i].getCamFromWorld();
        const TooN::Matrix<3, 3, float> RkT = camFromWorld.get_rotation().get_matrix().T();
        const TooN::Matrix<3, 3, float> R = Rq * RkT;
        const TooN::Vector<3, float> t = tq - Rq * (RkT * camFromWorld.get_translation());
        // e^T R e with e = (0, 0, 1) is R(2, 2); the distance weighs it down.
        float score = R(2, 2) / std::exp(std::sqrt(t * t));
        // A pose that is not a number ranks below every other.
        if (std::isnan(score)) score = -std::numeric_limits<float>::infinity();
        scored.push_back({score, i});
    }
    // Descending score; among equal scores the later key frame first.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.position > b.position;
    });
    const std::size_t wanted = std::min<std::size_t>(std::max<unsigned long>(count, 1), scored.size());
    std::vector<KeyFrame> result;
    result.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) result.push_back(keyFrames[scored[i].position]);
    return result;
}

std::vector<KeyFrame> Map::getCoVisibleKeyFrames(const KeyFrame& keyFrame, unsigned long count,
                                                 bool includeSelf) const {
    std::vector<KeyFrame> result = keyFramesOf(covisibilityGraph.getCoVisibleKeyFrames(keyFrame, count), keyFrames);
    if (includeSelf) result.push_back(keyFrame);
    return result;
}

std::vector<KeyFrame> Map::getAllCoVisibleKeyFrames(const KeyFrame& keyFrame, int maxDepth, int minCount) const {
    return keyFramesOf(covisibilityGraph.getAllCoVisibleKeyFrames(keyFrame, maxDepth, minCount), keyFrames);
}

MapScales Map::calculateMapScale() const {
    MapScales scales;
    double n = 0.0;
    double sum[3] = {0.0, 0.0, 0.0};
    double squares[3] = {0.0, 0.0, 0.0};
    double* minima[3] = {&scales.xMin, &scales.yMin, &scales.zMin};
    double* maxima[3] = {&scales.xMax, &scales.yMax, &scales.zMax};
    for (const MapPoint& point : points) {
        if (point->bad) continue;
        const TooN::Vector<3, float>& position = point.getWorldPos();
        for (int axis = 0; axis < 3; ++axis) {
            const double value = position[axis];
            *minima[axis] = std::min(*minima[axis], value);
            *maxima[axis] = std::max(*maxima[axis], value);
            sum[axis] += value;
            squares[axis] += value * value;
        }
        n += 1.0;
    }
    double* averages[3] = {&scales.xAvg, &scales.yAvg, &scales.zAvg};
    double* sigmas[3] = {&scales.xSigma, &scales.ySigma, &scales.zSigma};
    for (int axis = 0; axis < 3; ++axis) {
        *averages[axis] = sum[axis] / n;
        // Rounding can leave the difference a little below 0 where every point has one value on
        // this axis (a planar map): that spread is 0, not a number that is none.
        *sigmas[axis] = std::sqrt(std::max(n * squares[axis] - sum[axis] * sum[axis], 0.0)) / n;
    }

    double depthSum = 0.0;
    double depthCount = 0.0;
    for (const KeyFrame& keyFrame : keyFrames) {
        // A key frame without measurements (one a transformation left behind) adds no depth.
        const auto measured = mapFramePoints.directMap.find(keyFrame);
        if (measured == mapFramePoints.directMap.end()) continue;
        const TooN::SE3<float>& camFromWorld = keyFrame.getCamFromWorld();
        const TooN::Matrix<3, 3, float>& R = camFromWorld.get_rotation().get_matrix();
        const float tz = camFromWorld.get_translation()[2];
        for (const auto& [point, unused] : measured->second) {
            const TooN::Vector<3, float>& position = point.getWorldPos();
            const float depth = R(2, 0) * position[0] + R(2, 1) * position[1] + R(2, 2) * position[2] + tz;
            depthSum += depth;
            depthCount += 1.0;
        }
    }
    scales.medianDepth = depthSum / depthCount;
    return scales;
}

void Map::updateMapScale() { mapScale = calculateMapScale(); }

MapScales Map::getMapScaleWithoutOutliers() const {
    MapScales scales = mapScale;
    clampAxis(scales.xMin, scales.xMax, scales.xAvg, scales.xSigma);
    clampAxis(scales.yMin, scales.yMax, scales.yAvg, scales.ySigma);
    clampAxis(scales.zMin, scales.zMax, scales.zAvg, scales.zSigma);
    return scales;
}

void Map::getPointsXYZ(std::vector<PointXYZ>& out) const {
    out.reserve(out.size() + points.size());
    for (const MapPoint& point : points) {
        const TooN::Vector<3, float>& p = point.getWorldPos();
        out.push_back({p[0], p[1], p[2]});
    }
}

void Map::getPointNormalsXYZ(std::vector<TooN::Vector<3, float>>& out) const {
    out.clear();
    out.reserve(points.size());
    bool anyNormal = false;
    for (const MapPoint& point : points) {
        const TooN::Vector<3, float>& normal = point.getNormalVector();
        anyNormal = anyNormal || normal[0] != 0.0f || normal[1] != 0.0f || normal[2] != 0.0f;
        out.push_back(normal);
    }
    if (!anyNormal) out.clear();
}

int Map::getNbOfEdgeTrackingPts() const { return edgeModel ? static_cast<int>(edgeModel->lineModel.size()) : 0; }

MapContentInfo Map::getContentInfo() const {
    MapContentInfo info;
    info.mapName = mapName;
    info.mapVersion = mapVersion;
    info.nbOfKeyframes = keyFrameCount;
    info.nbOfPoints = static_cast<std::int32_t>(points.size());
    info.nbOfEdges = getNbOfEdgeTrackingPts();
    info.physicalSize = physicalSize;
    info.thumbnail = thumbnail;
    info.points.reserve(points.size());
    for (const MapPoint& point : points) info.points.push_back(point.getWorldPos());
    getPointNormalsXYZ(info.pointNormals);
    info.useUnifiedCoordSystem = useUnifiedCoordSystem;
    return info;
}

bool Map::getMeshRenderingData(MeshRenderingData& data) const {
    if (!edgeModel || !edgeModel->mesh) return false;
    // Readers share the map, and maps can share one mesh, yet normals missing from a loaded mesh
    // are computed here: one lock for every mesh keeps two readers from computing them at once.
    static std::mutex lazyMeshParts;
    const std::lock_guard<std::mutex> lock(lazyMeshParts);
    Mesh& mesh = *edgeModel->mesh;
    for (std::size_t i = 0; i < mesh.subMeshes.size(); ++i) {
        if (mesh.subMeshes[i].faceIndices.empty()) continue;
        if (mesh.subMeshes[i].renderNormals.empty()) mesh.computeVtxNormalsForSubMeshes();
        const SubMeshData& subMesh = mesh.subMeshes[i];
        SubMeshRenderingData rendering;
        rendering.vertexPositions = subMesh.renderPositions;
        rendering.vertexNormals = subMesh.renderNormals;
        rendering.textureCoordinates = subMesh.renderTexCoords;
        rendering.textureId = subMesh.textureId;
        data.subMeshes.push_back(std::move(rendering));
        if (data.textures.count(subMesh.textureId) != 0) continue;
        const Texture& texture = mesh.getTexture(subMesh.textureId);
        TextureData textureData;
        textureData.diffuseImage = sharedImage(texture.diffuseTexImage);
        textureData.specularImage = sharedImage(texture.specularTexImage);
        const Vec3f& colour = texture.diffuseReflectivity;
        textureData.diffuseColor = TooN::makeVector(colour[0], colour[1], colour[2], 1.0f);
        data.textures.emplace(subMesh.textureId, std::move(textureData));
    }
    data.hasSubMeshes = !data.subMeshes.empty();
    return true;
}

void Map::buildRandomForest(const std::vector<MapPoint>& pointList, unsigned nbTrees, long ownerId) {
    forest.reset(DescriptorWords256, nbTrees, 1000);
    if (pointList.empty()) return;
    std::vector<std::vector<unsigned>> images(pointList.size());
    for (std::size_t i = 0; i < pointList.size(); ++i) {
        images[i].reserve(pointList[i]->descriptor.size() / 4);
        appendWords(pointList[i]->descriptor, images[i]);
    }
    forest.add_images(images, ownerId);
}

RandomForest Map::forestOver(const std::vector<MapPoint>& pointList, unsigned nbTrees) {
    std::vector<std::vector<unsigned>> images(pointList.size());
    for (std::size_t i = 0; i < pointList.size(); ++i) {
        if (pointList[i].get() == nullptr) continue;
        images[i].reserve(pointList[i]->descriptor.size() / 4);
        appendWords(pointList[i]->descriptor, images[i]);
    }
    // An image limit above the image count builds every tree at once, without the pool.
    return RandomForest(images, DescriptorWords256, nbTrees, static_cast<unsigned>(images.size()) + 1);
}

void Map::resetForest() { forest.reset(DescriptorWords256, 1000); }

std::vector<Match> Map::matchAgainstMapPoints(const std::vector<std::shared_ptr<FeaturePoint>>& features,
                                              float ratio, int maxDistance) const {
    std::vector<unsigned char> bytes;
    for (const auto& feature : features)
        if (feature) bytes.insert(bytes.end(), feature->descriptor.begin(), feature->descriptor.end());
    std::vector<unsigned> words;
    words.reserve(bytes.size() / 4);
    appendWords(bytes, words);
    const unsigned trees = forest.getForest().empty() ? 0u : forest.getForest().front();
    return forest.matchAgainstTree(words, trees, ratio, maxDistance);
}

}  // namespace ostrel
