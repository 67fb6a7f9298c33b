#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/core/scene_clock.h"

namespace norvaso::sdk {
class CalibrationManager;
}

namespace norvaso::sdk_core {

// Measuring and testing aids of the world's script: frames per second, memory in use, a fixed
// device orientation, the device name and the profiling requests (answered with a fixed text).
//
// Threads: handlers run on the bridge thread; countFps runs in the frame loop under the engine
// lock, so the handlers that touch the measurement take it too.
class BenchmarkInterface : public BaseQuorvelInterface, public FpsCounter {
public:
    explicit BenchmarkInterface(QuorvelEngine& engine) : BaseQuorvelInterface(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* /*object*/) override {}

    void startFpsMeasure(const Json::Value& request);
    Json::Value stopFpsMeasure(const Json::Value& request);
    long getUsedMainMemory(const Json::Value& request);
    long getUsedTextureMemory(const Json::Value& request);
    void setOrientationHeading(const Json::Value& request);
    void setOrientationAngles(const Json::Value& request);
    std::string getDeviceName();
    void didReceivedProfilingReportRequest();
    void generateDetailedProfilingReport();

    // Once per frame: counts the frame and closes the second when one has passed.
    void countFps() override;

    // Column-major 4 x 4 rotations the orientation keys force.
    using Matrix = std::array<float, 16>;
    static Matrix headingMatrix(int globalRotationZ);
    static Matrix anglesMatrix(double angleX, double angleY, double angleZ);

    const std::vector<int32_t>& getFrameCounts() const { return frameCounts_; }

private:
    void forceOrientation(const Matrix& matrix);

    int32_t frameCounter_ = 0;
    bool measuring_ = false;
    SceneTime secondStart_;
    std::vector<int32_t> frameCounts_;
};

// Answers whether a service is registered with the engine's service manager.
class JsDebugInterface : public BaseQuorvelInterface {
public:
    explicit JsDebugInterface(QuorvelEngine& engine) : BaseQuorvelInterface(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* /*object*/) override {}

    bool isServiceRegistered(const Json::Value& request);
};

// Drives the calibration of stereoscopic glasses through the SDK's calibration manager. The
// engine creates none, so its keys are never in the method table; it registers them only for
// an instance that asks.
class CalibrationInterface : public BaseQuorvelInterface {
public:
    explicit CalibrationInterface(QuorvelEngine& engine) : BaseQuorvelInterface(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* /*object*/) override {}

    void setCalibrationManager(sdk::CalibrationManager* manager) { manager_ = manager; }
    void setStereoScopicParameters(const Json::Value& request);
    void calibrateGlasses(const Json::Value& request);
    void finishCalibration(const Json::Value& request);
    void exitCalibration(const Json::Value& request);
    void stopCalibration(const Json::Value& request);
    void checkForCalibration(const std::string& name);

private:
    void markProjectionDirty();

    sdk::CalibrationManager* manager_ = nullptr;
};

// The engine's debugging aid: the debug listing of every interface, of one, or of one object.
class DebugInterface : public SceneOwnedPart {
public:
    explicit DebugInterface(QuorvelEngine& engine) : engine_(engine) {}

    // Every interface's listing, by interface name in alphabetical order.
    std::string printSnapshot();
    // The listing of the interface with that short name; empty when there is none.
    std::string printInterface(const std::string& name);
    // The description of the registered object; empty when there is none.
    std::string printObject(long id);

private:
    QuorvelEngine& engine_;
};

}  // namespace norvaso::sdk_core
