#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/layer.h"

// The image library's bitmap; only passed through here.
struct FIBITMAP;

namespace ostrel {

// An owning image; copies share the pixels like any layer.
template <typename T>
class Image : public Layer<T> {
public:
    using Layer<T>::Layer;
    Image() = default;
    ~Image() override = default;
};

// 8-bit images carry the image operations. Pixels are red, green, blue (, alpha), top row
// first.
//
// Stored as one member "JPG": the JPEG encoding of the image (toStream). Loading decodes it as
// greyscale, so a stored colour image comes back with one channel.
//
// The codec operations use the image library, whose process-wide initialisation a user must
// hold (InitializeFreeImageIfNeeded); without one they end the process. Only JPEG and PNG are
// read and only JPEG is written. Failures are not reported: they give an empty image (0 x 0,
// colour space 3) or, where stated, leave the image as it was.
template <>
class Image<unsigned char> : public Layer<unsigned char> {
public:
    using Layer<unsigned char>::Layer;
    Image() = default;
    ~Image() override = default;

    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    // An absent "JPG" keeps the image; one that does not decode leaves it as it was, an empty
    // one makes it empty.
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;
    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;

    // The most pixels a decoding produces: larger images are refused from their header, before
    // anything is allocated for them. The setting holds for every thread; its default,
    // 64 megapixels (8192 x 8192), is far above any camera frame or target image.
    static constexpr std::uint64_t kDefaultMaxDecodedPixels = std::uint64_t{1} << 26;
    static std::uint64_t maxDecodedPixels();
    static void setMaxDecodedPixels(std::uint64_t pixels);

    // Decodes a JPEG or PNG file, found by its signature or else by its name. Any other format,
    // or a file that does not decode, gives an empty image; so does an image above
    // maxDecodedPixels() or larger than its encoded size can justify (per PNG bit depth and
    // colour type), and one there is no memory for.
    static void loadFromFile(const std::string& path, Image& image);
    // Decodes JPEG or PNG bytes; `greyscale` asks JPEG decoding for one channel (PNG ignores
    // it). Empty bytes or another format give an empty image; bytes that do not decode leave
    // `image` as it was, and so do images above maxDecodedPixels() or larger than their encoded
    // size can justify. An image there is no memory for gives an empty image.
    static void fromStream(const std::vector<unsigned char>& bytes, Image& image, bool greyscale);
    // Writes the image as JPEG (whatever the path's extension says); alpha is dropped. The
    // outcome is not reported.
    static void saveToFile(const std::string& path, const BaseLayer<unsigned char>& image);
    // The JPEG encoding of the image (alpha dropped), or no bytes for an empty image.
    static void toStream(std::vector<unsigned char>& bytes, const BaseLayer<unsigned char>& image);
    // One-channel grey image of the source: RGB and RGBA by (4899 R + 9617 G + 1868 B) >> 14,
    // other layouts by the image library. `destination` may be the source itself.
    static void convertToGreyscale(const BaseLayer<unsigned char>& source, Image& destination);
    // The alpha channel of a 4-channel source as a 1-channel image; `destination` is left as it
    // was when the source is fully opaque and made empty when it has no alpha channel.
    static void extractTransparency(const BaseLayer<unsigned char>& source, Image& destination);
    // 255 everywhere except the white (255) regions of the 1-channel source that reach a corner
    // through 4-neighbours, which become 0.
    static void extractTransparencyWhite(const Image& source, Image& destination);

    // Copies a bitmap (rows in the bitmap's order) into `image`: 24-bit gives RGB and 32-bit
    // RGBA (red and blue exchanged on the way), 8-bit grey one channel. Bitmaps of other
    // depths are converted first: below 8 bits and 16-bit grey to 8 bits, palettes to 24 or
    // 32 bits, 16-bit colour channels to 8; what cannot be converted, and a null bitmap, gives
    // an empty image.
    static void fromFreeImage(FIBITMAP* bitmap, Image& image);
    // Exchanges the first and third byte of every pixel of a 24- to 39-bit standard bitmap;
    // leaves any other bitmap alone.
    static void SwapRedBlue32(FIBITMAP* bitmap);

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
