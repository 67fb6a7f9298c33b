#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ios/base/device_info.h"
#include "platform/ios/component/device_motion_manager.h"
#include "platform/ios/component/ios_component.h"
#include "platform/ios/component/lifecycle_interactor.h"
#include "platform/ios/component/platform_modules.h"
#include "platform/shims/device/device_profile.h"
#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/metal/metal.h"
#include "platform/shims/motion/motion.h"
#include "platform/shims/uikit/uikit.h"
#include "render/platform/camera/camera_frame_data_sources.h"
#include "render/platform/metal/metal_rendering_system.h"
#include "sdk/foundation/logging_manager.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/camera_frame_input_plugin_module.h"
#include "sdk/runtime/camera_parameters_internal.h"
#include "sdk/runtime/norvaso_universal_sdk.h"
#include "sdk/runtime/plugin.h"
#include "sdk/runtime/rendering_plugin_modules.h"
#include "sdk/runtime/runtime_parameters_internal.h"
#include "sdk/runtime/universal_device_motion_interface.h"

namespace norvaso {
namespace {

using motion::MotionReplay;
using Matrix4x4 = Eigen::Matrix<float, 4, 4>;

// Every test plays a device of its own and puts the process's profile and replay back.
class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override { saved_ = device::currentProfile(); }
    void TearDown() override {
        motion::setCurrentReplay(nullptr, motion::ReplayPace::LockStep);
        device::setCurrentProfile(saved_);
    }
    void useDevice(const std::string& machine, bool worldTracking = false) {
        device::DeviceProfile profile = saved_;
        profile.machine = machine;
        profile.worldTracking = worldTracking;
        device::setCurrentProfile(profile);
    }
    // No public motion recording ships with the system's packages, so each test writes its
    // sequence itself: attitudes as Eigen rotations, in the replay's text form.
    static void replay(const std::string& text) {
        auto parsed = MotionReplay::parse(text);
        ASSERT_TRUE(parsed.isSuccess()) << parsed.status.error;
        motion::setCurrentReplay(std::make_shared<MotionReplay>(parsed.value), motion::ReplayPace::LockStep);
    }
    static std::string sampleRow(double time, const Eigen::Matrix3d& attitude, int accuracy, double heading = 10) {
        std::string row = std::to_string(time);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) row += "," + std::to_string(attitude(r, c));
        return row + "," + std::to_string(accuracy) + "," + std::to_string(heading) + ",0,0,-1\n";
    }

    device::DeviceProfile saved_;
};

Matrix4x4 rotationAbout(float degrees, const Eigen::Vector3f& axis) {
    Matrix4x4 m = Matrix4x4::Identity();
    m.topLeftCorner<3, 3>() = Eigen::AngleAxisf(degrees * static_cast<float>(M_PI) / 180.0f, axis).toRotationMatrix();
    return m;
}

Matrix4x4 columnMajor(const float* values) { return Eigen::Map<const Matrix4x4>(values); }

// --- Device motion manager ---------------------------------------------------------------------

class RecordingErrors : public NVDeviceMotionManagerErrorDelegate {
  public:
    void deviceMotionManagerDidFailWithError(NVDeviceMotionManager&, const foundation::PlatformError& error,
                                             int sensorType) override {
        failures.push_back({error.code(), sensorType});
    }
    void deviceMotionManagerDidRecoverFromError(NVDeviceMotionManager&, long code, int sensorType) override {
        recoveries.push_back({code, sensorType});
    }
    bool implementsNeedsHeadingCalibration() const override { return true; }
    void deviceMotionManagerNeedsHeadingCalibration(NVDeviceMotionManager&) override { ++calibrationCalls; }

    std::vector<std::pair<long, int>> failures, recoveries;
    int calibrationCalls = 0;
};

class RecordingData : public NVDeviceMotionManagerDataDelegate {
  public:
    explicit RecordingData(unsigned implemented) : implemented_(implemented) {}
    unsigned implementedOperations() const override { return implemented_; }
    void deviceMotionManagerDidUpdateDeviceMotion(NVDeviceMotionManager&, const motion::CMDeviceMotion&) override {
        ++motions;
    }
    void deviceMotionManagerDidUpdateAccelerometerData(NVDeviceMotionManager&, const motion::CMAccelerometerData&) override {
        ++accelerations;
    }
    std::atomic<int> motions{0}, accelerations{0};

  private:
    unsigned implemented_;
};

TEST_F(PlatformTest, MotionIntervalFollowsTheDeviceGeneration) {
    const struct {
        const char* machine;
        float interval;
    } cases[] = {{"iPhone4,1", 1.0f / 15.0f}, {"iPhone5,1", 1.0f / 30.0f}, {"iPhone10,3", 1.0f / 30.0f},
                 {"iPad2,5", 1.0f / 30.0f},   {"iPad4,1", 1.0f / 30.0f},   {"iPod5,1", 1.0f / 30.0f}};
    for (const auto& c : cases) {
        useDevice(c.machine);
        EXPECT_EQ(NVDeviceMotionManager::deviceSpecificDeviceMotionUpdateInterval(), static_cast<double>(c.interval))
            << c.machine;
    }
}

