#!/bin/sh
# Moves a photograph by a known sub-pixel translation with ImageMagick and writes it as an 8-bit
# grey binary PGM. The photograph is first softened by a Gaussian of SIGMA pixels (a camera's
# optics pass no finer detail), then moved with bicubic Catmull-Rom resampling, edge pixels
# repeated. Content at (x, y) of the source lands at (x + DX, y + DY) of the output; DX = DY = 0
# gives the softened grey source itself.
#   shift_image.sh SOURCE OUTPUT SIGMA DX DY
set -eu
convert "$1" -colorspace Gray -gaussian-blur "0x$3" -virtual-pixel edge -interpolate catrom \
  -filter point -distort SRT "0,0 1 0 $4,$5" -depth 8 "PGM:$2"
