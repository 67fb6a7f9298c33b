#!/bin/sh
# Makes a template and a camera frame of it with ImageMagick from python3-skimage photographs:
# the template is astronaut.png in grey at 640 x 480; the frame is the template warped by the
# perspective that sends its corners to the given points, laid over coffee.png (640 x 480).
# With an occlusion polygon, that region of the frame is painted over with grass.png.
#   template_pair.sh SKIMAGE_DATA OUT_DIR "x0,y0 u0,v0 ..." ["x,y x,y x,y x,y"]
# Coordinates are ImageMagick's (pixel (i, j) covers [i, i + 1) x [j, j + 1)).
set -eu
data="$1"; out="$2"; points="$3"; occluder="${4:-}"
convert "$data/astronaut.png" -colorspace Gray -resize '640x480!' -depth 8 "PNG8:$out/template.png"
convert "$data/coffee.png" -colorspace Gray -resize '640x480!' "$out/background.png"
convert "$out/background.png" \( "$out/template.png" -alpha set -virtual-pixel transparent \
    -distort Perspective "$points" \) -compose over -composite -colorspace Gray -depth 8 "PNG8:$out/frame.png"
if [ -n "$occluder" ]; then
  convert "$out/frame.png" \( "$data/grass.png" -colorspace Gray -resize '640x480!' \) \
      \( -size 640x480 xc:black -fill white -draw "polygon $occluder" \) -compose over -composite \
      -colorspace Gray -depth 8 "PNG8:$out/frame.png"
fi
