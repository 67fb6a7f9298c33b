#!/usr/bin/python3
"""Renders a camera sequence of a textured OBJ model (its MTL's diffuse maps) standing on a
cluttered floor with POV-Ray, unlit, as 8-bit grey 640 x 480 PNGs.

Usage: render_model_on_floor.py MODEL.obj OUT_DIR POSES FLOOR FLOOR_Y TILE

POSES has one line per frame: the camera-from-model pose as twelve numbers (rotation rows, then
the translation) of the pinhole camera of render_sequence.py (x right, y down, z forward,
horizontal field of view 60 degrees, principal point on pixel centre (320, 240), pixel centres
at whole numbers), optionally followed by four more: the image motion during the exposure in
pixels (x, y; the frame is blurred along it, 0 0: sharp) and the left and right edge of an
occluding board in front of the camera, as shares of the image width (equal: no board). The
model is drawn as render_textured_sequence.py draws it (textures as stored, written linear); the
floor is the model's plane y = FLOOR_Y, tiled with the picture FLOOR every TILE model units; the
board is a plank of brick texture at 30 % of the camera's distance to the model's origin. Frame i
is written to OUT_DIR/frame%03d.png. Frames are rendered by four POV-Ray processes, each an
animation over its share of the frames.
"""
import math
import os
import sys
import tempfile

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import render_textured_sequence  # noqa: E402

WIDTH, HEIGHT, FOV = 640, 480, 60
BOARD = "/usr/lib/python3/dist-packages/skimage/data/brick.png"


def board(work, extras, frames):
    """The board in camera space (POV-Ray's y up) between the frame's two shares of the image
    width, tall enough to cover the picture; none when no frame has one."""
    if not any(e[2] < e[3] for e in extras):
        return ""
    png = os.path.join(work, "board.png")
    Image.open(BOARD).convert("RGB").save(png)
    rows = []
    for f, e in zip(frames, extras):
        rows.append(render_textured_sequence.fmt([e[2], e[3], 0.3 * math.sqrt(f[9] ** 2 + f[10] ** 2 + f[11] ** 2)]))
    return ("#declare Boards = array[%d] {%s}\n"
            "#declare Near = Boards[3*frame_number+2];\n"
            "#if (Boards[3*frame_number] < Boards[3*frame_number+1])\n"
            "  #declare HalfWidth = Near * tan(radians(%g));\n"
            "  box { <-HalfWidth + 2 * HalfWidth * Boards[3*frame_number], -Near, Near>,\n"
            "        <-HalfWidth + 2 * HalfWidth * Boards[3*frame_number+1], Near, 1.03 * Near>\n"
            "    pigment { image_map { png \"%s\" gamma 1.0 interpolate 2 } scale Near / 6 }\n"
            "    finish { ambient 1 diffuse 0 } }\n"
            "#end\n" % (3 * len(frames), ",\n".join(rows), FOV / 2, png))


def shifted(padded, dx, dy, margin, w, h):
    """The frame (`padded` by `margin` repeated border pixels) moved by (dx, dy) pixels, sampled
    bilinearly."""
    x0, y0 = margin - dx, margin - dy
    ix, iy = int(math.floor(x0)), int(math.floor(y0))
    fx, fy = x0 - ix, y0 - iy
    a = padded[iy:iy + h, ix:ix + w]
    b = padded[iy:iy + h, ix + 1:ix + 1 + w]
    c = padded[iy + 1:iy + 1 + h, ix:ix + w]
    d = padded[iy + 1:iy + 1 + h, ix + 1:ix + 1 + w]
    return (1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * c + fx * d)


def motion_blur(path, dx, dy):
    """Averages the frame over its motion during the exposure: copies moved evenly from -1/2 to
    +1/2 of (dx, dy), a pixel or less apart; the frame's border repeated into what moves in, so
    the blur does not darken its edges."""
    length = math.hypot(dx, dy)
    if length < 0.5:
        return
    image = numpy.asarray(Image.open(path).convert("L"), dtype=numpy.float64)
    h, w = image.shape
    margin = int(math.ceil(length / 2)) + 2
    padded = numpy.pad(image, margin, mode="edge")
    steps = int(math.ceil(length)) + 1
    total = sum(shifted(padded, (k / (steps - 1) - 0.5) * dx, (k / (steps - 1) - 0.5) * dy, margin, w, h)
                for k in range(steps))
    Image.fromarray(numpy.clip(numpy.rint(total / steps), 0, 255).astype(numpy.uint8), "L").save(path)


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    model, out, poses_file, floor, floor_y, tile = sys.argv[1:7]
    lines = [[float(v) for v in line.split()] for line in open(poses_file) if line.strip()]
    if not lines or any(len(f) not in (12, 16) for f in lines):
        sys.exit("each pose line needs 12 or 16 numbers")
    # Brightness 1: the textures as they are.
    frames = [f[:12] + [1.0] for f in lines]
    extras = [f[12:] if len(f) == 16 else [0.0, 0.0, 0.0, 0.0] for f in lines]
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
        text += board(work, extras, frames)
        pov = os.path.join(work, "scene.pov")
        with open(pov, "w") as f:
            f.write(text)
        render_textured_sequence.render_frames(pov, work, out, len(frames), WIDTH, HEIGHT, "+A0.1")
    for i, e in enumerate(extras):
        motion_blur(os.path.join(out, "frame%03d.png" % i), e[0], e[1])


if __name__ == "__main__":
    main()
