#include "vision/objecttracking/volume.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ostrel {
namespace {

constexpr double kInverseSqrtTwoPi = 0.3989422804014327;
constexpr int kRayEvaluations = 10000;

bool isFinite(const TooN::Vector<3, float>& p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

}  // namespace

Volume::Volume(float voxelSize, float sigma) : voxelSize_(voxelSize), sigma_(sigma) {
    if (!(voxelSize > 0.0f) || !std::isfinite(voxelSize) || !(sigma > 0.0f) || !std::isfinite(sigma)) {
        throw std::invalid_argument("Volume: voxel size and sigma must be positive and finite");
    }
}

float Volume::snapToVoxelCenter(float x) const {
    return voxelSize_ * (std::floor(x / voxelSize_) + 0.5f);
}

TooN::Vector<3, float> Volume::getMinVoxelBlockCorner(const TooN::Vector<3, float>& p) const {
    const float side = kBlockSide * voxelSize_;
    return TooN::makeVector(side * std::floor(p[0] / side), side * std::floor(p[1] / side),
                            side * std::floor(p[2] / side));
}

std::array<float, 3> Volume::cornerOf(const TooN::Vector<3, float>& p) const {
    const TooN::Vector<3, float> corner = getMinVoxelBlockCorner(p);
    return {corner[0], corner[1], corner[2]};
}

int Volume::voxelIndex(const TooN::Vector<3, float>& p, const std::array<float, 3>& corner) const {
    int index = 0;
    for (int axis = 2; axis >= 0; --axis) {
        // Rounding can put a point just below the next corner at index 8; it belongs to the last
        // voxel of this block.
        const int i = std::clamp(static_cast<int>((p[axis] - corner[axis]) / voxelSize_), 0, kBlockSide - 1);
        index = index * kBlockSide + i;
    }
    return index;
}

Volume::Block& Volume::blockAt(const std::array<float, 3>& corner) {
    std::shared_ptr<Block>& block = blocks_[corner];
    if (block == nullptr) block = std::make_shared<Block>(Block{});
    return *block;
}

Volume::Voxel& Volume::getVoxelAtWrite(const TooN::Vector<3, float>& p) {
    const std::array<float, 3> corner = cornerOf(p);
    return blockAt(corner)[voxelIndex(p, corner)];
}

Volume::Voxel Volume::getVoxelAtRead(const TooN::Vector<3, float>& p) const {
    const std::array<float, 3> corner = cornerOf(p);
    const auto found = blocks_.find(corner);
    if (found == blocks_.end()) return Voxel{};
    return (*found->second)[voxelIndex(p, corner)];
}

void Volume::addMeasurement(const TooN::Vector<3, float>& p) {
    if (!isFinite(p)) return;
    const float h = 3.0f * sigma_;
    // The centres are counted, not stepped to in float: far from the origin a float step of v
    // no longer advances. A range never holds more than 2 ceil(h / v) + 1 centres.
    const double most = 2.0 * std::ceil(static_cast<double>(h) / voxelSize_) + 1.0;
    std::array<double, 3> first{};
    std::array<int, 3> count{};
    for (int axis = 0; axis < 3; ++axis) {
        const double low = std::floor(static_cast<double>(p[axis] - h) / voxelSize_);
        const double high = std::floor(static_cast<double>(p[axis] + h) / voxelSize_);
        first[axis] = low;
        count[axis] = static_cast<int>(std::clamp(high - low + 1.0, 0.0, most));
    }
    const float norm = static_cast<float>(kInverseSqrtTwoPi) / sigma_;
    // Neighbouring centres mostly share a block: the map is searched only when the block changes.
    std::array<float, 3> blockCorner{NAN, NAN, NAN};
    Block* block = nullptr;
    for (int ix = 0; ix < count[0]; ++ix) {
        for (int iy = 0; iy < count[1]; ++iy) {
            for (int iz = 0; iz < count[2]; ++iz) {
                const TooN::Vector<3, float> c =
                    TooN::makeVector(static_cast<float>(voxelSize_ * (first[0] + ix + 0.5)),
                                     static_cast<float>(voxelSize_ * (first[1] + iy + 0.5)),
                                     static_cast<float>(voxelSize_ * (first[2] + iz + 0.5)));
                const TooN::Vector<3, float> d = c - p;
                const float g = norm * std::exp(-(d * d) / (sigma_ * sigma_) / 2.0f);
                const std::array<float, 3> corner = cornerOf(c);
                if (block == nullptr || corner != blockCorner) {
                    block = &blockAt(corner);
                    blockCorner = corner;
                }
                Voxel& voxel = (*block)[voxelIndex(c, corner)];
                voxel[0] += g;
                for (int axis = 0; axis < 3; ++axis) voxel[axis + 1] -= g * d[axis] / sigma_;
            }
        }
    }
}

Volume::Voxel Volume::getValueAt(const TooN::Vector<3, float>& p) const {
    const float v = voxelSize_;
    std::array<float, 3> low{}, high{}, f{};
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = v * (std::floor((p[axis] - v / 2.0f) / v) + 0.5f);
        high[axis] = v * (std::floor((p[axis] + v / 2.0f) / v) + 0.5f);
        f[axis] = (p[axis] - low[axis]) / v;
    }
    Voxel value{};
    for (int corner = 0; corner < 8; ++corner) {
        float weight = 1.0f;
        TooN::Vector<3, float> c;
        for (int axis = 0; axis < 3; ++axis) {
            const bool upper = (corner >> axis) & 1;
            c[axis] = upper ? high[axis] : low[axis];
            weight *= upper ? f[axis] : 1.0f - f[axis];
        }
        const Voxel voxel = getVoxelAtRead(c);
        for (int k = 0; k < 4; ++k) value[k] += weight * voxel[k];
    }
    return value;
}

bool Volume::testRay(const TooN::Vector<3, float>& from, const TooN::Vector<3, float>& to,
                     TooN::Vector<3, float>& hit) const {
    const TooN::Vector<3, float> span = to - from;
    const float length = std::sqrt(span * span);
    // A ray of no length has no direction: every position along it would be 0 / 0.
    if (!(length > 0.0f) || !std::isfinite(length) || !isFinite(from)) return false;
    const TooN::Vector<3, float> direction = span / length;
    const float smallStep = 1e-4f * sigma_;
    float s = 0.0f;
    bool significantStep = false;
    for (int evaluation = 0; evaluation < kRayEvaluations; ++evaluation) {
        const Voxel value = getValueAt(from + span * (s / length));
        const float along = direction[0] * value[1] + direction[1] * value[2] + direction[2] * value[3];
        const float step = 0.5f * sigma_ * along / (value[0] + smallStep);
        const bool small = std::abs(step) < smallStep;
        if (small && !significantStep) {
            s += sigma_;  // empty space: stride on
        } else {
            s += step;
            if (small) {
                hit = from + span * (s / length);
                return true;
            }
        }
        if (!small) significantStep = true;
    }
    return false;
}

}  // namespace ostrel