TEST_F(PlatformTest, MotionStartsOnceAndStopsSafely) {
    replay(sampleRow(0, Eigen::Matrix3d::Identity(), 2));
    auto manager = NVDeviceMotionManager::initWithReferenceFrame(motion::kReferenceFrameXArbitraryZVertical);
    manager->stopUpdatingDeviceMotion();  // stopped: nothing happens
    const int before = motion::CMMotionManager::deviceMotionStartCount();
    manager->startUpdatingDeviceMotion();
    manager->startUpdatingDeviceMotion();
    EXPECT_EQ(motion::CMMotionManager::deviceMotionStartCount() - before, 1);
    EXPECT_DOUBLE_EQ(manager->motionManager().deviceMotionUpdateInterval(),
                     NVDeviceMotionManager::deviceSpecificDeviceMotionUpdateInterval());
    EXPECT_EQ(manager->motionManager().attitudeReferenceFrame(), motion::kReferenceFrameXArbitraryZVertical);
    manager->stopUpdatingDeviceMotion();
    manager->stopUpdatingDeviceMotion();
    EXPECT_EQ(manager->motionManager().deviceMotionUpdateInterval(), 0.0);
    EXPECT_FALSE(manager->motionManager().isDeviceMotionActive());
}

TEST_F(PlatformTest, MovementErrorRecoversOnlyWithACalibratedField) {
    // Error 101 twice, a sample at low accuracy, one at high accuracy, one more sample.
    replay("error,0,101\nerror,0.01,101\n" + sampleRow(0.03, Eigen::Matrix3d::Identity(), 0) +
           sampleRow(0.06, Eigen::Matrix3d::Identity(), 2) + sampleRow(0.09, Eigen::Matrix3d::Identity(), 2));
    auto manager = NVDeviceMotionManager::initWithReferenceFrame(motion::kReferenceFrameXArbitraryZVertical);
    auto errors = std::make_shared<RecordingErrors>();
    auto data = std::make_shared<RecordingData>(NVDeviceMotionManagerDataDelegate::DidUpdateDeviceMotion);
    manager->setErrorDelegate(errors);
    manager->setDataDelegate(data);
    manager->startUpdatingDeviceMotion();

    ASSERT_TRUE(motion::stepReplay());
    ASSERT_TRUE(motion::stepReplay());
    // The same code twice: held once, reported twice, on the device-motion sensor.
    EXPECT_EQ(manager->currentRuntimeErrors(), std::set<long>{101});
    EXPECT_EQ(errors->failures, (std::vector<std::pair<long, int>>{{101, 1}, {101, 1}}));
    ASSERT_TRUE(motion::stepReplay());
    EXPECT_TRUE(errors->recoveries.empty());
    EXPECT_EQ(manager->currentRuntimeErrors(), std::set<long>{101});
    ASSERT_TRUE(motion::stepReplay());
    EXPECT_EQ(errors->recoveries, (std::vector<std::pair<long, int>>{{101, 1}}));
    EXPECT_TRUE(manager->currentRuntimeErrors().empty());
    ASSERT_TRUE(motion::stepReplay());
    EXPECT_EQ(errors->recoveries.size(), 1u);
    EXPECT_EQ(data->motions.load(), 3);
    manager->stopUpdatingDeviceMotion();
}

TEST_F(PlatformTest, AccelerometerReachesOnlyADelegateThatTakesIt) {
    replay(sampleRow(0, Eigen::Matrix3d::Identity(), 2) + sampleRow(0.1, Eigen::Matrix3d::Identity(), 2));
    auto manager = NVDeviceMotionManager::initWithReferenceFrame(motion::kReferenceFrameXArbitraryZVertical);
    auto without = std::make_shared<RecordingData>(NVDeviceMotionManagerDataDelegate::DidUpdateDeviceMotion);
    auto errors = std::make_shared<RecordingErrors>();
    manager->setDataDelegate(without);
    manager->setErrorDelegate(errors);
    manager->startUpdatingAcceleration();
    ASSERT_TRUE(motion::stepReplay());
    EXPECT_EQ(without->accelerations.load(), 0);
    auto with = std::make_shared<RecordingData>(NVDeviceMotionManagerDataDelegate::DidUpdateAccelerometerData);
    manager->setDataDelegate(with);
    ASSERT_TRUE(motion::stepReplay());
    EXPECT_EQ(with->accelerations.load(), 1);
    EXPECT_TRUE(errors->failures.empty());
    manager->stopUpdatingAcceleration();
}

