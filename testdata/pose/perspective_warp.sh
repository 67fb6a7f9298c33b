#!/bin/sh
# Warps an image by the perspective that sends four control points to four others, with
# ImageMagick; the control points give the true homography of the warp.
#   perspective_warp.sh SOURCE OUTPUT "x0,y0 u0,v0  x1,y1 u1,v1  x2,y2 u2,v2  x3,y3 u3,v3"
# Coordinates are ImageMagick's: pixel (i, j) covers [i, i + 1) x [j, j + 1), so its centre is at
# (i + 0.5, j + 0.5). The output has the source's size; pixels from outside the source are black.
set -eu
convert "$1" -colorspace Gray -virtual-pixel black -distort Perspective "$3" -depth 8 "PNG8:$2"
