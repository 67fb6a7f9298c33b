#!/bin/sh
# Makes a grey camera scene: TARGET warped by the perspective that sends four control points to
# four others (ImageMagick coordinates: pixel (i, j) covers [i, i + 1) x [j, j + 1)), laid over
# BACKGROUND scaled to WIDTHxHEIGHT; the control points give the true homography. Further
# ImageMagick options (e.g. -blur 0x1.2, +noise Gaussian) are applied to the finished scene.
#   make_scene.sh TARGET BACKGROUND WIDTHxHEIGHT OUTPUT "x0,y0 u0,v0 ..." [OPTIONS...]
set -eu
target=$1 background=$2 size=$3 output=$4 points=$5
shift 5
convert "$background" -resize "$size!" -colorspace Gray \
  \( "$target" -colorspace Gray -alpha set -virtual-pixel transparent \
     -define distort:viewport="$size+0+0" -distort Perspective "$points" \) \
  -compose over -composite -alpha off -seed "${NORVASO_SCENE_SEED:-1}" "$@" -colorspace Gray -depth 8 "PNG8:$output"