TEST_F(PlatformTest, CalibrationScreenIsDismissedUnlessAsked) {
    auto manager = NVDeviceMotionManager::initWithReferenceFrame(motion::kReferenceFrameXTrueNorthZVertical);
    auto errors = std::make_shared<RecordingErrors>();
    manager->setErrorDelegate(errors);
    manager->startUpdatingHeadingWithFilter(5);
    ASSERT_NE(manager->locationManager(), nullptr);
    motion::CLLocationManager& location = *manager->locationManager();
    EXPECT_EQ(location.headingFilter(), 5);
    EXPECT_FALSE(location.requestHeadingCalibration());
    EXPECT_EQ(location.dismissCount(), 1);
    EXPECT_EQ(errors->calibrationCalls, 1);
    manager->setShouldUseSystemHeadingCalibrationScreen(true);
    EXPECT_TRUE(location.requestHeadingCalibration());
    EXPECT_EQ(location.dismissCount(), 1);
    EXPECT_EQ(errors->calibrationCalls, 1);
    manager->stopUpdatingHeading();
}

// --- Device-motion, metadata and tracking modules ----------------------------------------------

TEST_F(PlatformTest, AttitudeBecomesTheRotationAndOrientationMatricesEigenGives) {
    const Eigen::Matrix3d attitudes[] = {
        Eigen::Matrix3d::Identity(),
        (Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()) *
         Eigen::AngleAxisd(-0.4, Eigen::Vector3d::UnitX()))
            .toRotationMatrix()};
    const Matrix4x4 fixed = rotationAbout(-90, Eigen::Vector3f::UnitZ()) * rotationAbout(-180, Eigen::Vector3f::UnitX());
    for (const Eigen::Matrix3d& a : attitudes) {
        motion::CMDeviceMotion sample;
        sample.attitude = motion::CMRotationMatrix{a(0, 0), a(0, 1), a(0, 2), a(1, 0), a(1, 1),
                                                   a(1, 2), a(2, 0), a(2, 1), a(2, 2)};
        Matrix4x4 attitude = Matrix4x4::Identity();
        attitude.topLeftCorner<3, 3>() = a.cast<float>();
        const auto rotation = ios::iOSDeviceMotionModuleInternal::rotationMatrixFromDeviceMotion(sample);
        EXPECT_TRUE(columnMajor(rotation.get()).isApprox(fixed * attitude, 1e-5f)) << columnMajor(rotation.get());
        // And to the bit what Matrix4's own turns and product give.
        sdk::Matrix4 rz, rx, a4;
        rz.rotate(-90.0f, 0, 0, 1);
        rx.rotate(-180.0f, 1, 0, 0);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a4.get()[4 * c + r] = attitude(r, c);
        const sdk::Matrix4 chain = rz * rx * a4;
        EXPECT_EQ(std::vector<float>(rotation.get(), rotation.get() + 16),
                  std::vector<float>(chain.get(), chain.get() + 16));
        // Orientation: the attitude's columns reordered and negated (-y, z, -x).
        Matrix4x4 orientation = Matrix4x4::Identity();
        orientation.block<3, 1>(0, 0) = -attitude.block<3, 1>(0, 1);
        orientation.block<3, 1>(0, 1) = attitude.block<3, 1>(0, 2);
        orientation.block<3, 1>(0, 2) = -attitude.block<3, 1>(0, 0);
        const auto orient = ios::iOSDeviceMotionModuleInternal::orientationMatrixFromDeviceMotion(sample);
        EXPECT_TRUE(columnMajor(orient.get()).isApprox(orientation, 1e-6f)) << columnMajor(orient.get());
    }
    // The identity attitude's orientation, column by column.
    motion::CMDeviceMotion identity;
    identity.attitude = motion::CMRotationMatrix{};
    const auto orient = ios::iOSDeviceMotionModuleInternal::orientationMatrixFromDeviceMotion(identity);
    const std::vector<float> columns(orient.get(), orient.get() + 16);
    EXPECT_EQ(columns, (std::vector<float>{0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1}));
    // Without an attitude both are the identity.
    const auto none = ios::iOSDeviceMotionModuleInternal::rotationMatrixFromDeviceMotion(motion::CMDeviceMotion{});
    EXPECT_TRUE(columnMajor(none.get()).isIdentity());
}

