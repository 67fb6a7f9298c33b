#!/bin/sh
# Renders the cube [-0.5, 0.5]^3 with POV-Ray from a known camera, as an 8-bit grey PNG.
#   render_box.sh OUTPUT WIDTH HEIGHT FOV_DEGREES "m00,m01,m02, m10,m11,m12, m20,m21,m22, tx,ty,tz" [BACKDROP]
# The camera sits at the origin looking along +z with y up (POV-Ray's left-handed frame), its
# horizontal field of view FOV_DEGREES, square pixels; POV-Ray's image centre lies at
# (WIDTH / 2 - 0.5, HEIGHT / 2 - 0.5) in pixel-centre coordinates. The matrix places the cube
# (POV-Ray's `matrix`: a point p goes to p * M, rows m0., m1., m2., then the translation). One
# light above and to the left of the camera shades the faces apart. With BACKDROP (a picture), a
# wall 12 units ahead shows it, filling the view: clutter and repetitive texture around the
# cube's outline; otherwise the background is a flat dark grey.
set -eu
out=$1; width=$2; height=$3; fov=$4; matrix=$5; backdrop=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wall=""
if [ -n "$backdrop" ]; then
  convert "$backdrop" -colorspace Gray "PNG24:$work/backdrop.png"
  wall="polygon { 5, <0, 0>, <1, 0>, <1, 1>, <0, 1>, <0, 0>
    pigment { image_map { png \"$work/backdrop.png\" interpolate 2 } }
    finish { ambient 1 diffuse 0 }
    translate <-0.5, -0.5, 0> scale <16, 12, 1> translate <0, 0, 12> }"
fi
cat > "$work/scene.pov" <<POV
global_settings { assumed_gamma 1.0 }
background { rgb 0.12 }
camera {
  perspective
  location <0, 0, 0>
  direction <0, 0, 1>
  right x * $width / $height
  up y
  angle $fov
}
light_source { <-4, 6, -3> color rgb 1 }
box {
  <-0.5, -0.5, -0.5>, <0.5, 0.5, 0.5>
  pigment { rgb 0.85 }
  finish { ambient 0.2 diffuse 0.8 }
  matrix <$matrix>
}
$wall
POV
povray -D -V +A0.1 +R3 +FN8 "+W$width" "+H$height" "+I$work/scene.pov" "+O$work/out.png" >/dev/null 2>&1
convert "$work/out.png" -colorspace Gray -depth 8 "PNG8:$out"
