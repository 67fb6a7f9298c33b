#include "sdk/runtime/calibration_manager_internal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/calibration_file.h"
#include "testsupport/capture.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"

namespace norvaso::universal_sdk {
namespace {

using sdk::CalibrationStep;
using sdk::Matrix4;

// What the manager asked of the calculator.
struct CalculatorLog {
    struct Made {
        float fieldOfView;
        int width, height, targetSize;
    };
    struct Eye {
        std::vector<double> firstTarget, secondTarget;
        int firstHeight, secondHeight;
    };
    std::vector<Made> made;
    std::vector<Eye> eyes;
};

// Answers each eye with fixed matrices: the left eye's transformation holds 1..16, the right
// eye's 101..116, each projection a perspective.
class FakeCalculator : public EyeCalibrationCalculator {
public:
    FakeCalculator(CalculatorLog& log, bool succeed, float poison)
        : log_(log), succeed_(succeed), poison_(poison) {}

    bool calculateEye(const std::unique_ptr<ostrel::CalibrationData>& first,
                      const std::unique_ptr<ostrel::CalibrationData>& second, float* transformation,
                      float* projection) override {
        const bool left = log_.eyes.size() % 2 == 0;
        log_.eyes.push_back({std::vector<double>(first->targetMatrix, first->targetMatrix + 16),
                             std::vector<double>(second->targetMatrix, second->targetMatrix + 16),
                             first->rectangleHeight, second->rectangleHeight});
        for (int i = 0; i < 16; ++i) transformation[i] = static_cast<float>(i + (left ? 1 : 101));
        const Matrix4 perspective = Matrix4().setFrustum(left ? 30.0f : 35.0f, 0.8f, 0.05f, 500.0f);
        for (int i = 0; i < 16; ++i) projection[i] = perspective[i];
        projection[5] += poison_;
        return succeed_;
    }

private:
    CalculatorLog& log_;
    bool succeed_;
    float poison_;
};

EyeCalibrationCalculatorFactory fakeFactory(CalculatorLog& log, bool succeed = true,
                                            float poison = 0.0f) {
    return [&log, succeed, poison](float fov, int width, int height, int size) {
        log.made.push_back({fov, width, height, size});
        return std::make_unique<FakeCalculator>(log, succeed, poison);
    };
}

// A target matrix that tells the steps apart: row r, column c holds 10 * step + 4r + c.
Matrix4 targetFor(int step) {
    Matrix4 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m(r, c) = static_cast<float>(10 * step + 4 * r + c);
    }
    return m;
}

void alignAllSteps(CalibrationManagerInternal& manager) {
    for (int step = 0; step < 4; ++step) {
        manager.calibrate(static_cast<CalibrationStep>(step), 100 + step);
        manager.setCalibrationTargetMatrix(targetFor(step));
        manager.setCalibrationTargetSize(189);
        manager.stopCalibration();
    }
}

void expectNear(const Matrix4& actual, const glm::mat4& expected, const std::string& what) {
    const float* e = glm::value_ptr(expected);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], e[i], 1e-5f * (1.0f + std::fabs(e[i]))) << what << " element " << i;
    }
}

