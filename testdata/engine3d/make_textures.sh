#!/bin/sh
# Makes the texture files of the 3D engine's tests in the folder given: PNG files of every
# colour type from real images (assimp's test models, skimage photographs) by ImageMagick, DDS
# files by ImageMagick and nvcompress/nvassemble, and raw ETC1 blocks by etc1tool (the tests put
# them in a DDS container, which no tool writes). Usage: make_textures.sh OUT_DIR SKIMAGE_DATA_DIR
set -eu
out=$1
skimage=$2
models=/usr/share/assimp/models
cd "$out"

# PNG as the models ship them: a 211 x 211 palette image, 256 x 256 and 512 x 512 RGB, RGBA.
cp "$models/glTF2/BoxTextured-glTF/CesiumLogoFlat.png" cesium_palette.png
cp "$models/glTF2/BoxTexcoords-glTF/texture.png" texcoords256.png
cp "$models/LWO/LWO2/uvtest.png" uvtest.png
cp "$models/glTF2/ClearCoat-glTF/PartialCoating_Alpha.png" partial_alpha.png

# Variants of a photograph.
convert "$skimage/astronaut.png" -resize 64x48! photo.ppm
convert photo.ppm -define png:color-type=2 rgb.png
convert photo.ppm -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 grey.png
convert photo.ppm -colorspace Gray -define png:color-type=0 -define png:bit-depth=2 grey2bit.png
convert photo.ppm -colorspace Gray -alpha set -channel A -fx 'i/w' +channel \
  -define png:color-type=4 grey_alpha.png
convert photo.ppm -colors 16 PNG8:palette.png
# ImageMagick drops transparency chunks of palette and grey images: add them to copies.
python3 - <<'PY'
import struct, zlib

def with_trns(source, target, trns):
    data = open(source, 'rb').read()
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        chunks.append((kind, data[at:at + 12 + length]))
        at += 12 + length
    chunk = struct.pack('>I', len(trns)) + b'tRNS' + trns
    chunk += struct.pack('>I', zlib.crc32(b'tRNS' + trns) & 0xffffffff)
    out = data[:8]
    for kind, raw in chunks:
        if kind == b'IDAT' and chunk:
            out, chunk = out + chunk, b''
        out += raw
    open(target, 'wb').write(out)

# Palette: the first four entries fully or half transparent. Grey: level 0 transparent.
with_trns('palette.png', 'palette_trns.png', bytes([0, 64, 128, 200]))
with_trns('grey.png', 'grey_trns.png', struct.pack('>H', 0))
PY
convert photo.ppm -depth 16 PNG48:rgb16.png
convert photo.ppm -alpha set -channel A -fx 'j/h' +channel -depth 16 PNG64:rgba16.png
convert photo.ppm -interlace PNG -define png:color-type=2 interlaced.png
convert "$skimage/astronaut.png" -resize 300x200! -define png:color-type=2 photo300x200.png
convert "$skimage/astronaut.png" -resize 1024x1024! -alpha set -define png:color-type=6 photo1024.png

# DDS by ImageMagick: DXT1 and DXT5 with mip levels, and uncompressed 24-bit BGR and 32-bit BGRA.
convert texcoords256.png -define dds:compression=dxt1 -define dds:mipmaps=8 dxt1_im.dds
convert partial_alpha.png -define dds:compression=dxt5 -define dds:mipmaps=3 dxt5_im.dds
convert photo.ppm -define dds:compression=none -define dds:mipmaps=0 bgr24.dds
convert photo.ppm -alpha set -channel A -fx 'i/w' +channel -define dds:compression=none \
  -define dds:mipmaps=0 bgra32.dds
# DDS by nvcompress: DXT1/3/5 and RGBA with full chains, and a cube map of six faces.
convert photo.ppm -resize 64x64! -alpha set -channel A -fx 'i/w' +channel square.png
nvcompress -bc1 square.png dxt1.dds >/dev/null
nvcompress -bc2 -alpha square.png dxt3.dds >/dev/null
nvcompress -bc3 -alpha square.png dxt5.dds >/dev/null
nvcompress -rgb -nomips square.png rgba_nv.dds >/dev/null
for face in 0 1 2 3 4 5; do
  convert square.png -resize 16x16! -modulate 100,100,$((face * 30 + 10)) face$face.png
done
nvassemble -cube face0.png face1.png face2.png face3.png face4.png face5.png -o cube_bgra.dds >/dev/null
convert photo1024.png -define dds:compression=dxt5 -define dds:mipmaps=10 photo1024_dxt5.dds

# ImageMagick's decoding of level 0 of each 2D DDS file: the oracle of the pixels the driver
# samples.
for dds in dxt1 dxt3 dxt5 dxt1_im dxt5_im bgr24 bgra32 rgba_nv; do
  convert "$dds.dds" -define png:color-type=6 "${dds}_decoded.png"
done

# ETC1: raw blocks of a 64 x 64 image and etc1tool's own decoding of them.
convert square.png -alpha off etc1_source.png
etc1tool etc1_source.png --encodeNoHeader -o etc1_64.raw
etc1tool etc1_source.png --encode -o etc1_64.pkm
etc1tool etc1_64.pkm --decode -o etc1_64_decoded.png
rm -f face?.png photo.ppm