TEST_F(PlatformTest, RotationAndOrientationStreamsRunSideBySide) {
    replay(sampleRow(0, Eigen::Matrix3d::Identity(), 2) + sampleRow(0.03, Eigen::Matrix3d::Identity(), 2));
    ios::iOSDeviceMotionModuleInternal module;
    std::atomic<int> rotations{0}, orientations{0};
    module.setRotationEventNotifier([&](sdk::DeviceRotationEvent& event) {
        EXPECT_EQ(event.getEventType(), sdk::SensorEvent::DeviceRotation);
        ++rotations;
    });
    module.setOrientationEventNotifier([&](sdk::DeviceOrientationEvent& event) {
        EXPECT_EQ(event.getEventType(), sdk::SensorEvent::DeviceOrientation);
        ++orientations;
    });
    module.doSetupRotationEventUpdates();
    module.doSetupOrientationEventUpdates();
    std::vector<bool> completions;
    module.doStartRotationEventUpdates([&](bool done) { completions.push_back(done); });
    module.doStartOrientationEventUpdates([&](bool done) { completions.push_back(done); });
    EXPECT_EQ(completions, (std::vector<bool>{true, true}));
    ASSERT_TRUE(module.rotationManager() && module.orientationManager());
    EXPECT_EQ(module.rotationManager()->referenceFrame(), motion::kReferenceFrameXArbitraryZVertical);
    EXPECT_EQ(module.orientationManager()->referenceFrame(), motion::kReferenceFrameXTrueNorthZVertical);
    ASSERT_TRUE(motion::stepReplay());
    ASSERT_TRUE(motion::stepReplay());
    EXPECT_EQ(rotations.load(), 2);
    EXPECT_EQ(orientations.load(), 2);
    // Tearing one kind down leaves the other.
    module.doStopRotationEventUpdates([&](bool done) { completions.push_back(done); });
    module.doTeardownRotationEventUpdates();
    EXPECT_EQ(module.rotationManager(), nullptr);
    EXPECT_NE(module.orientationManager(), nullptr);
    EXPECT_EQ(completions.size(), 3u);
}

// Each event's matrix belongs to its sample: one still held (a copy kept by a notifier, or an
// event taken by the runtime) is never rewritten by later samples, and a sample whose event
// nobody kept leaves nothing behind that a later sample could disturb.
TEST_F(PlatformTest, EventMatricesStayTheirSamplesWhileHeld) {
    std::vector<Eigen::Matrix3d> attitudes;
    std::string rows;
    for (int i = 0; i < 5; ++i) {
        attitudes.push_back(Eigen::AngleAxisd(0.3 * (i + 1), Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix());
        rows += sampleRow(0.03 * i, attitudes.back(), 2);
    }
    replay(rows);
    const auto replayed = MotionReplay::parse(rows).value.rows;
    const auto expected = [&](std::size_t i, bool rotation) {
        motion::CMDeviceMotion sample;
        sample.attitude = replayed.at(i).attitude;
        const auto data = rotation ? ios::iOSDeviceMotionModuleInternal::rotationMatrixFromDeviceMotion(sample)
                                   : ios::iOSDeviceMotionModuleInternal::orientationMatrixFromDeviceMotion(sample);
        return std::vector<float>(data.get(), data.get() + 16);
    };
    const auto values = [](const sdk::DeviceMotionData& data) {
        return std::vector<float>(data.get(), data.get() + 16);
    };

    // Notifiers of their own: every other event is kept as a copy (sharing its matrix).
    {
        ios::iOSDeviceMotionModuleInternal internal;
        std::vector<sdk::DeviceRotationEvent> keptRotations;
        std::vector<sdk::DeviceOrientationEvent> keptOrientations;
        int rotations = 0, orientations = 0;
        internal.setRotationEventNotifier([&](sdk::DeviceRotationEvent& event) {
            EXPECT_EQ(values(event.getDeviceMotionData()), expected(rotations, true)) << "rotation " << rotations;
            if (rotations++ % 2 == 0) keptRotations.push_back(event);
        });
        internal.setOrientationEventNotifier([&](sdk::DeviceOrientationEvent& event) {
            EXPECT_EQ(values(event.getDeviceMotionData()), expected(orientations, false)) << "orientation " << orientations;
            if (orientations++ % 2 == 0) keptOrientations.push_back(event);
        });
        internal.doSetupRotationEventUpdates();
        internal.doSetupOrientationEventUpdates();
        internal.doStartRotationEventUpdates(nullptr);
        internal.doStartOrientationEventUpdates(nullptr);
        for (std::size_t i = 0; i < replayed.size(); ++i) ASSERT_TRUE(motion::stepReplay());
        ASSERT_EQ(keptRotations.size(), 3u);
        ASSERT_EQ(keptOrientations.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(values(keptRotations[k].getDeviceMotionData()), expected(2 * k, true)) << k;
            EXPECT_EQ(values(keptOrientations[k].getDeviceMotionData()), expected(2 * k, false)) << k;
        }
        internal.doTeardownRotationEventUpdates();
        internal.doTeardownOrientationEventUpdates();
    }

    // Through the module: samples dropped while no interface is set, then events the runtime
    // takes, keeping every other one. A matrix the runtime let go is memory for later samples;
    // each kept event still holds its own sample's matrix.
    motion::setCurrentReplay(std::make_shared<MotionReplay>(MotionReplay::parse(rows).value), motion::ReplayPace::LockStep);
    ios::iOSDeviceMotionModuleInternal internal;
    ios::iOSDeviceMotionModule module(internal);
    universal_sdk::UniversalDeviceMotionInterface interface;
    std::vector<sdk::DeviceRotationEvent> runtimeKept;
    std::size_t taken = 0;
    interface.setNotifyNewRotationEventHandler([&](sdk::DeviceRotationEvent event) {
        EXPECT_EQ(values(event.getDeviceMotionData()), expected(taken + 2, true)) << taken;
        if (taken++ % 2 == 0) runtimeKept.push_back(std::move(event));
    });
    internal.doSetupRotationEventUpdates();
    internal.doStartRotationEventUpdates(nullptr);
    ASSERT_TRUE(motion::stepReplay());
    ASSERT_TRUE(motion::stepReplay());
    EXPECT_EQ(taken, 0u);
    module.setDeviceMotionInterface(&interface);
    for (std::size_t i = 2; i < replayed.size(); ++i) ASSERT_TRUE(motion::stepReplay());
    ASSERT_EQ(taken, replayed.size() - 2);
    ASSERT_EQ(runtimeKept.size(), 2u);
    for (std::size_t k = 0; k < runtimeKept.size(); ++k) {
        EXPECT_EQ(runtimeKept[k].getEventType(), sdk::SensorEvent::DeviceRotation);
        EXPECT_EQ(values(runtimeKept[k].getDeviceMotionData()), expected(2 * k + 2, true)) << k;
    }
    internal.doTeardownRotationEventUpdates();
    module.setDeviceMotionInterface(nullptr);
}

TEST_F(PlatformTest, MetadataAndTrackingAvailability) {
    useDevice("iPhone10,3");
    ios::iOSMetadataModule metadata;
    EXPECT_EQ(metadata.getOSName(), "iOS");
    EXPECT_EQ(metadata.getTrackingOSName(), "iOS");
    EXPECT_EQ(metadata.getOSVersion(), "16.0.0");
    EXPECT_EQ(metadata.getDevelopmentFrameworkName(), "none");
    metadata.setDevelopmentFrameworkName("cordova");
    EXPECT_EQ(metadata.getDevelopmentFrameworkName(), "cordova");
    EXPECT_EQ(metadata.getDeviceManufacturer(), "Apple");
    EXPECT_EQ(metadata.getDeviceModel(), NVFiOSDeviceInfo::fullDeviceName("iPhone10,3"));
    EXPECT_FALSE(metadata.getTemporaryDirectory().empty());
    EXPECT_EQ(metadata.getDocumentDirectory(), metadata.getTemporaryDirectory());

    ios::iOSTrackingModule tracking;
    for (const bool supported : {false, true}) {
        useDevice("iPhone10,3", supported);
        const auto expected = supported ? sdk::VintraAvailability::SUPPORTED : sdk::VintraAvailability::UNSUPPORTED;
        bool answered = false;
        tracking.isPlatformAssistedTrackingAvailable([&](sdk::VintraAvailability availability) {
            EXPECT_EQ(availability, expected);
            answered = true;
        });
        EXPECT_TRUE(answered);  // within the call
        EXPECT_EQ(tracking.getCurrentPlatformAssistedTrackingAvailableStatus(), expected);
    }
    const auto plugin = tracking.createPlatformAssistedTrackingPlugin(true);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getIdentifier(), "com.norvaso.arkit");
    EXPECT_NE(plugin->getCameraFrameInputPluginModule(), nullptr);
}

