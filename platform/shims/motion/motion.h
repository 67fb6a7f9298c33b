#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/platform_error.h"
#include "sdk/foundation/error.h"

namespace norvaso::motion {

// Attitude reference frames as bits of the platform's set.
inline constexpr unsigned kReferenceFrameXArbitraryZVertical = 1;
inline constexpr unsigned kReferenceFrameXArbitraryCorrectedZVertical = 2;
inline constexpr unsigned kReferenceFrameXMagneticNorthZVertical = 4;
inline constexpr unsigned kReferenceFrameXTrueNorthZVertical = 8;

// Magnetic field calibration accuracy.
inline constexpr int kMagneticFieldCalibrationAccuracyUncalibrated = -1;
inline constexpr int kMagneticFieldCalibrationAccuracyLow = 0;
inline constexpr int kMagneticFieldCalibrationAccuracyMedium = 1;
inline constexpr int kMagneticFieldCalibrationAccuracyHigh = 2;

inline constexpr const char* kMotionErrorDomain = "CMErrorDomain";
// The device must be moved before the magnetometer's reference frame can be used.
inline constexpr int kMotionErrorDeviceRequiresMovement = 101;

// The attitude's rotation matrix, m11 .. m33 row by row.
struct CMRotationMatrix {
    double m11 = 1, m12 = 0, m13 = 0;
    double m21 = 0, m22 = 1, m23 = 0;
    double m31 = 0, m32 = 0, m33 = 1;
};

struct CMAcceleration {
    double x = 0, y = 0, z = 0;
};

// One fused sample: attitude (absent only in hand-made samples), the calibrated magnetic
// field's accuracy and the user acceleration, in g.
struct CMDeviceMotion {
    double timestamp = 0;  // seconds
    std::optional<CMRotationMatrix> attitude;
    int magneticFieldAccuracy = kMagneticFieldCalibrationAccuracyUncalibrated;
    CMAcceleration userAcceleration;
};

struct CMAccelerometerData {
    double timestamp = 0;
    CMAcceleration acceleration;
};

// Degrees clockwise from north.
struct CLHeading {
    double timestamp = 0;
    double magneticHeading = 0;
    double trueHeading = 0;
    double headingAccuracy = 0;
};

// A recorded motion sequence: each row a sample (time, 3x3 attitude row by row, magnetic
// accuracy, heading, acceleration) or a sensor error at a time.
//
// Text form, one row a line, fields separated by commas; blank lines and lines starting with
// '#' are skipped:
//   t, m11, m12, m13, m21, m22, m23, m31, m32, m33, accuracy, heading, ax, ay, az
//   error, t, code
// Untrusted input: every number must be finite, accuracy an integer in -1..2, heading in
// [0, 360), an error code a positive integer; times never run backwards. A bad line gives an
// Error whose message names the line; nothing of the file is kept then. At most kMaximumRows.
struct MotionReplay {
    static constexpr const char* kErrorDomain = "com.norvaso.platform.motion_replay";
    static constexpr std::size_t kMaximumRows = 1'000'000;
    static constexpr std::size_t kMaximumLineLength = 4096;

    struct Row {
        double time = 0;
        int errorCode = 0;  // 0: a sample
        CMRotationMatrix attitude;
        int magneticFieldAccuracy = 0;
        double heading = 0;
        CMAcceleration acceleration;
        std::size_t line = 0;  // the text's line the row came from (1 on), for messages
    };
    std::vector<Row> rows;

    static sdk::CallValue<MotionReplay> parse(const std::string& text);
    // Only a regular file, read without blocking.
    static sdk::CallValue<MotionReplay> load(const std::string& path);
    std::string toText() const;
};

// How replayed rows reach the running managers: at the recorded rate on a thread of the
// replay, or one row per stepReplay() call.
enum class ReplayPace { Recorded, LockStep };

// The process's replay (none at first: managers start and deliver nothing). Each manager that
// starts reads the replay current then from its first row.
void setCurrentReplay(std::shared_ptr<const MotionReplay> replay, ReplayPace pace);
// Lock-step pace: every running consumer gets its next row; returns once every handler ran.
// False when no consumer had a row left.
bool stepReplay();

// An operation queue: a serial dispatch queue whose pending operations can be cancelled.
class OperationQueue {
  public:
    explicit OperationQueue(std::string name,
                            dispatch::QualityOfService quality = dispatch::QualityOfService::Default);
    void addOperation(std::function<void()> operation);
    // Operations queued before this call and not yet started do not run.
    void cancelAllOperations();
    // Waits until everything queued so far ran (or was cancelled).
    void waitUntilAllOperationsAreFinished();
    int maxConcurrentOperationCount() const { return 1; }
    dispatch::QualityOfService qualityOfService() const { return queue_->qualityOfService(); }
    bool isCurrent() const { return queue_->isCurrent(); }

