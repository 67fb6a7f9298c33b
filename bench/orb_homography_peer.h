#pragma once

// OpenCV's per-frame pipeline for a flat target, the peer of the image trackers' benchmarks:
// ORB (512 features) in the frame, cross-checked brute-force Hamming matching against the
// target's own ORB features, and findHomography(RANSAC) from the matches. Needs OpenCV's
// features2d and calib3d.

#include <TooN/TooN.h>

#include <array>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

namespace norvaso::bench {

class OrbHomographyPeer {
public:
    // `target`: the grey target picture; it must outlive the peer.
    explicit OrbHomographyPeer(const cv::Mat& target)
        : orb_(cv::ORB::create(512)), matcher_(cv::NORM_HAMMING, true), width_(target.cols), height_(target.rows) {
        orb_->detectAndCompute(target, cv::noArray(), targetPoints_, targetDescriptors_);
    }

    // The target's corners (0, 0), (W, 0), (W, H), (0, H) in the grey frame `image`; false when
    // no homography was found.
    bool locate(const cv::Mat& image, std::array<TooN::Vector<2, float>, 4>& corners) {
        std::vector<cv::KeyPoint> points;
        cv::Mat descriptors;
        orb_->detectAndCompute(image, cv::noArray(), points, descriptors);
        std::vector<cv::DMatch> matches;
        matcher_.match(targetDescriptors_, descriptors, matches);
        std::vector<cv::Point2f> from, to;
        for (const cv::DMatch& match : matches) {
            from.push_back(targetPoints_[static_cast<std::size_t>(match.queryIdx)].pt);
            to.push_back(points[static_cast<std::size_t>(match.trainIdx)].pt);
        }
        const cv::Mat H = from.size() >= 4 ? cv::findHomography(from, to, cv::RANSAC, 3.0) : cv::Mat();
        if (H.empty()) return false;
        const float w = static_cast<float>(width_), h = static_cast<float>(height_);
        const float in[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
        for (std::size_t k = 0; k < 4; ++k) {
            const cv::Vec3d q = cv::Matx33d(H) * cv::Vec3d(in[k][0], in[k][1], 1.0);
            corners[k] = TooN::makeVector(static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2]));
        }
        return true;
    }

private:
    cv::Ptr<cv::ORB> orb_;
    cv::BFMatcher matcher_;
    int width_, height_;
    std::vector<cv::KeyPoint> targetPoints_;
    cv::Mat targetDescriptors_;
};

}  // namespace norvaso::bench
