#pragma once

#include <map>
#include <string>
#include <vector>

#include "vision/base/variant.h"
#include "vision/config/statistics/statistics_points.h"
#include "vision/config/statistics/target_stats.h"

// The three kinds of target statistics. Each writes the common part, then its own keys; reading
// and streamed reading are those of TargetStats.

namespace ostrel::stats {

// A SLAM tracker or initialiser. Its own tracking quality is stored under "trackingQuality" in
// place of the common one.
class TargetStats_3d : public TargetStats {
public:
    TargetStats_3d();
    TargetStats_3d(const std::string& name, int uniqueId);

    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;

    int curTrackingQuality3d = 0;  // 0, 1 or 2
    std::vector<int> trackingQuality3d;
    int curNumKeyFrames = 0;
    std::vector<int> numKeyFrames;
    int curNumPoints = 0;
    std::vector<int> numPoints;
    double curMappingRuntime;  // NaN until set
    std::vector<double> mappingRuntime;
    int curAttemptedLvl0 = 0;
    std::vector<int> attemptedLvl0;
    int curAttemptedLvl1 = 0;
    std::vector<int> attemptedLvl1;
    int curAttemptedLvl2 = 0;
    std::vector<int> attemptedLvl2;
    int curAttemptedLvl3 = 0;
    std::vector<int> attemptedLvl3;
    int curFoundLvl0 = 0;
    std::vector<int> foundLvl0;
    int curFoundLvl1 = 0;
    std::vector<int> foundLvl1;
    int curFoundLvl2 = 0;
    std::vector<int> foundLvl2;
    int curFoundLvl3 = 0;
    std::vector<int> foundLvl3;
    int curInlierLvl0 = 0;
    std::vector<int> inlierLvl0;
    int curInlierLvl1 = 0;
    std::vector<int> inlierLvl1;
    int curInlierLvl2 = 0;
    std::vector<int> inlierLvl2;
    int curInlierLvl3 = 0;
    std::vector<int> inlierLvl3;

    // Start and end positions of the live tracks of the last SLAM initialisation, in the same
    // order; shared by every container and written without a lock.
    static std::vector<Point_2d> _initStartPoints;
    static std::vector<Point_2d> _initEndPoints;
};

// The image-target tracker.
class TargetStats_2d : public TargetStats {
public:
    TargetStats_2d() = default;
    TargetStats_2d(const std::string& name, int uniqueId) : TargetStats(name, uniqueId) {}

    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;

    int curAttemptedFine = 0;
    std::vector<int> attemptedFine;
    int curAttemptedCoarse = 0;
    std::vector<int> attemptedCoarse;
    int curFoundFine = 0;
    std::vector<int> foundFine;
    int curFoundCoarse = 0;
    std::vector<int> foundCoarse;
    int curInlierFine = 0;
    std::vector<int> inlierFine;
    int curInlierCoarse = 0;
    std::vector<int> inlierCoarse;
    int curIterationsCoarseESM = 0;
    std::vector<int> iterationsCoarseESM;
    double curRmseCoarseESM = 0;
    std::vector<double> rmseCoarseESM;
    int curIterationsFineESM = 0;
    std::vector<int> iterationsFineESM;
    double curRmseFineESM = 0;
    std::vector<double> rmseFineESM;
    bool curCoarseTrackingGood = false;
    std::vector<bool> coarseTrackingGood;
    bool curFineTrackingGood = false;
    std::vector<bool> fineTrackingGood;
    std::vector<double> curFinePose;    // after the fine pass, 7 values; not stored
    std::vector<double> curCoarsePose;  // after the coarse pass, 7 values; not stored
};

// The object trackers.
class TargetStats_Hybrid : public TargetStats {
public:
    TargetStats_Hybrid();
    TargetStats_Hybrid(const std::string& name, int uniqueId);

    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;

    int curIterations = 0;
    std::vector<int> iterations;
    float curSigmaBegin;  // NaN until set, like the other float values
    std::vector<float> sigmaBegin;
    float curSigmaEnd;
    std::vector<float> sigmaEnd;
    float curCostBegin;
    std::vector<float> costBegin;
    float curCostEnd;
    std::vector<float> costEnd;
    float curAvgInlierCost;
    std::vector<float> avgInlierCost;
    int curAttempted = 0;
    std::vector<int> attempted;
    int curFound = 0;
    std::vector<int> found;
    int curInlier = 0;
    std::vector<int> inlier;
    int curAttemptedFeature = 0;
    std::vector<int> attemptedFeature;
    int curFoundFeature = 0;
    std::vector<int> foundFeature;
    int curInlierFeature = 0;
    std::vector<int> inlierFeature;
    int curAttemptedEdge = 0;
    std::vector<int> attemptedEdge;
    int curFoundEdge = 0;
    std::vector<int> foundEdge;
    int curInlierEdge = 0;
    std::vector<int> inlierEdge;
};

}  // namespace ostrel::stats
