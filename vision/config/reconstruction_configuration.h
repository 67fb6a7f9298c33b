#pragma once

#include "vision/config/configuration_class.h"

// Keys of ReconstructionConfiguration: KEY(context, type, NAME, default, external-pose value).
#define OSTREL_RECONSTRUCTION_CONFIGURATION_KEYS(KEY, C)                                      \
    KEY(C, int, pointsKeyframesMin, 2, 2)                                                     \
    KEY(C, int, pointsParallaxMin, 3, 3)                                                      \
    KEY(C, double, pointClusteringDistThresh, 0.005, 0.005)                                   \
    KEY(C, double, pointDensityEstimationkNNScaleKNNBegin, 0.01, 0.01)                        \
    KEY(C, double, pointDensityEstimationkNNScaleKNNEnd, 0.1, 0.1)                            \
    KEY(C, double, pointDensityEstimationkNNScaleBegin, 1.0, 1.0)                             \
    KEY(C, double, pointDensityEstimationkNNScaleEnd, 4.0, 4.0)                               \
    KEY(C, double, existingPlanesRegionGrowingDistVertScaleQualityBegin, 0.5, 0.5)            \
    KEY(C, double, existingPlanesRegionGrowingDistVertScaleQualityEnd, 0.8, 0.8)              \
    KEY(C, double, existingPlanesRegionGrowingDistVertScaleScaleBegin, 1.05, 1.05)            \
    KEY(C, double, existingPlanesRegionGrowingDistVertScaleScaleEnd, 3.0, 3.0)                \
    KEY(C, double, regionGrowingPointsDistMaxRelativeToPlanePointsDistMeanInit, 3.0, 3.0)     \
    KEY(C, double, regionGrowingPointsDistMaxRelativeToPlanePointsDistMean, 8.0, 8.0)         \
    KEY(C, double, regionGrowingPointsDistMaxRelativeToPlanePointsDistMax, 2.0, 2.0)          \
    KEY(C, double, ransacHypothesisFindingIterationsMaxRelativeToPoints, 5.0, 5.0)            \
    KEY(C, double, ransacHypothesisFindingIterationsTotalMaxRelativeToPoints, 1.5, 1.5)       \
    KEY(C, double, planePointsInlierDistMaxVertRelativeToKNN, 0.1, 0.1)                       \
    KEY(C, double, ransacHypothesisDistMaxRelativeToKNN, 2.0, 2.0)                            \
    KEY(C, double, ransacPointsDistMaxHorizRelativeToDistMaxVert, 10.0, 10.0)                 \
    KEY(C, double, planeMergingConfidenceMinOfMaxThresh, 0.95, 0.95)                          \
    KEY(C, double, planeMergingConfidenceMinOfAvgThresh, 1.01, 1.01)                          \
    KEY(C, double, planeMergingExtensionGrowthMin, 1.05, 1.05)                                \
    KEY(C, double, planePointsOutlierDistMaxVertRelativeToDistMaxVert, 3.0, 5.0)              \
    KEY(C, double, planePointsOutlierExtendedDistMaxVertRelativeToDistMaxVert, 4.0, 5.5)      \
    KEY(C, int, planePointsInliersMin, 8, 8)                                                  \
    KEY(C, double, planeConfidenceQualityBegin, 0.5, 0.5)                                     \
    KEY(C, double, planeConfidenceQualityEnd, 0.8, 0.8)                                       \
    KEY(C, double, planeConfidenceFlatnessNeutral, 5.0, 5.0)                                  \
    KEY(C, double, planeConfidenceFlatnessMax, 10.0, 10.0)                                    \
    KEY(C, double, planeConfidenceFlatnessScale, 0.026000000000000002, 0.026000000000000002) \
    KEY(C, double, planeConfidencePointsSizeScale, 1.0, 1.0)                                  \
    KEY(C, double, planeConfidenceThreshIntermediate, 0.98, 0.98)                             \
    KEY(C, double, planeConfidenceThreshFinal, 1.08, 1.08)

#define OSTREL_RECONSTRUCTION_EXTERNAL_POSE_VALUE(C, type, name, defaultValue, externalPose) \
    static constexpr type name = externalPose;

namespace ostrel {

class ReconstructionConfiguration;
OSTREL_DECLARE_CONFIGURATION(ReconstructionConfiguration, OSTREL_RECONSTRUCTION_CONFIGURATION_KEYS);

// The numbers of plane detection on the SLAM point cloud. Plane detection reads one
// process-wide object (recon::Reconstruction::_config), not a copy per component.
class ReconstructionConfiguration : public Configurable<ReconstructionConfiguration, false> {
public:
    // Values for maps built from poses the platform supplies, one per key; no configuration
    // text reaches them.
    struct ExternalPose {
        OSTREL_RECONSTRUCTION_CONFIGURATION_KEYS(OSTREL_RECONSTRUCTION_EXTERNAL_POSE_VALUE, ExternalPose)
    };

    // The effective values, or, when `externalPose` is set, the ExternalPose values for every key.
    explicit ReconstructionConfiguration(bool externalPose) noexcept;

    OSTREL_CONFIGURATION_MEMBERS(ReconstructionConfiguration, OSTREL_RECONSTRUCTION_CONFIGURATION_KEYS)
};

}  // namespace ostrel