  private:
    std::shared_ptr<dispatch::Queue> queue_;
    std::shared_ptr<std::atomic<std::uint64_t>> generation_;
};

struct ReplayConsumer;

// The motion manager: device-motion and accelerometer updates from the replay, on the queue the
// caller names. Availability comes from the device profile (gyroscope and accelerometer always,
// the north-referenced frames only with a compass).
//
// Threads: the controls from any thread; handlers on the given queue.
class CMMotionManager {
  public:
    using DeviceMotionHandler =
        std::function<void(const CMDeviceMotion*, const foundation::PlatformError*)>;
    using AccelerometerHandler =
        std::function<void(const CMAccelerometerData*, const foundation::PlatformError*)>;

    CMMotionManager();
    ~CMMotionManager();
    CMMotionManager(const CMMotionManager&) = delete;
    CMMotionManager& operator=(const CMMotionManager&) = delete;

    static unsigned availableAttitudeReferenceFrames();
    bool isGyroAvailable() const { return true; }
    bool isAccelerometerAvailable() const { return true; }
    bool isDeviceMotionAvailable() const { return true; }

    double deviceMotionUpdateInterval() const { return deviceMotionInterval_.load(); }
    void setDeviceMotionUpdateInterval(double seconds) { deviceMotionInterval_.store(seconds); }
    double accelerometerUpdateInterval() const { return accelerometerInterval_.load(); }
    void setAccelerometerUpdateInterval(double seconds) { accelerometerInterval_.store(seconds); }
    bool showsDeviceMovementDisplay() const { return showsDeviceMovementDisplay_.load(); }
    void setShowsDeviceMovementDisplay(bool shows) { showsDeviceMovementDisplay_.store(shows); }

    // `queue` must outlive the updates.
    void startDeviceMotionUpdatesUsingReferenceFrame(unsigned referenceFrame,
                                                      OperationQueue* queue,
                                                      DeviceMotionHandler handler);
    void stopDeviceMotionUpdates();
    bool isDeviceMotionActive() const;
    unsigned attitudeReferenceFrame() const { return referenceFrame_.load(); }
    void startAccelerometerUpdatesToQueue(OperationQueue* queue, AccelerometerHandler handler);
    void stopAccelerometerUpdates();
    bool isAccelerometerActive() const;

    // How often device-motion updates were started on any manager of the process (tests).
    static int deviceMotionStartCount();

  private:
    std::atomic<double> deviceMotionInterval_{0.01};
    std::atomic<double> accelerometerInterval_{0.01};
    std::atomic<bool> showsDeviceMovementDisplay_{false};
    std::atomic<unsigned> referenceFrame_{0};
    mutable std::mutex mutex_;
    std::shared_ptr<ReplayConsumer> deviceMotion_;
    std::shared_ptr<ReplayConsumer> accelerometer_;
};

class CLLocationManager;

class CLLocationManagerDelegate {
  public:
    virtual ~CLLocationManagerDelegate() = default;
    virtual void locationManagerDidUpdateHeading(CLLocationManager& /*manager*/,
                                                 const CLHeading& /*heading*/) {}
    virtual bool locationManagerShouldDisplayHeadingCalibration(CLLocationManager& /*manager*/) {
        return false;
    }
};

// Heading from the replay's heading column. Delivery is synchronous with the replay: each row
// of a running heading update reaches the delegate on the replay's thread (the stepping thread
// in lock-step). A row whose heading differs from the last delivered one by less than the
// filter is not delivered.
class CLLocationManager {
  public:
    CLLocationManager();
    ~CLLocationManager();
    CLLocationManager(const CLLocationManager&) = delete;
    CLLocationManager& operator=(const CLLocationManager&) = delete;

    // From the device profile's compass.
    static bool headingAvailable();
    void setDelegate(CLLocationManagerDelegate* delegate);
    CLLocationManagerDelegate* delegate() const;
    void setHeadingFilter(double degrees) { headingFilter_.store(degrees); }
    double headingFilter() const { return headingFilter_.load(); }
    void startUpdatingHeading();
    void stopUpdatingHeading();
    bool isUpdatingHeading() const;
    void dismissHeadingCalibrationDisplay() { ++dismissCount_; }
    int dismissCount() const { return dismissCount_.load(); }
    // What the platform does when the compass needs calibrating: asks the delegate whether to
    // show its calibration screen; answers whether the screen is shown.
    bool requestHeadingCalibration();

  private:
    mutable std::mutex mutex_;
    CLLocationManagerDelegate* delegate_ = nullptr;
    std::atomic<double> headingFilter_{1.0};
    std::atomic<int> dismissCount_{0};
    std::shared_ptr<ReplayConsumer> heading_;
    std::atomic<double> lastHeading_{-1000.0};
};

}  // namespace norvaso::motion