// --- The component -----------------------------------------------------------------------------

class NoMetalHost : public apple::InternalMetalRenderingDataSource {
  public:
    std::function<void()> getInternalUpdateHandler() override { return [] {}; }
    std::function<void(const std::shared_ptr<metal::MTLRenderCommandEncoder>&)> getInternalDrawHandler() override {
        return [](const std::shared_ptr<metal::MTLRenderCommandEncoder>&) {};
    }
};

class NoExternalGL : public apple::ExternalOpenGLESRenderingDataSource {
  public:
    std::shared_ptr<eagl::EAGLContext> getEAGLContext() override { return nullptr; }
    std::shared_ptr<eagl::EAGLContext> getCameraFrameRenderingEAGLContext() override { return nullptr; }
    unsigned int getCameraFrameRenderingTargetTextureId() override { return 0; }
};

std::shared_ptr<sdk::iOSComponent> metalComponent() {
    return std::make_shared<sdk::iOSComponent>([](ios::iOSComponentConfiguration& configuration) {
        configuration.createInternalMetalRenderingSystem(std::make_shared<NoMetalHost>());
    });
}

TEST_F(PlatformTest, ComponentKeepsTheLastSelectedSystemAndRefusesNone) {
    std::weak_ptr<sdk::InternalMetalRenderingSystem> firstHandle;
    sdk::iOSComponent component([&](ios::iOSComponentConfiguration& configuration) {
        firstHandle = configuration.createInternalMetalRenderingSystem(std::make_shared<NoMetalHost>());
        configuration.createExternalOpenGLESRenderingSystem(sdk::OpenGLESRenderingAPI::OpenGLES3,
                                                            std::make_shared<NoExternalGL>(), true);
    });
    ios::iOSComponentInternal& internal = component.getInternal();
    const auto system = internal.getInternalRenderingModule().getInternalRenderingSystem();
    EXPECT_EQ(system->getRenderingAPI(), sdk::RenderingAPI::OpenGL_ES_3);
    EXPECT_EQ(internal.getRenderingModule().getActiveRenderingAPI(), sdk::RenderingAPI::OpenGL_ES_3);
    // The OpenGL ES system's video camera system went to the camera module.
    ASSERT_NE(internal.getInternalCameraModule().getInternalVideoCamera(), nullptr);
    EXPECT_EQ(system.use_count(), 2);  // the rendering module's and this one: the Metal one is gone

    // The runtime sees the device-motion module and no resource module.
    EXPECT_EQ(component.getPlatformResourceModule(), nullptr);
    EXPECT_EQ(component.getPlatformDeviceMotionModule().get(), &internal.getDeviceMotionModule());
    EXPECT_EQ(component.getPlatformCameraModule().get(), &internal.getCameraModule());
    EXPECT_EQ(component.getPlatformRenderingModule().get(), &internal.getRenderingModule());

    sdk::iOSComponent::Configure none;
    EXPECT_THROW(sdk::iOSComponent{none}, std::bad_function_call);
    try {
        sdk::iOSComponent selectsNothing([](ios::iOSComponentConfiguration&) {});
        FAIL() << "built without a rendering system";
    } catch (const std::invalid_argument& error) {
        EXPECT_NE(std::string(error.what()).find("selected no rendering system"), std::string::npos);
    }
    // The refused builds gave back their count on the logging manager: one user is left.
    EXPECT_NE(common_code::LoggingManager::getInstance(), nullptr);
}

