#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "sdk/foundation/value_types.h"
#include "vision/base/image.h"
#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/serializable.h"
#include "vision/compute/camera/camera_model.h"

namespace ostrel {

// The per-point working record of the trackers: one 3-D point followed from frame to frame, with
// where it was predicted and found, its image Jacobian, a gradient template and the scores and
// counters by which points are chosen for tracking. Image tracking works on it; SLAM and object
// tracking derive their points from it. It belongs to one tracker and has no lock.
//
// Stored form: one member per field below, under the field's name (32 in all; the patch buffer is
// scratch and never stored). Writing adds exactly these members and leaves every other member of
// the composite alone, so a derived record may add its own before or after. Reading takes every
// key as optional (an absent one keeps its field), removes the keys it read and leaves the others
// for the derived record; like onLoaded, it drops the patch buffer. Streamed reading answers the same 32 names and null for any other; a
// derived record forwards the names it does not answer for to this one.
class TrackingPoint : public Serializable {
public:
    // Scratch bytes that image tracking allocates on first use and reuses. A copy of the point
    // starts without them and an assignment empties the destination's, so no two points ever
    // own the same bytes.
    class PatchBuffer {
    public:
        PatchBuffer() = default;
        PatchBuffer(const PatchBuffer&) {}
        PatchBuffer& operator=(const PatchBuffer&) {
            bytes_.reset();
            return *this;
        }
        PatchBuffer(PatchBuffer&&) noexcept = default;
        PatchBuffer& operator=(PatchBuffer&&) noexcept = default;

        // Replaces the bytes by n new (uninitialised) ones and returns them.
        unsigned char* allocate(std::size_t n) {
            bytes_.reset(new unsigned char[n]);
            return bytes_.get();
        }
        void release() { bytes_.reset(); }
        // The bytes, or null when none are held.
        unsigned char* get() const { return bytes_.get(); }

    private:
        std::unique_ptr<unsigned char[]> bytes_;
    };

    TrackingPoint();
    ~TrackingPoint() override;
    TrackingPoint(const TrackingPoint&);
    TrackingPoint& operator=(const TrackingPoint&);

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    // Drops the patch buffer: a loaded point never carries a stale patch.
    void onLoaded() override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;

    // Settings of calcPositionKLT.
    struct KLTConfig {
        int windowSize = 8;      // side N of the square window, pixels
        int maxIterations = 20;  // most update steps
        float epsilon = 0.0f;    // converged when a step's squared length (pixels^2) is at most this
        float minEigExp = -4.0f;  // refuse windows whose smaller eigenvalue per pixel < 10^minEigExp
        float minDetExp = -7.0f;  // refuse windows whose structure-tensor determinant < 10^minDetExp
        float stepSize = 1.0f;    // factor on every step
    };

    // Moves worldPos into the camera by the camera-from-world `pose` (projPt, always written)
    // and through the camera into pixels. False, with isVisible false, when the point lies less
    // than 0.001 in front of the camera, beyond the camera's radius limit, or outside
    // [0, cameraWidth] x [0, cameraHeight] (pixProjected is written once the depth and radius
    // tests pass). On true also writes camDerivs, the pixel derivative with respect to the
    // normalised image point. Derived points refine this and call it first.
    virtual bool projectPoint(const TooN::SE3<float>& pose, const CameraModel_<float>& camera);

    // jacobian = d pixel / d delta for the pose step exp(delta) * pose, delta = (translation,
    // rotation), from projPt and camDerivs of the last projection that returned true.
    void calcJacobian();

    // Refines subPixPos, the window centre in `current`, by Lucas-Kanade tracking of the N x N
    // window centred at `referencePos` of `reference`, whose Scharr derivatives (gain 32) are
    // gradientX and gradientY. The window must stay inside `region` (the whole reference image
    // when null) at the start, on every step and at the end. False when the window leaves the
    // region, has too little texture (a window side below 1 always has), or a step is not a
    // number; subPixPos then holds the last estimate. All images share the reference's size and
    // row stride. No allocation for windows up to kKltStackWindow pixels.
    bool calcPositionKLT(const KLTConfig& config, const TooN::Vector<2, float>& referencePos,
                         const Image<unsigned char>& reference, const Layer<short>& gradientX,
                         const Layer<short>& gradientY, const Image<unsigned char>& current,
                         const std::shared_ptr<norvaso::sdk::Rectangle<int>>& region);
    static constexpr int kKltStackWindow = 32;

    TooN::Vector<2, float> pixProjected = TooN::Zeros;  // predicted pixel position
    TooN::Vector<2, float> pixFound = TooN::Zeros;      // where the point was found this frame
    TooN::Vector<3, float> projPt = TooN::Zeros;        // the point in camera coordinates
    TooN::Vector<3, float> worldPos = TooN::Zeros;      // the point in world (or model) coordinates
    // Beside the positions it is projected from and into: one cache line for a projection.
    TooN::Matrix<2, 2, float> camDerivs = TooN::Identity;  // camera projection derivatives
    TooN::Vector<2, float> prevPos = TooN::Zeros;       // pixel position in the previous frame
    // Pixel position with respect to the six pose parameters.
    TooN::Matrix<2, 6, float> jacobian = TooN::Zeros;
    // Gradient pairs of the patch around the point, 10 x 10.
    Layer<std::pair<short, short>> gradientTemplate;
    TooN::Vector<2, float> subPixPos = TooN::makeVector(-1.0f, -1.0f);  // (-1, -1) while unset
    TooN::Vector<2, float> covError = TooN::Zeros;       // error covariance of the found position
    double normCovError = 0.0;
    bool nearImageBorder = false;
    // Bundle adjustment's pose estimation weighs this point's cost with loss scale 0.5.
    bool lossScale = false;
    std::int32_t foundLevel = 0;  // pyramid level found on
    InterestPoint interestPoint;
    std::int32_t modelPointIndex = 0;  // the map or model point this record belongs to
    bool isSelectedForTracking = false;
    std::int32_t inlierCount = 0;
    std::int32_t outlierCount = 0;
    double scoreCloseToBoundary = 0.0;
    double scoreTracking = 0.0;
    double scoreDistribution = 0.0;
    double scoreReprojError = 0.0;
    std::int32_t trackingCount = 0;
    std::int32_t trackingRegressionCount = 0;
    double trackingConfidence = 0.0;
    PatchBuffer patchBuffer;
    // Last, so that they share a cache line with the first fields of a derived record: a
    // selection pass reads and clears these of thousands of points that it never tests further.
    bool found = false;
    bool isInlier = false;  // inlier of the last pose estimate
    bool isVisible = false;
    std::int32_t sceneLevel = 0;  // pyramid level searched
    double scoreStrength = 0.0;
    double scoreTrackingCount = 0.0;
};

// d pixel / d delta for the pose step exp(delta) * pose, delta = (translation, rotation), of a
// point seen at `cameraPoint` (camera coordinates, depth not 0) through a lens whose pixel
// derivative with respect to the normalised image point is `pixelDerivs`. Formed in double,
// rounded once.
TooN::Matrix<2, 6, float> poseStepJacobian(const TooN::Vector<3, float>& cameraPoint,
                                           const TooN::Matrix<2, 2, float>& pixelDerivs);

}  // namespace ostrel
