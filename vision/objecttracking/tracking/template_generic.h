#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "vision/base/image.h"
#include "vision/base/layer.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/imagetracking/demeter_interface.h"
#include "vision/map/container/map.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/gpu/texture_renderer.h"
#include "vision/objecttracking/texture_tracking_point.h"

namespace ostrel {

// The photometric term of the template trackers. initialize() samples the textured mesh of the
// map's edge model into texture tracking points (template grey value, surface normal, inverse
// local variance, specular weight) and hands them to its texture renderer; per frame the renderer
// projects them, preprocessData() keeps the visible points whose image and template gradients
// agree and fits a gain and offset from image to template intensity, and the optimiser evaluates
// residuals r = pixValue - gain I - offset with 6-parameter rows (translation first; derivatives
// of the prediction for the pose step applied on the left), robust costs and weights.
//
// Points whose 5 x 5 window around their rounded projection leaves the current image or any
// gradient image are rejected like any other (trackingCount 0); a point that has moved out of
// the image since contributes residual 0 with a zero row. A sub-mesh whose texture id names no
// texture of the mesh, or that maps no sample, contributes no points.
//
// Threads: one optimiser's thread. initialize() and the renderer's projections need a context of
// the off-screen GPU layer current on that thread (without one no point is ever visible). The
// map must outlive the term; its edge model's mesh is shared with the renderer.
class TemplateGeneric : public DemeterInterface {
public:
    struct NormalizeCoeffs {
        float gain = 1.0f;
        float offset = 0.0f;
    };

    explicit TemplateGeneric(Map& map);
    ~TemplateGeneric() override;

    // Copies the camera and the pose (rotation re-orthonormalised), samples the mesh and sets the
    // renderer up with depth tolerance 0.01. A map without edge model or mesh gives no points.
    void initialize(const CameraModel_<float>& camera, const TooN::SE3<float>& pose);
    // Copies the frame's level-0 image and its gradient pair (Scharr, read times 0.0625).
    void setCurrentFrame(const BaseLayer<unsigned char>& image, const std::pair<Layer<short>, Layer<short>>& gradients);
    // Candidates: the renderer's visible points; replaces the accepted points and coefficients,
    // and the accepted points' indices in the renderer's points.
    void preprocessData();
    // Accepts the candidates whose image and template gradients agree (clearing `accepted`
    // first) and returns the gain and offset that map image onto template intensity (1 and 0
    // when the accepted image or template values are all 0, or none is accepted).
    NormalizeCoeffs calcMean(const Image<unsigned char>& image, const std::vector<TextureTrackingPoint*>& candidates,
                             std::vector<TextureTrackingPoint*>& accepted,
                             const std::pair<Layer<float>, Layer<float>>& templateGradients) const;

    // One residual, row and squared residual per accepted point, in order, with the current
    // coefficients; the lists are grown when shorter. Always true.
    bool evaluateResidualsAndJacobians(std::vector<float>& residuals, std::vector<TooN::Vector<6, float>>& jacobians,
                                       std::vector<float>& squaredErrors) const override;
    bool evaluateResidualsAndJacobians(const std::vector<TextureTrackingPoint*>& points, const NormalizeCoeffs& coeffs,
                                       std::vector<TooN::Vector<6, float>>& jacobians, std::vector<float>& residuals,
                                       std::vector<float>& squaredErrors) const;
    // As the two above over the accepted points, reading each point's template from the copy
    // preprocessData took and its projection from the renderer's last projection (what the
    // point holds once the renderer settles), not from the point: the optimiser's trials, which
    // touch the points only for their tracking counts. Valid while the accepted points' template
    // members are as preprocessData found them.
    bool evaluateAcceptedSamples(std::vector<float>& residuals, std::vector<TooN::Vector<6, float>>& jacobians,
                                 std::vector<float>& squaredErrors) const;
    // Its tracking counts and scores are stepped in a copy, which reaches the points at
    // storeAcceptedCounts() (preprocessData, initialize and the destructor store first): every
    // trial would otherwise write a line of every accepted point.
    float calculateAcceptedCostAndWeight(EstimatorType type, const std::vector<float>& residuals, float sigmaSquared,
                                         std::vector<float>& weights);
    void storeAcceptedCounts();
    // Robust scale of a copy of the squared residuals.
    float calculateSigma(EstimatorType type, float factor, const std::vector<float>& squaredErrors) const override;
    // calculateWeightsAndCost over the accepted points.
    float calculateCostAndWeight(EstimatorType type, const std::vector<float>& residuals, float sigmaSquared,
                                 std::vector<float>& weights) const override;
    // Per residual with c the point's specularFactor: weight = score x c x psi(r^2), where the
    // point's trackingCount counts up to 450 (from 1 when it was negative) and score =
    // trackingCount / 450; returns 0.5 sum c rho(r^2). Types outside 1..5 are plain squares.
    float calculateWeightsAndCost(const std::vector<TextureTrackingPoint*>& points, EstimatorType type,
                                  const std::vector<float>& residuals, float sigmaSquared,
                                  std::vector<float>& weights) const;
    // Takes the pose as it is (no re-orthonormalisation); the options are not read.
    void updateState(const TooN::SE3<float>& pose, const DemeterInterface::StateOptions* options) override;

