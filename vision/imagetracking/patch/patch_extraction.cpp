// Patch extraction of the patch tracker: the patches of flat targets warped from the target
// image, and the rendered warp pyramid of cylinder targets with the patches cut from it.
#include <algorithm>
#include <cmath>

#include "vision/base/geometry.h"
#include "vision/base/warping.h"
#include "vision/compute/kernels/image_scaling.h"
#include "vision/imagetracking/patch/patch_tracker.h"
#include "vision/imagetracking/patch/pose_homography.h"

namespace ostrel {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// The cylinder's 3-D point of level-1 target pixel (k, y).
struct CylinderGeometry {
    float radius = 0.0f;
    float angleStep = 0.0f;  // 2 pi / C
    float inverseM = 0.0f;
    float halfW = 0.0f, halfH = 0.0f;

    CylinderGeometry(double circumference, int width, int height) {
        const float C = static_cast<float>(circumference);
        const float M = static_cast<float>(std::max(width, height));
        radius = C / kTwoPi;
        angleStep = kTwoPi / C;
        inverseM = 1.0f / M;
        halfW = 0.5f * static_cast<float>(width) / M;
        halfH = 0.5f * static_cast<float>(height) / M;
    }

    TooN::Vector<3, float> point(int k, int y) const {
        const float theta = (static_cast<float>(k) * inverseM - halfW) * angleStep + kHalfPi;
        return TooN::makeVector(radius * std::cos(theta), radius * std::sin(theta),
                                halfH - (static_cast<float>(y) * inverseM - halfH));
    }
};

}  // namespace

const Level& PatchTracker::searchLevel(int level) const {
    return model->colorInvariant ? currentFrame.getColorInvariantLevel(level) : currentFrame.getLevel(level);
}

void PatchTracker::extractPatches(std::vector<TrackingPoint*>& points, bool bilinear, int a,
                                  std::vector<unsigned char>& buffers, bool skipFound) {
    const CameraModel_<float>& frameCamera = currentFrame->cameraModel;
    std::array<TooN::Matrix<3, 3, float>, 4> H;
    std::array<TooN::Vector<2, float>, 4> scale;
    const int levels = std::min<int>(4, static_cast<int>(currentFrame->levels.size()));
    for (int l = 0; l < levels; ++l) {
        scale[l] = currentFrame.getLevel(l).getScaleFactors();
        const int w = static_cast<int>(static_cast<float>(model->width) / scale[l][0]);
        const int h = static_cast<int>(static_cast<float>(model->height) / scale[l][1]);
        H[l] = targetToFrameHomography(frameCamera, currentPose, w, h);
    }
    const std::size_t area = static_cast<std::size_t>(a) * static_cast<std::size_t>(a);
    const int pyramidLevels = static_cast<int>(targetPyramid.levels.size());
    const int maskLevels = static_cast<int>(targetMaskPyramid.levels.size());
    for (std::size_t j = 0; j < points.size(); ++j) {
        TrackingPoint* p = points[j];
        if (skipFound && p->found) continue;
        const int g = std::min(p->sceneLevel, 3);
        if (g < 0 || g >= levels || g >= pyramidLevels || (j + 1) * area > buffers.size()) continue;
        const Image<unsigned char>& source = targetPyramid.levels[static_cast<std::size_t>(g)];
        const Level& frameLevel = searchLevel(g);

        TooN::Matrix<3, 3, float> Hg = H[g];
        for (int c = 0; c < 3; ++c) {
            Hg(0, c) /= scale[g][0];
            Hg(1, c) /= scale[g][1];
        }
        TooN::Vector<2, float> position = p->interestPoint.coordsPixel;
        transformPoint(H[0], position, p->pixProjected);
        TooN::Vector<2, float> atLevel = TooN::makeVector(position[0] / scale[g][0], position[1] / scale[g][1]);
        TooN::Vector<2, float> centre;
        transformPoint(Hg, atLevel, centre);

        unsigned char* mask = p->patchBuffer.get();
        if (mask == nullptr) mask = p->patchBuffer.allocate(area);
        const unsigned char* sourceMask = nullptr;
        if (g < maskLevels && targetMaskPyramid.levels[static_cast<std::size_t>(g)].width > 0) {
            sourceMask = targetMaskPyramid.levels[static_cast<std::size_t>(g)].data;
        }
        ir_warpPatch3D(buffers.data() + j * area, a, source.data, source.width, source.height, frameLevel.im.width,
                       frameLevel.im.height, Hg, bilinear, centre[0], centre[1], mask, p->nearImageBorder, sourceMask);
    }
}

