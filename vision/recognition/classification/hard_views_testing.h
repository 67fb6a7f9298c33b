#pragma once

// The hard views of testdata/recognition/make_hard_views.py (targets tilted to 50 degrees, turned,
// rotated, small and large, blurred, under changing light, half covered, dark and noisy, and
// views without any target over repeating textures) and how recognition results are judged on
// them: a result is found when it names the view's target and puts every target corner within
// kFoundWithin pixels of the truth; any other result is wrong. Shared by the recognition tests
// and the classification benchmark.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/foundation/camera_frame.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/recognition/classification_records.h"

namespace ostrel::hard_views {

constexpr float kFoundWithin = 20.0f;

inline norvaso::sdk::ColorCameraFrameMetadata metadata640() {
    return {60.0f, norvaso::sdk::Size<int>(640, 480), norvaso::sdk::CameraPosition::Back,
            norvaso::sdk::ColorSpace::YUV_420_NV21, 1};
}

struct View {
    std::string file;    // the scene, a 640 x 480 grey PNG
    std::string target;  // empty for a view without a target
    std::string kind;    // "tilt50", ..., or the background of a view without a target
    std::array<std::array<float, 2>, 4> corners{};  // the target corners (0, 0), (W, 0), (W, H), (0, H)
};

// The views of a folder the generator wrote.
inline std::vector<View> readViews(const std::filesystem::path& dir) {
    std::vector<View> views;
    std::ifstream in(dir / "truth.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        View view;
        std::string file;
        fields >> file >> view.target;
        for (auto& corner : view.corners) fields >> corner[0] >> corner[1];
        if (!fields) continue;
        if (view.target == "-") view.target.clear();
        view.file = (dir / "views" / file).string();
        const std::string stem = file.substr(0, file.rfind('.'));
        view.kind = stem.substr(stem.find('_') + 1);
        views.push_back(view);
    }
    return views;
}

// The largest distance, in frame pixels, between where `pose` puts the corners of a target of
// aspect width : height and where the truth has them; infinite for a pose that puts one behind
// the camera or is not a number.
inline float cornerError(const TooN::SE3<float>& pose, int width, int height, const View& view) {
    CameraModel_<float> camera;
    camera.setupCameraWithMetadata(640, 480, metadata640());
    const float m = static_cast<float>(std::max(width, height));
    const float hx = 0.5f * static_cast<float>(width) / m, hy = 0.5f * static_cast<float>(height) / m;
    const float corners[4][2] = {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}};
    float worst = 0.0f;
    for (int k = 0; k < 4; ++k) {
        const TooN::Vector<3, float> c = pose * TooN::makeVector(corners[k][0], corners[k][1], 1.0f);
        if (!(c[2] > 0.0f)) return INFINITY;
        TooN::Vector<2, float> pixel;
        camera.projectPt(TooN::makeVector(c[0] / c[2], c[1] / c[2]), pixel);
        const float d = std::hypot(pixel[0] - view.corners[k][0], pixel[1] - view.corners[k][1]);
        if (!std::isfinite(d)) return INFINITY;
        worst = std::max(worst, d);
    }
    return worst;
}

// What one recognition path made of the views.
struct Tally {
    std::string path;
    int views = 0;        // views with a target
    int found = 0;        // views whose target was found within kFoundWithin
    int wrong = 0;        // results handed on that were not found ones
    int falseViews = 0;   // views without a target that got a result
    std::vector<float> errors;  // corner errors of the found results
    std::vector<std::string> wrongResults;

    // Judges the results of one view: the best found result (if any) counts, every other
    // result more than kFoundWithin off or of another target is wrong. A second result of the
    // same target within reach (a second group of one instance) is neither.
    void add(const View& view, const std::vector<RecognizedTargetResult>& results) {
        if (view.target.empty()) {
            falseViews += results.empty() ? 0 : 1;
        } else {
            ++views;
        }
        float best = INFINITY;
        for (const RecognizedTargetResult& result : results) {
            const bool same = result.model->name == view.target;
            const float error = same ? cornerError(result.pose, result.model->width, result.model->height, view)
                                     : INFINITY;
            if (same && error <= kFoundWithin) {
                best = std::min(best, error);
                continue;
            }
            ++wrong;
            char text[160];
            std::snprintf(text, sizeof text, "%s: %s %s", std::filesystem::path(view.file).filename().c_str(),
                          result.model->name.c_str(),
                          same ? (std::to_string(static_cast<int>(std::min(error, 1e6f))) + " px off").c_str()
                               : "(another target)");
            wrongResults.push_back(text);
        }
        if (std::isfinite(best)) {
            ++found;
            errors.push_back(best);
        }
    }

    float median() const {
        if (errors.empty()) return NAN;
        std::vector<float> sorted = errors;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    float worst() const { return errors.empty() ? NAN : *std::max_element(errors.begin(), errors.end()); }
};

inline void printHeader() {
    std::printf("%-26s %6s %6s %10s %10s %8s %8s\n", "path", "views", "found", "median px", "worst px",
                ">20 px", "empty+");
}

inline void print(const Tally& t) {
    std::printf("%-26s %6d %6d %10.2f %10.2f %8d %8d\n", t.path.c_str(), t.views, t.found, t.median(), t.worst(),
                t.wrong, t.falseViews);
    for (const std::string& text : t.wrongResults) std::printf("    wrong: %s\n", text.c_str());
}

}  // namespace ostrel::hard_views
