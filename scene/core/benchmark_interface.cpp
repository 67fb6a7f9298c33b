#include "scene/core/benchmark_interface.h"

#include <cmath>
#include <map>
#include <numeric>

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/resources/texture.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "sdk/runtime/calibration_manager.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::sdk_core {
namespace {

constexpr float kHalfTurn = 3.1415927f;

using Matrix = BenchmarkInterface::Matrix;

Matrix identityMatrix() {
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}

// Element (row, column) at index 4 * column + row.
float& at(Matrix& m, int row, int column) { return m[static_cast<size_t>(4 * column + row)]; }

Matrix aboutVertical(float phi) {
    Matrix m{};
    at(m, 0, 0) = std::cos(phi);
    at(m, 0, 2) = -std::sin(phi);
    at(m, 2, 0) = std::sin(phi);
    at(m, 2, 2) = std::cos(phi);
    at(m, 1, 1) = at(m, 3, 3) = 1.0f;
    return m;
}

Matrix multiplyMatrices(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[static_cast<size_t>(4 * k + r)] * b[static_cast<size_t>(4 * c + k)];
            }
            m[static_cast<size_t>(4 * c + r)] = sum;
        }
    }
    return m;
}

float degreesToRadians(double degrees) { return static_cast<float>(degrees) / 180.0f * kHalfTurn; }

int64_t elapsedMilliseconds(const SceneTime& from, const SceneTime& to) {
    const double ms = static_cast<double>(to.seconds - from.seconds) * 1000.0 +
                      static_cast<double>(to.microseconds - from.microseconds) / 1000.0 + 0.5;
    return ms < 0.0 ? 0 : static_cast<int64_t>(ms);
}

sdk_render_core::Core3DEngine* fixedOrientationCore(QuorvelEngine& engine) {
    SceneRenderCore* core = engine.getRenderCore();
    return core != nullptr ? core->getCore3DEngine() : nullptr;
}

}  // namespace

void BenchmarkInterface::registerInterfaceMethods(MethodTable& table) {
    const std::string p = "AR.i.benchmarkInterface.";
    registerMethod(table, p + "startFpsMeasure", &BenchmarkInterface::startFpsMeasure);
    registerMethod(table, p + "stopFpsMeasure", &BenchmarkInterface::stopFpsMeasure);
    registerMethod(table, p + "getUsedMainMemory", &BenchmarkInterface::getUsedMainMemory);
    registerMethod(table, p + "getUsedTextureMemory", &BenchmarkInterface::getUsedTextureMemory);
    registerMethod(table, p + "setOrientationHeading", &BenchmarkInterface::setOrientationHeading);
    registerMethod(table, p + "setOrientationAngles", &BenchmarkInterface::setOrientationAngles);
    registerMethod(table, p + "getDeviceName", &BenchmarkInterface::getDeviceName);
    registerMethod(table, p + "didReceivedProfilingReportRequest",
                   &BenchmarkInterface::didReceivedProfilingReportRequest);
    registerMethod(table, p + "generateDetailedProfilingReport",
                   &BenchmarkInterface::generateDetailedProfilingReport);
}

void BenchmarkInterface::startFpsMeasure(const Json::Value& /*request*/) {
    EngineLockGuard lock(getEngine());
    measuring_ = true;
    frameCounter_ = 0;
    secondStart_ = getEngine().getClock().now();
}

Json::Value BenchmarkInterface::stopFpsMeasure(const Json::Value& /*request*/) {
    EngineLockGuard lock(getEngine());
    Json::Value result(Json::objectValue);
    if (!measuring_) {
        return result;
    }
    measuring_ = false;
    frameCounter_ = 0;
    // Summed in 64 bits: a count list long enough to pass 32 bits must not wrap.
    int64_t sum = 0;
    Json::Value values(Json::arrayValue);
    for (int32_t count : frameCounts_) {
        sum += count;
        values.append(count);
    }
    const int64_t average =
        frameCounts_.empty() ? 0 : sum / static_cast<int64_t>(frameCounts_.size());
    result["fpsValues"] = values;
    result["average"] = static_cast<Json::Int64>(average);
    frameCounts_.clear();
    return result;
}

