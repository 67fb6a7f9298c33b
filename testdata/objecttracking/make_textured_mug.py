#!/usr/bin/python3
"""Writes a textured mug as an OBJ model with its MTL and texture: a round body with a photograph
printed around it, a plain lid on top and a plain handle on its side.

Usage: make_textured_mug.py OUT_DIR PHOTOGRAPH [RADIUS HEIGHT]

The model's +y is up and it stands on y = 0. The body is a cylinder of radius RADIUS (0.4) and
height HEIGHT (1) around the y axis, drawn with 64 sides; the photograph wraps once around it
(texture u along the angle from +x towards -z, v up). The lid is the flat disc y = HEIGHT and the
bottom the disc y = 0, in the plain material. The handle is a tube of radius 0.07 along a half
ring of radius 0.28 in the plane z = 0, bulging out of the body on its +x side, centred at 0.5 of
the height (for the defaults between heights 0.22 and 0.78); its ends are centred on the body's
surface, half inside it. Written: OUT_DIR/mug.obj, mug.mtl and print.png.
"""
import math
import os
import sys

from PIL import Image

SIDES = 64
HANDLE_RING, HANDLE_TUBE = 0.28, 0.07
RING_STEPS, TUBE_STEPS = 24, 16


def main():
    if len(sys.argv) not in (3, 5):
        sys.exit(__doc__)
    out, photograph = sys.argv[1:3]
    radius, height = (float(sys.argv[3]), float(sys.argv[4])) if len(sys.argv) == 5 else (0.4, 1.0)
    handle_centre = 0.5 * height
    os.makedirs(out, exist_ok=True)
    Image.open(photograph).convert("RGB").save(os.path.join(out, "print.png"))
    with open(os.path.join(out, "mug.mtl"), "w") as mtl:
        mtl.write("newmtl print\nKd 1 1 1\nmap_Kd print.png\n\nnewmtl plain\nKd 0.6 0.6 0.6\n")

    vertices, texcoords, printed, plain = [], [], [], []

    def vertex(x, y, z):
        vertices.append((x, y, z))
        return len(vertices)

    def texcoord(u, v):
        texcoords.append((u, v))
        return len(texcoords)

    # The body: a ring of vertices at the bottom and at the top, the seam's column twice so that
    # the texture runs from u = 0 to u = 1 once.
    bottom, top, uv_bottom, uv_top = [], [], [], []
    for k in range(SIDES + 1):
        a = 2 * math.pi * k / SIDES
        x, z = radius * math.cos(a), -radius * math.sin(a)
        bottom.append(vertex(x, 0.0, z))
        top.append(vertex(x, height, z))
        uv_bottom.append(texcoord(k / SIDES, 0.0))
        uv_top.append(texcoord(k / SIDES, 1.0))
    for k in range(SIDES):
        # Counter-clockwise seen from outside.
        printed.append([(bottom[k], uv_bottom[k]), (bottom[k + 1], uv_bottom[k + 1]), (top[k + 1], uv_top[k + 1]),
                        (top[k], uv_top[k])])
    flat = texcoord(0.5, 0.5)
    lid_centre, base_centre = vertex(0.0, height, 0.0), vertex(0.0, 0.0, 0.0)
    for k in range(SIDES):
        plain.append([(lid_centre, flat), (top[k], flat), (top[k + 1], flat)])
        plain.append([(base_centre, flat), (bottom[k + 1], flat), (bottom[k], flat)])

    # The handle: a tube around the half ring from the top end (angle 90 degrees) over the
    # outside to the bottom end (-90 degrees), ring centre on the body's surface.
    rows = []
    for i in range(RING_STEPS + 1):
        t = math.pi / 2 - math.pi * i / RING_STEPS
        cx, cy = radius + HANDLE_RING * math.cos(t), handle_centre + HANDLE_RING * math.sin(t)
        nx, ny = math.cos(t), math.sin(t)  # the ring's outward direction at this step
        row = []
        for j in range(TUBE_STEPS):
            b = 2 * math.pi * j / TUBE_STEPS
            row.append(vertex(cx + HANDLE_TUBE * math.cos(b) * nx, cy + HANDLE_TUBE * math.cos(b) * ny,
                              HANDLE_TUBE * math.sin(b)))
        rows.append(row)
    for i in range(RING_STEPS):
        for j in range(TUBE_STEPS):
            n = (j + 1) % TUBE_STEPS
            plain.append([(rows[i][j], flat), (rows[i][n], flat), (rows[i + 1][n], flat), (rows[i + 1][j], flat)])

    with open(os.path.join(out, "mug.obj"), "w") as obj:
        obj.write("mtllib mug.mtl\n")
        for v in vertices:
            obj.write("v %.7f %.7f %.7f\n" % v)
        for t in texcoords:
            obj.write("vt %.7f %.7f\n" % t)
        for name, faces in (("print", printed), ("plain", plain)):
            obj.write("usemtl %s\n" % name)
            for face in faces:
                obj.write("f %s\n" % " ".join("%d/%d" % corner for corner in face))


if __name__ == "__main__":
    main()
