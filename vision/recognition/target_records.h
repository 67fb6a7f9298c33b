#pragma once

#include <TooN/TooN.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/recognition/model2d.h"

// The keypoint record of one image target: its keypoints with one descriptor row each, and the
// points of its 2-D model. Copies copy the point lists and share the descriptor pixels.
struct KPD {
    std::int32_t width = 0;   // pixels of the image the keypoints were taken from
    std::int32_t height = 0;
    std::vector<ostrel::InterestPoint> keypoints;    // pixel positions in coordsPixel
    std::vector<ostrel::InterestPoint> modelPoints;  // points of the 2-D model and of results
    std::vector<ostrel::FeaturePoint> features;      // empty; carried with the record
    // One row per keypoint holding its descriptor bytes (grey, one byte per pixel).
    ostrel::Layer<unsigned char> descriptors{0, 0, nullptr, ostrel::FrameColorSpaceGreyscale};
};

namespace ostrel {

class RandomForestNVMT_HE;

// The configuration block of a target collection. Classification reads `descriptorKind` (6 ORB,
// 4 BRISK, anything else: no features), `maxCandidates` and `briskOctaves`; the other settings
// are carried with the block (those with a place in the collection file are stored there).
// Every producer keeps these defaults and sets only the two strings.
struct CCfg {
    std::string directory;
    std::string name = "test";
    std::int32_t param1 = 320;
    float param2 = 20.0f;
    std::int32_t descriptorKind = 4;
    std::int32_t maxCandidates = 5;
    bool flag1 = false;
    bool flag2 = false;
    std::int32_t briskOctaves = 4;
    std::int32_t param3 = 3;
    bool flag3 = false;
    bool flag4 = true;
    std::int32_t param4 = 256;
    bool flag5 = false;
    std::int32_t param5 = 10;
    std::int32_t param6 = 6;
    bool flag6 = true;
    bool flag7 = true;
    float param7 = 0.2f;
    float param8 = 0.00234f;
    std::int32_t param9 = 0;
    float param10 = 50.0f;
    std::int32_t param11 = 64;
};

// One target of a collection.
struct NVCTarget {
    std::string name;
    std::int32_t physicalHeight = -1;  // -1 until read
};

// The training entry of one target of a run-time dataset. Copies copy the keypoints and cylinder
// points and share the descriptor pixels, the forest and the model record.
struct NVCEntry {
    std::vector<InterestPoint> keypoints;  // pixel positions in coordsPixel
    // One descriptor row per keypoint (grey, one byte per pixel).
    Layer<unsigned char> descriptors{0, 0, nullptr, FrameColorSpaceGreyscale};
    // Cylinder targets: the keypoints' positions on the cylinder surface; empty for planar ones.
    std::vector<TooN::Vector<3, float>> cylinderPoints;
    // The target's own forest over its descriptors; null until trained.
    std::shared_ptr<RandomForestNVMT_HE> forest;
    Model2d model;
};

}  // namespace ostrel
