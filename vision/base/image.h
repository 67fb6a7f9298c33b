#pragma once

#include "vision/base/layer.h"

namespace ostrel {

// An owning image; copies share the pixels like any layer.
template <typename T>
class Image : public Layer<T> {
public:
    using Layer<T>::Layer;
    Image() = default;
    ~Image() override = default;
};

// 8-bit images carry the image operations.
template <>
class Image<unsigned char> : public Layer<unsigned char> {
public:
    using Layer<unsigned char>::Layer;
    Image() = default;
    ~Image() override = default;

    // A new image of (width * factor) x (height * factor) pixels: the rectangle at (x, y) cut
    // out, every pixel repeated factor x factor times; colour space and channels are kept.
    // A rectangle not inside this image, a negative size or a factor below 1 is misuse
    // (std::out_of_range, std::invalid_argument).
    Image subImage(int x, int y, int width, int height, int factor) const;

    // Rounded box blur of a 1-channel source (one byte per pixel read) into `destination`,
    // which takes the source's size and colour space 3. For an odd k: pixels at least
    // r = (k - 1) / 2 away from every border become the mean of the k x k window with weight 0 on
    // its corners, 1 on the rest of its outer ring and 2 inside, truncated; the border pixels are
    // copied. A k below 3, an even k or a k larger than the image gives an all-zero image.
    // `destination` may share the source's pixels.
    static void blur(const BaseLayer<unsigned char>& source, Image& destination, int kernelSize);
};

// The integral table of the box blur.
template <typename T>
class IntegralImage : public Layer<T> {
public:
    using Layer<T>::Layer;
    IntegralImage() = default;
    ~IntegralImage() override = default;
};

}  // namespace ostrel