void PatchTracker::createWarpPyramidAndMask(std::vector<Image<unsigned char>>& pyramid,
                                            std::vector<Image<unsigned char>>& maskPyramid,
                                            const CameraModel_<float>& frameCamera) {
    if (targetPyramid.levels.size() < 2 || currentFrame->levels.size() < 2) return;
    const Image<unsigned char>& source = targetPyramid.levels[1];
    const Level& frameLevel = searchLevel(1);
    const int W = source.width, H = source.height;
    const int w = frameLevel.im.width, h = frameLevel.im.height;
    if (W < 1 || H < 1 || w < 1 || h < 1) return;
    CameraModel_<float> levelCamera;
    levelCamera.setupCameraFromModel(w, h, frameCamera);
    const CylinderGeometry geometry(model->baseCircumference, W, H);

    std::vector<bool> visible(static_cast<std::size_t>(W));
    for (int k = 0; k < W; ++k) visible[static_cast<std::size_t>(k)] = pointManager.checkVisibility(geometry.point(k, 0));

    Image<float> sum(w, h, nullptr, FrameColorSpaceGreyscale);
    Image<float> count(w, h, nullptr, FrameColorSpaceGreyscale);
    Image<unsigned char> warped(w, h, nullptr, FrameColorSpaceGreyscale);
    Image<unsigned char> mask(w, h, nullptr, FrameColorSpaceGreyscale);
    const auto splat = [&](int x, int y, unsigned char v) {
        *sum.ptr(x, y) += static_cast<float>(v);
        *count.ptr(x, y) += 1.0f;
        *mask.ptr(x, y) = 1;
    };
    TrackingPoint& probe = projectionScratch_;
    for (int y = 0; y < H; ++y) {
        for (int k = 0; k < W; ++k) {
            if (!visible[static_cast<std::size_t>(k)]) continue;
            const unsigned char v = *source.ptr(k, y);
            probe.worldPos = geometry.point(k, y);
            if (!probe.projectPoint(currentPose, levelCamera)) continue;
            const int px = static_cast<int>(probe.pixProjected[0]), py = static_cast<int>(probe.pixProjected[1]);
            if (px < 0 || py < 0 || px >= w - 1 || py >= h - 1) continue;
            splat(px, py, v);
            if (k < W - 1 && visible[static_cast<std::size_t>(k + 1)]) {
                splat(px, py + 1, v);
                splat(px + 1, py, v);
                splat(px + 1, py + 1, v);
            }
        }
    }
    for (int y = 1; y <= h - 2; ++y) {
        for (int x = 1; x <= w - 2; ++x) {
            const float n = *count.ptr(x, y);
            if (n > 0.0f) {
                const int value = static_cast<int>(*sum.ptr(x, y) / n + 0.5f);
                *warped.ptr(x, y) = static_cast<unsigned char>(std::clamp(value, 0, 255));
            }
        }
    }

    pyramid.resize(5);
    maskPyramid.resize(5);
    pyramid[0] = Image<unsigned char>(2 * w, 2 * h, nullptr, FrameColorSpaceGreyscale);
    maskPyramid[0] = Image<unsigned char>(2 * w, 2 * h, nullptr, FrameColorSpaceGreyscale);
    pyramid[1] = warped;
    maskPyramid[1] = mask;
    for (std::size_t l = 2; l < 5; ++l) {
        scaleImage(pyramid[l - 1], pyramid[l], pyramid[l - 1].width / 2, pyramid[l - 1].height / 2);
        scaleImage(maskPyramid[l - 1], maskPyramid[l], maskPyramid[l - 1].width / 2, maskPyramid[l - 1].height / 2);
    }
}

void PatchTracker::extractCylinderPatchesFromPyramid(std::vector<TrackingPoint*>& points, int a,
                                                     std::vector<unsigned char>& buffers,
                                                     const std::vector<Image<unsigned char>>& pyramid,
                                                     const std::vector<Image<unsigned char>>& maskPyramid, int level,
                                                     bool skipFound) {
    const std::size_t area = static_cast<std::size_t>(a) * static_cast<std::size_t>(a);
    const int frameLevels = static_cast<int>(currentFrame->levels.size());
    std::size_t kept = 0;
    std::size_t out = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        TrackingPoint* p = points[i];
        const int B = p->sceneLevel;
        if (level != -1 && (B != level || (skipFound && p->found))) {
            points[out++] = p;  // not handled: stays untouched
            continue;
        }
        bool keep = B >= 0 && B < frameLevels && static_cast<std::size_t>(B) < pyramid.size() &&
                    static_cast<std::size_t>(B) < maskPyramid.size() && (kept + 1) * area <= buffers.size();
        if (keep) {
            const TooN::Vector<2, float>& s = currentFrame.getLevel(B).getScaleFactors();
            const Image<unsigned char>& image = pyramid[static_cast<std::size_t>(B)];
            const Image<unsigned char>& maskImage = maskPyramid[static_cast<std::size_t>(B)];
            const long X = std::lrint(p->pixProjected[0] / s[0] - static_cast<float>(a) / 2.0f);
            const long Y = std::lrint(p->pixProjected[1] / s[1] - static_cast<float>(a) / 2.0f);
            keep = X >= 0 && Y >= 0 && X + a < image.width && Y + a < image.height && X + a < maskImage.width &&
                   Y + a < maskImage.height;
            if (keep) {
                unsigned char* patch = buffers.data() + kept * area;
                unsigned char* mask = p->patchBuffer.get();
                if (mask == nullptr) mask = p->patchBuffer.allocate(area);
                int n = 0;
                int smallest = 255, largest = 0;
                for (int r = 0; r < a; ++r) {
                    const unsigned char* row = image.ptr(static_cast<int>(X), static_cast<int>(Y) + r);
                    const unsigned char* maskRow = maskImage.ptr(static_cast<int>(X), static_cast<int>(Y) + r);
                    std::copy_n(row, a, patch + r * a);
                    std::copy_n(maskRow, a, mask + r * a);
                    for (int c = 0; c < a; ++c) {
                        n += maskRow[c] != 0 ? 1 : 0;
                        smallest = std::min<int>(smallest, row[c]);
                        largest = std::max<int>(largest, row[c]);
                    }
                }
                p->nearImageBorder = n < a * a;
                keep = n >= 48 && largest - smallest >= 50;
            }
        }
        if (keep) {
            ++kept;
            points[out++] = p;
        }
    }
    points.resize(out);
}

}  // namespace ostrel
