#!/usr/bin/python3
"""Renders a textured floor with a box on it with POV-Ray from cameras along a known path, with
the true poses, for the instant tracking tests.

Usage: render_floor.py OUTDIR FRAMES [WIDTH HEIGHT]

The floor (the plane y = 0, 8 x 8 units) is tiled with python3-skimage's photograph of a cat
(chelsea), 1.6 units a copy; a box of 0.5 x 0.4 x 0.5 covered with the coins photograph stands
on it 1.7 units before the first camera. The camera, 1.4 above the floor, slides 1.6 to the right
and 0.5 forward over the first 24 frames (or over all of them, when there are fewer) while it looks
down at about 45 degrees, the box in view, rolling by up to 2 degrees; further frames go on at the
same step along the same line and swing of the roll, still turned towards the box.

World, camera and pose conventions, the camera model, the lighting and the output files
(frame_NNN.png, truth.txt, camera.txt) are those of testdata/slam/render_room.py, whose helpers
this script uses: the floor is the plane y = 0 with the world's y axis pointing down, so its
normal towards the camera is (0, -1, 0).
"""
import math
import os
import sys

import numpy as np

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "slam"))
import render_room  # noqa: E402

SCENE = """
global_settings { assumed_gamma 1.0 max_trace_level 3 }
background { rgb 0.2 }
light_source { <0.5, 2.7, -0.5> color rgb 0.45 fade_distance 4 fade_power 1 shadowless }
#declare Matte = finish { ambient 0.75 diffuse 0.35 }
box { <-4, -0.1, -4>, <4, 0, 4>
  texture { pigment { image_map { png "textures/chelsea.png" interpolate 2 } scale <1.6, 1.6, 1> }
            finish { Matte } rotate x * 90 } }
box { <0, 0, 0>, <1, 1, 1>
  texture { pigment { image_map { png "textures/coins.png" once interpolate 2 } } finish { Matte } }
  scale <0.5, 0.4, 0.5> rotate y * 25 translate <-0.25, 0, 0.9> }
"""


def path_poses(frames):
    poses = []
    # Up to 24 frames share out the path; more frames go on along it at the 24-frame step, so
    # that the camera leaves the first view's floor behind and the map has to grow.
    step = 1.0 / max(min(frames, 24) - 1, 1)
    for i in range(frames):
        s = i * step
        centre = [-0.8 + 1.6 * s, -1.4, -0.8 + 0.5 * s]
        target = [0.1 * (s - 0.5), 0.0, 0.8]
        poses.append((centre, render_room.look_at(centre, target, 2.0 * math.sin(math.pi * s))))
    return poses


def main():
    args = sys.argv[1:]
    if len(args) not in (2, 4):
        raise SystemExit(__doc__)
    out, frames = args[0], int(args[1])
    width, height = (int(args[2]), int(args[3])) if len(args) == 4 else (640, 480)
    os.makedirs(out, exist_ok=True)
    render_room.write_textures(out)
    # The room's renderer draws whatever scene its module holds: this one.
    render_room.SCENE = SCENE
    poses = path_poses(frames)
    render_room.render_frames(out, poses, width, height)
    fx = (width / 2.0) / math.tan(math.radians(render_room.FOV) / 2.0)
    with open(os.path.join(out, "camera.txt"), "w") as f:
        f.write("%d %d %.9f %.9f %.9f %.9f\n" % (width, height, fx, fx, width / 2.0 - 0.5, height / 2.0 - 0.5))
    with open(os.path.join(out, "truth.txt"), "w") as f:
        for i, (centre, R) in enumerate(poses):
            t = -R @ np.asarray(centre, float)
            f.write("%d %s %s\n" % (i, " ".join("%.12f" % v for v in R.flatten()), " ".join("%.12f" % v for v in t)))


if __name__ == "__main__":
    main()
