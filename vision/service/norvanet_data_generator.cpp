#include "vision/service/norvanet_data_generator.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <utility>

#include "vision/base/file_list.h"
#include "vision/objecttracking/pose_sampler.h"

namespace ostrel {
namespace {

using norvaso::sdk::CallStatus;
using norvaso::sdk::Error;

constexpr std::size_t kFarthestPointCount = 8;
// The pose sampler's mode that keeps the whole bounding sphere inside the image.
constexpr std::int32_t kPlacementInsideImage = 2;

// Silent: the caller gets the error and reports it.
CallStatus failure(int code, const std::string& message) {
    return CallStatus(false, Error(code, NorvanetDataGenerator::kErrorDomain, message, nullptr, true));
}

float distanceBetween(const Vec3f& a, const Vec3f& b) {
    const Vec3f d = a - b;
    return std::sqrt(d * d);
}

TooN::Vector<3> widened(const Vec3f& v) { return TooN::makeVector<double>(v[0], v[1], v[2]); }

template <int N>
Json::Value numbers(const TooN::Vector<N>& v) {
    Json::Value array(Json::arrayValue);
    for (int i = 0; i < N; ++i) array.append(v[i]);
    return array;
}

template <int N>
Json::Value listOf(const std::vector<TooN::Vector<N>>& points) {
    Json::Value array(Json::arrayValue);
    for (const TooN::Vector<N>& point : points) array.append(numbers(point));
    return array;
}

// The pose as a 4 x 4 matrix row by row, inside an array of its own.
Json::Value poseMatrix(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float>& r = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    Json::Value rows(Json::arrayValue);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) rows.append(static_cast<double>(r[row][column]));
        rows.append(static_cast<double>(t[row]));
    }
    for (const double value : {0.0, 0.0, 0.0, 1.0}) rows.append(value);
    Json::Value wrapped(Json::arrayValue);
    wrapped.append(std::move(rows));
    return wrapped;
}

Json::Value cameraObject(const CameraModel_<float>& camera) {
    Json::Value object(Json::objectValue);
    object["width"] = camera.cameraWidth;
    object["height"] = camera.cameraHeight;
    Json::Value k(Json::arrayValue);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) k.append(static_cast<double>(camera.spaceConversionMatrix[row][column]));
    }
    object["K"] = std::move(k);
    return object;
}

std::string cameraText(const std::vector<double>& parameters) {
    std::string text;
    for (const double value : parameters) {
        std::ostringstream number;
        number << value;
        if (!text.empty()) text += ' ';
        text += number.str();
    }
    return text;
}

// Everything before the path's last "/"; empty when that is nothing.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

NorvanetDataGenerator::NorvanetDataGenerator(const Config& config) {
    try {
        status_ = generate(config);
    } catch (const std::bad_alloc&) {
        status_ = failure(kOutOfMemory, "the training views of " + config.objFilePath + " do not fit in memory");
    }
}

