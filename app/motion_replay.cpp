#include "app/motion_replay.h"

#include <cmath>
#include <utility>

namespace {

using norvaso::motion::CMRotationMatrix;
using norvaso::motion::MotionReplay;

// Sensor attitudes are rotations up to the recording's rounding (six decimals is common): rows
// and columns of unit length, at right angles, turning the right way. Anything else would skew
// or mirror the world the device sees.
bool isRotation(const CMRotationMatrix& m) {
    const double r[3][3] = {{m.m11, m.m12, m.m13}, {m.m21, m.m22, m.m23}, {m.m31, m.m32, m.m33}};
    constexpr double kTolerance = 1e-3;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double dot = r[i][0] * r[j][0] + r[i][1] * r[j][1] + r[i][2] * r[j][2];
            if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > kTolerance) return false;
        }
    }
    const double determinant = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                               r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                               r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    return determinant > 0;
}

}  // namespace

std::optional<NVHostMotionReplay> NVHostMotionReplay::parse(const std::string& text, std::string* problem) {
    auto parsed = MotionReplay::parse(text);
    if (!parsed.isSuccess()) {
        if (problem) *problem = parsed.status.error.getMessage();
        return std::nullopt;
    }
    return checked(std::move(parsed.value), problem);
}

std::optional<NVHostMotionReplay> NVHostMotionReplay::checked(MotionReplay replay, std::string* problem) {
    bool anySample = false;
    for (std::size_t i = 0; i < replay.rows.size(); ++i) {
        const MotionReplay::Row& row = replay.rows[i];
        if (row.errorCode != 0) continue;
        anySample = true;
        if (!isRotation(row.attitude)) {
            if (problem) {
                *problem = "Motion replay line " + std::to_string(row.line) +
                           ": the attitude is not a rotation matrix";
            }
            return std::nullopt;
        }
    }
    if (!anySample) {
        if (problem) *problem = "the motion replay holds no samples";
        return std::nullopt;
    }
    return NVHostMotionReplay(std::make_shared<const MotionReplay>(std::move(replay)));
}

std::optional<NVHostMotionReplay> NVHostMotionReplay::load(const std::string& path, std::string* problem) {
    // The stand-in's reader opens regular files only, without blocking, and bounds the size.
    auto loaded = MotionReplay::load(path);
    if (!loaded.isSuccess()) {
        // Its file errors name the file; its line errors do not.
        const auto& error = loaded.status.error;
        if (problem) *problem = (error.getCode() == 2 ? "" : path + ": ") + error.getMessage();
        return std::nullopt;
    }
    std::string why;
    auto replay = checked(std::move(loaded.value), &why);
    if (!replay && problem) *problem = path + ": " + why;
    return replay;
}

void NVHostMotionReplay::install(bool lockstep) const {
    norvaso::motion::setCurrentReplay(replay_, lockstep ? norvaso::motion::ReplayPace::LockStep
                                                        : norvaso::motion::ReplayPace::Recorded);
}

void NVHostMotionReplay::uninstall() {
    norvaso::motion::setCurrentReplay(nullptr, norvaso::motion::ReplayPace::LockStep);
}

void NVHostMotionReplay::advanceTo(double seconds) {
    const auto& rows = replay_->rows;
    if (!startedAt_) {
        if (!norvaso::motion::stepReplay()) return;
        startedAt_ = seconds;
        handed_ = 1;
    }
    const double origin = rows.front().time;
    while (handed_ < rows.size() && rows[handed_].time - origin <= seconds - *startedAt_) {
        if (!norvaso::motion::stepReplay()) break;
        ++handed_;
    }
}
