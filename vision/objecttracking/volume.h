#pragma once

// A sparse 3-D density field: points are splatted into a voxel grid as Gaussian blobs, each voxel
// holding a density and its gradient (4 floats: rho, g_x, g_y, g_z). The grid is allocated
// lazily in blocks of 8 x 8 x 8 voxels whose minimum corner is a multiple of 8 v on every axis;
// voxel centres lie at v (k + 0.5). The field can be sampled with trilinear interpolation and a
// ray can be marched to its density ridge (a surface hit).
//
// Threads: const members may run at once; addMeasurement and getVoxelAtWrite need exclusive
// access.

#include <array>
#include <map>
#include <memory>

#include <TooN/TooN.h>

namespace ostrel {

class Volume {
public:
    using Voxel = std::array<float, 4>;

    // Throws std::invalid_argument when voxelSize or sigma is not a positive finite number: a
    // splat's voxel range and a ray's stride are counted in them.
    Volume(float voxelSize, float sigma);

    // Adds the Gaussian of width sigma at p (cut at 3 sigma) to every voxel centre in range. A
    // point that is not finite is ignored.
    void addMeasurement(const TooN::Vector<3, float>& p);

    float snapToVoxelCenter(float x) const;
    TooN::Vector<3, float> getMinVoxelBlockCorner(const TooN::Vector<3, float>& p) const;

    // The voxel containing p; creates its (zeroed) block when missing. Throws
    // std::invalid_argument for a position that is not finite.
    Voxel& getVoxelAtWrite(const TooN::Vector<3, float>& p);
    // The voxel containing p, or four zeros when its block does not exist or p is not finite
    // (nothing is created).
    Voxel getVoxelAtRead(const TooN::Vector<3, float>& p) const;
    // The four values at p, trilinearly interpolated between the eight surrounding voxel centres.
    Voxel getValueAt(const TooN::Vector<3, float>& p) const;

    // Marches from `from` towards `to` (and possibly beyond) to where the density gradient along
    // the ray vanishes: strides of sigma through empty space, then Newton-like steps. True with
    // hit set on convergence within 10000 evaluations; false (hit unchanged) otherwise, and at
    // once when from and to coincide or are not finite.
    bool testRay(const TooN::Vector<3, float>& from, const TooN::Vector<3, float>& to,
                 TooN::Vector<3, float>& hit) const;

    float voxelSize() const { return voxelSize_; }
    float sigma() const { return sigma_; }
    std::size_t blockCount() const { return blocks_.size(); }

private:
    static constexpr int kBlockSide = 8;
    using Block = std::array<Voxel, kBlockSide * kBlockSide * kBlockSide>;
    struct CornerLess {
        bool operator()(const std::array<float, 3>& a, const std::array<float, 3>& b) const { return a < b; }
    };

    // Index of p's voxel inside the block at corner.
    int voxelIndex(const TooN::Vector<3, float>& p, const std::array<float, 3>& corner) const;
    std::array<float, 3> cornerOf(const TooN::Vector<3, float>& p) const;
    // The block at corner, created (zeroed) when missing.
    Block& blockAt(const std::array<float, 3>& corner);

    std::map<std::array<float, 3>, std::shared_ptr<Block>, CornerLess> blocks_;
    float voxelSize_;
    float sigma_;
};

}  // namespace ostrel