    // The row of a point at model position `modelPoint` for the image gradient `gradient`.
    TooN::Vector<6, float> imgJacSE3(const TooN::Vector<2, float>& gradient, const TooN::Vector<3, float>& modelPoint) const;
    // Diagnostic: prints "  ncc: <value>" and a line end: the normalised cross-correlation of
    // image and template values over the points whose template and image inverse variances
    // agree (ratio in [0.01, 50]). The flag is not read.
    void calcNcc(const Image<unsigned char>& image, const std::vector<TextureTrackingPoint*>& points, bool flag) const;

    // The evidence that `pose` shows the object: over the samples preprocessData accepted,
    // projected at `pose` into the current frame (those falling outside it count as missing),
    // the share found in the frame and the correlation of the frame's values there with their
    // template values (0 with fewer than kMinimumEvidenceSamples samples in the frame or without
    // variation in either).
    // The same correlation cell by cell: the frame split into squares of kEvidenceCell pixels,
    // a cell counted when at least kMinimumCellSamples samples fall in it and both the frame's
    // and the template's values vary there, and agreeing when they correlate by at least
    // kCellCorrelation. A pose that slid by a few pixels along a direction the samples barely
    // constrain keeps much of the whole correlation (the texture's coarse shading still lines
    // up) while the fine texture in each cell no longer does.
    struct Evidence {
        std::size_t samples = 0;
        double inFrameShare = 0.0;
        double correlation = 0.0;
        int cells = 0;
        int agreeingCells = 0;
        double agreeingShare() const { return cells > 0 ? static_cast<double>(agreeingCells) / cells : 0.0; }
    };
    static constexpr std::size_t kMinimumEvidenceSamples = 10;
    static constexpr int kEvidenceCell = 24;
    static constexpr int kMinimumCellSamples = 8;
    static constexpr double kCellCorrelation = 0.4;
    // Non-const: the per-cell sums live in a buffer the term keeps from frame to frame.
    Evidence evidenceAt(const TooN::SE3<float>& pose);

    const TextureRenderer& renderer() const { return renderer_; }
    TextureRenderer& renderer() { return renderer_; }
    const std::vector<TextureTrackingPoint*>& acceptedPoints() const { return acceptedPoints_; }
    // Of preprocessData's accepted points, in the same order.
    const std::vector<std::uint32_t>& acceptedIndices() const { return acceptedIndices_; }
    const NormalizeCoeffs& coefficients() const { return coefficients_; }
    int candidateCount() const { return candidateCount_; }
    bool initialised() const { return initialised_; }

    Image<unsigned char> currentImage;
    Layer<short> gradientX, gradientY;
    CameraModel_<float> camera;
    // Model-to-camera pose at which residuals are evaluated; the owning optimiser may set it.
    TooN::SE3<float> pose;

private:
    // The pose's rotation (row by row) and translation, and the focal lengths.
    struct RigidMotion {
        float rotation[9], translation[3], fx, fy;
    };
    RigidMotion rigidMotion() const;
    // An accepted point's template as preprocessData copied it, with its index in the
    // renderer's points: the points lie apart on the heap, these members lines away from their
    // projection and tracking count.
    struct AcceptedSample {
        float worldPos[3];
        float pixValue;
        float gradProjected[2];
        float specularFactor;
        std::uint32_t index;
    };
    // The residual, squared residual and row of a point projected at `pixel`; residual 0 and a
    // zero row when the pixel leaves the frame or a gradient image.
    void evaluateAt(const RigidMotion& motion, const NormalizeCoeffs& coeffs, const float* pixel, float pixValue,
                    const float* gradProjected, const float* worldPos, float& residual, float& squaredError,
                    float* row) const;
    // imgJacSE3's row for the image gradient (gradientX, gradientY) into row[0..5].
    static void projectionRow(const RigidMotion& motion, float gradientX, float gradientY, const float* modelPoint,
                              float* row);
    void samplePoints(Mesh& mesh, std::vector<std::shared_ptr<TextureTrackingPoint>>& points) const;

    bool initialised_ = false;
    Map& map_;
    TextureRenderer renderer_;
    std::vector<TextureTrackingPoint*> acceptedPoints_;
    std::vector<std::uint32_t> acceptedIndices_;
    std::vector<AcceptedSample> acceptedSamples_;
    std::vector<std::int32_t> acceptedCounts_;
    // evidenceAt's sums per cell, kept so that a frame's check allocates nothing. Plain sums: a
    // cell holds a few dozen values of 0..255, far from cancelling.
    struct CellSums {
        int n = 0;
        double image = 0.0, templ = 0.0, imageSquares = 0.0, templateSquares = 0.0, products = 0.0;
    };
    std::vector<CellSums> evidenceCells_;
    bool countsPending_ = false;
    NormalizeCoeffs coefficients_;
    int candidateCount_ = 0;
};

}  // namespace ostrel
