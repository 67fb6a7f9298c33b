#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <vector>

#include "vision/base/image.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/imagetracking/order_statistics.h"
#include "vision/imagetracking/sb_image.h"
#include "vision/map/key_frame.h"
#include "vision/optimization/lm_functions.h"
#include "vision/recognition/model2d.h"

namespace ostrel {

// Refines a 6-DoF pose by dense alignment of a planar template (SBImage) with one level of a key
// frame: every template pixel is compared with the frame sampled through the plane homography of
// the pose, and the increment comes from a robustly weighted trust-region Gauss-Newton iteration
// whose Jacobian uses the mean of template and warped gradients. A normalised cross-correlation
// test on a grid of cells then decides whether the result is believable and, as a side effect,
// builds the occlusion map and the local intensity normalisation the next alignment uses.
//
// The plane is z = 1 of the pose's source frame; a pose change acts on the plane side
// (t += R·dt, R := R·exp(dw)). Per-pixel lists are row-major over the template level in use.
// Single-threaded: owned by one tracker or motion model.
class TemplateOptimizer {
public:
    struct Parameters {
        int estimatorType = 0;  // EstimatorType; other values: plain least squares
        float sigmaFactor = 1.4826f;
        int maxIterations = 10;
        double nccThreshold = 0.7;      // least global NCC that passes
        double cellNccThreshold = 0.7;  // least mean cell NCC that passes
        bool templateFromCamera = false;  // template pixels through the inverse camera matrix
        double initialRadius = 100.0;
        float occlusionThreshold = 0.8f;  // largest mean absolute normalised difference of a visible cell
        bool useColorInvariantLevel = false;
    };

    // The marker of a warped sample that has no frame pixel.
    static constexpr float kInvalidSample = -9.0e10f;

    TemplateOptimizer();
    virtual ~TemplateOptimizer() = default;

    // Stores the pose (rotation coerced; the identity for a pose with an entry that is not a
    // finite number) and builds a 3-level template from the model's image and its mask; without a
    // mask and with maskFromWhite set, the mask that leaves out the white background reaching the
    // image corners.
    void initialize(Model2d& model, const TooN::SE3<float>& pose, bool maskFromWhite);
    // The template level (0 to 2) whose pixel count is nearest size / 4, preferring the coarser
    // level on ties. Needs a template of at least 3 levels.
    int getCurrentLevel(float size) const;
    // Resets the trust-region bookkeeping and aligns the stored template (level -1: by size)
    // against key-frame level 1. false when the alignment failed (pose unchanged) or the
    // verification refused it (pose refined all the same).
    bool optimize(KeyFrame frame, TooN::SE3<float>& pose, float size, int level);
    // Aligns level `level` of image with key-frame level frameLevel from pose and verifies the
    // result. false, leaving pose unchanged, when the pose has an entry that is not a finite
    // number, an equation system has fewer than 10 valid pixels or a step is not a number; false
    // with the refined pose written when the verification fails.
    bool optimizeWithModel(const KeyFrame& frame, const SBImage& image, TooN::SE3<float>& pose, int level,
                           int frameLevel);

