#pragma once

#include <vector>

#include "engine3d/base/ref.h"

namespace gameplay {

// A grid of heights, row-major (rows along z, columns along x), read from an image or a
// headerless file and scaled to a chosen range. Files are outside input: a size the file does
// not hold, or one whose sample count does not fit 64-bit arithmetic, gives no field.
//
// Threads: a field is used by one thread at a time.
class HeightField : public Ref {
  public:
    // A columns x rows field of heights 0; null when either is 0 or the size overflows.
    static HeightField* create(unsigned int columns, unsigned int rows);
    // From a file, by its extension in any case: ".PNG" (RGB or RGBA; array row 0 is the image's
    // bottom row; each height packs red, green and blue into 24 bits), ".RAW" or ".R16"
    // (headerless, width x height samples of 1 byte, or 2 bytes little-endian, chosen by the file
    // size; width and height at least 2 and heightMax 0 or more). Heights are scaled to
    // heightMin .. heightMax. Null for another extension or a file that cannot be read so.
    static HeightField* create(const char* path, unsigned int width = 0, unsigned int height = 0,
                               float heightMin = 0.0f, float heightMax = 1.0f);

    // The heights, rows x columns floats, writable.
    float* getArray() { return _heights.data(); }
    const float* getArray() const { return _heights.data(); }
    unsigned int getColumnCount() const { return _columns; }
    unsigned int getRowCount() const { return _rows; }

    // The height at a fractional column and row, each clamped to the grid: bilinear inside,
    // linear along the last row or column, the sample itself in the last corner.
    float getHeight(float column, float row) const;

  private:
    HeightField(unsigned int columns, unsigned int rows);
    ~HeightField() override = default;
    HeightField(const HeightField&) = delete;
    HeightField& operator=(const HeightField&) = delete;

    unsigned int _columns;
    unsigned int _rows;
    std::vector<float> _heights;
};

}  // namespace gameplay
