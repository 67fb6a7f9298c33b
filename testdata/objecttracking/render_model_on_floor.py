#!/usr/bin/python3
"""Renders a camera sequence of a textured OBJ model (its MTL's diffuse maps) standing on a
cluttered floor with POV-Ray, unlit, as 8-bit grey 640 x 480 PNGs.

Usage: render_model_on_floor.py MODEL.obj OUT_DIR POSES FLOOR FLOOR_Y TILE

POSES has one line per frame: the camera-from-model pose as twelve numbers (rotation rows, then
the translation) of the pinhole camera of render_sequence.py (x right, y down, z forward,
horizontal field of view 60 degrees, principal point on pixel centre (320, 240), pixel centres
at whole numbers). The model is drawn as render_textured_sequence.py draws it (textures as
stored, written linear); the floor is the model's plane y = FLOOR_Y, tiled with the picture
FLOOR every TILE model units. Frame i is written to OUT_DIR/frame%03d.png. Frames are rendered by
four POV-Ray processes, each an animation over its share of the frames.
"""
import os
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_textured_sequence  # noqa: E402

WIDTH, HEIGHT, FOV = 640, 480, 60


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    model, out, poses_file, floor, floor_y, tile = sys.argv[1:7]
    # Brightness 1: the textures as they are.
    frames = [[float(v) for v in line.split()] + [1.0] for line in open(poses_file) if line.strip()]
    if not frames or any(len(f) != 13 for f in frames):
        sys.exit("each pose line needs 12 numbers")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        floor_png = os.path.join(work, "floor.png")
        Image.open(floor).convert("RGB").save(floor_png)
        # The textured model's scene (its camera, its poses as the transform `Pose`), and the
        # floor under it in the model's frame, moved with it.
        text = render_textured_sequence.scene(work, model, frames, WIDTH, HEIGHT, FOV)
        text += ("plane { y, 0 pigment { image_map { png \"%s\" gamma 1.0 interpolate 2 } rotate x*90 scale %s }\n"
                 "  finish { ambient 1 diffuse 0 } translate <0, %s, 0> transform { Pose } }\n"
                 % (floor_png, float(tile), float(floor_y)))
        pov = os.path.join(work, "scene.pov")
        with open(pov, "w") as f:
            f.write(text)
        render_textured_sequence.render_frames(pov, work, out, len(frames), WIDTH, HEIGHT, "+A0.1")

if __name__ == "__main__":
    main()
