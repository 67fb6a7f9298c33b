#pragma once

// Helpers of the statistics record tests: stored forms, a text of a Variant tree that shows every
// tag, and records filled with values that differ from their initial ones.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vision/base/serializable.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/variant.h"
#include "vision/config/statistics/internal_stats.h"

namespace ostrel::testing {

inline Variant storedForm(const Serializable& record) {
    SerializerCache cache;
    Variant v;
    v.copyFrom(record, cache);
    return v;
}

inline Variant emptyTemplate(const Serializable& record) {
    Variant::Members members;
    record.toEmptyTemplate(members);
    return Variant(std::move(members));
}

// The tree as text: each value with its tag letter, numbers exactly, composites as {key=...},
// arrays as [elements|element template].
inline std::string describe(const Variant& v) {
    char buffer[64];
    switch (v.type()) {
        case Variant::Bool:
            return v.as<bool>() ? "B:1" : "B:0";
        case Variant::Int:
            return "I:" + std::to_string(v.as<int>());
        case Variant::UInt:
            return "U:" + std::to_string(v.as<unsigned int>());
        case Variant::Float:
            std::snprintf(buffer, sizeof buffer, "F:%a", static_cast<double>(v.as<float>()));
            return buffer;
        case Variant::Double:
            std::snprintf(buffer, sizeof buffer, "D:%a", v.as<double>());
            return buffer;
        case Variant::String:
            return "S:'" + v.as<std::string>() + "'";
        case Variant::Composite: {
            std::string text = "{";
            for (const auto& [key, member] : v.asComposite()) text += key + "=" + describe(member) + ";";
            return text + "}";
        }
        case Variant::Array: {
            std::string text = "[";
            for (const Variant& element : v.asArray()) text += describe(element) + ",";
            text += "|";
            if (const auto base = v.baseTemplate()) text += describe(*base);
            return text + "]";
        }
        case Variant::Blob:
            return "O";
        case Variant::Handle:
            return "H";
        default:
            return "N";
    }
}

// Key -> tag letter of a composite's members.
inline std::map<std::string, char> keyTags(const Variant& composite) {
    std::map<std::string, char> tags;
    for (const auto& [key, member] : composite.asComposite()) tags[key] = static_cast<char>(member.type());
    return tags;
}

// The description of the members of `v` that `keys` names.
inline std::string describeKeys(const Variant& v, const std::vector<std::string>& keys) {
    std::string text;
    const Variant::Members& members = v.asComposite();
    for (const std::string& key : keys) {
        const auto found = members.find(key);
        text += key + "=" + (found == members.end() ? std::string("absent") : describe(found->second)) + ";";
    }
    return text;
}

// ---- filled records ----------------------------------------------------------------------------

inline stats::PlaneStat filledPlane(int id) {
    stats::PlaneStat p;
    p.center = {1.5f, -2.25f, 3.0f + static_cast<float>(id)};
    p.axisX = {1, 0, 0};
    p.axisY = {0, 0, 1};
    p.axisZ = {0, -1, 0};
    p.extensionX = {-0.5f, 0.75f};
    p.extensionY = {-1.0f, 1.25f};
    p.points = {{0.1f, 0.2f, 0.3f}};
    p.hullPoints = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    p.hullPointsUVs = {{0.5f, 0.25f, 0}, {-0.5f, 0.125f, 2}, {0.0f, -1.0f, 0}};
    p.id = id;
    p.type = 4;
    p.confidence = 0.875;
    p.distMaxVert = 0.03125;
    p.distMaxHoriz = 0.0625;
    p.distMeanInliers = 0.01;
    return p;
}

inline stats::PlanesStat filledPlanes() {
    stats::PlanesStat s;
    s.sceneTitle = "office";
    s.groundTruth = "office-gt";
    s.planes = {filledPlane(7), filledPlane(9)};
    s.planesGroundTruth = {filledPlane(1)};
    s.gravity = {0.0f, -9.81f, 0.0f};
    s.knnDistMean = 0.0123;
    s.inlierRatio = 0.5;
    s.distMeanInliers = 0.004;
    s.groundTruthDist = 1.1;
    s.groundTruthCoverage = 1.2;
    s.groundTruthDistThresh = 1.3;
    s.groundTruthCoverageThresh = 1.4;
    s.groundTruthInlierRatio = 1.5;
    s.time = 12.5;
    s.timeThresh = 13.5;
    s.testValid = true;
    s.cntPointsValid = 11;
    s.cntPointsInitialized = 12;
    s.cntPointsValidParallax = 13;
    s.cntPointsValidMeasurements = 14;
    s.cntPointsValidInBB = 15;
    s.cntPointsTotal = 16;
    s.cntPlaneIds = 2;
    s.frameNbr = 42;
    s.cloudPoints = {1, 2, 3};
    s.cloudPointPlaneIndices = {0};
    s.cloudPointMaxParallax = {0.5f};
    return s;
}

inline stats::KeyFrameStat filledKeyFrame(int index) {
    stats::KeyFrameStat k;
    k.index = index;
    k.pose = {0.1, 0.2, 0.3, 1.0, 0.0, 0.0, 0.0};
    k.fov = 62.5;
    k.nMeasurements = 120 + index;
    k.reprojError = 33.75;
    k.histogramLevel = {60, 30, 20, 10 + index};
    k.projectionCenter = {320.5f, 240.25f, 0};
    k.selected = false;
    return k;
}

inline stats::PointCloudEvolutionEntry filledPointCloudEntry() {
    stats::PointCloudEvolutionEntry e;
    e.frameSyncIndex = 3;
    e.keyFrameStats = {filledKeyFrame(4), filledKeyFrame(8)};
    e.histogramMeasurements = {0, 5, 7};
    e.histogramReprojError = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
    e.numberOfPoints = 12;
    e.rmse = 0.6875;
    e.planesStats = filledPlanes();
    e.alignmentError.meanSE = 0.1;
    e.alignmentError.maxSE = 0.2;
    e.alignmentError.minSE = 0.05;
    e.alignmentError.stdDev = 0.01;
    e.alignmentError.valid = true;
    e.runtime = 4.5;
    e.pointColors = {{1, 0, 0, 1}};
    e.pointScales = {6};
    e.pointMeasurementCounts = {2};
    e.pointMaxParallax = {0.25f};
    e.pointInitialized = {true};
    return e;
}

inline stats::RecognitionStats filledRecognition(const std::string& name) {
    stats::RecognitionStats r;
    r.curRecoRunTime = 17;
    r.recoRunTime = {12.0, 15.5};
    r.curMatches = 90;
    r.matches = {80, 85};
    r.curInlierRatio = 0.7;
    r.inlierRatio = {0.5, 0.625};
    r.curMatchesRatio = 0.2;
    r.matchesRatio = {0.125, 0.25};
    r.curValid = 1;
    r.valid = {0, 1};
    r.curPose = {1, 2, 3, 1, 0, 0, 0};
    r.pose = {{0.1, 0.2, 0.3, 1.0, 0.0, 0.0, 0.0}, {0.4, 0.5, 0.6, 0.0, 1.0, 0.0, 0.0}};
    r.targetName = name;
    return r;
}

// Sets the common part of a target record: current values and series.
inline void fillCommon(stats::TargetStats& t, const std::string& name, int id) {
    t.idString = name;
    t.uniqueID = id;
    t.physHeight = 0.25;
    t.curValid = 1;
    t.valid = {1, 0, 1};
    t.curTrackingQuality = 2;
    t.trackingQuality = {2, 2};
    t.curPose = {1, 2, 3, 1, 0, 0, 0};
    t.pose = {{0.1, 0.2, 0.3, 1.0, 0.0, 0.0, 0.0}};
    t.curTrackerRuntime = 5.5;
    t.trackerRuntime = {4.5, 6.5};
}

inline stats::FrameDataEntry filledFrame() {
    stats::FrameDataEntry f;
    f.curTimeStamp = 100.5;
    f.timeStamp = {99.5, 100.5};
    f.curTotalProcessingTime = 21;
    f.totalProcessingTime = {20, 21};
    stats::TargetStats_3d slam("slam", 3);
    fillCommon(slam, "slam", 3);
    slam.trackingQuality3d = {1, 2};
    slam.numKeyFrames = {5};
    f.targets3d = {slam};
    stats::TargetStats_2d image("poster", 0);
    fillCommon(image, "poster", 0);
    image.coarseTrackingGood = {true, false};
    f.targets2d = {image, stats::TargetStats_2d("flyer", 1)};
    stats::TargetStats_Hybrid object("mug", 2);
    fillCommon(object, "mug", 2);
    object.sigmaBegin = {1.5f};
    f.targetsHybrid = {object};
    f.recoStats = {filledRecognition("3_poster")};
    f.frameScale = 0.5f;
    return f;
}

inline stats::RefInfoEntry filledRefInfo(const std::string& name) {
    stats::RefInfoEntry r(name);
    static const int model = 0;
    r.objectModel = &model;
    r.edgeSegments = {{0, 0, 0, 1, 1, 1}};
    r.refInfo_2d.targetWidth = 640;
    r.refInfo_2d.targetHeight = 480;
    r.refInfo_2d.entryType = 1;
    r.refInfo_2d.points = {{-0.5f, -0.375f, 1}, {0.5f, 0.375f, 1}};
    r.refInfo_3d.nbOfKeyFrames = 6;
    r.refInfo_3d.nbOfPoints = 321;
    return r;
}

}  // namespace ostrel::testing
