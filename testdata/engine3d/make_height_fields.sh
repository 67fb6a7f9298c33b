#!/bin/sh
# Makes the height fields of the terrain tests in the folder given, from one skimage photograph
# by ImageMagick: an RGB PNG (grey, so red = green = blue), an 8-bit headerless file and a 16-bit
# little-endian one. The engine reads a PNG's bottom row as row 0 and a headerless file's first
# row as row 0, so the headerless files hold the image upside down: all three give one field.
# Usage: make_height_fields.sh OUT_DIR SKIMAGE_DATA_DIR
set -eu
out=$1
skimage=$2
cd "$out"
convert "$skimage/camera.png" -resize 65x49! -colorspace Gray heights.pgm
convert heights.pgm -type TrueColor -define png:color-type=2 heights.png
convert heights.pgm -flip -depth 8 gray:heights.raw
convert heights.pgm -flip -depth 16 -endian LSB gray:heights.r16
# Layer textures and a blend map (as the assimp test models ship them), and a normal map.
models=/usr/share/assimp/models
cp "$models/glTF2/BoxTexcoords-glTF/texture.png" grass.png
cp "$models/LWO/LWO2/uvtest.png" rock.png
convert "$models/glTF2/ClearCoat-glTF/PartialCoating_Alpha.png" -resize 64x64! \
  -define png:color-type=6 blend.png
convert heights.pgm -resize 64x64! -define png:color-type=2 normal.png
rm -f heights.pgm