CallStatus NorvanetDataGenerator::generate(const Config& config) {
    Mesh mesh;
    if (!mesh.loadFromOBJ(config.objFilePath)) {
        return failure(kModelNotLoaded, "The mesh data couldn't be loaded from OBJ file " + config.objFilePath);
    }

    // The camera model treats a shorter list as misuse; here it is the caller's input.
    if (config.cameraParameters.size() < 4) {
        return failure(kInvalidCamera, "the camera needs at least four parameters (fx, fy, cx, cy), " +
                                           std::to_string(config.cameraParameters.size()) + " given");
    }
    // Checked in the float the camera keeps: a focal length that only float makes zero or
    // infinite would still turn every projection into NaN.
    const std::vector<float> parameters(config.cameraParameters.begin(), config.cameraParameters.end());
    for (std::size_t i = 0; i < 4; ++i) {
        const bool focal = i < 2;
        if (!std::isfinite(parameters[i]) || (focal && parameters[i] == 0.0f)) {
            return failure(kInvalidCamera, std::string(focal ? "the focal lengths must be finite and non-zero"
                                                             : "the principal point must be finite") +
                                               ", camera " + cameraText(config.cameraParameters) + " given");
        }
    }
    if (config.imageWidth <= 0 || config.imageHeight <= 0) {
        return failure(kInvalidCamera, "the image size must be positive, " + std::to_string(config.imageWidth) +
                                           " x " + std::to_string(config.imageHeight) + " given");
    }
    if (config.numberOfPoses < 0) {
        return failure(kInvalidPoseCount,
                       "the number of poses must not be negative, " + std::to_string(config.numberOfPoses) + " given");
    }
    CameraModel_<float> camera;
    camera.setupCameraWithParams(config.imageWidth, config.imageHeight, parameters, DistortionMode::None);

    const MeshScale& scale = mesh.meshScale;
    PoseSampler sampler;
    sampler.center = scale.bSphereCenter;
    sampler.distance = scale.bSphereRadius;
    sampler.distanceFactor = (config.distanceRange[0] + config.distanceRange[1]) / 2.0f;
    sampler.sampleCount = config.numberOfPoses;
    sampler.rollNoise = config.maxRollDegrees;
    sampler.depthNoise = std::abs(config.distanceRange[0] - config.distanceRange[1]) / 2.0f;
    sampler.placementMode = kPlacementInsideImage;
    sampler.camera = camera;
    sampler.firstAngleBound = config.elevationRange[0];
    sampler.secondAngleBound = config.elevationRange[1];
    std::vector<TooN::SE3<float>> poses;
    // The checks above are the sampler's own; a refusal here would be a fault of this code.
    if (!sampler.samplePoses(poses)) return failure(kInvalidCamera, "the pose sampler refused the camera or the count");

    std::vector<TooN::Vector<3>> farthestPoints;
    farthestPointSampling(farthestPoints, mesh);
    std::vector<std::vector<TooN::Vector<2>>> farthestProjections;
    batchProjectPoints(farthestProjections, farthestPoints, poses, camera);

    std::vector<std::vector<TooN::Vector<2>>> cornerProjections;
    batchProjectPoints(cornerProjections, constructBoundingBox(scale), poses, camera);

    std::vector<std::vector<TooN::Vector<2>>> centerProjections;
    batchProjectPoints(centerProjections, {widened(scale.bSphereCenter)}, poses, camera);

    return saveJSON(config.outputFilePath, config.objFilePath, camera, poses, scale, farthestPoints,
                    centerProjections, cornerProjections, farthestProjections);
}

void NorvanetDataGenerator::farthestPointSampling(std::vector<TooN::Vector<3>>& points, const Mesh& mesh) {
    struct VertexDistance {
        Vec3f position;
        float distance;
        std::int64_t index;
    };
    constexpr float kFar = std::numeric_limits<float>::max();

    points.clear();
    const std::vector<Vec3f> vertices = mesh.getCoordinatesOfVertices();
    if (vertices.empty()) return;
    std::vector<VertexDistance> records;
    records.reserve(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        records.push_back({vertices[i], kFar, static_cast<std::int64_t>(i)});
    }
    // Only the front record matters: the greatest distance, whichever of equal ones comes first.
    const auto farthestToFront = [&records] {
        std::partial_sort(records.begin(), records.begin() + 1, records.end(),
                          [](const VertexDistance& a, const VertexDistance& b) { return a.distance > b.distance; });
    };
    const auto shrinkTowards = [&records](const Vec3f& point) {
        for (VertexDistance& record : records) record.distance = std::min(record.distance, distanceBetween(record.position, point));
    };

    shrinkTowards(mesh.meshScale.bSphereCenter);
    farthestToFront();
    std::vector<std::int64_t> selected{records.front().index};
    for (VertexDistance& record : records) record.distance = kFar;
    // Each round folds in only the newest pick: the running minimum is the distance to them all.
    while (selected.size() < kFarthestPointCount) {
        shrinkTowards(vertices[static_cast<std::size_t>(selected.back())]);
        farthestToFront();
        selected.push_back(records.front().index);
    }
    points.reserve(selected.size());
    for (const std::int64_t index : selected) points.push_back(widened(vertices[static_cast<std::size_t>(index)]));
}

