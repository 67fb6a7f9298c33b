#include "platform/ios/component/platform_modules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/ios/arkit/arkit_plugin.h"
#include "platform/ios/base/device_info.h"
#include "platform/shims/device/device_profile.h"
#include "platform/shims/worldtracking/world_tracking.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/private_temporary_directory.h"

namespace norvaso::ios {

namespace {

sdk::DeviceMotionData shared16(const float* values) {
    std::shared_ptr<float[]> matrix = std::make_shared<float[]>(16);
    std::copy(values, values + 16, matrix.get());
    return sdk::DeviceMotionData(std::move(matrix));
}

// "%ld.%ld.%ld" of the system version's major, minor and patch numbers.
std::string formattedVersion(const std::string& version) {
    long parts[3] = {0, 0, 0};
    const char* p = version.c_str();
    for (long& part : parts) {
        char* end = nullptr;
        part = std::strtol(p, &end, 10);
        if (end == p || *end != '.') break;
        p = end + 1;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%ld.%ld.%ld", parts[0], parts[1], parts[2]);
    return text;
}

}  // namespace

iOSDeviceMotionModuleInternal::~iOSDeviceMotionModuleInternal() {
    teardown(rotation_);
    teardown(orientation_);
}

void iOSDeviceMotionModuleInternal::setup(Pair& pair, unsigned referenceFrame,
                                          NVDeviceMotionManagerDelegateConnector::Handler handler) {
    auto connector = std::make_shared<NVDeviceMotionManagerDelegateConnector>(std::move(handler));
    auto manager = NVDeviceMotionManager::initWithReferenceFrame(referenceFrame);
    manager->setDataDelegate(connector);
    Pair previous;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        previous = std::move(pair);
        pair = Pair{std::move(connector), std::move(manager)};
    }
    // A replaced manager that still ran would keep itself alive through its handler.
    if (previous.manager) previous.manager->stopUpdatingDeviceMotion();
}

void iOSDeviceMotionModuleInternal::start(Pair& pair, Completion completion) {
    std::shared_ptr<NVDeviceMotionManager> manager;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        manager = pair.manager;
    }
    if (manager) manager->startUpdatingDeviceMotion();
    if (completion) completion(true);
}

void iOSDeviceMotionModuleInternal::stop(Pair& pair, Completion completion) {
    std::shared_ptr<NVDeviceMotionManager> manager;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        manager = pair.manager;
    }
    if (manager) manager->stopUpdatingDeviceMotion();
    if (completion) completion(true);
}

void iOSDeviceMotionModuleInternal::teardown(Pair& pair) {
    Pair released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released = std::move(pair);
        pair = Pair{};
    }
    if (released.manager) released.manager->stopUpdatingDeviceMotion();
    released.manager.reset();
    released.connector.reset();
}

void iOSDeviceMotionModuleInternal::doSetupRotationEventUpdates() {
    setup(rotation_, motion::kReferenceFrameXArbitraryZVertical, [this](const motion::CMDeviceMotion& sample) {
        sdk::DeviceRotationEvent event(rotationMatrixFromDeviceMotion(sample));
        rotationNotifier_(event);
    });
}

void iOSDeviceMotionModuleInternal::doStartRotationEventUpdates(Completion completion) {
    start(rotation_, std::move(completion));
}

void iOSDeviceMotionModuleInternal::doStopRotationEventUpdates(Completion completion) {
    stop(rotation_, std::move(completion));
}

void iOSDeviceMotionModuleInternal::doTeardownRotationEventUpdates() { teardown(rotation_); }

void iOSDeviceMotionModuleInternal::doSetupOrientationEventUpdates() {
    setup(orientation_, motion::kReferenceFrameXTrueNorthZVertical,
          [this](const motion::CMDeviceMotion& sample) {
              sdk::DeviceOrientationEvent event(orientationMatrixFromDeviceMotion(sample));
              orientationNotifier_(event);
          });
}

void iOSDeviceMotionModuleInternal::doStartOrientationEventUpdates(Completion completion) {
    start(orientation_, std::move(completion));
}

void iOSDeviceMotionModuleInternal::doStopOrientationEventUpdates(Completion completion) {
    stop(orientation_, std::move(completion));
}

void iOSDeviceMotionModuleInternal::doTeardownOrientationEventUpdates() { teardown(orientation_); }