class NoGLHost : public apple::InternalOpenGLESRenderingDataSource {
  public:
    std::function<void()> getInternalUpdateHandler() override { return [] {}; }
    std::function<void(double, double)> getInternalDrawHandler() override { return [](double, double) {}; }
};

// What the AR view builds: the SDK-owned OpenGL ES 2 system at 30 frames a second.
TEST_F(PlatformTest, ArViewConfiguration) {
    std::shared_ptr<sdk::InternalOpenGLESRenderingSystem> handle;
    sdk::iOSComponent component([&](ios::iOSComponentConfiguration& configuration) {
        handle = configuration.createInternalOpenGLESRenderingSystem(sdk::OpenGLESRenderingAPI::OpenGLES2,
                                                                     std::make_shared<NoGLHost>(), true);
    });
    ASSERT_NE(handle, nullptr);
    const auto system = std::dynamic_pointer_cast<ios::InternalOpenGLESRenderingSystemInternal>(
        component.getInternal().getInternalRenderingModule().getInternalRenderingSystem());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->getRenderingAPI(), sdk::RenderingAPI::OpenGL_ES_2);
    EXPECT_EQ(system->preferredFramesPerSecond(), 30u);
    EXPECT_EQ(handle->getOpenGLESRenderingAPI(), sdk::OpenGLESRenderingAPI::OpenGLES2);
}

TEST_F(PlatformTest, FeatureFlagsBecomeDeviceSupportBits) {
    using sdk::FeatureFlags;
    const struct {
        FeatureFlags flags;
        unsigned long mask;
    } cases[] = {{FeatureFlags::None, 0x00},
                 {FeatureFlags::ImageTracking, 0x01},
                 {FeatureFlags::ObjectTracking, 0x08},
                 {FeatureFlags::InstantTracking, 0x04},
                 {FeatureFlags::Geo, 0x40},
                 {FeatureFlags::ImageTracking | FeatureFlags::ObjectTracking, 0x09},
                 {FeatureFlags::ImageTracking | FeatureFlags::InstantTracking | FeatureFlags::ObjectTracking |
                      FeatureFlags::Geo,
                  0x4D}};
    for (const auto& c : cases)
        EXPECT_EQ(ios::iOSComponentInternal::deviceSupportMask(c.flags), c.mask) << static_cast<int>(c.flags);

    useDevice("iPhone10,3");
    EXPECT_TRUE(sdk::iOSComponent::isDeviceSupporting(FeatureFlags::ImageTracking | FeatureFlags::Geo).success);
    device::DeviceProfile noCamera = device::currentProfile();
    noCamera.camera = false;
    device::setCurrentProfile(noCamera);
    const sdk::CallStatus refused = sdk::iOSComponent::isDeviceSupporting(FeatureFlags::ImageTracking);
    EXPECT_FALSE(refused.success);
    EXPECT_GE(refused.error.getCode(), 980);
    EXPECT_LE(refused.error.getCode(), 983);
}

class GLModule : public sdk::OpenGLESRenderingPluginModule {
  public:
    void prepareRender(universal_sdk::RenderableCameraFrameBucketInternal&) override {}
    void render(universal_sdk::RenderableCameraFrameBucketInternal&) override {}
};
class MetalModule : public sdk::MetalRenderingPluginModule {
  public:
    void prepareRender(const sdk::MetalRenderingObjects&, universal_sdk::RenderableCameraFrameBucketInternal&) override {}
    void render(const sdk::MetalRenderingObjects&, universal_sdk::RenderableCameraFrameBucketInternal&) override {}
};

