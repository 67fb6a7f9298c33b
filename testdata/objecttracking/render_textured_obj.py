#!/usr/bin/python3
"""Renders a textured OBJ model with POV-Ray from a known camera, unlit, as an 8-bit grey PNG.

Usage: render_textured_obj.py MODEL.obj TEXTURE.png OUTPUT.png WIDTH HEIGHT FOV_DEGREES "r00,...,r22,tx,ty,tz"

The rotation (rows) and translation are the camera-from-model pose in our camera frame (x right,
y down, looking along +z); the camera sits at POV-Ray's origin looking along +z, its horizontal
field of view FOV_DEGREES, square pixels, its principal point on pixel centre (WIDTH / 2,
HEIGHT / 2) with pixel centres at whole numbers, as our cameras have it (the sequence script's
camera). POV-Ray's frame is ours with y flipped, so a model
point X lands at F (R X + t) with F = diag(1, -1, 1). Every face shows the texture at full
brightness (ambient 1, no light), so the picture is the texture seen through the camera: the
texture is read as stored (gamma 1, whatever colour profile the file carries) and the output
written linear (File_Gamma 1), as our texture renderer draws it, so that a texel of 64 shows as 64
(POV-Ray's defaults would show it as 137, or as 64 for a file with an sRGB profile). Texture v counts from the image's bottom row,
as in the OBJ file. The background is black.
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image

from render_textured_sequence import camera


def read_obj(path):
    vertices, texcoords, triangles = [], [], []
    with open(path) as obj:
        for line in obj:
            words = line.split()
            if not words:
                continue
            if words[0] == "v":
                vertices.append([float(w) for w in words[1:4]])
            elif words[0] == "vt":
                texcoords.append([float(w) for w in words[1:3]])
            elif words[0] == "f":
                corners = [[int(i) - 1 for i in w.split("/")[:2]] for w in words[1:]]
                for k in range(1, len(corners) - 1):
                    triangles.append((corners[0], corners[k], corners[k + 1]))
    return vertices, texcoords, triangles


def main():
    model, texture, output, width, height, fov, pose = sys.argv[1:8]
    values = [float(v) for v in pose.split(",")]
    rotation, translation = [values[0:3], values[3:6], values[6:9]], values[9:12]
    flip = [1.0, -1.0, 1.0]
    # POV-Ray's matrix maps a row vector p to p M: row i of M is column i of F R.
    rows = [[flip[j] * rotation[j][i] for j in range(3)] for i in range(3)]
    rows.append([flip[j] * translation[j] for j in range(3)])
    vertices, texcoords, triangles = read_obj(model)
    with tempfile.TemporaryDirectory() as work:
        Image.open(texture).convert("RGB").save(os.path.join(work, "texture.png"))
        scene = os.path.join(work, "scene.pov")
        with open(scene, "w") as pov:
            pov.write("global_settings { assumed_gamma 1.0 }\nbackground { rgb 0 }\n")
            pov.write(camera(int(width), int(height), float(fov)) + "\n")
            pov.write("mesh2 {\n vertex_vectors { %d, %s }\n" % (
                len(vertices), ", ".join("<%r, %r, %r>" % tuple(v) for v in vertices)))
            pov.write(" uv_vectors { %d, %s }\n" % (len(texcoords), ", ".join("<%r, %r>" % tuple(t) for t in texcoords)))
            pov.write(" face_indices { %d, %s }\n" % (
                len(triangles), ", ".join("<%d, %d, %d>" % tuple(c[0] for c in t) for t in triangles)))
            pov.write(" uv_indices { %d, %s }\n" % (
                len(triangles), ", ".join("<%d, %d, %d>" % tuple(c[1] for c in t) for t in triangles)))
            pov.write(' uv_mapping texture { pigment { image_map { png "%s" gamma 1.0 interpolate 2 } }'
                      ' finish { ambient 1 diffuse 0 } }\n' % os.path.join(work, "texture.png"))
            pov.write(" matrix <%s>\n}\n" % ", ".join("%r" % v for row in rows for v in row))
        rendered = os.path.join(work, "out.png")
        command = ["povray", "-D", "-V", "File_Gamma=1.0", "+A0.1", "+R3", "+FN8", "+W" + width, "+H" + height, "+I" + scene,
                   "+O" + rendered]
        # POV-Ray now and then fails on a busy machine; a frame is tried three times.
        if not any(subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
                   for _ in range(3)):
            raise SystemExit("povray failed")
        Image.open(rendered).convert("L").save(output)


if __name__ == "__main__":
    main()
