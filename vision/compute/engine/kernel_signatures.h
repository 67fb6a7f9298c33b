#pragma once

// The argument list of every operation of the compute engine. A wrapper and the
// implementations registered for its operation share one Task type from here, so a mismatch
// between them is a compile error rather than a wrong cast.
//
// The vision image and feature types are only named here; the kernels that use them include
// their definitions.

#include <utility>
#include <vector>

#include "sdk/foundation/value_types.h"
#include "vision/compute/engine/compute_task.h"

namespace ostrel {
template <typename T>
class BaseLayer;
template <typename T>
class Layer;
template <typename T>
class ScaledSubImage;
class InterestPoint;
class Level;
}  // namespace ostrel

namespace cmp {

using GreyLayer = ostrel::BaseLayer<unsigned char>;
using ShortLayer = ostrel::BaseLayer<short>;
using RegionOfInterest = norvaso::sdk::Rectangle<int>;
using FeatureMask = ostrel::ScaledSubImage<unsigned char>;

template <FunctionName>
struct KernelSignature;

#define NORVASO_KERNEL_SIGNATURE(name, ...)      \
    template <>                                  \
    struct KernelSignature<FunctionName::name> { \
        using TaskType = Task<__VA_ARGS__>;      \
    }

// input, output
NORVASO_KERNEL_SIGNATURE(subsample_1_2, const GreyLayer&, GreyLayer&);
NORVASO_KERNEL_SIGNATURE(subsample_1_4, const GreyLayer&, GreyLayer&);
NORVASO_KERNEL_SIGNATURE(subsample_2_3, const GreyLayer&, GreyLayer&);
NORVASO_KERNEL_SIGNATURE(subsample_3_4, const GreyLayer&, GreyLayer&);
NORVASO_KERNEL_SIGNATURE(subsample_3_8, const GreyLayer&, GreyLayer&);
// input, output (may be the input), four int parameters of the blur
NORVASO_KERNEL_SIGNATURE(gaussian, const GreyLayer&, GreyLayer&, int, int, int, int);
// input, gradient x, gradient y
NORVASO_KERNEL_SIGNATURE(scharr, const GreyLayer&, ShortLayer&, ShortLayer&);
NORVASO_KERNEL_SIGNATURE(laplacian, const GreyLayer&, ShortLayer&);
// input, optional Laplacian image (null: none), two float results
NORVASO_KERNEL_SIGNATURE(laplacian_mean_variance, const GreyLayer&, ShortLayer*, float&, float&);
NORVASO_KERNEL_SIGNATURE(bilateral, const GreyLayer&, GreyLayer&);
NORVASO_KERNEL_SIGNATURE(harris_corner, const GreyLayer&, std::vector<ostrel::InterestPoint>&, int);
// The suppression radii (first vector of int) reach the implementation as a copy; the corner
// thresholds (second) are updated in place.
NORVASO_KERNEL_SIGNATURE(orb_recognition, bool, const GreyLayer&, std::vector<ostrel::Level>&,
                         std::vector<ostrel::InterestPoint>&, ostrel::Layer<unsigned char>&,
                         std::vector<int>, std::vector<int>&, int, const RegionOfInterest*,
                         const FeatureMask*, bool, bool);
NORVASO_KERNEL_SIGNATURE(orb_recognition_HE, bool, const GreyLayer&, std::vector<ostrel::Level>&,
                         std::vector<ostrel::InterestPoint>&, ostrel::Layer<unsigned char>&,
                         std::vector<int>, int, const RegionOfInterest*, const FeatureMask*);
NORVASO_KERNEL_SIGNATURE(hybrid, const GreyLayer&, std::vector<ostrel::Level>&,
                         std::vector<ostrel::InterestPoint>&, ostrel::Layer<unsigned char>&,
                         std::vector<int>, int,
                         std::vector<std::pair<ostrel::Layer<short>, ostrel::Layer<short>>>&,
                         const RegionOfInterest*, const FeatureMask*, bool, bool);
NORVASO_KERNEL_SIGNATURE(preparePyramid, const GreyLayer&, std::vector<ostrel::Level>&);
// RGB output, luma plane, chroma plane, width, height
NORVASO_KERNEL_SIGNATURE(yuv_nv21_to_rgb, unsigned char*, const unsigned char*,
                         const unsigned char*, int, int);
// RGB output, luma, Cb and Cr planes, width, height
NORVASO_KERNEL_SIGNATURE(yuv_420_to_rgb, unsigned char*, const unsigned char*, const unsigned char*,
                         const unsigned char*, int, int);

#undef NORVASO_KERNEL_SIGNATURE

template <FunctionName name>
using KernelTask = typename KernelSignature<name>::TaskType;

}  // namespace cmp
