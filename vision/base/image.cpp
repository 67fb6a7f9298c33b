#include "vision/base/image.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "vision/base/event_adapter.h"

namespace ostrel {

Image<unsigned char> Image<unsigned char>::subImage(int x, int y, int width, int height,
                                                    int factor) const {
    if (width < 0 || height < 0 || factor < 1)
        throw std::invalid_argument("subImage: negative size or factor below 1");
    if (x < 0 || y < 0 || std::int64_t{x} + width > this->width ||
        std::int64_t{y} + height > this->height)
        throw std::out_of_range("subImage: rectangle outside the image");
    const std::int64_t outWidth = std::int64_t{width} * factor;
    const std::int64_t outHeight = std::int64_t{height} * factor;
    if (outWidth > INT32_MAX || outHeight > INT32_MAX)
        throw std::invalid_argument("subImage: result too large");

    Image result(static_cast<int>(outWidth), static_cast<int>(outHeight), nullptr, colorSpace);
    const std::size_t pixelBytes = static_cast<std::size_t>(channels);
    for (int j = 0; j < result.height; ++j) {
        const unsigned char* source = ptr(x, y + j / factor);
        unsigned char* target = result.ptr(0, j);
        if (j % factor != 0) {
            // Repeated rows are copies of the row above.
            std::memcpy(target, result.ptr(0, j - 1), pixelBytes * static_cast<std::size_t>(outWidth));
            continue;
        }
        for (int i = 0; i < width; ++i) {
            for (int k = 0; k < factor; ++k) {
                std::memcpy(target, source, pixelBytes);
                target += pixelBytes;
            }
            source += pixelBytes;
        }
    }
    return result;
}

void Image<unsigned char>::toCompositeData(std::map<std::string, Variant>& members,
                                           SerializerCache& cache) const {
    Variant jpeg;
    jpeg.setType(Variant::Blob);
    if (!Variant::isTransient(cache)) toStream(jpeg.asBlob(), *this);
    members["JPG"] = std::move(jpeg);
}

void Image<unsigned char>::fromCompositeData(std::map<std::string, Variant>& members, SerializerCache&) {
    const auto jpeg = members.find("JPG");
    if (jpeg == members.end()) return;
    const Variant::Bytes bytes = jpeg->second.asBlob();
    fromStream(bytes, *this, true);
}

std::unique_ptr<DeserializerChannel::EventAdapter> Image<unsigned char>::wrapMember(const std::string& name,
                                                                                    SerializerCache& cache) {
    if (name != "JPG") return nullptr;
    return DeserializerChannel::EventAdapter::create<Variant::Bytes>(
        [this](const Variant::Bytes& bytes) { fromStream(bytes, *this, true); }, cache);
}

}  // namespace ostrel
