#!/bin/sh
# Makes the pictures of the scene's image tests in the folder given, from python3-skimage's
# photographs: PNG (8-bit RGB, 16-bit RGB and RGBA, palette, grey, RGBA), JPEG (baseline,
# progressive, CMYK), GIF (animated, interlaced), BMP (24-bit, 32-bit, 24-bit top-down, and
# 32-bit with a version 5 header, which the image library cannot read) by
# ImageMagick; TIFF and WebP for the formats the loader refuses; random bytes, truncated and
# bit-flipped copies; a 300 x 200 photograph and a sprite sheet of 8 x 4 frames of 32 x 32 by
# `montage`; a 128 x 96 photograph for the drawn test. For each picture PIL writes the oracle:
# "<file>.rgba", its pixels as straight RGBA, top row first, and a line
# "<file> <width> <height>" in oracle.txt. Into go/ go the PngSuite and the odd pictures of Go's
# image packages (golang-1.19-src's test data), with the sizes PIL reads in go/oracle.txt
# ("<file> - -" where PIL refuses one). For JPEG files also "<file>.libjpeg.rgba": what libjpeg's
# djpeg decodes with the fast integer DCT, the image library's default.
# Usage: make_images.sh OUT_DIR SKIMAGE_DATA_DIR [GO_SOURCE_DIR]
set -eu
out=$1
skimage=$2
go=${3:-/usr/share/go-1.19/src}
cd "$out"
mkdir go
cp "$go"/image/png/testdata/pngsuite/*.png "$go"/image/testdata/*.jpeg "$go"/image/testdata/*.png \
  "$go"/image/testdata/*.gif go/

convert "$skimage/astronaut.png" -resize 96x72! photo.ppm
convert photo.ppm -define png:color-type=2 rgb8.png
convert photo.ppm -depth 16 PNG48:rgb16.png
convert photo.ppm -alpha set -channel A -fx 'j/h' +channel -depth 16 PNG64:rgba16.png
convert photo.ppm -colors 16 PNG8:palette.png
convert photo.ppm -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 grey.png
convert photo.ppm -alpha set -channel A -fx 'i/w' +channel -define png:color-type=6 rgba8.png
convert photo.ppm -quality 90 baseline.jpg
convert photo.ppm -quality 90 -interlace JPEG progressive.jpg
convert photo.ppm -colorspace CMYK -quality 90 cmyk.jpg
convert "$skimage/coffee.png" -resize 80x60! coffee.ppm
convert photo.ppm -resize 80x60! coffee.ppm -delay 10 -loop 0 animated.gif
convert photo.ppm -interlace GIF interlaced.gif
convert photo.ppm -type TrueColor BMP3:bgr24.bmp
convert photo.ppm -alpha set -channel A -fx 'j/h' +channel -define bmp:format=bmp4 BMP:bgra32_v5.bmp
convert photo.ppm -alpha set -define bmp3:alpha=true BMP3:bgrx32.bmp
convert photo.ppm photo.tiff
convert photo.ppm -quality 90 photo.webp
convert "$skimage/chelsea.png" -resize 300x200! -define png:color-type=2 photo300x200.png
convert "$skimage/coffee.png" -resize 200x100! -define png:color-type=2 sheet200x100.png
convert "$skimage/chelsea.png" -resize 128x96! -define png:color-type=2 photo128x96.png

# The sprite sheet: 32 frames of 32 x 32 cut from eight photographs, four crops each.
frames=""
for name in astronaut.png coffee.png chelsea.png camera.png coins.png rocket.jpg horse.png moon.png; do
  for crop in 0 1 2 3; do
    convert "$skimage/$name" -resize 128x128! -crop 32x32+$((crop * 32))+$((crop * 32)) \
      +repage -type TrueColor "frame_${name%.*}_$crop.png"
    frames="$frames frame_${name%.*}_$crop.png"
  done
done
montage $frames -tile 8x4 -geometry 32x32+0+0 -define png:color-type=2 sheet256x128.png
rm -f frame_*.png

# The rest with Python: a top-down BMP (negative height), random bytes, damaged copies and the
# PIL oracle.
/usr/bin/python3 - <<'PY'
import io, random, struct, subprocess
from PIL import Image

data = bytearray(open('bgr24.bmp', 'rb').read())
offset = struct.unpack_from('<I', data, 10)[0]
width, height = struct.unpack_from('<ii', data, 18)
stride = (width * 3 + 3) & ~3
rows = [bytes(data[offset + r * stride: offset + (r + 1) * stride]) for r in range(height)]
struct.pack_into('<i', data, 22, -height)
data[offset:offset + stride * height] = b''.join(reversed(rows))
open('topdown24.bmp', 'wb').write(bytes(data))

rng = random.Random(117)
open('random.bin', 'wb').write(bytes(rng.randrange(256) for _ in range(4096)))
for name in ['rgb8.png', 'baseline.jpg', 'progressive.jpg', 'animated.gif', 'bgr24.bmp']:
    raw = open(name, 'rb').read()
    stem, ext = name.rsplit('.', 1)
    open('%s_truncated.%s' % (stem, ext), 'wb').write(raw[:len(raw) // 2])
    flipped = bytearray(raw)
    for _ in range(24):
        at = rng.randrange(16, len(flipped))
        flipped[at] ^= 1 << rng.randrange(8)
    open('%s_flipped.%s' % (stem, ext), 'wb').write(bytes(flipped))

pictures = ['rgb8.png', 'rgb16.png', 'rgba16.png', 'palette.png', 'grey.png', 'rgba8.png',
            'baseline.jpg', 'progressive.jpg', 'cmyk.jpg', 'animated.gif', 'interlaced.gif',
            'bgr24.bmp', 'bgrx32.bmp', 'topdown24.bmp', 'photo300x200.png', 'sheet200x100.png',
            'photo128x96.png', 'sheet256x128.png']
with open('oracle.txt', 'w') as oracle:
    for name in pictures:
        image = Image.open(name)
        image.seek(0)
        rgba = image.convert('RGBA')
        open(name + '.rgba', 'wb').write(rgba.tobytes())
        oracle.write('%s %d %d\n' % (name, rgba.width, rgba.height))
        if name.endswith('.jpg'):
            # The same libjpeg with the image library's default settings (fast integer DCT),
            # where PIL takes the accurate one.
            fast = subprocess.run(['djpeg', '-dct', 'fast', '-ppm', name], check=True,
                                  stdout=subprocess.PIPE).stdout
            open(name + '.libjpeg.rgba', 'wb').write(
                Image.open(io.BytesIO(fast)).convert('RGBA').tobytes())

import os
with open('go/oracle.txt', 'w') as oracle:
    for name in sorted(os.listdir('go')):
        if name == 'oracle.txt':
            continue
        try:
            image = Image.open('go/' + name)
            image.load()
            oracle.write('%s %d %d\n' % (name, image.width, image.height))
        except Exception:
            oracle.write('%s - -\n' % name)
PY
rm -f photo.ppm coffee.ppm
