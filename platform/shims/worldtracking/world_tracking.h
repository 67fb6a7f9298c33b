#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/shims/foundation/platform_error.h"
#include "platform/shims/pixelbuffer/pixel_buffer.h"
#include "sdk/foundation/error.h"

namespace norvaso::worldtracking {

// A 4 x 4 single-precision matrix, 16 floats column by column (the platform's simd matrix).
using Matrix4f = std::array<float, 16>;
Matrix4f identityMatrix();

struct Float3 {
    float x = 0, y = 0, z = 0;
};

inline constexpr long ARPlaneDetectionNone = 0;
inline constexpr long ARPlaneDetectionHorizontal = 1;
inline constexpr long ARWorldAlignmentGravity = 0;

inline constexpr int ARTrackingStateNotAvailable = 0;
inline constexpr int ARTrackingStateLimited = 1;
inline constexpr int ARTrackingStateNormal = 2;

inline constexpr long ARHitTestResultTypeFeaturePoint = 1;
inline constexpr long ARHitTestResultTypeExistingPlaneUsingExtent = 16;

inline constexpr const char* kARErrorDomain = "com.apple.arkit.error";
// Camera use not authorised.
inline constexpr long ARErrorCodeCameraUnauthorized = 103;

class ARWorldTrackingConfiguration {
  public:
    // From the device profile (not supported unless the profile says so).
    static bool isSupported();
    bool lightEstimationEnabled = true;
    long planeDetection = ARPlaneDetectionNone;
    long worldAlignment = ARWorldAlignmentGravity;
};

class ARAnchor {
  public:
    explicit ARAnchor(const Matrix4f& transform) : transform_(transform) {}
    virtual ~ARAnchor() = default;
    const Matrix4f& transform() const { return transform_; }

  private:
    Matrix4f transform_;
};

// A detected plane: its own y axis is the normal, its extent is measured along its x and z axes
// around its origin.
class ARPlaneAnchor : public ARAnchor {
  public:
    ARPlaneAnchor(const Matrix4f& transform, float extentX, float extentZ)
        : ARAnchor(transform), extent_{extentX, 0, extentZ} {}
    Float3 extent() const { return extent_; }

  private:
    Float3 extent_;
};

struct ARCamera {
    // Camera to world; the camera looks along its -z axis, +y up in the captured image.
    Matrix4f transform = identityMatrix();
    // Three columns of three: (fx, 0, 0), (0, fy, 0), (cx, cy, 1), in captured-image pixels.
    std::array<float, 9> intrinsics{};
    int trackingState = ARTrackingStateNotAvailable;
    // Pitch (x), yaw (y), roll (z) in radians: the rotation is Ry(yaw) Rx(pitch) Rz(roll).
    Float3 eulerAngles;
    int imageWidth = 0;
    int imageHeight = 0;
};

struct ARHitTestResult {
    long type = 0;
    float distance = 0;
    Matrix4f worldTransform = identityMatrix();
    // The plane hit (plane results); null for feature points.
    std::shared_ptr<ARPlaneAnchor> anchor;
};

class ARFrame {
  public:
    double timestamp = 0;  // seconds
    std::shared_ptr<pixelbuffer::PixelBuffer> capturedImage;
    ARCamera camera;
    std::vector<Float3> rawFeaturePoints;
    std::vector<std::shared_ptr<ARPlaneAnchor>> planes;

