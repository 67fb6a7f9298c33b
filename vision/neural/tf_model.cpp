#include "vision/neural/tf_model.h"

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include "vision/base/event_adapter.h"
#include "vision/base/image.h"
#include "vision/base/variant_convert.h"
#include "vision/compute/kernels/image_scaling.h"
#include "vision/map/key_frame_data.h"
#include "vision/slam/efficient_pnp.h"

namespace ostrel {

namespace {

constexpr float kByteToUnit = 0.003921569f;  // 1 / 255

// Margins that centre a width x height picture in the network input; negative ones crop. The
// odd pixel of a margin goes right and bottom.
struct Letterbox {
    int left, top, right, bottom;
};

Letterbox letterboxFor(int width, int height, int inputWidth, int inputHeight) {
    const int dx = inputWidth - width;
    const int dy = inputHeight - height;
    return {dx / 2, dy / 2, dx - dx / 2, dy - dy / 2};
}

// The first three bytes of every pixel, scaled to [0, 1], into the float input.
void fillInput(const Image<unsigned char>& picture, float* input) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* pixel = picture.ptr(x, y);
            float* out = input + (static_cast<std::ptrdiff_t>(y) * picture.width + x) * 3;
            out[0] = pixel[0] * kByteToUnit;
            out[1] = pixel[1] * kByteToUnit;
            out[2] = pixel[2] * kByteToUnit;
        }
    }
}

// Gram-Schmidt over the rotation's columns, stored column after column, and the translation.
void storePose(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation, MLResult& result) {
    const Eigen::Vector3d c0 = rotation.col(0).normalized();
    Eigen::Vector3d c1 = rotation.col(1) - rotation.col(1).dot(c0) * c0;
    c1.normalize();
    Eigen::Vector3d c2 = rotation.col(2) - rotation.col(2).dot(c0) * c0;
    c2 -= c2.dot(c1) * c1;
    c2.normalize();
    const Eigen::Vector3d* columns[3] = {&c0, &c1, &c2};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) result.rotation[c * 3 + r] = static_cast<float>((*columns[c])[r]);
    }
    for (int r = 0; r < 3; ++r) result.translation[r] = static_cast<float>(translation[r]);
}

}  // namespace

TFModel::TFModel() = default;
TFModel::~TFModel() = default;

bool TFModel::loadModel(const std::string& modelPath, const std::string& objectInfoPath) {
    // The interpreter was built from the network it replaces.
    interpreter.reset();
    model = tflite::FlatBufferModel::BuildFromFile(modelPath);
    modelBuffer.clear();
    if (!model) return false;
    if (!objectInfoPath.empty()) readObjectInfo(objectInfoPath);
    return setupModel();
}

void TFModel::readObjectInfo(const std::string& path) { objectInfo.appendFromFile(path); }

bool TFModel::setupModel() {
    interpreter.reset();
    if (!model) return false;
    std::unique_ptr<tflite::Interpreter> built = tflite::Interpreter::build(*model);
    if (!built) return false;
    built->UseNNAPI(false);
    built->SetNumThreads(4);
    if (!built->AllocateTensors()) return false;
    interpreter = std::move(built);
    readModelInfo();
    if (!interpreterUsable()) {
        interpreter.reset();
        return false;
    }
    return true;
}

void TFModel::readModelInfo() {
    if (!interpreter || interpreter->inputCount() != 1 || interpreter->outputCount() != 2) return;
    const std::vector<int>& in = interpreter->input(0).dims;
    const std::vector<int>& a = interpreter->output(0).dims;
    const std::vector<int>& b = interpreter->output(1).dims;
    if (in.size() != 4 || a.size() != 4 || b.size() != 4) return;
    objectInfo.inputBatchSize = in[0];
    objectInfo.inputHeight = in[1];
    objectInfo.inputWidth = in[2];
    objectInfo.inputChannels = in[3];
    if (in[0] != 1 || in[3] != 3) return;
    objectInfo.quantizationType = interpreter->input(0).quantization;
    if (a[1] == objectInfo.inputHeight && a[2] == objectInfo.inputWidth && b[1] == a[1] && b[2] == a[2]) {
        objectInfo.numClasses = a[3] - 1;
        objectInfo.numKeypoints = objectInfo.numClasses != 0 ? b[3] / (2 * objectInfo.numClasses) : 0;
        spatialOutputs = true;
    } else {
        objectInfo.numClasses = a[1];
        objectInfo.numKeypoints = a[2];
        spatialOutputs = false;
    }
}

bool TFModel::interpreterUsable() const {
    if (interpreter->inputCount() != 1 || interpreter->outputCount() != 2) return false;
    const tflite::TensorInfo& in = interpreter->input(0);
    // The picture is laid out by objectInfo's shape, which must be the network's own.
    const std::vector<int>& d = in.dims;
    if (d.size() != 4 || d[0] != 1 || d[1] != objectInfo.inputHeight || d[2] != objectInfo.inputWidth || d[3] != 3) {
        return false;
    }
    // Nothing fills an 8-bit input: quantised networks are refused.
    if (in.type != tflite::TensorType::Float32 || in.quantization != tflite::kNoQuantization) return false;
    for (std::size_t i = 0; i < 2; ++i) {
        const tflite::TensorInfo& out = interpreter->output(i);
        if (out.dims.size() != 4 || out.type != tflite::TensorType::Float32) return false;
    }
    if (spatialOutputs) return true;
    // Decoding reads two floats per keypoint of every class from the first output.
    const std::int64_t decoded = std::int64_t{2} * objectInfo.numClasses * objectInfo.numKeypoints;
    return interpreter->output(0).elementCount() >= decoded;
}

