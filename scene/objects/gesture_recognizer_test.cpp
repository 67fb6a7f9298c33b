#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>

#include "scene/objects/gesture_recognizer.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

// Writes every report as "<gesture> <begin|change|end> <values>", values to four significant
// digits.
std::string number(float value) {
    if (std::fabs(value) < 5e-5f) value = 0.0f;
    std::ostringstream out;
    out.precision(4);
    out << value;
    return out.str();
}

template <class T>
class Recorder : public GestureListener<T> {
public:
    Recorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
    void onBegin(const T& data) override { add("begin", data); }
    void onChange(const T& data) override { add("change", data); }
    void onEnd(const T& data) override { add("end", data); }

private:
    void add(const char* what, const T& data) {
        std::string line = name_ + " " + what;
        if constexpr (requires { data.translationX; }) {
            line += " " + number(data.translationX) + " " + number(data.translationY);
        } else if constexpr (requires { data.angle; }) {
            line += " " + number(data.angle);
        } else {
            line += " " + number(data.scale);
        }
        log_.push_back(line);
    }
    std::string name_;
    std::vector<std::string>& log_;
};

// The four recognisers fed as the touch receptionist feeds them: in the order rotation, scale,
// pan, drag; moves hand over the whole current set with the new positions.
struct Recognisers {
    Recognisers() {
        rotation.addListener(rotationLog);
        scale.addListener(scaleLog);
        pan.addListener(panLog);
        drag.addListener(dragLog);
    }
    void run(const std::string& phase, const TouchSet& touches) {
        if (phase == "began") {
            current.insert(touches.begin(), touches.end());
            rotation.touchesBegan(touches);
            scale.touchesBegan(touches);
            pan.touchesBegan(touches);
            drag.touchesBegan(touches);
        } else if (phase == "moved") {
            for (const TouchEvent& t : touches) {
                current.erase(t);
                current.insert(t);
            }
            rotation.touchesMoved(current);
            scale.touchesMoved(current);
            pan.touchesMoved(current);
            drag.touchesMoved(current);
        } else {
            const bool cancel = phase == "cancelled";
            cancel ? rotation.touchesCancelled(touches) : rotation.touchesEnded(touches);
            cancel ? scale.touchesCancelled(touches) : scale.touchesEnded(touches);
            cancel ? pan.touchesCancelled(touches) : pan.touchesEnded(touches);
            cancel ? drag.touchesCancelled(touches) : drag.touchesEnded(touches);
            for (const TouchEvent& t : touches) current.erase(t);
        }
    }

    std::vector<std::string> log;
    Recorder<RotationGestureData> rotationLog{"rotation", log};
    Recorder<ScaleGestureData> scaleLog{"scale", log};
    Recorder<PanGestureData> panLog{"pan", log};
    Recorder<DragGestureData> dragLog{"drag", log};
    RotationGestureRecognizer rotation;
    ScaleGestureRecognizer scale;
    PanGestureRecognizer pan;
    DragGestureRecognizer drag;
    TouchSet current;
};

TEST(GestureRecognizerTest, ScriptedTouchesGiveTheExpectedReports) {
    std::ifstream in(norvaso::testing::sourceDir() / "testdata/scene/objects/gestures.jsonl");
    ASSERT_TRUE(in);
    std::string line;
    int cases = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        Json::Value c;
        std::istringstream text(line);
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &c, nullptr)) << line;
        ++cases;
        Recognisers r;
        for (const Json::Value& step : c["script"]) {
            TouchSet touches;
            for (const Json::Value& t : step[1]) {
                touches.insert(TouchEvent{t[0].asUInt64(), t[1].asFloat(), t[2].asFloat()});
            }
            r.run(step[0].asString(), touches);
        }
        std::vector<std::string> got;
        const std::string only = c.get("only", "").asString();
        for (const std::string& report : r.log) {
            if (only.empty() || report.rfind(only + " ", 0) == 0) got.push_back(report);
        }
        std::vector<std::string> expected;
        for (const Json::Value& report : c["reports"]) expected.push_back(report.asString());
        EXPECT_EQ(got, expected) << c["case"].asString();
    }
    EXPECT_GE(cases, 10);
}

TEST(GestureRecognizerTest, AuxiliaryOperationsMeasureFromTheStartPositions) {
    RotationGestureRecognizer rotation;
    PanGestureRecognizer pan;
    const TouchSet both{{1, 0.4f, 0.5f}, {2, 0.6f, 0.5f}};
    rotation.touchesBegan(both);
    pan.touchesBegan(both);
    // Straight down is 0 degrees; the line pointing right is 90; a quarter turn clockwise +90.
    EXPECT_NEAR(rotation.calculateAngle({1, 0.4f, 0.5f}, {2, 0.4f, 0.7f}), 90.0f, 1e-4f);
    EXPECT_NEAR(rotation.calculateAngle({1, 0.4f, 0.5f}, {2, 0.4f, 0.3f}), -90.0f, 1e-4f);
    float dx = 0, dy = 0;
    pan.calculateDistanceOfLineMidpoints({1, 0.5f, 0.6f}, {2, 0.7f, 0.6f}, dx, dy);
    EXPECT_NEAR(dx, 0.1f, 1e-6f);
    EXPECT_NEAR(dy, 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(ScaleGestureRecognizer::calculateDistance({1, 0, 0}, {2, 0.3f, 0.4f}), 0.5f);
    // Positions that are no numbers give no number, and no crash; an empty set changes nothing.
    DragGestureRecognizer drag;
    drag.touchesBegan({});
    EXPECT_FALSE(drag.isActive());
    drag.touchesBegan({{3, NAN, INFINITY}});
    drag.touchesMoved({{3, 1e38f, -1e38f}});
    EXPECT_TRUE(drag.isActive());
}

}  // namespace
}  // namespace norvaso::sdk_core