void NorvanetDataGenerator::batchProjectPoints(std::vector<std::vector<TooN::Vector<2>>>& projections,
                                               const std::vector<TooN::Vector<3>>& points,
                                               const std::vector<TooN::SE3<float>>& poses,
                                               const CameraModel_<float>& camera) {
    projections.assign(poses.size(), {});
    for (std::size_t view = 0; view < poses.size(); ++view) {
        const TooN::Matrix<3, 3, float>& r = poses[view].get_rotation().get_matrix();
        const TooN::Vector<3, float>& t = poses[view].get_translation();
        std::vector<TooN::Vector<2>>& list = projections[view];
        list.reserve(points.size());
        for (const TooN::Vector<3>& p : points) {
            double c[3];
            for (int row = 0; row < 3; ++row) {
                c[row] = static_cast<double>(r[row][0]) * p[0] + static_cast<double>(r[row][1]) * p[1] +
                         static_cast<double>(r[row][2]) * p[2] + static_cast<double>(t[row]);
            }
            TooN::Vector<2, float> pixel;
            camera.projectPt(TooN::makeVector(static_cast<float>(c[0] / c[2]), static_cast<float>(c[1] / c[2])), pixel);
            list.push_back(TooN::makeVector<double>(pixel[0], pixel[1]));
        }
    }
}

std::vector<TooN::Vector<3>> NorvanetDataGenerator::constructBoundingBox(const MeshScale& scale) {
    std::vector<TooN::Vector<3>> corners;
    corners.reserve(8);
    for (const float x : {scale.xMin, scale.xMax}) {
        for (const float y : {scale.yMin, scale.yMax}) {
            for (const float z : {scale.zMin, scale.zMax}) corners.push_back(TooN::makeVector<double>(x, y, z));
        }
    }
    return corners;
}

CallStatus NorvanetDataGenerator::saveJSON(const std::string& outputFilePath, const std::string& objFilePath,
                                           const CameraModel_<float>& camera,
                                           const std::vector<TooN::SE3<float>>& poses, const MeshScale& scale,
                                           const std::vector<TooN::Vector<3>>& farthestPoints,
                                           const std::vector<std::vector<TooN::Vector<2>>>& centerProjections,
                                           const std::vector<std::vector<TooN::Vector<2>>>& cornerProjections,
                                           const std::vector<std::vector<TooN::Vector<2>>>& farthestProjections) {
    // A folder that exists already, or cannot be made, shows when the file is opened.
    if (const std::string folder = folderOf(outputFilePath); !folder.empty()) createDir(folder);
    std::ofstream out(outputFilePath, std::ios::out | std::ios::trunc);
    if (!out.is_open()) return failure(kOutputNotOpened, "could not open output filestream at \"" + outputFilePath + "\"!");

    Json::Value root(Json::objectValue);
    root["modelFilePath"] = objFilePath;
    root["camera"] = cameraObject(camera);
    Json::Value meshScale(Json::objectValue);
    meshScale["radius"] = static_cast<double>(scale.bSphereRadius);
    meshScale["center"] = numbers(widened(scale.bSphereCenter));
    root["meshScale"] = std::move(meshScale);
    root["boundingBox3d"] = listOf(constructBoundingBox(scale));
    root["farthestPoints3d"] = listOf(farthestPoints);
    // Without poses the file has no "views" member at all.
    for (std::size_t i = 0; i < poses.size(); ++i) {
        Json::Value view(Json::objectValue);
        view["pose"] = poseMatrix(poses[i]);
        view["center2d"] = centerProjections.at(i).empty() ? Json::Value(Json::arrayValue)
                                                             : numbers(centerProjections.at(i).front());
        view["boundingBox2d"] = listOf(cornerProjections.at(i));
        view["farthestPoints2d"] = listOf(farthestProjections.at(i));
        root["views"].append(std::move(view));
    }

    out << root;
    out.flush();
    out.close();
    if (out.fail()) return failure(kOutputNotWritten, "could not write output filestream at \"" + outputFilePath + "\"!");
    return CallStatus::Success();
}

}  // namespace ostrel