bool TFModel::recognize(const KeyFrame& keyFrame, MLResult& result) {
    result.found = false;
    if (!interpreter || objectInfo.quantizationType != tflite::kNoQuantization || !interpreterUsable()) {
        return false;
    }
    float* input = interpreter->typedInputFloat(0);
    if (input == nullptr || keyFrame.get() == nullptr) return false;
    const Image<unsigned char>& colour = keyFrame->colorImage;
    const CameraModel_<float>& camera = keyFrame->cameraModel;
    if (colour.width < 1 || colour.height < 1 || colour.channels < 3 || colour.data == nullptr) return false;
    if (camera.cameraWidth < 1 || camera.cameraHeight < 1) return false;

    Image<unsigned char> picture;
    scaleImage(colour, picture, camera.cameraWidth, camera.cameraHeight);
    if (picture.width != camera.cameraWidth || picture.height != camera.cameraHeight) return false;
    const Letterbox box = letterboxFor(picture.width, picture.height, objectInfo.inputWidth, objectInfo.inputHeight);
    picture.cropOrPadLinearMem(box.left, box.top, box.right, box.bottom, 0);
    if (picture.width != objectInfo.inputWidth || picture.height != objectInfo.inputHeight ||
        picture.channels < 3) {
        return false;
    }
    fillInput(picture, input);
    if (!interpreter->Invoke()) return false;
    if (spatialOutputs) return true;

    const std::size_t keypoints = objectInfo.keyPoints3d.size();
    if (objectInfo.numClasses < 1 || static_cast<std::size_t>(objectInfo.numKeypoints) != keypoints) return true;
    const float* output = interpreter->typedOutputFloat(0);
    if (output == nullptr) return true;

    // Class 0's keypoints, moved from the network input back into the camera picture.
    std::vector<Eigen::Vector3f> scenePoints;
    std::vector<Eigen::Vector2f> imagePoints;
    scenePoints.reserve(keypoints);
    imagePoints.reserve(keypoints);
    for (std::size_t j = 0; j < keypoints; ++j) {
        const TooN::Vector<3, float>& p = objectInfo.keyPoints3d[j];
        scenePoints.emplace_back(p[0], p[1], p[2]);
        imagePoints.emplace_back(output[2 * j] - box.left, output[2 * j + 1] - box.top);
    }
    const std::vector<float> weights(keypoints, 1.0f);
    Eigen::Matrix3f intrinsics;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) intrinsics(r, c) = camera.spaceConversionMatrix[r][c];
    }

    efficientPnP pnp(intrinsics, scenePoints, imagePoints, weights);
    pnp.set_ransac_parameters(0.99f, 9, 1, 9, 0.02f, 5.991f, false, false);
    std::vector<bool> inliers;
    int inlierCount = 0;
    float error = -1.0f;
    const Eigen::Matrix4d pose = pnp.iterateWithACRansac(inliers, inlierCount, error);
    if (pose.isIdentity(1e-12) || inlierCount == 0) return true;
    // The solver stores the rotation's rows in the first three columns.
    storePose(pose.topLeftCorner<3, 3>().transpose(), pose.topRightCorner<3, 1>(), result);
    result.found = true;
    return true;
}

void TFModel::adoptStoredNetwork(std::vector<unsigned char> bytes) {
    if (model) {
        // Ignored; the stored shape read before it never stands in for the running network's.
        readModelInfo();
        return;
    }
    if (bytes.empty()) return;
    modelBuffer = std::move(bytes);
    model = tflite::FlatBufferModel::BuildFromBuffer(modelBuffer.data(), modelBuffer.size());
    if (!model) {
        modelBuffer.clear();
        return;
    }
    setupModel();
}

std::unique_ptr<DeserializerChannel::EventAdapter> TFModel::wrapMember(const std::string& name,
                                                                       SerializerCache& cache) {
    if (name == "objectInfo") return makeEventAdapter(objectInfo, cache);
    if (name == "tfmodelbuffer") {
        return DeserializerChannel::EventAdapter::create<std::vector<unsigned char>>(
            [this](const std::vector<unsigned char>& bytes) { adoptStoredNetwork(bytes); }, cache);
    }
    return nullptr;
}

void TFModel::toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const {
    storeMember(members, "objectInfo", objectInfo, cache);
    std::vector<unsigned char> bytes;
    if (model && !Variant::isTransient(cache)) {
        bytes.assign(model->allocationBase(), model->allocationBase() + model->allocationSize());
    }
    storeMember(members, "tfmodelbuffer", bytes, cache);
}

void TFModel::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) {
    const auto info = members.find("objectInfo");
    if (info != members.end()) {
        Variant::Convert<ObjectInfo>::TfromV(info->second, objectInfo, cache);
        members.erase(info);
        // A stored shape never stands in for the one of the network already running.
        readModelInfo();
    }
    const auto network = members.find("tfmodelbuffer");
    if (network != members.end()) {
        if (network->second.type() == Variant::Blob) adoptStoredNetwork(network->second.asBlob());
        members.erase(network);
    }
}

}  // namespace ostrel
