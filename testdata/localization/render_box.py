#!/usr/bin/python3
"""Renders a box with a photograph on each face with POV-Ray from a known camera, as a grey
640 x 480 scene.

Usage: render_box.py OUTPUT "r00,r01,r02,r10,r11,r12,r20,r21,r22,tx,ty,tz" FACE... [options]

The matrix is the camera-from-world pose (rotation rows, then translation) in the camera frame
of a pinhole camera: x right, y down, z forward, horizontal field of view 60 degrees, principal
point at the image centre. The box spans [-0.4, 0.4] x [-0.3, 0.3] x [-0.25, 0.25]; the six
FACE images cover its faces in the order -z, +z, -x, +x, -y, +y, each upright for a camera
outside that face whose image y runs along world +y (for the +-y faces: along world +z).
Options, applied to the finished scene in this order:
  --background IMAGE   the scene over IMAGE (resized to 640 x 480) instead of a grey background
  --blur SIGMA         a Gaussian blur of SIGMA pixels

The faces resized for POV-Ray are kept in OUTPUT's folder (".faces/") for the other renders of
the same photographs: resizing the large ones took as long as rendering the scene.
"""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

WIDTH, HEIGHT = 640, 480
X, Y, Z = 0.4, 0.3, 0.25

# Per face: corner at the image's bottom left, then the world vectors along the image's x (left to
# right) and up its y (bottom to top).
FACES = [
    ((-X, Y, -Z), (2 * X, 0, 0), (0, -2 * Y, 0)),
    ((X, Y, Z), (-2 * X, 0, 0), (0, -2 * Y, 0)),
    ((-X, Y, Z), (0, 0, -2 * Z), (0, -2 * Y, 0)),
    ((X, Y, -Z), (0, 0, 2 * Z), (0, -2 * Y, 0)),
    ((-X, -Y, -Z), (2 * X, 0, 0), (0, 0, 2 * Z)),
    ((-X, Y, Z), (2 * X, 0, 0), (0, 0, -2 * Z)),
]


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def fmt(values):
    return ", ".join("%.9g" % v for v in values)


def run(command):
    # POV-Ray now and then fails on a busy machine; a command is tried three times.
    for attempt in range(3):
        if subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
            return
    raise SystemExit("failed three times: %s" % " ".join(command))


def resized_face(image, folder):
    """IMAGE resized to a face texture, made once per folder; renders running at the same time
    each write a file of their own and the last rename wins (the files are the same)."""
    os.makedirs(folder, exist_ok=True)
    key = hashlib.sha256(os.path.abspath(image).encode()).hexdigest()[:24]
    texture = os.path.join(folder, key + ".png")
    if not os.path.exists(texture):
        scratch = "%s.%d.png" % (texture[:-4], os.getpid())
        run(["convert", image, "-resize", "512x384!", scratch])
        os.replace(scratch, texture)
    return texture


def main():
    args = sys.argv[1:]
    background = blur = None
    while "--background" in args or "--blur" in args:
        i = args.index("--background") if "--background" in args else args.index("--blur")
        if args[i] == "--background":
            background = args[i + 1]
        else:
            blur = args[i + 1]
        del args[i:i + 2]
    output, pose, faces = args[0], [float(v) for v in args[1].split(",")], args[2:]
    if len(pose) != 12 or len(faces) != 6:
        sys.exit(__doc__)
    r, t = [pose[0:3], pose[3:6], pose[6:9]], pose[9:12]
    # POV-Ray's camera frame has y up: camera point (x, y, z) is POV-Ray's (x, -y, z). Its
    # `matrix` maps a row vector p to p * M, so M holds the transposed rotation.
    flip = [1, -1, 1]
    camera = [flip[j] * r[j][i] for i in range(3) for j in range(3)] + [flip[j] * t[j] for j in range(3)]
    with tempfile.TemporaryDirectory() as work:
        objects = []
        faces_folder = os.path.join(os.path.dirname(os.path.abspath(output)), ".faces")
        for n, (image, (corner, u, v)) in enumerate(zip(faces, FACES)):
            # POV-Ray reads only below /tmp, the home and the working folder (povray.conf).
            texture = os.path.join(work, "face%d.png" % n)
            shutil.copyfile(resized_face(image, faces_folder), texture)
            normal = cross(u, v)
            objects.append(
                "polygon { 5, <0,0,0>, <1,0,0>, <1,1,0>, <0,1,0>, <0,0,0>\n"
                "  pigment { image_map { png \"%s\" interpolate 2 once } }\n"
                "  finish { ambient 1 diffuse 0 }\n"
                "  matrix <%s>\n  matrix <%s>\n}\n" % (texture, fmt(u + v + normal + corner), fmt(camera)))
        scene = os.path.join(work, "scene.pov")
        with open(scene, "w") as f:
            f.write("global_settings { assumed_gamma 1.0 }\n")
            f.write("background { rgbt <0.5, 0.5, 0.5, %d> }\n" % (1 if background else 0))
            f.write("camera { perspective location <0,0,0> direction <0,0,1> right x*%d/%d up y angle 60 }\n"
                    % (WIDTH, HEIGHT))
            f.write("".join(objects))
        rendered = os.path.join(work, "out.png")
        run(["povray", "-D", "-V", "+A0.1", "+R3", "+UA" if background else "-UA", "+FN8", "+W%d" % WIDTH,
             "+H%d" % HEIGHT, "+I" + scene, "+O" + rendered])
        command = ["convert"]
        if background:
            command += [background, "-resize", "%dx%d!" % (WIDTH, HEIGHT), rendered, "-composite"]
        else:
            command += [rendered]
        if blur:
            command += ["-gaussian-blur", "0x" + blur]
        run(command + ["-colorspace", "Gray", "-depth", "8", "PNG8:" + output])


if __name__ == "__main__":
    main()
