#include "vision/compute/kernels/image_scaling.h"

#include <cstddef>
#include <cstring>

#include "sdk/foundation/free_image_users.h"
#include "vision/base/free_image_bitmap.h"
#include "vision/base/image_primitives.h"
#include "vision/compute/engine/compute_engine.h"

namespace ostrel {

namespace {

bool engineQuarter(const cmp::GreyLayer& source, cmp::GreyLayer& destination) {
    return cmp::ComputeEngine::get_instance()->subsample_1_4(source, destination);
}

bool engineTwoThirds(const cmp::GreyLayer& source, cmp::GreyLayer& destination) {
    return cmp::ComputeEngine::get_instance()->subsample_2_3(source, destination);
}

// Bilinear rescaling by the image library; red and blue go into its order and back.
void rescale(const Image<unsigned char>& source, Image<unsigned char>& target, int width, int height) {
    NORVASO_REQUIRE_FREE_IMAGE();
    const free_image::Bitmap bitmap = free_image::fromLayer(source, true, false);
    const free_image::Bitmap scaled(bitmap && width > 0 && height > 0
                                        ? FreeImage_Rescale(bitmap.get(), width, height, FILTER_BILINEAR)
                                        : nullptr);
    Image<unsigned char>::fromFreeImage(scaled.get(), target);
}

// The exact ratio kernel for a 1-channel source, run into `target` (reshaped first); false
// when no ratio matches or the kernel did not run.
bool reduceByKernel(const Image<unsigned char>& source, Image<unsigned char>& target, int width, int height,
                    const ScalingKernels& kernels) {
    const int w = source.width, h = source.height;
    if (source.channels != 1 || width < 1 || height < 1) return false;
    enum class Ratio { Half, Third, Quarter, TwoThirds, None };
    Ratio ratio = Ratio::None;
    if (w == 2 * width && h == 2 * height) ratio = Ratio::Half;
    else if (w == 3 * width && h == 3 * height) ratio = Ratio::Third;
    else if (w == 4 * width && h == 4 * height) ratio = Ratio::Quarter;
    else if (2 * w == 3 * width && 3 * height == 2 * h) ratio = Ratio::TwoThirds;
    if (ratio == Ratio::None) return false;

    target.resize(width, height, nullptr, 0, FrameColorSpaceGreyscale);
    const int size = h * source.stride * source.channels;
    switch (ratio) {
        case Ratio::Half: ir_subsample2x(target.data, source.data, w, size); return true;
        case Ratio::Third: ir_subsample3x(target.data, source.data, w, size); return true;
        case Ratio::Quarter: return kernels.quarter(source, target);
        case Ratio::TwoThirds: return kernels.twoThirds(source, target);
        case Ratio::None: break;
    }
    return false;
}

}  // namespace

const ScalingKernels& engineScalingKernels() {
    static const ScalingKernels kernels{engineQuarter, engineTwoThirds};
    return kernels;
}

void scaleImage(const Image<unsigned char>& source, Image<unsigned char>& destination, int width, int height) {
    scaleImage(source, destination, width, height, engineScalingKernels());
}

void scaleImage(const Image<unsigned char>& source, Image<unsigned char>& destination, int width, int height,
                const ScalingKernels& kernels) {
    // Writing into pixels the source still shows would spoil what is read.
    Image<unsigned char> temporary;
    Image<unsigned char>& target = source.data == destination.data ? temporary : destination;

    if (source.width == width && source.height == height) {
        if (target.width != width || target.height != height || target.colorSpace != source.colorSpace)
            target.resize(width, height, nullptr, 0, source.colorSpace);
        if (source.data != nullptr)
            std::memcpy(target.data, source.data,
                        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * source.channels);
    } else if (!reduceByKernel(source, target, width, height, kernels)) {
        rescale(source, target, width, height);
    }
    if (&target == &temporary) destination = temporary;
}

}  // namespace ostrel
