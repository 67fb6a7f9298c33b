#!/usr/bin/env python3
"""Makes a short camera sequence of a flat image target moving in front of a 640x480 camera.

Each frame is TARGET seen under a known pose, laid over BACKGROUND by ImageMagick
(testdata/recognition/make_scene.sh, -distort Perspective with the four corners the pose gives);
the poses come from smooth functions of the frame number, so the true pose and the true corners
of every frame are known. The camera is the tracker's default (testdata/images/plane_render.py):
60 degrees of horizontal field of view, principal point (320, 240), no lens distortion.

Conventions of the pose: the target lies on the plane z = 1 of its own frame, centred on the
origin, its longer side 1 long; pose (R, t) takes a target point X to the camera point R X + t
(x right, y down, z forward). Target pixel (i, j) sits at ((i - W/2) / M, (j - H/2) / M, 1), M the
longer side; pixel centres are integers in the truth (ImageMagick's are at i + 0.5).

  make_sequence.py KIND TARGET BACKGROUND OUTDIR [OCCLUDER]

KIND is one of
  smooth     24 frames of slow motion: a few pixels per frame, some tilt and roll;
  fast       16 frames of fast sideways motion (up to about 23 pixels per frame), slightly blurred;
  occlusion  24 frames of slow motion, frames 8 to 13 with OCCLUDER (a photograph) covering the
             left third of the target, then free again;
  leaving    20 frames in which the target slides out of the frame to the right;
  still      3 frames of the target face on, not moving;
  shift      2 frames of the target face on, the second moved by (24, 16) pixels.

Writes OUTDIR/frame_NNN.png and OUTDIR/truth.txt, one line per frame:
  index tx ty tz wx wy wz x0 y0 x1 y1 x2 y2 x3 y3 occluded
with w the rotation vector of R, (x_k, y_k) the frame positions of the target corners (0, 0),
(W, 0), (W, H), (0, H), and occluded 1 on the frames the occluder covers.
"""
import concurrent.futures
import math
import os
import subprocess
import sys

import numpy as np
from skimage import io

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images"))
from plane_render import FOCAL, HEIGHT, WIDTH, apply, homography, rotation, rotation_vector  # noqa: E402

FRAMES = {"smooth": 24, "fast": 16, "occlusion": 24, "leaving": 20, "still": 3, "shift": 2}


def motion(kind, i):
    """Centre of the target in the camera (x, y, depth) and its rotation angles for frame i."""
    if kind == "smooth" or kind == "occlusion":
        return (0.06 * math.sin(i / 7.0), 0.04 * math.sin(i / 5.0), 1.75 + 0.12 * math.sin(i / 9.0),
                0.12 * math.sin(i / 8.0), 0.18 * math.sin(i / 10.0), 0.004 * i)
    if kind == "fast":
        # From standing still to about 23 pixels per frame and back, as a hand swings a phone.
        return (0.32 * (1.0 - math.cos(i / 4.0)) - 0.16, 0.05 * math.sin(i / 4.0), 1.8, 0.05,
                0.12 * math.sin(i / 5.0), 0.0)
    if kind == "still" or kind == "shift":
        # Face on; the second frame of "shift" moved by exactly (24, 16) pixels.
        step = 1.0 if kind == "shift" and i == 1 else 0.0
        return (step * 24.0 * 1.75 / FOCAL, step * 16.0 * 1.75 / FOCAL, 1.75, 0.0, 0.0, 0.0)
    if kind == "leaving":
        return (0.0055 * i * i, 0.01 * math.sin(i / 4.0), 1.8, 0.04, 0.06, 0.0)
    raise SystemExit("unknown kind: " + kind)


def pose(kind, i):
    x, y, depth, rx, ry, rz = motion(kind, i)
    R = rotation(rx, ry, rz)
    t = np.array([x, y, depth]) - R @ np.array([0.0, 0.0, 1.0])
    return R, t


def main():
    if len(sys.argv) < 5:
        raise SystemExit(__doc__)
    kind, target, background, outdir = sys.argv[1:5]
    occluder = sys.argv[5] if len(sys.argv) > 5 else None
    if kind == "occlusion" and occluder is None:
        raise SystemExit("occlusion needs an OCCLUDER photograph")
    os.makedirs(outdir, exist_ok=True)
    shape = io.imread(target).shape
    h, w = shape[0], shape[1]
    scene = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "recognition", "make_scene.sh")

    jobs, lines = [], []
    for i in range(FRAMES[kind]):
        R, t = pose(kind, i)
        H = homography(R, t, w, h)
        corners = [apply(H, cx, cy) for cx, cy in ((0, 0), (w, 0), (w, h), (0, h))]
        # ImageMagick's control points: its pixel centres are half a pixel further on.
        points = " ".join("%.4f,%.4f %.4f,%.4f" % (ix, iy, fx + 0.5, fy + 0.5)
                          for (ix, iy), (fx, fy) in zip(((0, 0), (w, 0), (w, h), (0, h)),
                                                        [apply(H, cx - 0.5, cy - 0.5)
                                                         for cx, cy in ((0, 0), (w, 0), (w, h), (0, h))]))
        occluded = kind == "occlusion" and 8 <= i <= 13
        options = ["-blur", "0x1.0"] if kind == "fast" else []
        out = os.path.join(outdir, "frame_%03d.png" % i)
        jobs.append((out, points, options, occluded, corners))
        w_vec = rotation_vector(R)
        lines.append("%d %.7f %.7f %.7f %.7f %.7f %.7f %s %d" % (
            i, t[0], t[1], t[2], w_vec[0], w_vec[1], w_vec[2],
            " ".join("%.4f %.4f" % c for c in corners), 1 if occluded else 0))

    def render(job):
        out, points, options, occluded, corners = job
        subprocess.run(["sh", scene, target, background, "%dx%d" % (WIDTH, HEIGHT), out, points] + options,
                       check=True)
        if occluded:
            # A photograph over the left third of the target, as a hand or an object in front of it.
            xs = [c[0] for c in corners]
            ys = [c[1] for c in corners]
            left, top, bottom = min(xs) - 10, min(ys) - 10, max(ys) + 10
            width = (max(xs) - min(xs)) / 3.0 + 10
            geometry = "%dx%d!" % (int(width), int(bottom - top))
            subprocess.run(["convert", out, "(", occluder, "-colorspace", "Gray", "-resize", geometry, ")",
                            "-geometry", "+%d+%d" % (int(left), int(top)), "-composite", "-colorspace", "Gray",
                            "-depth", "8", "PNG8:" + out], check=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        list(pool.map(render, jobs))
    with open(os.path.join(outdir, "truth.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
