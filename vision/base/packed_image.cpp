#include "vision/base/packed_image.h"

#include <cstddef>
#include <cstring>

namespace ostrel {

void copyPacked(const BaseLayer<unsigned char>& source, Image<unsigned char>& destination) {
    destination.resize(source.width, source.height, nullptr, 0, source.colorSpace);
    const std::size_t rowBytes = static_cast<std::size_t>(source.width) * source.channels;
    for (int y = 0; y < source.height; ++y) std::memcpy(destination.ptr(0, y), source.ptr(0, y), rowBytes);
}

const Image<unsigned char>& packedImage(const BaseLayer<unsigned char>& layer, Image<unsigned char>& view,
                                        Image<unsigned char>& scratch) {
    if (const auto* image = dynamic_cast<const Image<unsigned char>*>(&layer)) return *image;
    if (layer.stride != layer.width) {
        copyPacked(layer, scratch);
        return scratch;
    }
    view.width = layer.width;
    view.height = layer.height;
    view.stride = layer.width;
    view.channels = layer.channels;
    view.colorSpace = layer.colorSpace;
    view.data = layer.data;
    return view;
}

}  // namespace ostrel
