#include "sdk/runtime/calibration_file.h"

#include <cmath>
#include <limits>

#include "sdk/runtime/json_text.h"

namespace norvaso::universal_sdk {

namespace {

Json::Value rowsOf(const sdk::Matrix4& matrix) {
    Json::Value rows(Json::arrayValue);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) rows.append(static_cast<double>(matrix(r, c)));
    }
    return rows;
}

// A number within the float range (a text like 1e999 reads as an infinite double).
bool readFloat(const Json::Value& value, float& out) {
    if (!value.isNumeric()) return false;
    const double d = value.asDouble();
    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) return false;
    out = static_cast<float>(d);
    return true;
}

bool readRows(const Json::Value& root, const char* key, sdk::Matrix4& out) {
    const Json::Value rows = root.get(key, Json::Value());
    if (!rows.isArray() || rows.size() != 16) return false;
    sdk::Matrix4 matrix;
    for (Json::ArrayIndex i = 0; i < 16; ++i) {
        float element;
        if (!readFloat(rows[i], element)) return false;
        matrix(static_cast<int>(i / 4), static_cast<int>(i % 4)) = element;
    }
    out = matrix;
    return true;
}

}  // namespace

std::string CalibrationFile::toText(const sdk::StereoscopicCalibration& calibration,
                                    float targetSize) {
    Json::Value root(Json::objectValue);
    root["left"] = rowsOf(calibration.leftTransformation);
    root["right"] = rowsOf(calibration.rightTransformation);
    root["leftProj"] = rowsOf(calibration.leftProjection);
    root["rightProj"] = rowsOf(calibration.rightProjection);
    root["size"] = static_cast<double>(targetSize);
    return Json::FastWriter().write(root);
}

bool CalibrationFile::fromText(const std::string& text, sdk::StereoscopicCalibration& calibration,
                               float& targetSize) {
    Json::Value root;
    if (!parseJsonText(text, root)) return false;
    if (!root.isObject()) return false;

    sdk::StereoscopicCalibration read;
    float size;
    if (!readRows(root, "left", read.leftTransformation) ||
        !readRows(root, "right", read.rightTransformation) ||
        !readRows(root, "leftProj", read.leftProjection) ||
        !readRows(root, "rightProj", read.rightProjection) ||
        !readFloat(root.get("size", Json::Value()), size)) {
        return false;
    }
    calibration = read;
    targetSize = size;
    return true;
}

}  // namespace norvaso::universal_sdk