void BenchmarkInterface::countFps() {
    if (!measuring_) {
        return;
    }
    ++frameCounter_;
    const SceneTime now = getEngine().getClock().now();
    if (elapsedMilliseconds(secondStart_, now) < 1000) {
        return;
    }
    frameCounts_.push_back(frameCounter_);
    frameCounter_ = 0;
    secondStart_ = getEngine().getClock().now();
}

long BenchmarkInterface::getUsedMainMemory(const Json::Value& /*request*/) {
    EngineLockGuard lock(getEngine());
    return getEngine().getCallbackInterface().CallBenchmark_GetUsedMainMemory();
}

long BenchmarkInterface::getUsedTextureMemory(const Json::Value& /*request*/) {
    EngineLockGuard lock(getEngine());
    return static_cast<long>(sdk_render_core::Texture::getTextureMemUsed());
}

Matrix BenchmarkInterface::headingMatrix(int globalRotationZ) {
    switch (globalRotationZ) {
    case 1: return aboutVertical(kHalfTurn);
    case 2: return aboutVertical(-kHalfTurn / 2.0f);
    case 3: return aboutVertical(kHalfTurn / 2.0f);
    default: return identityMatrix();
    }
}

Matrix BenchmarkInterface::anglesMatrix(double angleX, double angleY, double angleZ) {
    const float x = degreesToRadians(angleX);
    const float y = degreesToRadians(angleY);
    const float z = degreesToRadians(angleZ);
    Matrix rx{};
    at(rx, 1, 1) = std::cos(x);
    at(rx, 1, 2) = std::sin(x);
    at(rx, 2, 1) = -std::sin(x);
    at(rx, 2, 2) = std::cos(x);
    at(rx, 0, 0) = at(rx, 3, 3) = 1.0f;
    const Matrix ry = aboutVertical(y);
    Matrix rz{};
    at(rz, 0, 0) = std::cos(z);
    at(rz, 0, 1) = std::sin(z);
    at(rz, 1, 0) = -std::sin(z);
    at(rz, 1, 1) = std::cos(z);
    at(rz, 2, 2) = at(rz, 3, 3) = 1.0f;
    return multiplyMatrices(multiplyMatrices(rz, ry), rx);
}

void BenchmarkInterface::forceOrientation(const Matrix& matrix) {
    if (auto* core = fixedOrientationCore(getEngine())) {
        core->setFixedOrientationMatrix(matrix.data());
        core->useFixedOrientationMatrix(true);
    }
}

void BenchmarkInterface::setOrientationHeading(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    const int heading = readInt(request, "globalRotationZ");
    if (heading == 4) {
        if (auto* core = fixedOrientationCore(getEngine())) {
            core->useFixedOrientationMatrix(false);
        }
        return;
    }
    forceOrientation(headingMatrix(heading));
}

void BenchmarkInterface::setOrientationAngles(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    forceOrientation(anglesMatrix(readDouble(request, "angleX"), readDouble(request, "angleY"),
                                  readDouble(request, "angleZ")));
}

std::string BenchmarkInterface::getDeviceName() {
    return getEngine().getCallbackInterface().CallGetDeviceName();
}

void BenchmarkInterface::didReceivedProfilingReportRequest() {
    EngineLockGuard lock(getEngine());
    getEngine().getCallbackInterface().CallJavaScript(
        "AR.profiler.didReceivedProfileReport({error: \"USE_PROFILING_STORE macro not "
        "defined!\"});");
}

void BenchmarkInterface::generateDetailedProfilingReport() {
    EngineLockGuard lock(getEngine());
    getEngine().getCallbackInterface().CallJavaScript(
        "AR.profiler.didReceivedDetailedProfileReport({error: \"USE_PROFILING_STORE macro not "
        "defined!\"});");
}

