#pragma once

// The hard sequences of testdata/tracking/make_hard_sequence.py (fast motion, exposure blur,
// changing light and shadow, low light with noise, a target that leaves and returns, a fast roll,
// a tilt to 50 degrees, a still target) and an independent tracker to hold ours against: an
// OpenCV chain of pyramidal Lucas-Kanade flow and a RANSAC homography, started from the same pose.
// Shared by the sequence tests and the patch tracker benchmark; OpenCV is a test and benchmark
// peer only.

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "vision/imagetracking/patch/hard_sequences_material.h"

namespace ostrel::hard_sequences {

constexpr double kWithin = 10.0;

// Where a homography (target pixels to frame pixels) puts the target corners (0, 0), (W, 0),
// (W, H), (0, H).
inline std::array<cv::Point2d, 4> cornersOf(const cv::Mat& H, int width, int height) {
    std::vector<cv::Point2d> from = {{0.0, 0.0}, {double(width), 0.0}, {double(width), double(height)},
                                     {0.0, double(height)}},
                             to;
    cv::perspectiveTransform(from, to, H);
    return {to[0], to[1], to[2], to[3]};
}

// Lucas-Kanade flow of good features inside the target's outline from frame to frame, and a
// RANSAC homography of their target positions to where the flow took them. Re-detects features
// inside the tracked outline when fewer than half of them are left; lost when fewer than 12
// points agree with a homography (or the flow keeps fewer than that).
class LucasKanadeChain {
public:
    LucasKanadeChain(int width, int height) : width_(width), height_(height) {}

    // Starts on `frame` with H the target's homography into it.
    void start(const cv::Mat& frame, const cv::Mat& H) {
        H_ = H.clone();
        detect(frame);
        previous_ = frame.clone();
        tracked_ = targetPoints_.size() >= kMinPoints;
    }

    // Follows the target into `frame`; whether it is still tracked.
    bool step(const cv::Mat& frame) {
        if (!tracked_) return false;
        std::vector<cv::Point2f> next;
        std::vector<unsigned char> status;
        std::vector<float> error;
        cv::calcOpticalFlowPyrLK(previous_, frame, framePoints_, next, status, error, cv::Size(21, 21), 3);
        std::vector<cv::Point2f> target, seen;
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (!status[i]) continue;
            target.push_back(targetPoints_[i]);
            seen.push_back(next[i]);
        }
        previous_ = frame.clone();
        if (target.size() < kMinPoints) return tracked_ = false;
        std::vector<unsigned char> inliers;
        const cv::Mat H = cv::findHomography(target, seen, cv::RANSAC, 3.0, inliers);
        if (H.empty() || cv::countNonZero(inliers) < static_cast<int>(kMinPoints)) return tracked_ = false;
        H_ = H;
        targetPoints_.clear();
        framePoints_.clear();
        for (std::size_t i = 0; i < inliers.size(); ++i) {
            if (!inliers[i]) continue;
            targetPoints_.push_back(target[i]);
            framePoints_.push_back(seen[i]);
        }
        if (targetPoints_.size() < detected_ / 2) detect(frame);
        return tracked_ = true;
    }

    bool tracked() const { return tracked_; }
    std::array<cv::Point2d, 4> corners() const { return cornersOf(H_, width_, height_); }

private:
    static constexpr std::size_t kMinPoints = 12;

    void detect(const cv::Mat& frame) {
        cv::Mat mask = cv::Mat::zeros(frame.size(), CV_8UC1);
        const std::array<cv::Point2d, 4> c = corners();
        std::vector<cv::Point> outline;
        for (const cv::Point2d& p : c) outline.emplace_back(cvRound(p.x), cvRound(p.y));
        cv::fillConvexPoly(mask, outline, cv::Scalar(255));
        std::vector<cv::Point2f> found;
        cv::goodFeaturesToTrack(frame, found, 300, 0.01, 7, mask);
        framePoints_ = found;
        targetPoints_.clear();
        if (!found.empty()) cv::perspectiveTransform(found, targetPoints_, H_.inv());
        detected_ = found.size();
    }

    int width_, height_;
    cv::Mat H_, previous_;
    std::vector<cv::Point2f> targetPoints_, framePoints_;
    std::size_t detected_ = 0;
    bool tracked_ = false;
};

// One tracker's account of a sequence: per frame whether it reported the target tracked and its
// corner error (RMS over the four corners, pixels; NaN while not tracked).
struct Account {
    std::vector<bool> tracked;
    std::vector<double> error;

    void add(bool isTracked, double cornerError) {
        tracked.push_back(isTracked);
        error.push_back(isTracked ? cornerError : NAN);
    }
    int frames() const { return static_cast<int>(tracked.size()); }
    int trackedFrames() const { return static_cast<int>(std::count(tracked.begin(), tracked.end(), true)); }
    int within(double bound = kWithin) const {
        int n = 0;
        for (std::size_t i = 0; i < error.size(); ++i) n += tracked[i] && error[i] <= bound ? 1 : 0;
        return n;
    }
    double rms() const {
        double sum = 0.0;
        int n = 0;
        for (std::size_t i = 0; i < error.size(); ++i) {
            if (!tracked[i]) continue;
            sum += error[i] * error[i];
            ++n;
        }
        return n == 0 ? NAN : std::sqrt(sum / n);
    }
    double worst() const {
        double w = 0.0;
        for (std::size_t i = 0; i < error.size(); ++i) {
            if (tracked[i]) w = std::max(w, error[i]);
        }
        return w;
    }
    // Frames on which a tracked target was lost.
    int losses() const {
        int n = 0;
        for (std::size_t i = 1; i < tracked.size(); ++i) n += tracked[i - 1] && !tracked[i] ? 1 : 0;
        return n;
    }
};

inline void printHeader() {
    std::printf("%-9s %6s | %-38s | %-38s\n", "sequence", "frames", "patch tracker: tracked <=10px rms worst lost",
                "LK chain: tracked <=10px rms worst lost");
}

inline void print(const std::string& kind, const Account& ours, const Account& chain) {
    std::printf("%-9s %6d | %7d %6d %7.2f %7.2f %4d          | %7d %6d %7.2f %7.2f %4d\n", kind.c_str(),
                ours.frames(), ours.trackedFrames(), ours.within(), ours.rms(), ours.worst(), ours.losses(),
                chain.trackedFrames(), chain.within(), chain.rms(), chain.worst(), chain.losses());
}

}  // namespace ostrel::hard_sequences
