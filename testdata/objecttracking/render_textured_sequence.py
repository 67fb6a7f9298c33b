#!/usr/bin/python3
"""Renders a camera sequence of a textured OBJ model (its MTL's diffuse maps) with POV-Ray, unlit,
as 8-bit grey PNGs.

Usage: render_textured_sequence.py MODEL.obj OUT_DIR POSES WIDTH HEIGHT FOV_DEGREES [BACKGROUND]

POSES has one line per frame: the camera-from-model pose as twelve numbers (rotation rows, then
the translation) in our camera frame (x right, y down, looking along +z, principal point on pixel
centre (WIDTH / 2, HEIGHT / 2) with pixel centres at whole numbers, horizontal field of view
FOV_DEGREES), then the brightness of the frame (1: the
texture as it is; the ambient finish of every face, so a change of it is a change of lighting).
Textures are read as stored (gamma 1, whatever colour profile a file carries) and the output is
written linear (File_Gamma 1), as our texture renderer draws them: a texel of 64 at brightness 1
shows as 64, and brightness scales it (POV-Ray's defaults would brighten the textures without a
profile, non-linearly, and not those with an sRGB one).
Frame i is written to OUT_DIR/frame%03d.png. POV-Ray's frame is ours with y flipped, so a model
point X lands at F (R X + t) with F = diag(1, -1, 1). Each material with a diffuse map that
exists shows it (texture v from the image's bottom row, as in OBJ files); the others are grey.
The background is the grey BACKGROUND (0 to 1; without it dark grey, 0.2). Frames are rendered
by four POV-Ray processes, each an animation over its share of the frames.
"""
import math
import os
import subprocess
import sys
import tempfile

from PIL import Image


def read_materials(path):
    materials, current = {}, None
    if not os.path.exists(path):
        return materials
    with open(path) as mtl:
        for line in mtl:
            words = line.split()
            if not words:
                continue
            if words[0] == "newmtl":
                current = " ".join(words[1:])
                materials[current] = None
            elif words[0] == "map_Kd" and current is not None:
                name = os.path.basename(" ".join(words[1:]).replace("\\", "/"))
                texture = os.path.join(os.path.dirname(path), name)
                materials[current] = texture if os.path.exists(texture) else None
    return materials


def read_obj(path):
    vertices, texcoords, groups, material, library = [], [], {}, None, None
    with open(path) as obj:
        for line in obj:
            words = line.split()
            if not words:
                continue
            if words[0] == "v":
                vertices.append([float(w) for w in words[1:4]])
            elif words[0] == "vt":
                texcoords.append([float(w) for w in words[1:3]])
            elif words[0] == "mtllib":
                library = os.path.join(os.path.dirname(path), " ".join(words[1:]))
            elif words[0] == "usemtl":
                material = " ".join(words[1:])
            elif words[0] == "f":
                corners = []
                for w in words[1:]:
                    parts = w.split("/")
                    corners.append((int(parts[0]) - 1, int(parts[1]) - 1 if len(parts) > 1 and parts[1] else -1))
                for k in range(1, len(corners) - 1):
                    groups.setdefault(material, []).append((corners[0], corners[k], corners[k + 1]))
    return vertices, texcoords, groups, read_materials(library) if library else {}


def fmt(values):
    return ", ".join("%.9g" % v for v in values)


def camera(width, height, fov):
    """The pinhole camera of the docstring. POV-Ray's image plane is spanned by `right` and `up`
    around the end of `direction`, and pixel i covers [i, i + 1) of it, so its optical axis meets
    the picture at W / 2 in those units, pixel centre (W - 1) / 2; `direction` is moved by half a
    pixel (1 / H in these units per pixel) to put the axis on pixel centre W / 2, H / 2."""
    focal = 0.5 * (width / height) / math.tan(math.radians(fov) / 2)
    return ("camera { perspective location <0,0,0> direction <%r, %r, %r> right x*%d/%d up y }"
            % (-0.5 / height, 0.5 / height, focal, width, height))