bool sameMatrix(const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 16; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

TEST(CalibrationManagerTest, FinishPassesTheStepsAndPlacesTheEyesOnTheirHalves) {
    CalculatorLog log;
    CalibrationManagerInternal manager(fakeFactory(log));
    manager.setDeviceFov(23.0f);
    manager.setDeviceWidth(1280);
    manager.setDeviceHeight(720);
    alignAllSteps(manager);
    EXPECT_FALSE(manager.isCalibrating());
    EXPECT_FALSE(manager.isCalibrated());
    manager.finishCalibration(sdk::StereoscopicDisplayFull);
    ASSERT_TRUE(manager.isCalibrated());

    ASSERT_EQ(log.made.size(), 1u);
    EXPECT_EQ(log.made[0].fieldOfView, 23.0f);
    EXPECT_EQ(log.made[0].width, 1280);
    EXPECT_EQ(log.made[0].height, 720);
    EXPECT_EQ(log.made[0].targetSize, 189);
    // The left eye from steps 0 and 2, the right from 1 and 3; the targets row by row.
    ASSERT_EQ(log.eyes.size(), 2u);
    const int pairs[2][2] = {{0, 2}, {1, 3}};
    for (int eye = 0; eye < 2; ++eye) {
        for (int k = 0; k < 2; ++k) {
            const int step = pairs[eye][k];
            const std::vector<double>& target =
                k == 0 ? log.eyes[eye].firstTarget : log.eyes[eye].secondTarget;
            for (int i = 0; i < 16; ++i) EXPECT_EQ(target[i], 10 * step + i) << step;
            EXPECT_EQ(k == 0 ? log.eyes[eye].firstHeight : log.eyes[eye].secondHeight, 100 + step);
        }
    }

    // Independent reference: each eye's projection squeezed onto its half of the display and
    // flipped about x; the single picture is the right eye's stretched back to full width.
    FakeCalculator reference(log, true, 0.0f);
    float leftT[16], leftP[16], rightT[16], rightP[16];
    std::unique_ptr<ostrel::CalibrationData> none = std::make_unique<ostrel::CalibrationData>();
    reference.calculateEye(none, none, leftT, leftP);
    reference.calculateEye(none, none, rightT, rightP);
    const glm::mat4 flip = glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(1, 0, 0));
    const glm::mat4 half = glm::scale(glm::mat4(1.0f), glm::vec3(0.5f, 1.0f, 1.0f));
    const glm::mat4 left = glm::translate(glm::mat4(1.0f), glm::vec3(-0.5f, 0, 0)) * half *
                           glm::make_mat4(leftP) * flip;
    const glm::mat4 right = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0, 0)) * half *
                            glm::make_mat4(rightP) * flip;
    const sdk::StereoscopicCalibration& stereo = *manager.getStereoscopicCalibration();
    expectNear(stereo.leftProjection, left, "left projection");
    expectNear(stereo.rightProjection, right, "right projection");
    expectNear(manager.getMonoscopicCalibration()->projection,
               right * glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 1.0f, 1.0f)), "mono projection");
    EXPECT_TRUE(sameMatrix(stereo.leftTransformation, Matrix4(leftT)));
    EXPECT_TRUE(sameMatrix(stereo.rightTransformation, Matrix4(rightT)));
    EXPECT_TRUE(sameMatrix(manager.getMonoscopicCalibration()->transformation, Matrix4(rightT)));
}

TEST(CalibrationManagerTest, SideBySideHalvesTheGivenWidthOnce) {
    CalculatorLog log;
    CalibrationManagerInternal manager(fakeFactory(log));
    manager.setDeviceWidth(1281);
    alignAllSteps(manager);
    manager.finishCalibration(sdk::StereoscopicDisplaySideBySide);
    EXPECT_EQ(manager.getDeviceWidth(), 640);
    manager.finishCalibration(sdk::StereoscopicDisplaySideBySide);
    manager.finishCalibration(sdk::StereoscopicDisplayFull);
    ASSERT_EQ(log.made.size(), 3u);
    EXPECT_EQ(log.made[0].width, 640);
    EXPECT_EQ(log.made[1].width, 640) << "a second finish must not halve again";
    EXPECT_EQ(log.made[2].width, 1281);
}

// Worlds reach these operations in any order; out-of-order calls leave the manager
// uncalibrated and never reach missing data.
TEST(CalibrationManagerTest, OutOfOrderStepsAreIgnored) {
    struct Case {
        const char* name;
        void (*act)(CalibrationManagerInternal&);
    };
    const Case cases[] = {
        {"stop before any step", [](CalibrationManagerInternal& m) { m.stopCalibration(); }},
        {"finish with no step",
         [](CalibrationManagerInternal& m) { m.finishCalibration(sdk::StereoscopicDisplayFull); }},
        {"finish with three steps",
         [](CalibrationManagerInternal& m) {
             for (int s : {0, 1, 3}) {
                 m.calibrate(static_cast<CalibrationStep>(s), 90);
                 m.stopCalibration();
             }
             m.finishCalibration(sdk::StereoscopicDisplayFull);
         }},
        {"step 4",
         [](CalibrationManagerInternal& m) { m.calibrate(static_cast<CalibrationStep>(4), 9); }},
        {"step -1",
         [](CalibrationManagerInternal& m) {
             m.calibrate(static_cast<CalibrationStep>(-1), 9);
             m.stopCalibration();
         }},
    };
    for (const Case& c : cases) {
        CalculatorLog log;
        CalibrationManagerInternal manager(fakeFactory(log));
        testing::CapturedOutput output;
        c.act(manager);
        EXPECT_FALSE(manager.isCalibrated()) << c.name;
        EXPECT_TRUE(log.made.empty()) << c.name;
        EXPECT_NE(output.err().find("ignored"), std::string::npos) << c.name;
    }
    // A step outside 0..3 does not start calibrating either.
    CalibrationManagerInternal manager;
    manager.calibrate(static_cast<CalibrationStep>(7), 1);
    EXPECT_FALSE(manager.isCalibrating());
}

