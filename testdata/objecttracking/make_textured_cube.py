#!/usr/bin/python3
"""Writes a textured cube as a Wavefront OBJ/MTL pair with a PNG texture atlas.

Usage: make_textured_cube.py OUT_DIR

The cube spans [-0.5, 0.5]^3. Its six faces are quads, each textured by one cell of a 3 x 2 grid
over the image, a 303 x 202 crop of python3-skimage's astronaut photograph (a size that is not a
multiple of 4, so the reader pads it). Cell (c, r), counted from the image's top left corner, shows
face 2 * c + r in the order -x, +x, -y, +y, -z, +z; texture v counts from the image's bottom row,
as in OBJ files.
"""
import os
import sys

from PIL import Image

ASTRONAUT = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"
WIDTH, HEIGHT = 303, 202

# The faces as (axis, sign) in the order of their cells.
FACES = [(0, -1), (0, 1), (1, -1), (1, 1), (2, -1), (2, 1)]


def corners(axis, sign):
    """Four corners of the face, counter-clockwise seen from outside (normal sign * axis)."""
    # (u, v) axes with u x v = +axis.
    u_axis, v_axis = {0: (1, 2), 1: (2, 0), 2: (0, 1)}[axis]
    square = [(-0.5, -0.5), (0.5, -0.5), (0.5, 0.5), (-0.5, 0.5)]
    if sign < 0:
        square = square[::-1]
    result = []
    for a, b in square:
        p = [0.0, 0.0, 0.0]
        p[axis] = 0.5 * sign
        p[u_axis], p[v_axis] = a, b
        result.append(p)
    return result


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    Image.open(ASTRONAUT).convert("RGB").crop((100, 30, 100 + WIDTH, 30 + HEIGHT)).save(
        os.path.join(out, "astronaut_atlas.png"))
    with open(os.path.join(out, "cube.mtl"), "w") as mtl:
        mtl.write("newmtl astronaut\nKd 0.8 0.8 0.8\nmap_Kd astronaut_atlas.png\n")
    lines = ["mtllib cube.mtl", "o cube"]
    texcoords = []
    faces = []
    for index, (axis, sign) in enumerate(FACES):
        column, row = divmod(index, 2)
        # Inset cells so that neighbouring faces never share a texel column or row.
        u0, u1 = (column + 0.05) / 3, (column + 0.95) / 3
        top, bottom = (row + 0.05) / 2, (row + 0.95) / 2
        cell = [(u0, 1 - bottom), (u1, 1 - bottom), (u1, 1 - top), (u0, 1 - top)]
        for k, p in enumerate(corners(axis, sign)):
            lines.append("v %.6f %.6f %.6f" % tuple(p))
            texcoords.append("vt %.9f %.9f" % cell[k])
        faces.append("f " + " ".join("%d/%d" % (4 * index + k + 1, 4 * index + k + 1) + "/" + str(index + 1)
                                     for k in range(4)))
    lines += texcoords
    lines += ["vn -1 0 0", "vn 1 0 0", "vn 0 -1 0", "vn 0 1 0", "vn 0 0 -1", "vn 0 0 1"]
    lines.append("usemtl astronaut")
    lines += faces
    with open(os.path.join(out, "cube.obj"), "w") as obj:
        obj.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
