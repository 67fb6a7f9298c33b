#!/bin/sh
# Renders LABEL wrapped once around an upright cylinder with POV-Ray, as a grey 640x480 camera
# scene. The cylinder's axis is POV's y axis, its radius 1/(2 pi) x 1 and its height 0.75 (the
# label's 4:3 aspect), the label's lower edge at y 0; the camera sits at (CAMERA_X, 0.375, -1.1)
# looking along +z with a horizontal field of view of 60 degrees, and the cylinder is turned by
# TURN degrees about its axis (POV's rotate y), which gives the true pose. Both default to 0.
#   render_cylinder.sh LABEL OUTPUT [CAMERA_X [TURN]]
set -eu
label=$1 output=$2 camx=${3:-0} turn=${4:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert "$label" -resize 640x480! "$work/label.png"
cat > "$work/scene.pov" <<POV
camera { perspective location <$camx, 0.375, -1.1> look_at <$camx, 0.375, 0> right x*640/480 angle 60 }
light_source { <0, 2, -6> color rgb 1 }
background { color rgb <0.25, 0.25, 0.25> }
cylinder { <0, 0, 0>, <0, 0.75, 0>, 0.159154943
  pigment { image_map { png "$work/label.png" map_type 2 interpolate 2 } scale <1, 0.75, 1> }
  finish { ambient 0.5 diffuse 0.5 }
  rotate <0, $turn, 0>
}
POV
povray -D +A0.1 +W640 +H480 "+I$work/scene.pov" "+O$work/out.png" >/dev/null 2>&1
convert "$work/out.png" -colorspace Gray -depth 8 "PNG8:$output"