sdk::DeviceMotionData iOSDeviceMotionModuleInternal::rotationMatrixFromDeviceMotion(
    const motion::CMDeviceMotion& sample) {
    // The two fixed turns, multiplied once.
    static const sdk::Matrix4 fixed = [] {
        sdk::Matrix4 rz;
        rz.rotate(-90.0f, 0, 0, 1);
        sdk::Matrix4 rx;
        rx.rotate(-180.0f, 1, 0, 0);
        return rz * rx;
    }();
    // One allocation per sample, written in place.
    std::shared_ptr<float[]> matrix = std::make_shared<float[]>(16);
    float* out = matrix.get();
    if (!sample.attitude) {
        const sdk::Matrix4 identity;
        std::copy(identity.get(), identity.get() + 16, out);
        return sdk::DeviceMotionData(std::move(matrix));
    }
    const motion::CMRotationMatrix& m = *sample.attitude;
    // A as a 4 x 4 matrix: the attitude's rotation, 1 in the corner, zeros elsewhere. The
    // product fixed * A column by column: the last column of A is (0, 0, 0, 1).
    const float a[3][3] = {{static_cast<float>(m.m11), static_cast<float>(m.m12), static_cast<float>(m.m13)},
                           {static_cast<float>(m.m21), static_cast<float>(m.m22), static_cast<float>(m.m23)},
                           {static_cast<float>(m.m31), static_cast<float>(m.m32), static_cast<float>(m.m33)}};
    const float* f = fixed.get();
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 4; ++r) {
            out[4 * c + r] = f[r] * a[0][c] + f[4 + r] * a[1][c] + f[8 + r] * a[2][c] + f[12 + r] * 0.0f;
        }
    }
    for (int r = 0; r < 4; ++r) out[12 + r] = f[12 + r];
    return sdk::DeviceMotionData(std::move(matrix));
}

sdk::DeviceMotionData iOSDeviceMotionModuleInternal::orientationMatrixFromDeviceMotion(
    const motion::CMDeviceMotion& sample) {
    if (!sample.attitude) return shared16(sdk::Matrix4().get());
    const motion::CMRotationMatrix& m = *sample.attitude;
    const float values[16] = {
        static_cast<float>(-m.m12), static_cast<float>(-m.m22), static_cast<float>(-m.m32), 0,
        static_cast<float>(m.m13),  static_cast<float>(m.m23),  static_cast<float>(m.m33),  0,
        static_cast<float>(-m.m11), static_cast<float>(-m.m21), static_cast<float>(-m.m31), 0,
        0, 0, 0, 1};
    return shared16(values);
}

std::shared_ptr<NVDeviceMotionManager> iOSDeviceMotionModuleInternal::rotationManager() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rotation_.manager;
}

std::shared_ptr<NVDeviceMotionManager> iOSDeviceMotionModuleInternal::orientationManager() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return orientation_.manager;
}

iOSDeviceMotionModule::iOSDeviceMotionModule(iOSDeviceMotionModuleInternal& internal)
    : internal_(internal) {
    // The event is the sample's own and dies after the notifier: moving it on spares the
    // shared matrix two reference-count changes per sample.
    internal_.setRotationEventNotifier([this](sdk::DeviceRotationEvent& event) {
        notifyNewRotationEvent(std::move(event));
    });
    internal_.setOrientationEventNotifier([this](sdk::DeviceOrientationEvent& event) {
        notifyNewOrientationEvent(std::move(event));
    });
}

iOSMetadataModule::iOSMetadataModule()
    : osVersion_(formattedVersion(device::deviceFacts()->systemVersion())),
      temporaryDirectory_(common_code::privateTemporaryDirectory()),
      deviceModel_(NVFiOSDeviceInfo::fullDeviceName()) {}

void iOSMetadataModule::setDevelopmentFrameworkName(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    developmentFrameworkName_ = name;
}

std::string iOSMetadataModule::getDevelopmentFrameworkName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return developmentFrameworkName_;
}

void iOSTrackingModule::isPlatformAssistedTrackingAvailable(
    std::function<void(sdk::VintraAvailability)> completion) const {
    if (completion) completion(getCurrentPlatformAssistedTrackingAvailableStatus());
}

sdk::VintraAvailability iOSTrackingModule::getCurrentPlatformAssistedTrackingAvailableStatus() const {
    return worldtracking::ARWorldTrackingConfiguration::isSupported() ? sdk::VintraAvailability::SUPPORTED
                                                                       : sdk::VintraAvailability::UNSUPPORTED;
}

std::shared_ptr<sdk::Plugin> iOSTrackingModule::createPlatformAssistedTrackingPlugin(bool enabled) {
    return std::make_shared<ARKitPlugin>(enabled);
}

}  // namespace norvaso::ios