def scene(work, model, frames, width, height, fov, background=0.2):
    vertices, texcoords, groups, materials = read_obj(model)
    if not texcoords:
        texcoords = [[0.0, 0.0]]
    flip = [1, -1, 1]
    lines = ["global_settings { assumed_gamma 1.0 }", "background { rgb %r }" % background,
             camera(int(width), int(height), float(fov)),
             "#declare Poses = array[%d] {" % (13 * len(frames)), ",\n".join(fmt(f) for f in frames) + "}",
             "#declare B = 13 * frame_number;", "#declare Light = Poses[B+12];"]
    # POV-Ray's `matrix` maps a row vector p to p M: row i of M is column i of F R.
    rows = ["%d*Poses[B+%d]" % (flip[j], 3 * j + i) for i in range(3) for j in range(3)]
    rows += ["%d*Poses[B+%d]" % (flip[j], 9 + j) for j in range(3)]
    lines.append("#declare Pose = transform { matrix <%s> }" % ", ".join(rows))
    for n, (material, triangles) in enumerate(groups.items()):
        texture = materials.get(material)
        if texture:
            png = os.path.join(work, "texture%d.png" % n)
            Image.open(texture).convert("RGB").save(png)
            pigment = 'uv_mapping pigment { image_map { png "%s" gamma 1.0 interpolate 2 } }' % png
        else:
            pigment = "pigment { rgb 0.6 }"
        lines.append("mesh2 {\n vertex_vectors { %d, %s }" % (len(vertices), ", ".join("<%s>" % fmt(v) for v in vertices)))
        lines.append(" uv_vectors { %d, %s }" % (len(texcoords), ", ".join("<%s>" % fmt(t) for t in texcoords)))
        lines.append(" face_indices { %d, %s }" % (len(triangles), ", ".join("<%d, %d, %d>" % tuple(c[0] for c in t) for t in triangles)))
        lines.append(" uv_indices { %d, %s }" % (len(triangles), ", ".join("<%d, %d, %d>" % tuple(max(c[1], 0) for c in t) for t in triangles)))
        lines.append(" texture { %s finish { ambient Light diffuse 0 } }\n transform { Pose }\n}" % pigment)
    return "\n".join(lines) + "\n"


def render_in_parts(count, command, parts=4):
    """Runs the POV-Ray command `command(first, last)` for each of `parts` shares of the frames
    0..count-1 at once, so that each process loads the scene's textures once. The commands ask
    for one render thread (+WT1): four processes keep up to four cores busy, and POV-Ray's default
    of a thread per core put eight threads on CI's two cores, which cost about 4 % more CPU time
    for the same pictures."""
    processes = []
    for p in range(parts):
        first, last = p * count // parts, (p + 1) * count // parts - 1
        if first > last:
            continue
        processes.append(subprocess.Popen(command(first, last), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    # POV-Ray now and then fails on a busy machine; a failed part is tried twice more.
    for process in processes:
        if process.wait() == 0:
            continue
        if not any(subprocess.run(process.args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
                   for _ in range(2)):
            sys.exit("povray failed")


def render_frames(pov, work, out, count, width, height, antialias):
    """Renders frames 0..count-1 of the animated scene `pov` with four POV-Ray processes, each an
    animation over its share of the frames, and writes them as 8-bit grey OUT/frame%03d.png."""
    render_in_parts(count, lambda first, last: [
        "povray", "-D", "-V", "+WT1", "File_Gamma=1.0", antialias, "+R3", "+FN8", "+W%s" % width, "+H%s" % height,
        "+I" + pov, "+O" + os.path.join(work, "f.png"), "+KFI0", "+KFF%d" % max(count - 1, 1),
        "+SF%d" % first, "+EF%d" % last])
    digits = len(str(max(count - 1, 1)))
    for i in range(count):
        Image.open(os.path.join(work, "f%0*d.png" % (digits, i))).convert("L").save(
            os.path.join(out, "frame%03d.png" % i))


def main():
    model, out, poses_file, width, height, fov = sys.argv[1:7]
    background = float(sys.argv[7]) if len(sys.argv) > 7 else 0.2
    frames = [[float(v) for v in line.split()] for line in open(poses_file) if line.strip()]
    if not frames or any(len(f) != 13 for f in frames):
        sys.exit("each pose line needs 13 numbers")
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        pov = os.path.join(work, "scene.pov")
        with open(pov, "w") as f:
            f.write(scene(work, model, frames, width, height, fov, background))
        render_frames(pov, work, out, len(frames), width, height, "+A0.0")


if __name__ == "__main__":
    main()