    // The equation system at `pose`: cost is half the summed robust loss of the weighted squared
    // residuals, systemCost the cost whose Gauss-Newton system A, b are (see
    // calculateWeightsAndSetupEquationSystemOpt). false (both costs the largest float) with fewer
    // than 10 valid pixels.
    bool getSystem(const CameraModel_<float>& camera, const BaseLayer<unsigned char>& frame,
                   const BaseLayer<unsigned char>& templ, const SBImage::GradientLayer& gradients,
                   const BaseLayer<unsigned char>& mask, const std::vector<float>& weights,
                   std::vector<float>& residuals, std::vector<float>& squaredResiduals,
                   std::vector<TooN::Vector<6, float>>& jacobians, float& cost, float& systemCost,
                   TooN::Vector<6, float>& b, TooN::Matrix<6, 6, float>& A);
    // Residuals, weighted squared residuals (the largest float where invalid) and Jacobian rows of
    // the inner pixels; returns the number of valid pixels.
    int calculateResidualsAndJacobiansOpt(const Image<float>& warped, const BaseLayer<unsigned char>& templ,
                                          const SBImage::GradientLayer& gradients, const std::vector<float>& weights,
                                          int step, std::vector<float>& residuals,
                                          std::vector<float>& squaredResiduals,
                                          std::vector<TooN::Vector<6, float>>& jacobians) const;
    int calculateResidualsAndJacobians(const Image<float>& warped, const BaseLayer<unsigned char>& templ,
                                       const SBImage::GradientLayer& gradients, const std::vector<float>& weights,
                                       int step, std::vector<float>& residuals, std::vector<float>& squaredResiduals,
                                       std::vector<TooN::Vector<6, float>>& jacobians) const;
    // Robustly weighted normal equations, added to b and A (upper triangle accumulated, then
    // mirrored): a pixel adds omega J Jᵀ and omega r J with the robust weight omega = rho'(z) of its
    // weighted squared residual z = w r², but not its template weight w. Returns ½ Σ rho(z);
    // systemCost receives ½ Σ rho(z) / w, the cost whose Gauss-Newton system these equations are.
    float calculateWeightsAndSetupEquationSystemOpt(const std::vector<float>& residuals,
                                                    const std::vector<TooN::Vector<6, float>>& jacobians,
                                                    const std::vector<float>& squaredResiduals, int step,
                                                    float squaredThreshold, TooN::Vector<6, float>& b,
                                                    TooN::Matrix<6, 6, float>& A, float& systemCost) const;
    float calculateWeightsAndSetupEquationSystem(const std::vector<float>& residuals,
                                                 const std::vector<TooN::Vector<6, float>>& jacobians,
                                                 const std::vector<float>& squaredResiduals, int step,
                                                 float squaredThreshold, TooN::Vector<6, float>& b,
                                                 TooN::Matrix<6, 6, float>& A, float& systemCost) const;
    // The squared robust threshold from the valid squared residuals (entries of the largest float
    // are invalid); z keeps its order.
    float calculateSigma(std::vector<float>& z, int count) const;
    // Samples the frame through H (template pixels to frame pixels) into out (the template level's
    // size); invalid samples hold kInvalidSample. Sets the global normalisation (identity when the
    // local maps are filled). false, normalisation unchanged, with fewer than 2 valid pixels.
    bool warpOpt(Image<float>& out, const BaseLayer<unsigned char>& frame, const BaseLayer<unsigned char>& templ,
                 const BaseLayer<unsigned char>& mask, const TooN::Matrix<3, 3, float>& H, int originalWidth);
    bool warp(Image<float>& out, const BaseLayer<unsigned char>& frame, const BaseLayer<unsigned char>& templ,
              const BaseLayer<unsigned char>& mask, const TooN::Matrix<3, 3, float>& H);
    // Verifies the alignment: the template level is cut into n x n cells of 8 or more pixels on
    // its longer side; cells that look occluded are flagged (calculateOcclusionMap), and the result
    // is true when the global or the mean cell NCC of the visible cells reaches its threshold.
    // Rebuilds occlusionMap and the local normalisation maps at the template level's size (cells
    // that are flagged, or nearly uniform in the frame or the template, get offset 0 and a tiny
    // factor, which leaves them out of the next alignment) and sets occludedFraction. false when the level is too small for a grid (occludedFraction 0), when
    // three quarters of the cells are flagged, or when fewer than 50 (or a fifth of the) valid
    // pixels lie in visible cells.
    bool verifyWithNCC(const BaseLayer<unsigned char>& frame, const BaseLayer<unsigned char>& templ,
                       const BaseLayer<unsigned char>& mask, const TooN::Matrix<3, 3, float>& H);
    // Flags cells with fewer than 2 valid pixels or a mean absolute difference of standardised
    // intensities above occlusionThreshold, drops isolated flags, extends flags to the border
    // cells and closes single holes; marks occlusionMap only when more than 7 % of the cells are
    // flagged. false when three quarters or more are flagged.
    bool calculateOcclusionMap(int cellHeight, int cellWidth, const Image<float>& warped,
                               const std::vector<float>& warpedMeans, const std::vector<float>& templateMeans, int n,
                               const std::vector<int>& counts, const std::vector<float>& warpedDeviations,
                               const std::vector<float>& templateDeviations, const BaseLayer<unsigned char>& templ,
                               const BaseLayer<unsigned char>& mask, std::vector<unsigned char>& flags);
    // One trust-region decision: accepts the step when its gain ratio (against the current cost, or
    // the reference cost when that gives more) exceeds lm.minRelativeDecrease (a NaN ratio rejects),
    // and updates the bookkeeping and the radius. Returns whether the step was accepted.
    static bool updateTrustRegion(LMFunctions<float>& lm, float newCost, float predictedDecrease, float& radius);
    // Empties the occlusion and normalisation maps and zeroes the last alignment's figures.
    void reset();

    // The warp from template-level pixels to frame-level pixels for `pose` and the camera K.
    TooN::Matrix<3, 3, float> warpMatrix(const TooN::SE3<float>& pose, const CameraModel_<float>& camera) const;
    // Sets templateWidth/Height and the pixel/plane matrices for a template level.
    void setTemplateGeometry(int width, int height, const CameraModel_<float>& camera);

    SBImage templateImage;
    TooN::SE3<float> pose;
    float warpedScale = 1.0f, templateScale = 1.0f;
    float warpedOffset = 0.0f, templateOffset = 0.0f;
    LMFunctions<float> trustRegion;
    Image<int> occlusionMap;
    Image<float> warpedMeanMap, templateMeanMap;
    Image<float> warpedScaleMap, templateScaleMap;
    TooN::Matrix<3, 3, float> pixelToPlane = TooN::Identity;
    TooN::Matrix<3, 3, float> planeToPixel = TooN::Identity;
    int templateHeight = 0, templateWidth = 0;
    Parameters parameters;
    int acceptedSteps = 0;
    float finalCost = 0.0f;
    float occludedFraction = 0.0f;

private:
    // Reused by every alignment step, so that steps allocate nothing once they have run.
    std::vector<float> warpedValuesScratch;
    std::vector<unsigned char> templateValuesScratch;
    Image<float> warpedScratch;
    mutable OrderStatistics orderStatistics;

    bool localNormalisation() const { return templateMeanMap.width > 0 && templateMeanMap.height > 0; }
    // Empties the normalisation maps when they do not fit the template level in use.
    void dropMapsOfOtherSize();
};

}  // namespace ostrel