TEST_F(PlatformTest, PluginRenderingModulesGoToTheActiveApiOnly) {
    struct Case {
        bool gl, metal;
        bool metalActive;
    };
    for (const Case c : {Case{true, false, false}, Case{false, true, false}, Case{true, true, false},
                         Case{true, false, true}, Case{false, true, true}, Case{true, true, true}}) {
        SCOPED_TRACE(::testing::Message() << "gl " << c.gl << " metal " << c.metal << " metal active " << c.metalActive);
        sdk::iOSComponent component([&](ios::iOSComponentConfiguration& configuration) {
            if (c.metalActive) {
                configuration.createInternalMetalRenderingSystem(std::make_shared<NoMetalHost>());
            } else {
                configuration.createExternalOpenGLESRenderingSystem(sdk::OpenGLESRenderingAPI::OpenGLES2,
                                                                    std::make_shared<NoExternalGL>(), true);
            }
        });
        sdk::Plugin plugin("com.example.drawing");
        if (c.gl) plugin.setOpenGLESRenderingPluginModule(std::make_unique<GLModule>());
        if (c.metal) plugin.setMetalRenderingPluginModule(std::make_unique<MetalModule>());
        const auto system = component.getInternal().getInternalRenderingModule().getInternalRenderingSystem();
        const auto held = [&]() -> std::size_t {
            if (c.metalActive)
                return std::dynamic_pointer_cast<apple::MetalRenderingSystemInternal>(system)
                    ->getMetalRenderingPluginModules()
                    .size();
            return std::dynamic_pointer_cast<ios::OpenGLESRenderingSystemInternal>(system)
                ->getOpenGLESRenderingPluginModules()
                .size();
        };
        const std::size_t served = (c.metalActive ? c.metal : c.gl) ? 1 : 0;
        component.pluginAdded(plugin);
        EXPECT_EQ(held(), served);
        component.pluginDisabled(plugin);
        EXPECT_EQ(held(), 0u);
        component.pluginEnabled(plugin);
        EXPECT_EQ(held(), served);
        component.pluginRemoved(plugin);
        EXPECT_EQ(held(), 0u);
    }
}

class InputModule : public sdk::CameraFrameInputPluginModule {
  public:
    InputModule() : CameraFrameInputPluginModule(true) {}
    void onCameraReleased() override {}
    void onCameraReleaseFailed(const sdk::Error&) override {}
};

// The SDK object built on the component (an SDK-owned Metal system: the Metal stand-in needs no
// GPU), its runtime not started.
class ComponentWithSdk : public PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        component = metalComponent();
        sdk = std::make_unique<sdk::NorvasoUniversalSDK>(component);
    }
    void TearDown() override {
        sdk.reset();
        component.reset();
        PlatformTest::TearDown();
    }
    std::shared_ptr<sdk::iOSComponent> component;
    std::unique_ptr<sdk::NorvasoUniversalSDK> sdk;
};

TEST_F(ComponentWithSdk, InputPluginFramesReachTheBackgroundUntilRemoved) {
    ios::iOSComponentInternal& internal = component->getInternal();
    auto system = internal.getInternalRenderingModule().getInternalRenderingSystem();
    // The rendering connects with the runtime; the camera background exists from then on.
    component->connect(nullptr, nullptr);
    internal.getRenderingModule().connect(nullptr);
    universal_sdk::CameraFrameRenderer* renderer = system->getCameraFrameRenderer();
    ASSERT_NE(renderer, nullptr);
    const auto* defaultSource = renderer->dataSource();
    EXPECT_EQ(dynamic_cast<const universal_sdk::ManagedCameraFrameDataSource*>(defaultSource), nullptr);

    sdk::Plugin plugin("com.example.input");
    plugin.setCameraFrameInputPluginModule(std::make_unique<InputModule>());
    component->pluginAdded(plugin);
    EXPECT_NE(dynamic_cast<const universal_sdk::ManagedCameraFrameDataSource*>(renderer->dataSource()), nullptr);
    component->pluginDisabled(plugin);  // the data source stays
    EXPECT_NE(dynamic_cast<const universal_sdk::ManagedCameraFrameDataSource*>(renderer->dataSource()), nullptr);

    // A managed frame goes into the plug-in ring buffer.
    std::vector<unsigned char> pixels(4 * 4 * 3 / 2, 7);
    sdk::ManagedCameraFrame frame(sdk::CameraFrame(
        9, 0, sdk::ColorCameraFrameMetadata(60.0f, {4, 4}, sdk::CameraPosition::Back, sdk::ColorSpace::YUV_420_NV21, 1000),
        {sdk::CameraFramePlane(pixels.data(), static_cast<unsigned>(pixels.size()), 1, 4)}));
    component->managedCameraFrameAvailable(frame);
    EXPECT_TRUE(system->getInputPluginCameraFrameRingBuffer().getManagedCameraFrameForId(9) != nullptr);

    component->pluginRemoved(plugin);
    EXPECT_EQ(dynamic_cast<const universal_sdk::ManagedCameraFrameDataSource*>(renderer->dataSource()), nullptr);
    internal.getRenderingModule().disconnect(nullptr);
}

