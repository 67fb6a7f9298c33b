#!/usr/bin/env python3
"""Makes a short, hard camera sequence of a flat image target, with its truth.

Each frame is TARGET seen by the tracker's default camera (testdata/images/plane_render.py, whose
pose conventions are those of make_sequence.py) over BACKGROUND, a photograph, or the rendered house
front of repeating windows when BACKGROUND is "facade". Every frame's exposure is the mean of 9
sub-frames spread over the first half of the time to the next frame, so that fast motion blurs as
it does in a camera.

  make_hard_sequence.py KIND TARGET BACKGROUND OUTDIR

KIND is one of
  fast      20 frames moving round a circle at 27 to 36 pixels per frame;
  blur      16 frames moving round a circle at some 20 pixels per frame, the exposure taking the
            whole time to the next frame (blur trails of 20 pixels);
  lighting  20 frames of slow motion while the light falls from bright to dim across the picture
            and a shadow's edge sweeps over the target;
  dark      16 frames of moderate motion (10 pixels per frame) in low light with sensor noise;
  return    23 frames in which the target slides out of the frame to the right at 31 pixels per
            frame, stays out for two frames, and comes back;
  roll      16 frames of the target turning about the line of sight by 9 degrees per frame;
  tilt      16 frames tilting the target from face on to 50 degrees while it comes closer;
  still     12 frames of a still target with sensor noise.
  long      640 frames of a target swung round, tilted and rolled, calm stretches between bursts
            of fast motion that turn back at their fastest (up to some 70 pixels per frame, beyond
            what the tracker follows), blurred by its exposure: a tracker loses it in the bursts
            and has to be started again.

Writes OUTDIR/frame_NNN.png and OUTDIR/truth.txt in make_sequence.py's form, one line per frame:
  index tx ty tz wx wy wz x0 y0 x1 y1 x2 y2 x3 y3 occluded
(occluded always 0).
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images"))
import plane_render as pr  # noqa: E402

DEG = math.pi / 180.0
FRAMES = {"fast": 20, "blur": 16, "lighting": 20, "dark": 16, "return": 23, "roll": 16, "tilt": 16, "still": 12,
          "long": 640}
# The part of the time to the next frame that the exposure takes (half unless given): the target
# that leaves and returns is seen with a tenth (a short exposure in good light), so that
# recognition, which does not survive a blur of many pixels, can find it again.
SHUTTER = {"blur": 1.0, "return": 0.1}


def motion(kind, f):
    """(x, y, depth, rx, ry, rz) of the target centre at time f (in frames, not only whole)."""
    if kind == "fast":
        a = 0.35 * f
        return (0.33 * math.cos(a) - 0.33, 0.25 * math.sin(a), 1.8, 0.1 * math.sin(0.2 * f), 0.15, 0.02 * f)
    if kind == "blur":
        a = 0.23 * f
        return (0.3 * math.cos(a) - 0.3, 0.22 * math.sin(a), 1.9, 0.15, -0.1, 0.0)
    if kind == "lighting":
        return (0.06 * math.sin(f / 6.0), 0.04 * math.sin(f / 5.0), 1.8, 0.2, 0.15 * math.sin(f / 8.0), 0.01 * f)
    if kind == "dark":
        return (0.03 * f - 0.24, 0.02 * math.sin(f / 3.0), 1.8, 0.25, -0.1, 0.0)
    if kind == "return":
        # Out to the right at 31 pixels per frame, gone (its centre at x 1.8) over frames 10 to
        # 12, and back at the same speed.
        x = 0.55 + 0.125 * min(f, 10.0) - 0.125 * max(f - 12.0, 0.0)
        return (x, 0.02 * math.sin(f / 4.0), 2.2, 0.1, 0.1, 0.0)
    if kind == "roll":
        return (0.0, 0.0, 2.0, 0.15, 0.1, 9.0 * DEG * f)
    if kind == "tilt":
        return (0.02 * f, 0.0, 2.0 - 0.04 * f, 50.0 * DEG * f / 15.0, 0.0, 0.0)
    if kind == "still":
        return (0.05, -0.03, 1.8, 0.2, -0.15, 0.05)
    if kind == "long":
        a = long_phase(f)
        return (0.3 * math.cos(a) - 0.1, 0.2 * math.sin(1.3 * a), 1.8 + 0.3 * math.sin(f / 50.0),
                0.3 * math.sin(f / 37.0), 0.35 * math.sin(f / 53.0), 0.5 * math.sin(f / 71.0))
    raise SystemExit("unknown kind: " + kind)


def long_speed(f):
    """Radians per frame of the long sequence's swing: calm, then every 150 frames a burst that
    turns back at its fastest (as a hand jerks the phone back), up to some 70 pixels per frame."""
    burst = 0.75 * max(0.0, math.sin(2.0 * math.pi * f / 150.0)) ** 3
    return 0.03 + (burst if f % 150.0 < 37.5 else -burst)


_long_table = []


def long_phase(f):
    """The swing's angle at time f: the speed integrated by the midpoint rule in steps of 1/16."""
    if f < 0.0:
        return f * long_speed(0.0)
    steps = int(f * 16)
    while len(_long_table) <= steps:
        k = len(_long_table)
        _long_table.append((_long_table[-1] if k else 0.0) + (long_speed((k - 0.5) / 16.0) / 16.0 if k else 0.0))
    return _long_table[steps] + (f - steps / 16.0) * long_speed(f)


def lighting(kind, f, frame):
    if kind == "lighting":
        gain = 1.2 - 0.7 * f / (FRAMES[kind] - 1)
        edge = 120.0 + 22.0 * f
        return pr.lighting(frame, gain + 0.1, gain - 0.2, shadow=(edge, 0.0, edge + 120.0, 480.0, 0.5))
    if kind == "dark":
        return frame * 0.35
    return frame


NOISE = {"dark": 4.0, "still": 2.0}


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    kind, target_path, background_path, outdir = sys.argv[1:5]
    if kind not in FRAMES:
        raise SystemExit("unknown kind: " + kind)
    os.makedirs(outdir, exist_ok=True)
    target = pr.load_grey(target_path)
    h, w = target.shape
    background = pr.facade() if background_path == "facade" else pr.load_grey(background_path, (pr.WIDTH, pr.HEIGHT))
    shutter = SHUTTER.get(kind, 0.5)

    lines = []
    for i in range(FRAMES[kind]):
        R, t = pr.pose(*motion(kind, float(i)))
        H = pr.homography(R, t, w, h)
        # The exposure is centred on the frame's time, so that the truth is its middle sub-frame.
        subframes = [pr.homography(*pr.pose(*motion(kind, i + shutter * (k - 4) / 8.0)), w, h) for k in range(9)]
        frame = lighting(kind, float(i), pr.exposure(background, target, subframes))
        pr.save(os.path.join(outdir, "frame_%03d.png" % i), frame, NOISE.get(kind, 1.0), i)
        w_vec = pr.rotation_vector(R)
        lines.append("%d %.7f %.7f %.7f %.7f %.7f %.7f %s 0" % (
            i, t[0], t[1], t[2], w_vec[0], w_vec[1], w_vec[2], " ".join("%.4f %.4f" % c for c in pr.corners(H, w, h))))
    with open(os.path.join(outdir, "truth.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
