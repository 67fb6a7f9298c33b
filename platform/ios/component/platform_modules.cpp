#include "platform/ios/component/platform_modules.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/ios/arkit/arkit_plugin.h"
#include "platform/ios/base/device_info.h"
#include "platform/shims/device/device_profile.h"
#include "platform/shims/worldtracking/world_tracking.h"
#include "sdk/foundation/matrix4.h"
#include "sdk/foundation/private_temporary_directory.h"
#include "sdk/runtime/universal_device_motion_interface.h"

namespace norvaso::ios {

namespace {

// Memory for the samples' shared matrices (each with its counts), recycled per thread. A block
// comes back only when the last holder of its matrix lets it go, so a matrix once handed out
// never changes; the runtime usually lets an event go on the sensor thread right after its
// observers have seen it, and the next sample there takes the same block back without going
// through the general allocator. A block let go on another thread stays with that thread.
//
// The cache itself is never destroyed (its storage lasts as long as its thread), so a matrix
// let go late in a thread's exit, after the cache was emptied, is still freed: the emptying
// closes the cache and later blocks go straight back to the allocator.
struct MatrixBlocks {
    static constexpr std::size_t kBlockBytes = 128;
    static constexpr int kCapacity = 8;

    void* blocks[kCapacity];
    int count;
    bool armed;   // the thread's emptying at exit is registered
    bool closed;  // emptied at exit: no more caching

    void* take() { return count > 0 ? blocks[--count] : ::operator new(kBlockBytes); }
    void give(void* block) {
        if (!armed) arm();
        if (closed || count == kCapacity) {
            ::operator delete(block);
        } else {
            blocks[count++] = block;
        }
    }
    void arm();
};

constinit thread_local MatrixBlocks matrixBlocks{};

void MatrixBlocks::arm() {
    struct EmptyAtExit {
        ~EmptyAtExit() {
            matrixBlocks.closed = true;
            while (matrixBlocks.count > 0) ::operator delete(matrixBlocks.blocks[--matrixBlocks.count]);
        }
    };
    thread_local EmptyAtExit emptyAtExit;
    armed = true;
}

template <typename T>
struct MatrixBlockAllocator {
    using value_type = T;
    MatrixBlockAllocator() = default;
    template <typename U>
    MatrixBlockAllocator(const MatrixBlockAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (n * sizeof(T) > MatrixBlocks::kBlockBytes) return static_cast<T*>(::operator new(n * sizeof(T)));
        return static_cast<T*>(matrixBlocks.take());
    }
    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) > MatrixBlocks::kBlockBytes) {
            ::operator delete(p);
        } else {
            matrixBlocks.give(p);
        }
    }
    template <typename U>
    bool operator==(const MatrixBlockAllocator<U>&) const { return true; }
};

// A new shared array of 16 floats, left for the caller to fill.
std::shared_ptr<float[]> newMatrix() {
    return std::allocate_shared_for_overwrite<float[]>(MatrixBlockAllocator<float>(), 16);
}