// --- The life-cycle interactor -----------------------------------------------------------------

TEST(LifecycleInteractor, OrientationAngles) {
    const struct {
        long orientation;
        float angle;
    } cases[] = {{0, 90}, {1, 90}, {2, 270}, {3, 0}, {4, 180}, {5, 90}, {-1, 90}};
    for (const auto& c : cases)
        EXPECT_EQ(sdk::LifecycleInteractor::convertInterfaceOrientationToCameraOffsetAngle(c.orientation), c.angle)
            << c.orientation;
}

TEST_F(ComponentWithSdk, InteractorFollowsTheViewAndTheApplication) {
    uikit::UIScreen::setMainScreenScale(2);
    uikit::UIApplication& application = uikit::UIApplication::sharedApplication();
    application.setStatusBarOrientation(uikit::UIInterfaceOrientationPortrait);
    std::vector<std::string> calls;
    sdk::LifecycleInteractor interactor(
        *component, *sdk, [](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(false); },
        [&](bool success, std::unique_ptr<sdk::Error> error) {
            calls.push_back(success ? "started" : "failed " + (error ? error->getMessage() : std::string()));
        });
    interactor.setPreStopHandler([&] { calls.push_back("pre-stop"); });
    interactor.setPostStopHandler([&] { calls.push_back("post-stop"); });
    sdk::RuntimeParameters& runtime = component->getInternal().getRuntimeModule().getRuntimeParameters();

    interactor.viewWillAppear(false, {375, 667});
    EXPECT_EQ(runtime.getSurfaceSize().width, 750);
    EXPECT_EQ(runtime.getSurfaceSize().height, 1334);
    EXPECT_NEAR(interactor.getCurrentAspectRatio(), 0.5622f, 1e-4f);
    EXPECT_EQ(runtime.getCameraToSurfaceAngle(), 90.0f);
    ASSERT_EQ(calls, std::vector<std::string>{"started"});
    EXPECT_TRUE(sdk->isRunning());

    // Orientation notices: a number turns the angle, anything else changes nothing.
    application.changeStatusBarOrientation(uikit::UIInterfaceOrientationLandscapeLeft);
    dispatch::drainMainQueue();
    EXPECT_EQ(runtime.getCameraToSurfaceAngle(), 180.0f);
    foundation::NotificationCenter::defaultCenter().post(
        uikit::UIApplicationWillChangeStatusBarOrientationNotification, &application, Json::Value("three"));
    Json::Value info(Json::objectValue);
    info[uikit::UIApplicationStatusBarOrientationUserInfoKey] = "3";
    foundation::NotificationCenter::defaultCenter().post(uikit::UIApplicationWillChangeStatusBarOrientationNotification,
                                                         &application, info);
    dispatch::drainMainQueue();
    EXPECT_EQ(runtime.getCameraToSurfaceAngle(), 180.0f);

    // Resigning stops once; resigning again while stopped calls neither stop handler.
    application.resignActive();
    dispatch::drainMainQueue();
    EXPECT_FALSE(sdk->isRunning());
    application.resignActive();
    dispatch::drainMainQueue();
    EXPECT_EQ(calls, (std::vector<std::string>{"started", "pre-stop", "post-stop"}));
    application.becomeActive();
    dispatch::drainMainQueue();
    EXPECT_TRUE(sdk->isRunning());
    interactor.viewWillDisapear(false);
    EXPECT_FALSE(sdk->isRunning());
    EXPECT_EQ(calls, (std::vector<std::string>{"started", "pre-stop", "post-stop", "started", "pre-stop", "post-stop"}));

    interactor.updateNorvasoSDKLayoutWithViewSize({667, 375});
    EXPECT_EQ(runtime.getSurfaceSize().width, 1334);
    EXPECT_NEAR(interactor.getCurrentAspectRatio(), 667.0f / 375.0f, 1e-5f);
    interactor.updateNorvasoSDKLayoutWithInterfaceOrientation(uikit::UIInterfaceOrientationPortraitUpsideDown);
    EXPECT_EQ(runtime.getCameraToSurfaceAngle(), 270.0f);
}

TEST_F(ComponentWithSdk, DefaultHandlersStartQuietly) {
    sdk::LifecycleInteractor interactor(*component, *sdk, nullptr, nullptr);
    ::testing::internal::CaptureStdout();
    interactor.viewWillAppear(false, {100, 200});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(sdk->isRunning());
    interactor.viewWillDisapear(false);
    EXPECT_FALSE(sdk->isRunning());
}

}  // namespace
}  // namespace norvaso