TEST(CalibrationManagerTest, AFailedComputationLeavesTheManagerUncalibrated) {
    struct Case {
        const char* name;
        bool succeed;
        float poison;
        bool withFactory;
    };
    const Case cases[] = {
        {"calculator reports failure", false, 0.0f, true},
        {"non-finite projection", true, std::numeric_limits<float>::quiet_NaN(), true},
        {"infinite projection", true, std::numeric_limits<float>::infinity(), true},
        {"no calculator", true, 0.0f, false},
    };
    for (const Case& c : cases) {
        CalculatorLog log;
        CalibrationManagerInternal manager(c.withFactory ? fakeFactory(log, c.succeed, c.poison)
                                                         : EyeCalibrationCalculatorFactory());
        alignAllSteps(manager);
        manager.finishCalibration(sdk::StereoscopicDisplayFull);
        EXPECT_FALSE(manager.isCalibrated()) << c.name;
        EXPECT_TRUE(sameMatrix(manager.getStereoscopicCalibration()->leftProjection, Matrix4()))
            << c.name << ": nothing of the failed result is kept";
    }
}

TEST(CalibrationManagerTest, RoundTripThroughTheCalibrationFile) {
    testing::TempDir dir;
    const std::string path = (dir / "glasses.json").string();
    CalculatorLog log;
    CalibrationManagerInternal writer(fakeFactory(log));
    writer.checkForCalibration(path);
    EXPECT_FALSE(writer.isCalibrated()) << "no file yet";
    writer.exitCalibration();
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing to write while uncalibrated";
    writer.setDeviceWidth(1280);
    writer.setDeviceHeight(720);
    alignAllSteps(writer);
    writer.setCalibrationTargetSize(211);
    writer.finishCalibration(sdk::StereoscopicDisplayFull);
    writer.exitCalibration();
    ASSERT_TRUE(std::filesystem::exists(path));

    CalibrationManagerInternal reader;
    reader.checkForCalibration(path);
    ASSERT_TRUE(reader.isCalibrated());
    const sdk::StereoscopicCalibration& written = *writer.getStereoscopicCalibration();
    const sdk::StereoscopicCalibration& read = *reader.getStereoscopicCalibration();
    EXPECT_TRUE(sameMatrix(read.leftTransformation, written.leftTransformation));
    EXPECT_TRUE(sameMatrix(read.rightTransformation, written.rightTransformation));
    EXPECT_TRUE(sameMatrix(read.leftProjection, written.leftProjection));
    EXPECT_TRUE(sameMatrix(read.rightProjection, written.rightProjection));
    EXPECT_TRUE(sameMatrix(reader.getMonoscopicCalibration()->projection,
                           writer.getMonoscopicCalibration()->projection));
    EXPECT_TRUE(sameMatrix(reader.getMonoscopicCalibration()->transformation,
                           writer.getMonoscopicCalibration()->transformation));

    // An independent reader sees the same matrices, row by row, and the size.
    ASSERT_TRUE(testing::haveProgram("jq")) << "jq is installed by scripts/install-deps";
    const std::string numbers = (dir / "numbers.txt").string();
    ASSERT_EQ(testing::runCommand("jq -r '.left[], .right[], .leftProj[], .rightProj[], .size' '" +
                                  path + "' > '" + numbers + "'"),
              0);
    std::ifstream in(numbers);
    in.imbue(std::locale::classic());
    const Matrix4* matrices[] = {&written.leftTransformation, &written.rightTransformation,
                                 &written.leftProjection, &written.rightProjection};
    for (const Matrix4* m : matrices) {
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                double value = 0;
                ASSERT_TRUE(in >> value);
                EXPECT_EQ(static_cast<float>(value), (*m)(r, c)) << "row " << r << " column " << c;
            }
        }
    }
    double size = 0;
    ASSERT_TRUE(in >> size);
    EXPECT_EQ(size, 211.0);
}

