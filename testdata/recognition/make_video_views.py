#!/usr/bin/env python3
"""Makes camera views of real video frames, with the truth of a target photographed from them.

Each scene is a python3-skimage photograph filmed by `ffmpeg`: a camera panning slowly over it
(a moving crop), encoded as H.264 with sensor noise and decoded again, so the frames carry the
compression and noise of real video. The target is the camera's first view of the scene, as a
user would photograph a house front for a dataset. Every frame is then seen by the tracker's
default camera (testdata/images/plane_render.py) at a known pose - tilted up to 35 degrees, turned,
rolled, nearer and farther - over another photograph as clutter, some views blurred by the motion
of a 9-frame exposure. The target fills most of each view and often reaches beyond it, so its
corners are extrapolated from what the frame shows, as on a real video of a house front.

  make_video_views.py OUTDIR [VIEWS_PER_SCENE]

Writes OUTDIR/targets/<scene>.png, OUTDIR/views/<scene>_<n>.png and OUTDIR/truth.txt in the
format of make_hard_views.py (file target x0 y0 x1 y1 x2 y2 x3 y3, the frame positions of the
target corners (0, 0), (W, 0), (W, H), (0, H)).
"""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
import skimage

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "images"))
import plane_render as pr  # noqa: E402

DATA = skimage.data_dir
DEG = math.pi / 180.0
FILM = (704, 528)           # the photograph as the filmed scene, resized to this
PAN = 2                     # pixels the filmed crop moves per frame, to the right...
PERIOD = 32                 # ...for this many frames, then it starts again at the left
TARGET = (320, 240)         # the target image's size
# name: (photograph, target box (left, top, width, height) in the filmed scene, clutter). The
# target is what the camera sees in its first frame, photographed at half the video's size.
SCENES = {
    "camera": ("camera.png", (0, 0, 640, 480), "gravel.png"),
    "coffee": ("coffee.png", (0, 0, 640, 480), "brick.png"),
}


def film(scene, frames, folder):
    """The frames of a 640 x 480 camera panning over the scene, through H.264, as grey floats;
    frame n shows the scene's pixels from (PAN * (n % PERIOD), 0)."""
    source = os.path.join(folder, "scene.png")
    pr.save(source, scene)
    video = os.path.join(folder, "film.mp4")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-loop", "1", "-i", source, "-frames:v", str(frames),
                    "-vf", "crop=640:480:%d*mod(n\\,%d):0,noise=alls=6:allf=t,format=yuv420p" % (PAN, PERIOD),
                    "-c:v", "libx264", "-preset", "veryfast", "-crf", "26", video], check=True)
    pattern = os.path.join(folder, "f%04d.png")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", video, "-pix_fmt", "gray", pattern], check=True)
    return [pr.load_grey(pattern % (n + 1)) for n in range(frames)]


def view_pose(rng):
    """A camera pose of the filmed frame: its centre near the view's, seen at 0.75 to 1.15 of
    its size, tilted and turned up to 35 degrees, rolled up to 20."""
    scale = rng.uniform(0.75, 1.15)
    depth = pr.FOCAL / (scale * pr.WIDTH)
    return pr.pose(rng.uniform(-0.06, 0.06), rng.uniform(-0.05, 0.05), depth, rng.uniform(-35, 35) * DEG,
                   rng.uniform(-35, 35) * DEG, rng.uniform(-20, 20) * DEG)


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 12
    os.makedirs(os.path.join(out, "targets"), exist_ok=True)
    os.makedirs(os.path.join(out, "views"), exist_ok=True)
    lines = []
    for s, (name, (photo, (left, top, tw, th), clutter)) in enumerate(SCENES.items()):
        scene = pr.load_grey(os.path.join(DATA, photo), FILM)
        target = pr.transform.resize(scene[top:top + th, left:left + tw], (TARGET[1], TARGET[0]), anti_aliasing=True)
        pr.save(os.path.join(out, "targets", name + ".png"), target)
        background = pr.load_grey(os.path.join(DATA, clutter), (pr.WIDTH, pr.HEIGHT))
        with tempfile.TemporaryDirectory() as folder:
            frames = film(scene, count, folder)
        rng = np.random.default_rng(104 + s)
        for n, frame in enumerate(frames):
            R, t = view_pose(rng)
            H = pr.homography(R, t, pr.WIDTH, pr.HEIGHT)
            if n % 4 == 3:
                # An exposure that swept 12 to 20 pixels sideways.
                sweep = rng.uniform(12, 20) / pr.FOCAL * depth_of(t, R)
                Hs = [pr.homography(R, t + np.array([sweep * (k / 8.0 - 0.5), 0.0, 0.0]), pr.WIDTH, pr.HEIGHT)
                      for k in range(9)]
                view = pr.exposure(background, frame, Hs)
            else:
                view = pr.compose(background, frame, H)
            file = "%s_%03d.png" % (name, n)
            pr.save(os.path.join(out, "views", file), view, 1.5, 1000 * s + n)
            # Target pixel (i, j) is frame pixel (left - PAN * (n % PERIOD) + i, top + j).
            x0, y0 = left - PAN * (n % PERIOD), top
            # The target's pixels are sx x sy of the scene's, pixel centres at integers in both.
            sx, sy = tw / TARGET[0], th / TARGET[1]
            corners = [pr.apply(H, x0 + sx * cx + 0.5 * (sx - 1), y0 + sy * cy + 0.5 * (sy - 1))
                       for cx, cy in ((0, 0), (TARGET[0], 0), (TARGET[0], TARGET[1]), (0, TARGET[1]))]
            lines.append("%s %s %s" % (file, name, " ".join("%.4f %.4f" % p for p in corners)))
    with open(os.path.join(out, "truth.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


def depth_of(t, R):
    """The depth of the frame's centre for pose (R, t)."""
    return float((R @ np.array([0.0, 0.0, 1.0]) + t)[2])


if __name__ == "__main__":
    main()
