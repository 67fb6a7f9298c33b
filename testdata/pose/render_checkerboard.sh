#!/bin/sh
# Renders a flat checkerboard with POV-Ray from a known camera.
#   render_checkerboard.sh OUTPUT WIDTH HEIGHT FOV_DEGREES "m00,m01,m02, m10,m11,m12, m20,m21,m22, tx,ty,tz"
# The camera sits at the origin looking along +z with y up (POV-Ray's left-handed frame), its
# horizontal field of view FOV_DEGREES, square pixels. The board is 8 x 6 unit squares in its own
# frame, its visible face on z = 0 with corners at (i, -j, 0), i = 0..8, j = 0..6 (so that with y
# flipped it spans [0, 8] x [0, 6]), black where floor(x) + floor(y) is even; the matrix places it
# (POV-Ray's `matrix`: a point p of the board goes to p * M, rows m0., m1., m2., then the
# translation). Flat shading, grey background.
set -eu
out=$1; width=$2; height=$3; fov=$4; matrix=$5
scene=$(mktemp --suffix=.pov)
trap 'rm -f "$scene"' EXIT
cat > "$scene" <<POV
global_settings { assumed_gamma 1.0 }
background { rgb 0.5 }
camera {
  perspective
  location <0, 0, 0>
  direction <0, 0, 1>
  right x * $width / $height
  up y
  angle $fov
}
box {
  <0, -6, 0>, <8, 0, 0.1>
  pigment { checker rgb 0 rgb 1 translate <0, 0, -0.5> }
  finish { ambient 1 diffuse 0 }
  matrix <$matrix>
}
POV
povray -D -V +A0.1 +R3 +FN8 "+W$width" "+H$height" "+I$scene" "+O$out" >/dev/null 2>&1
