#include "engine3d/stock/height_field.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "engine3d/base/file_system.h"
#include "engine3d/base/stream.h"
#include "engine3d/graphics/image.h"

namespace gameplay {

namespace {

// Red, green and blue as one 24-bit fraction, red the most significant.
float normalizedHeightPacked(float r, float g, float b) {
    return (256.0f * r + g + 0.00390625f * b) / 65536.0f;
}

HeightField* fromImage(const char* path, float heightMin, float heightMax) {
    Image* image = Image::create(path);
    if (image == nullptr) return nullptr;
    HeightField* field = HeightField::create(image->getWidth(), image->getHeight());
    if (field != nullptr) {
        const unsigned int columns = image->getWidth();
        const unsigned int rows = image->getHeight();
        const unsigned int pixelSize = image->getFormat() == Image::RGBA ? 4 : 3;
        // The image keeps rows bottom first, as the field does.
        const unsigned char* pixels = image->getData();
        float* heights = field->getArray();
        const float range = heightMax - heightMin;
        for (std::size_t i = 0, count = std::size_t{columns} * rows; i < count; ++i) {
            const unsigned char* pixel = pixels + i * pixelSize;
            heights[i] = heightMin + range * normalizedHeightPacked(pixel[0], pixel[1], pixel[2]);
        }
    }
    image->release();
    return field;
}

// A headerless file of width x height samples; the sample size follows from the file size.
HeightField* fromRaw(const char* path, unsigned int width, unsigned int height, float heightMin,
                     float heightMax) {
    if (width < 2 || height < 2 || !(heightMax >= 0.0f)) return nullptr;
    std::unique_ptr<Stream> stream(FileSystem::open(path));
    if (!stream) return nullptr;
    const std::uint64_t samples = std::uint64_t{width} * height;
    const std::uint64_t bytesPerSample = stream->length() / samples;
    if (bytesPerSample != 1 && bytesPerSample != 2) return nullptr;

    HeightField* field = HeightField::create(width, height);
    if (field == nullptr) return nullptr;
    std::vector<unsigned char> bytes(samples * bytesPerSample);
    if (stream->read(bytes.data(), 1, bytes.size()) != bytes.size()) {
        field->release();
        return nullptr;
    }
    float* heights = field->getArray();
    const float range = heightMax - heightMin;
    if (bytesPerSample == 1) {
        for (std::uint64_t i = 0; i < samples; ++i) {
            heights[i] = heightMin + range * (bytes[i] / 255.0f);
        }
    } else {
        for (std::uint64_t i = 0; i < samples; ++i) {
            const unsigned int value = bytes[2 * i] | (unsigned{bytes[2 * i + 1]} << 8);
            heights[i] = heightMin + range * (value / 65535.0f);
        }
    }
    return field;
}

float lerp(float from, float to, float t) { return from + (to - from) * t; }

// Into 0 .. last; a NaN reads as 0.
float clampIndex(float value, unsigned int last) {
    if (!(value > 0.0f)) return 0.0f;
    return value > static_cast<float>(last) ? static_cast<float>(last) : value;
}

}  // namespace

HeightField::HeightField(unsigned int columns, unsigned int rows)
    : _columns(columns), _rows(rows), _heights(std::size_t{columns} * rows, 0.0f) {}

HeightField* HeightField::create(unsigned int columns, unsigned int rows) {
    if (columns == 0 || rows == 0) return nullptr;
    if (std::uint64_t{columns} * rows > SIZE_MAX / sizeof(float)) return nullptr;
    return new HeightField(columns, rows);
}

HeightField* HeightField::create(const char* path, unsigned int width, unsigned int height,
                                 float heightMin, float heightMax) {
    const std::string extension = FileSystem::getExtension(path);
    if (extension == ".PNG") return fromImage(path, heightMin, heightMax);
    if (extension == ".RAW" || extension == ".R16") {
        return fromRaw(path, width, height, heightMin, heightMax);
    }
    return nullptr;
}

float HeightField::getHeight(float column, float row) const {
    column = clampIndex(column, _columns - 1);
    row = clampIndex(row, _rows - 1);
    const auto x1 = static_cast<unsigned int>(column);
    const auto y1 = static_cast<unsigned int>(row);
    const unsigned int x2 = x1 + 1;
    const unsigned int y2 = y1 + 1;
    const float xFactor = column - static_cast<float>(x1);
    const float yFactor = row - static_cast<float>(y1);
    const auto at = [this](unsigned int x, unsigned int y) {
        return _heights[std::size_t{y} * _columns + x];
    };

    if (x2 >= _columns && y2 >= _rows) return at(x1, y1);
    if (x2 >= _columns) return lerp(at(x1, y1), at(x1, y2), yFactor);
    if (y2 >= _rows) return lerp(at(x1, y1), at(x2, y1), xFactor);
    return lerp(lerp(at(x1, y1), at(x2, y1), xFactor), lerp(at(x1, y2), at(x2, y2), xFactor),
                yFactor);
}

}  // namespace gameplay