TEST(CalibrationManagerTest, ValidationAcceptsOnlyCompleteFiles) {
    const std::string row16 = "[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,2.5]";
    const std::string good = "{\"left\":" + row16 + ",\"right\":" + row16 +
                             ",\"leftProj\":" + row16 + ",\"rightProj\":" + row16 +
                             ",\"size\":150}";
    const auto with = [&](const std::string& key, const std::string& value) {
        std::string text = good;
        const std::size_t at = text.find("\"" + key + "\":") + key.size() + 3;
        const std::size_t end = key == "size" ? text.size() - 1 : text.find(']', at) + 1;
        return text.replace(at, end - at, value);
    };
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"complete", good, true},
        {"with comments", "// stored calibration\n" + good, true},
        {"empty object", "{}", false},
        {"not json", "calibration", false},
        {"array root", "[" + good + "]", false},
        {"no size", with("size", "null"), false},
        {"size as text", with("size", "\"150\""), false},
        {"fifteen numbers", with("leftProj", "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]"), false},
        {"seventeen numbers", with("right", "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1,9]"), false},
        {"a text element", with("left", "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,\"1\"]"), false},
        {"a bool element", with("left", "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,true]"), false},
        {"beyond float", with("rightProj", "[1e300,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]"), false},
        {"object matrix", with("left", "{\"0\":1}"), false},
        {"nested too deep", with("left", std::string(5000, '[') + std::string(5000, ']')), false},
    };
    for (const Case& c : cases) {
        sdk::StereoscopicCalibration calibration;
        calibration.leftTransformation.scale(3.0f);
        float size = -7.0f;
        EXPECT_EQ(CalibrationFile::fromText(c.text, calibration, size), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(size, 150.0f);
            EXPECT_EQ(calibration.leftProjection(3, 3), 2.5f) << "row-order element (3, 3)";
        } else {
            EXPECT_EQ(size, -7.0f) << c.name << ": nothing committed";
            EXPECT_EQ(calibration.leftTransformation(0, 0), 3.0f) << c.name;
        }
    }
}

TEST(CalibrationManagerTest, AnInvalidFileKeepsTheLoadedCalibrationButClearsCalibrated) {
    testing::TempDir dir;
    CalculatorLog log;
    CalibrationManagerInternal manager(fakeFactory(log));
    const std::string path = (dir / "good.json").string();
    manager.checkForCalibration(path);
    alignAllSteps(manager);
    manager.finishCalibration(sdk::StereoscopicDisplayFull);
    manager.exitCalibration();
    const Matrix4 before = manager.getStereoscopicCalibration()->leftProjection;

    std::ofstream(dir / "partial.json") << "{\"left\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]}";
    std::filesystem::create_directory(dir / "folder");
    for (const char* name : {"partial.json", "folder", "missing.json"}) {
        manager.checkForCalibration(path);
        ASSERT_TRUE(manager.isCalibrated());
        manager.checkForCalibration((dir / name).string());
        EXPECT_FALSE(manager.isCalibrated()) << name;
        EXPECT_TRUE(sameMatrix(manager.getStereoscopicCalibration()->leftProjection, before))
            << name;
    }
}

TEST(CalibrationManagerTest, AFailedWriteIsLoggedAsAnError) {
    testing::TempDir dir;
    CalculatorLog log;
    CalibrationManagerInternal manager(fakeFactory(log));
    manager.checkForCalibration((dir / "no-such-folder" / "glasses.json").string());
    alignAllSteps(manager);
    manager.finishCalibration(sdk::StereoscopicDisplayFull);
    testing::CapturedOutput output;
    manager.exitCalibration();
    EXPECT_NE(output.err().find(">ERROR: [FileSystem]"), std::string::npos) << output.err();
    EXPECT_NE(output.err().find("Could not write the calibration file"), std::string::npos);
}

TEST(CalibrationManagerTest, NamesFromWorldsResolveOnlyInsideTheCalibrationFolder) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "calibrations");
    CalculatorLog log;
    {
        CalibrationManagerInternal writer(fakeFactory(log));
        writer.checkForCalibration((dir / "calibrations" / "glasses.json").string());
        alignAllSteps(writer);
        writer.finishCalibration(sdk::StereoscopicDisplayFull);
        writer.exitCalibration();
        std::filesystem::copy_file(dir / "calibrations" / "glasses.json", dir / "outside.json");
    }
    CalibrationManagerInternal manager;
    manager.checkForCalibrationFile("glasses.json");
    EXPECT_FALSE(manager.isCalibrated()) << "no calibration folder set";

    manager.setCalibrationDirectory((dir / "calibrations").string());
    manager.checkForCalibrationFile("glasses.json");
    EXPECT_TRUE(manager.isCalibrated());

    const std::string refused[] = {"../outside.json",
                                   (dir / "outside.json").string(),
                                   "sub/glasses.json",
                                   "..\\outside.json",
                                   "..",
                                   ".",
                                   "",
                                   std::string("glasses.json\0x", 14)};
    for (const std::string& name : refused) {
        manager.checkForCalibrationFile("glasses.json");
        ASSERT_TRUE(manager.isCalibrated());
        manager.checkForCalibrationFile(name);
        EXPECT_FALSE(manager.isCalibrated()) << name;
    }
}

}  // namespace
}  // namespace norvaso::universal_sdk
