#pragma once

// Metric scale of a map from pairs of poses: an external, metric pose of the camera (the
// platform's own tracking) and the map's pose of the same frame.
//
// The model is a target that stays still in the metric world: with c_i the metric camera
// centre and v_i the camera-to-target vector in world axes but in map units, every pair
// satisfies c_i + s * v_i = p for one unknown target position p and the scale s (metres per
// map unit). Subtracting the means of both lists removes p, and s is the least-squares
// solution of c'_i + s * v'_i = 0 over the centred lists:
//     s = -sum(c'_i . v'_i) / sum(|v'_i|^2).
// The spreads are the accumulated squared distances of each list from its mean,
// A = sum |c'_i|^2 (square metres) and B = sum |v'_i|^2 (square map units); the fit residual
// is the mean squared miss sum |c'_i + s * v'_i|^2 / n (square metres).
//
// Not thread-safe: one tracker feeds and reads it.

#include <TooN/se3.h>

#include <cstddef>
#include <deque>

namespace ostrel {

class ScaleEstimator {
public:
    // window: how many pairs the lists keep at most (the oldest leave first); 0 or less keeps
    // none.
    explicit ScaleEstimator(int window);

    // cameraInWorld: the world-from-camera pose (the inverse of the external pose), whose
    // translation is the metric camera centre; targetInCamera: the map's camera-from-target
    // pose. Appends the camera centre to the first list and R_cameraInWorld * t_targetInCamera
    // to the second. False, appending nothing, when either pose has an entry that is not a
    // finite number.
    bool addPosition(const TooN::SE3<float>& cameraInWorld, const TooN::SE3<float>& targetInCamera);

    // The least-squares scale of the lists, also kept as the estimator's scale. 1.0 with fewer
    // than 2 pairs, lists of different lengths, or a second list without spread (or whose sums
    // overflow).
    double calcScale();

    // Whether the lists constrain the scale well enough to be trusted. False with fewer than 2
    // pairs. The spread minima are taken from minimumA and minimumB while they are unset
    // (first call, or after a reset). False when the fit residual exceeds tolerance or when
    // spread A or B is below its minimum; a residual above 2 means the pairs disagree (the
    // target moved, tracking jumped) and also empties the estimator as reset() does. On
    // success the minima become the current spreads, so later pairs must widen the baseline.
    bool checkObservability(double tolerance, double minimumA, double minimumB);

    // Empties both lists, scale 1.0, minima unset (-1).
    void reset();

    std::size_t size() const { return positions_.size(); }
    double scale() const { return scale_; }
    double minimumSpreadA() const { return minimumA_; }
    double minimumSpreadB() const { return minimumB_; }

private:
    struct Fit {
        double scale = 1.0;
        double spreadA = 0.0;
        double spreadB = 0.0;
        double residual = 0.0;
    };
    // False when the lists give no fit (fewer than 2 pairs, different lengths, no spread B).
    bool fit(Fit& out) const;

    std::size_t window_;
    std::deque<TooN::Vector<3, float>> positions_;   // metric camera centres
    std::deque<TooN::Vector<3, float>> directions_;  // camera-to-target, world axes, map units
    double scale_ = 1.0;
    double minimumA_ = -1.0;
    double minimumB_ = -1.0;
};

}  // namespace ostrel
