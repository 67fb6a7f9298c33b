#include "vision/objecttracking/volume.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace ostrel {
namespace {

// A voxel's index along one axis of its block from its distance to the block corner in voxels.
// Near the float range's end the corner can round to infinity: such a distance is clamped
// before the conversion, which is undefined for values no int holds (and NaN gives 0).
int indexInBlock(double voxels, int side) {
    if (!(voxels > 0.0)) return 0;
    return voxels >= side - 1 ? side - 1 : static_cast<int>(voxels);
}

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
        float q = (p[axis] - corner[axis]) / voxelSize_;
        if (!(q >= 0.0f)) q = 0.0f;  // also where the corner overflowed to infinity
        const int i = std::min(static_cast<int>(std::min(q, 8.0f)), kBlockSide - 1);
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
    // A NaN corner would break the ordering of the block map.
    if (!isFinite(p)) throw std::invalid_argument("Volume: a voxel is written at a position that is not finite");
    const std::array<float, 3> corner = cornerOf(p);
    return blockAt(corner)[voxelIndex(p, corner)];
}

Volume::Voxel Volume::getVoxelAtRead(const TooN::Vector<3, float>& p) const {
    if (!isFinite(p)) return Voxel{};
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
    // The kernel is separable, and so are the block corners and voxel indices of a box of
    // centres: each is worked out once per axis, leaving a multiply-add per voxel.
    struct Axis {
        std::vector<float> offset;   // centre minus p
        std::vector<float> weight;   // exp(-offset^2 / (2 sigma^2))
        std::vector<int> index;      // voxel index inside its block
        std::vector<int> slot;       // which of the axis's block corners
        std::vector<float> corners;  // the distinct block corners, in order
    };
    std::array<Axis, 3> axes;
    for (int a = 0; a < 3; ++a) {
        const double low = std::floor(static_cast<double>(p[a] - h) / voxelSize_);
        const double high = std::floor(static_cast<double>(p[a] + h) / voxelSize_);
        const int count = static_cast<int>(std::clamp(high - low + 1.0, 0.0, most));
        Axis& axis = axes[a];
        for (int k = 0; k < count; ++k) {
            TooN::Vector<3, float> centre = TooN::Zeros;
            centre[a] = static_cast<float>(voxelSize_ * (low + k + 0.5));
            const float corner = getMinVoxelBlockCorner(centre)[a];
            if (axis.corners.empty() || axis.corners.back() != corner) axis.corners.push_back(corner);
            const float offset = centre[a] - p[a];
            axis.offset.push_back(offset);
            axis.weight.push_back(std::exp(-offset * offset / (sigma_ * sigma_) / 2.0f));
            axis.index.push_back(indexInBlock((static_cast<double>(centre[a]) - corner) / voxelSize_, kBlockSide));
            axis.slot.push_back(static_cast<int>(axis.corners.size()) - 1);
        }
    }
    const std::size_t ny = axes[1].corners.size(), nz = axes[2].corners.size();
    std::vector<Block*> blocks(axes[0].corners.size() * ny * nz);
    for (std::size_t x = 0; x < axes[0].corners.size(); ++x)
        for (std::size_t y = 0; y < ny; ++y)
            for (std::size_t z = 0; z < nz; ++z)
                blocks[(x * ny + y) * nz + z] = &blockAt({axes[0].corners[x], axes[1].corners[y], axes[2].corners[z]});

    const float norm = static_cast<float>(kInverseSqrtTwoPi) / sigma_;
    const float inverseSigma = 1.0f / sigma_;
    for (std::size_t ix = 0; ix < axes[0].offset.size(); ++ix) {
        const float gx = norm * axes[0].weight[ix];
        for (std::size_t iy = 0; iy < axes[1].offset.size(); ++iy) {
            const float gxy = gx * axes[1].weight[iy];
            Block* const* row = &blocks[(axes[0].slot[ix] * ny + axes[1].slot[iy]) * nz];
            const int rowIndex = axes[0].index[ix] + kBlockSide * axes[1].index[iy];
            for (std::size_t iz = 0; iz < axes[2].offset.size(); ++iz) {
                const float g = gxy * axes[2].weight[iz];
                Voxel& voxel = (*row[axes[2].slot[iz]])[rowIndex + kBlockSide * kBlockSide * axes[2].index[iz]];
                voxel[0] += g;
                voxel[1] -= g * axes[0].offset[ix] * inverseSigma;
                voxel[2] -= g * axes[1].offset[iy] * inverseSigma;
                voxel[3] -= g * axes[2].offset[iz] * inverseSigma;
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