// The array the handler's event holds, to be rewritten for the next sample, when the event is
// its only holder; otherwise (first sample, the event moved on to the runtime, or a copy still
// held somewhere) a new array in a new event, so a matrix once handed out never changes.
template <typename Event>
float* matrixForNextSample(Event& event) {
    const std::shared_ptr<float[]>& held = event.getDeviceMotionData().matrix;
    if (held && held.use_count() == 1) {
        // The count fell to one by another holder's release: what that holder did with the
        // values happens before they are rewritten here.
        std::atomic_thread_fence(std::memory_order_acquire);
        return held.get();
    }
    std::shared_ptr<float[]> matrix = newMatrix();
    float* out = matrix.get();
    event = Event(sdk::DeviceMotionData(std::move(matrix)));
    return out;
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
    // The handler keeps its event between samples: a sample whose event was not passed on or
    // kept (no runtime listening) reuses its array instead of allocating one.
    setup(rotation_, motion::kReferenceFrameXArbitraryZVertical,
          [this, event = sdk::DeviceRotationEvent(sdk::DeviceMotionData(nullptr))](
              const motion::CMDeviceMotion& sample) mutable {
              writeRotationMatrix(sample, matrixForNextSample(event));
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
          [this, event = sdk::DeviceOrientationEvent(sdk::DeviceMotionData(nullptr))](
              const motion::CMDeviceMotion& sample) mutable {
              writeOrientationMatrix(sample, matrixForNextSample(event));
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

void iOSDeviceMotionModuleInternal::writeRotationMatrix(const motion::CMDeviceMotion& sample, float* out) {
    // The two fixed turns, multiplied once.
    static const sdk::Matrix4 fixed = [] {
        sdk::Matrix4 rz;
        rz.rotate(-90.0f, 0, 0, 1);
        sdk::Matrix4 rx;
        rx.rotate(-180.0f, 1, 0, 0);
        return rz * rx;
    }();
    const float* f = fixed.get();
    if (!sample.attitude) {
        const sdk::Matrix4 identity;
        std::copy(identity.get(), identity.get() + 16, out);
        return;
    }
    const motion::CMRotationMatrix& m = *sample.attitude;
    // A as a 4 x 4 matrix: the attitude's rotation, 1 in the corner, zeros elsewhere. The
    // product fixed * A column by column, each sum in Matrix4's order so the values are the
    // ones Matrix4's product gives; the last column of A is (0, 0, 0, 1). Each column of A
    // goes in as three numbers (not a small array, which the compiler would store and load
    // back across its parts), its four sums at once, into a local array copied out at the end.
    alignas(16) float result[16];
    const auto column = [&](int c, double x, double y, double z) {
        const float ax = static_cast<float>(x), ay = static_cast<float>(y), az = static_cast<float>(z);
        for (int r = 0; r < 4; ++r) result[4 * c + r] = f[r] * ax + f[4 + r] * ay + f[8 + r] * az + f[12 + r] * 0.0f;
    };
    column(0, m.m11, m.m21, m.m31);
    column(1, m.m12, m.m22, m.m32);
    column(2, m.m13, m.m23, m.m33);
    for (int r = 0; r < 4; ++r) result[12 + r] = f[12 + r];
    std::memcpy(out, result, sizeof result);
}

void iOSDeviceMotionModuleInternal::writeOrientationMatrix(const motion::CMDeviceMotion& sample, float* out) {
    if (!sample.attitude) {
        const sdk::Matrix4 identity;
        std::copy(identity.get(), identity.get() + 16, out);
        return;
    }
    const motion::CMRotationMatrix& m = *sample.attitude;
    const float values[16] = {
        static_cast<float>(-m.m12), static_cast<float>(-m.m22), static_cast<float>(-m.m32), 0,
        static_cast<float>(m.m13),  static_cast<float>(m.m23),  static_cast<float>(m.m33),  0,
        static_cast<float>(-m.m11), static_cast<float>(-m.m21), static_cast<float>(-m.m31), 0,
        0, 0, 0, 1};
    std::copy(values, values + 16, out);
}

sdk::DeviceMotionData iOSDeviceMotionModuleInternal::rotationMatrixFromDeviceMotion(
    const motion::CMDeviceMotion& sample) {
    std::shared_ptr<float[]> matrix = newMatrix();
    writeRotationMatrix(sample, matrix.get());
    return sdk::DeviceMotionData(std::move(matrix));
}

sdk::DeviceMotionData iOSDeviceMotionModuleInternal::orientationMatrixFromDeviceMotion(
    const motion::CMDeviceMotion& sample) {
    std::shared_ptr<float[]> matrix = newMatrix();
    writeOrientationMatrix(sample, matrix.get());
    return sdk::DeviceMotionData(std::move(matrix));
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
    // The event is the sample handler's own. The runtime takes it (moved on, sparing the shared
    // matrix two reference-count changes) only while it listens; otherwise it stays with the
    // handler, whose next sample then reuses its array.
    internal_.setRotationEventNotifier([this](sdk::DeviceRotationEvent& event) {
        if (deviceMotionInterface_ != nullptr) deviceMotionInterface_->offerRotationEvent(event);
    });
    internal_.setOrientationEventNotifier([this](sdk::DeviceOrientationEvent& event) {
        if (deviceMotionInterface_ != nullptr) deviceMotionInterface_->offerOrientationEvent(event);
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