void JsDebugInterface::registerInterfaceMethods(MethodTable& table) {
    registerMethod(table, "AR.i.jsDebugInterface.isServiceRegistered",
                   &JsDebugInterface::isServiceRegistered);
}

bool JsDebugInterface::isServiceRegistered(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    return getEngine().getServiceManager().isServiceRegistered(
        universal_sdk::ServiceIdentifier::fromString(readString(request, "serviceIdentifier")));
}

void CalibrationInterface::registerInterfaceMethods(MethodTable& table) {
    const std::string p = "AR.i.calibrationInterface.";
    registerMethod(table, p + "setStereoScopicParameters",
                   &CalibrationInterface::setStereoScopicParameters);
    registerMethod(table, p + "calibrateGlasses", &CalibrationInterface::calibrateGlasses);
    registerMethod(table, p + "finishCalibration", &CalibrationInterface::finishCalibration);
    registerMethod(table, p + "exitCalibration", &CalibrationInterface::exitCalibration);
    registerMethod(table, p + "stopCalibration", &CalibrationInterface::stopCalibration);
}

void CalibrationInterface::markProjectionDirty() {
    if (auto* core = fixedOrientationCore(getEngine())) {
        core->setProjectionDirty();
    }
}

void CalibrationInterface::setStereoScopicParameters(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (manager_ == nullptr) {
        return;
    }
    if (auto* core = fixedOrientationCore(getEngine())) {
        core->setStereoEyeSeparation(readFloat(request, "dxShift"));
        core->setStereoImageOffset(readFloat(request, "dxViewpoint"));
        core->setProjectionDirty();
    }
}

void CalibrationInterface::calibrateGlasses(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (manager_ == nullptr) {
        return;
    }
    static const std::map<std::string, sdk::CalibrationStep> steps = {
        {"left_near", sdk::CalibrationStepLeftNear},
        {"right_near", sdk::CalibrationStepRightNear},
        {"left_far", sdk::CalibrationStepLeftFar},
        {"right_far", sdk::CalibrationStepRightFar}};
    const auto step = steps.find(readString(request, "type"));
    if (step != steps.end()) {
        manager_->calibrate(step->second, readInt(request, "boxHeight"));
    }
}

void CalibrationInterface::finishCalibration(const Json::Value& /*request*/) {
    EngineLockGuard lock(getEngine());
    if (manager_ == nullptr) {
        return;
    }
    manager_->finishCalibration(getEngine().getHardwareConfiguration().getStereoscopicDisplayType());
    markProjectionDirty();
}

void CalibrationInterface::exitCalibration(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (manager_ != nullptr && readBool(request, "later")) {
        manager_->exitCalibration();
    }
}

void CalibrationInterface::stopCalibration(const Json::Value& /*request*/) {
    EngineLockGuard lock(getEngine());
    if (manager_ != nullptr) {
        manager_->stopCalibration();
    }
}

void CalibrationInterface::checkForCalibration(const std::string& name) {
    if (manager_ == nullptr) {
        return;
    }
    manager_->checkForCalibration(name);
    if (manager_->isCalibrated()) {
        markProjectionDirty();
    }
}

std::string DebugInterface::printSnapshot() {
    EngineLockGuard lock(engine_);
    const auto& interfaces = engine_.getInterfaceReceptionist().getRuntimeInterfaces();
    const std::map<std::string, BaseQuorvelInterface*> sorted(interfaces.begin(),
                                                              interfaces.end());
    std::string text;
    for (const auto& [name, interface] : sorted) {
        text += interface->getSnapshot();
    }
    return text;
}

std::string DebugInterface::printInterface(const std::string& name) {
    EngineLockGuard lock(engine_);
    BaseQuorvelInterface* interface = engine_.getInterfaceReceptionist().getRuntimeInterface(name);
    return interface != nullptr ? interface->getSnapshot() : std::string();
}

std::string DebugInterface::printObject(long id) {
    EngineLockGuard lock(engine_);
    QuorvelObject* object = engine_.getObject(id);
    return object != nullptr ? object->printObject() : std::string();
}

}  // namespace norvaso::sdk_core