    // (x, y) normalised in the captured image (0..1, y downwards). Results nearest first: planes
    // (type 16) whose extent holds the ray's hit, and (type 1) the feature point nearest the ray
    // within 2 degrees of it.
    std::vector<ARHitTestResult> hitTest(double x, double y, long types) const;
};

class ARSession;

class ARSessionDelegate {
  public:
    virtual ~ARSessionDelegate() = default;
    virtual void sessionWasInterrupted(ARSession& /*session*/) {}
    virtual void sessionInterruptionEnded(ARSession& /*session*/) {}
    virtual void sessionDidFailWithError(ARSession& /*session*/,
                                         const foundation::PlatformError& /*error*/) {}
    virtual bool sessionShouldAttemptRelocalization(ARSession& /*session*/) { return false; }
};

// A scripted world-tracking session: what the camera sees and where it is, frame by frame.
//
// Text form, one directive a line, fields separated by commas; blank lines and lines starting
// with '#' are skipped:
//   video, PATH                       frames decoded from the recorded video (a relative path is
//                                     taken from the script's folder); without one, mid-grey
//   size, WIDTH, HEIGHT               captured-image size (default: the video's, else 64 x 48)
//   unpadded                          captured-image rows exactly as wide as the image
//   intrinsics, FX, FY, CX, CY
//   frame, TIME, STATE, 16 numbers    one frame: time (seconds, never backwards), tracking state
//                                     0..2, camera transform column by column
//   plane, FROM, 16 numbers, EX, EZ   a plane known from frame FROM on (0-based)
//   points, FRAME, X, Y, Z, ...       raw feature points of that frame (world)
//   fail, FRAME, CODE, MESSAGE        the session fails when it reaches that frame
//   interrupt, FRAME / resume, FRAME  an interruption begins / ends at that frame
// Untrusted input: every number finite, counts bounded; a bad line gives an Error naming it.
struct SessionScript {
    static constexpr const char* kErrorDomain = "com.norvaso.platform.world_tracking_script";
    static constexpr std::size_t kMaximumLines = 100'000;
    static constexpr std::size_t kMaximumLineLength = 65'536;
    static constexpr int kMaximumDimension = 4096;

    struct Frame {
        double time = 0;
        int trackingState = ARTrackingStateNormal;
        Matrix4f transform = identityMatrix();
        std::vector<Float3> points;
    };
    struct Plane {
        std::size_t fromFrame = 0;
        Matrix4f transform = identityMatrix();
        float extentX = 0, extentZ = 0;
    };
    struct Event {
        enum class Kind { Failure, Interruption, InterruptionEnded };
        Kind kind = Kind::Failure;
        std::size_t frame = 0;
        long code = 0;
        std::string message;
    };

    std::string videoPath;
    int width = 0, height = 0;  // 0: the video's, else 64 x 48
    bool unpadded = false;
    float fx = 50, fy = 50, cx = 32, cy = 24;
    std::vector<Frame> frames;
    std::vector<Plane> planes;
    std::vector<Event> events;

    // `folder` resolves a relative video path.
    static sdk::CallValue<SessionScript> parse(const std::string& text, const std::string& folder = "");
    // Only a regular file, read without blocking.
    static sdk::CallValue<SessionScript> load(const std::string& path);
};

// The process's script, read by each session when it is made (none: no frame ever).
void setCurrentScript(std::shared_ptr<const SessionScript> script);

// Frames come one per step(): a running session takes the script's next frame as its current
// frame, with the planes known by then, and meets the failures and interruptions of that
// frame, telling its delegate on the stepping thread. Anchors added stay with the session.
//
// Threads: every operation from any thread; the current frame is swapped under a lock.
class ARSession {
  public:
    ARSession();
    ~ARSession();
    ARSession(const ARSession&) = delete;
    ARSession& operator=(const ARSession&) = delete;

    // The delegate must outlive the session or be cleared first; clearing waits for a call to
    // it in flight on another thread.
    void setDelegate(ARSessionDelegate* delegate);
    void runWithConfiguration(const ARWorldTrackingConfiguration& configuration);
    void pause();
    bool isRunning() const { return running_.load(); }
    int runCount() const { return runCount_.load(); }
    std::shared_ptr<ARFrame> currentFrame() const;
    void addAnchor(std::shared_ptr<ARAnchor> anchor);
    std::vector<std::shared_ptr<ARAnchor>> anchors() const;

    // False when the session is not running or the script has no frame left.
    bool step();
    // Steps every running session of the process; how many took a frame.
    static int stepRunningSessions();

  private:
    std::shared_ptr<ARFrame> makeFrame(std::size_t index);

    std::shared_ptr<const SessionScript> script_;
    mutable std::mutex mutex_;
    std::mutex stepMutex_;
    // Held while the delegate is told something, so once setDelegate returns the old delegate
    // is not called any more.
    std::recursive_mutex delegateMutex_;
    ARSessionDelegate* delegate_ = nullptr;
    std::shared_ptr<ARFrame> currentFrame_;
    std::vector<std::shared_ptr<ARAnchor>> anchors_;
    std::vector<std::shared_ptr<ARPlaneAnchor>> planes_;
    std::size_t nextFrame_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<int> runCount_{0};
    struct Video;
    std::unique_ptr<Video> video_;
};

}  // namespace norvaso::worldtracking
