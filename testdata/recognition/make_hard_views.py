#!/usr/bin/env python3
"""Makes hard camera views of image targets for recognition, with their truth.

Targets are python3-skimage photographs that the other tests do not use, as 320 x 240 grey
pictures. Each target is seen by the tracker's default camera (testdata/images/plane_render.py)
in the views of VIEWS: tilted to 50 degrees, turned by 45, rotated by 90 and 180, at scales 0.3 and
2 of its size, blurred by the motion of a 9-frame exposure, under a light ramp and a shadow, half
covered by another photograph, and dark with sensor noise, over background photographs and a
rendered house front of repeating windows. Views without any target (the house front, the
backgrounds, a photograph that is no target) show false poses.

  make_hard_views.py OUTDIR

Writes OUTDIR/targets/<target>.png, OUTDIR/views/<target>_<view>.png and OUTDIR/truth.txt, one
line per view:
  file target x0 y0 x1 y1 x2 y2 x3 y3
with (x_k, y_k) the frame positions of the target corners (0, 0), (W, 0), (W, H), (0, H) (pixel
centres at integers), and target "-" and zero corners for views without a target.
"""
import concurrent.futures
import math
import os
import sys

import numpy as np
import skimage

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images"))
import plane_render as pr  # noqa: E402

DATA = skimage.data_dir
TARGETS = {"ihc": "ihc.png", "coins": "coins.png", "rocket": "rocket.jpg", "motorcycle": "motorcycle_right.png"}
TARGET_SIZE = (320, 240)
DEG = math.pi / 180.0

# name: (x, y, depth, rx, ry, rz, background, effect)
VIEWS = {
    "tilt50": (0.05, 0.0, 1.9, 50 * DEG, 0.0, 5 * DEG, "grass", None),
    "turn45": (-0.1, 0.05, 1.9, 0.0, 45 * DEG, 0.0, "brick", None),
    "rot90": (0.05, -0.05, 2.2, 10 * DEG, 0.0, 90 * DEG, "grass", None),
    "rot180": (0.0, 0.05, 2.0, 0.0, 15 * DEG, 180 * DEG, "facade", None),
    "scale0.3": (0.4, 0.2, pr.FOCAL / (0.3 * TARGET_SIZE[0]), 15 * DEG, -10 * DEG, 0.0, "brick", None),
    "scale2": (0.0, 0.0, pr.FOCAL / (2.0 * TARGET_SIZE[0]), 5 * DEG, 5 * DEG, 3 * DEG, "grass", None),
    "blur": (0.0, 0.0, 2.0, 20 * DEG, 0.0, 0.0, "facade", "blur"),
    "lighting": (0.1, 0.0, 2.0, 0.0, 30 * DEG, 0.0, "grass", "lighting"),
    "occluded": (0.0, 0.0, 1.9, 15 * DEG, 0.0, 0.0, "brick", "occluded"),
    "dark": (-0.05, 0.05, 2.1, -20 * DEG, 20 * DEG, 0.0, "grass", "dark"),
}
# Views without a target: a background, the house front, or a photograph that is no target.
EMPTY = {"facade": "facade", "brick": "brick", "grass": "grass", "stranger": "stranger"}


def backgrounds():
    return {
        "grass": pr.load_grey(os.path.join(DATA, "grass.png"), (pr.WIDTH, pr.HEIGHT)),
        "brick": pr.load_grey(os.path.join(DATA, "brick.png"), (pr.WIDTH, pr.HEIGHT)),
        "facade": pr.facade(),
        "stranger": pr.load_grey(os.path.join(DATA, "hubble_deep_field.jpg"), (pr.WIDTH, pr.HEIGHT)),
    }


def render(target, background, occluder, view):
    x, y, depth, rx, ry, rz, _, effect = view
    w, h = TARGET_SIZE
    R, t = pr.pose(x, y, depth, rx, ry, rz)
    H = pr.homography(R, t, w, h)
    noise, seed = 1.0, 1
    if effect == "blur":
        # Nine sub-frames of an exposure during which the target moves some 24 pixels sideways and
        # turns a little.
        Hs = []
        for k in range(9):
            s = (k - 4) / 4.0
            Rk, tk = pr.pose(x + s * 0.045 * depth, y, depth, rx, ry, rz + s * 2 * DEG)
            Hs.append(pr.homography(Rk, tk, w, h))
        frame = pr.exposure(background, target, Hs)
    else:
        frame = pr.compose(background, target, H)
    if effect == "lighting":
        frame = pr.lighting(frame, 1.25, 0.45, shadow=(250.0, 0.0, 420.0, 480.0, 0.55))
    elif effect == "occluded":
        # Another photograph over the left half of the target's outline.
        c = pr.corners(H, w, h)
        xs, ys = [p[0] for p in c], [p[1] for p in c]
        left, right = int(min(xs)) - 5, int(0.5 * (min(xs) + max(xs)))
        top, bottom = int(min(ys)) - 5, int(max(ys)) + 5
        left, top = max(left, 0), max(top, 0)
        right, bottom = min(right, pr.WIDTH), min(bottom, pr.HEIGHT)
        patch = occluder[: bottom - top, : right - left]
        frame = frame.copy()
        frame[top:top + patch.shape[0], left:left + patch.shape[1]] = patch
    elif effect == "dark":
        frame = frame * 0.3
        noise, seed = 4.0, 3
    return frame, H, noise, seed


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    out = sys.argv[1]
    os.makedirs(os.path.join(out, "targets"), exist_ok=True)
    os.makedirs(os.path.join(out, "views"), exist_ok=True)
    under = backgrounds()
    occluder = pr.load_grey(os.path.join(DATA, "chelsea.png"), (pr.WIDTH, pr.HEIGHT))
    targets = {}
    for name, photo in TARGETS.items():
        targets[name] = pr.load_grey(os.path.join(DATA, photo), TARGET_SIZE)
        pr.save(os.path.join(out, "targets", name + ".png"), targets[name])

    jobs = [(name, view) for name in TARGETS for view in VIEWS]

    def make(job):
        name, view = job
        spec = VIEWS[view]
        frame, H, noise, seed = render(targets[name], under[spec[6]], occluder, spec)
        file = "%s_%s.png" % (name, view)
        pr.save(os.path.join(out, "views", file), frame, noise, seed)
        c = pr.corners(H, *TARGET_SIZE)
        return "%s %s %s" % (file, name, " ".join("%.4f %.4f" % p for p in c))

    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        lines = list(pool.map(make, jobs))
    for name, background in EMPTY.items():
        file = "none_%s.png" % name
        pr.save(os.path.join(out, "views", file), under[background], 1.0, 2)
        lines.append("%s - %s" % (file, " ".join(["0 0"] * 4)))
    with open(os.path.join(out, "truth.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
