#!/usr/bin/python3
"""Renders a camera sequence of assimp-testmodels' box (the cube [-0.5, 0.5]^3 of box.obj) with a
photograph on each face, standing on a cluttered floor, with POV-Ray, as grey 640 x 480 PNGs.

Usage: render_sequence.py OUT_DIR POSES FLOOR FACE... (six faces)

POSES has one line per frame: the camera-from-box pose as twelve numbers (rotation rows, then the
translation) of a pinhole camera (x right, y down, z forward, horizontal field of view 60 degrees,
principal point on pixel centre (320, 240), pixel centres at whole numbers), then three more: a
blur sigma in pixels (0: none) and the left and right edge of an occluding board in front of the
camera, as shares of the image width (equal: no board). Frame i is written to OUT_DIR/frame%03d.png.

The faces cover the box in the order -z, +z, -x, +x, -y, +y, each upright for a camera outside
that face whose image y runs along box +y (for the +-y faces: along box +z). The floor is the
plane y = 0.5 under the box (image y points down), tiled with FLOOR every 0.7 units; the board is
a plank of brick texture 0.3 units in front of the camera. Frames are rendered by four POV-Ray
processes, each an animation over its share of the frames, so each loads the textures once.
"""
import math
import os
import subprocess
import sys
import tempfile

import render_textured_sequence

WIDTH, HEIGHT = 640, 480
H = 0.5
FACES = [
    ((-H, H, -H), (2 * H, 0, 0), (0, -2 * H, 0)),
    ((H, H, H), (-2 * H, 0, 0), (0, -2 * H, 0)),
    ((-H, H, H), (0, 0, -2 * H), (0, -2 * H, 0)),
    ((H, H, -H), (0, 0, 2 * H), (0, -2 * H, 0)),
    ((-H, -H, -H), (2 * H, 0, 0), (0, 0, 2 * H)),
    ((-H, H, H), (2 * H, 0, 0), (0, 0, -2 * H)),
]
BOARD = "/usr/lib/python3/dist-packages/skimage/data/brick.png"


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def fmt(values):
    return ", ".join("%.9g" % v for v in values)


def camera():
    """The pinhole camera of the docstring. POV-Ray's image plane is spanned by `right` and `up`
    around the end of `direction`, and its pixel i covers [i, i + 1) of the plane, so the optical
    axis would meet the picture at pixel centre (W - 1) / 2; `direction` is moved by half a pixel
    (1 / H in these units per pixel) to put it on pixel centre W / 2, H / 2, where the tracker's
    camera has it."""
    focal = 0.5 * (WIDTH / HEIGHT) / math.tan(math.radians(60) / 2)
    return ("camera { perspective location <0,0,0> direction <%r, %r, %r> right x*%d/%d up y }"
            % (-0.5 / HEIGHT, 0.5 / HEIGHT, focal, WIDTH, HEIGHT))


def scene(work, faces, floor, frames):
    flip = [1, -1, 1]
    lines = ["global_settings { assumed_gamma 1.0 }", "background { rgb <0.35, 0.4, 0.45> }",
             camera(),
             "#declare Poses = array[%d] {" % (15 * len(frames))]
    lines.append(",\n".join(fmt(f) for f in frames) + "}")
    lines.append("#declare B = 15 * frame_number;")
    # POV-Ray's camera frame has y up: camera point (x, y, z) is POV-Ray's (x, -y, z); its
    # `matrix` maps a row vector p to p * M, so M holds the transposed rotation.
    rows = []
    for i in range(3):
        for j in range(3):
            rows.append("%d*Poses[B+%d]" % (flip[j], 3 * j + i))
    rows += ["%d*Poses[B+%d]" % (flip[j], 9 + j) for j in range(3)]
    lines.append("#declare Camera = transform { matrix <%s> }" % ", ".join(rows))
    for n, (image, (corner, u, v)) in enumerate(zip(faces, FACES)):
        normal = cross(u, v)
        lines.append("polygon { 5, <0,0,0>, <1,0,0>, <1,1,0>, <0,1,0>, <0,0,0>\n"
                     "  pigment { image_map { png \"%s\" interpolate 2 once } }\n"
                     "  finish { ambient 1 diffuse 0 }\n"
                     "  matrix <%s> transform { Camera } }" % (image, fmt(u + v + normal + corner)))
    lines.append("plane { y, 0 pigment { image_map { png \"%s\" interpolate 2 } rotate x*90 scale 0.7 }\n"
                 "  finish { ambient 1 diffuse 0 } translate <0, %g, 0> transform { Camera } }" % (floor, H))
    # The board in camera space (POV-Ray's y up), between the two shares of the image width at
    # depth 0.3, tall enough to cover the picture.
    lines.append("#if (Poses[B+13] < Poses[B+14])\n"
                 "  #declare HalfWidth = 0.3 * tan(radians(30));\n"
                 "  box { <-HalfWidth + 2 * HalfWidth * Poses[B+13], -1, 0.3>, <-HalfWidth + 2 * HalfWidth * Poses[B+14], 1, 0.31>\n"
                 "    pigment { image_map { png \"%s\" interpolate 2 } scale 0.05 } finish { ambient 1 diffuse 0 } }\n"
                 "#end" % os.path.join(work, "board.png"))
    return "\n".join(lines) + "\n"


def main():
    out, poses_file, floor, faces = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    if len(faces) != 6:
        sys.exit(__doc__)
    frames = [[float(v) for v in line.split()] for line in open(poses_file) if line.strip()]
    if any(len(f) != 15 for f in frames):
        sys.exit("each pose line needs 15 numbers")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        textures = []
        for n, face in enumerate(faces):
            path = os.path.join(work, "face%d.png" % n)
            run(["convert", face, "-resize", "512x384!", "PNG24:" + path])
            textures.append(path)
        floor_png = os.path.join(work, "floor.png")
        run(["convert", floor, "PNG24:" + floor_png])
        run(["convert", BOARD, "PNG24:" + os.path.join(work, "board.png")])
        pov = os.path.join(work, "scene.pov")
        with open(pov, "w") as f:
            f.write(scene(work, textures, floor_png, frames))
        count = len(frames)
        render_textured_sequence.render_in_parts(count, lambda first, last: [
            "povray", "-D", "-V", "+WT1", "+A0.1", "+R3", "+FN8", "+W%d" % WIDTH, "+H%d" % HEIGHT, "+I" + pov,
            "+O" + os.path.join(work, "f.png"), "+KFI0", "+KFF%d" % (count - 1), "+SF%d" % first, "+EF%d" % last])
        digits = len(str(count - 1))
        commands = []
        for i, frame in enumerate(frames):
            command = ["convert", os.path.join(work, "f%0*d.png" % (digits, i))]
            if frame[12] > 0:
                command += ["-gaussian-blur", "0x%g" % frame[12]]
            commands.append(command + ["-colorspace", "Gray", "-depth", "8", "PNG8:" + os.path.join(out, "frame%03d.png" % i)])
        for start in range(0, len(commands), 4):
            batch = [subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for c in commands[start:start + 4]]
            if any(process.wait() != 0 for process in batch):
                sys.exit("convert failed")


if __name__ == "__main__":
    main()
