#!/usr/bin/env python3
"""Makes camera views of filmed real photographs, seen by cameras whose field of view is not the
one recognition assumes, with the truth of every target's corners.

Each scene is a real photograph (python3-skimage's data, matplotlib's sample picture, a texture
photograph of Debian's assimp-testmodels) filmed by `ffmpeg`: a camera panning over it, encoded
as H.264 with sensor noise and decoded again. The target is the camera's first view of the scene,
as a user photographs a house front to make a dataset of it. Every later frame is then seen
through a known homography by a camera of 50, 55, 60, 65, 70 or 75 degrees of horizontal field of
view (recognition assumes 60, so its idea of the camera is off by -10 to +15 degrees): tilted and
turned up to 45 degrees, rolled, some turned by 90 degrees, nearer and farther, over another
photograph as clutter, some blurred by the motion of a 9-frame exposure, some under a light ramp
with a shadow's edge, dark ones with stronger noise. The target often reaches beyond the view, so
its corners are extrapolated from what the frame shows.

Views "pair_*" show two targets of two scenes side by side (the several-targets path).

  make_filmed_views.py OUTDIR [VIEWS_PER_SCENE]

Writes OUTDIR/targets/<scene>.png, OUTDIR/views/<scene>_<n>_fov<F>.png and OUTDIR/truth.txt, one
line per target in a view: file target x0 y0 x1 y1 x2 y2 x3 y3, the frame positions of the target
corners (0, 0), (W, 0), (W, H), (0, H), pixel centres at integers. A view of two targets has two
lines.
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
FILM = (704, 528)   # the photograph as the filmed scene, resized to this
PAN = 3             # pixels the filmed crop moves per frame...
PERIOD = 20         # ...for this many frames, then it starts again at the left
TARGET = (480, 360)  # the target image's size: the first view photographed at 3/4 of the video's size
FIELDS = (50.0, 55.0, 60.0, 65.0, 70.0, 75.0)  # horizontal fields of view of the viewing cameras
ASSIMP = "/usr/share/assimp/models"
MPL = "/usr/share/matplotlib/mpl-data/sample_data"
# name: (photograph, clutter). The photographs are ones no other recognition test uses.
SCENES = {
    "siding": (os.path.join(ASSIMP, "3DS", "IMAGE2.jpg"), os.path.join(DATA, "gravel.png")),
    "hopper": (os.path.join(MPL, "grace_hopper.jpg"), os.path.join(ASSIMP, "3DS", "CWALL02.jpg")),
    "launch": (os.path.join(DATA, "rocket.jpg"), os.path.join(DATA, "grass.png")),
    "garage": (os.path.join(DATA, "motorcycle_right.png"), os.path.join(DATA, "brick.png")),
}


def film(scene, frames, folder):
    """The frames of a 640 x 480 camera panning over the scene, through H.264, as grey floats;
    frame n shows the scene's pixels from (PAN * (n % PERIOD), 0)."""
    source = os.path.join(folder, "scene.png")
    pr.save(source, scene)
    video = os.path.join(folder, "film.mp4")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-loop", "1", "-i", source, "-frames:v", str(frames),
                    "-vf", "crop=640:480:%d*mod(n\\,%d):0,noise=alls=7:allf=t,format=yuv420p" % (PAN, PERIOD),
                    "-c:v", "libx264", "-preset", "veryfast", "-crf", "27", video], check=True)
    pattern = os.path.join(folder, "f%04d.png")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", video, "-pix_fmt", "gray", pattern], check=True)
    return [pr.load_grey(pattern % (n + 1)) for n in range(frames)]


def camera(fov):
    focal = (pr.WIDTH / 2) / math.tan(math.radians(fov / 2.0))
    return np.array([[focal, 0.0, pr.WIDTH / 2], [0.0, focal, pr.HEIGHT / 2], [0.0, 0.0, 1.0]]), focal


def homography(K, R, t, w, h):
    m = float(max(w, h))
    N = np.array([[1.0 / m, 0.0, -0.5 * w / m], [0.0, 1.0 / m, -0.5 * h / m], [0.0, 0.0, 1.0]])
    return K @ np.column_stack((R[:, 0], R[:, 1], R[:, 2] + t)) @ N


def view_pose(rng, focal, fraction, centre=(0.0, 0.0), turn=0.0):
    """A pose that shows the filmed frame (its longer side 1) at `fraction` of the view's width,
    its centre near `centre` (camera x and y at depth 1), tilted and turned up to 45 degrees."""
    depth = focal / (fraction * pr.WIDTH)
    return pr.pose((centre[0] + rng.uniform(-0.06, 0.06)) * depth, (centre[1] + rng.uniform(-0.05, 0.05)) * depth,
                   depth, rng.uniform(-40, 40) * DEG, rng.uniform(-45, 45) * DEG, turn + rng.uniform(-20, 20) * DEG)


def frame_homography(n, left, top, tw, th):
    """Target pixels to pixels of filmed frame n: target pixel (i, j) is frame pixel
    (left - PAN * (n % PERIOD) + sx * i + ..., top + sy * j + ...), pixel centres at integers."""
    sx, sy = tw / TARGET[0], th / TARGET[1]
    x0 = left - PAN * (n % PERIOD) + 0.5 * (sx - 1)
    y0 = top + 0.5 * (sy - 1)
    return np.array([[sx, 0.0, x0], [0.0, sy, y0], [0.0, 0.0, 1.0]])


def seen(view_h, frame_h):
    """The corners of the target in the view, through the frame it was filmed in."""
    H = view_h @ frame_h
    return [pr.apply(H, cx, cy) for cx, cy in ((0, 0), (TARGET[0], 0), (TARGET[0], TARGET[1]), (0, TARGET[1]))]


def render(background, picture, Hs, blurred):
    if blurred:
        return pr.exposure(background, picture, Hs)
    return pr.compose(background, picture, Hs[len(Hs) // 2])


def sweep_homographies(K, R, t, depth, sweep_px, focal):
    sweep = sweep_px / focal * depth
    return [homography(K, R, t + np.array([sweep * (k / 8.0 - 0.5), 0.0, 0.0]), pr.WIDTH, pr.HEIGHT)
            for k in range(9)]


def finish(view, n, rng):
    """Light and sensor: every fourth view under a ramp with a shadow, every sixth dark."""
    noise = 1.5
    if n % 4 == 1:
        view = pr.lighting(view, rng.uniform(0.55, 0.8), rng.uniform(1.0, 1.2),
                           (rng.uniform(100, 540), 0, rng.uniform(100, 540), 480, 0.45))
    if n % 6 == 5:
        view = view * 0.3
        noise = 4.0
    return view, noise


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 24
    os.makedirs(os.path.join(out, "targets"), exist_ok=True)
    os.makedirs(os.path.join(out, "views"), exist_ok=True)
    lines = []
    films = {}
    left, top, tw, th = 0, 0, 640, 480
    for s, (name, (photo, clutter)) in enumerate(SCENES.items()):
        scene = pr.load_grey(photo, FILM)
        target = pr.transform.resize(scene[top:top + th, left:left + tw], (TARGET[1], TARGET[0]), anti_aliasing=True)
        pr.save(os.path.join(out, "targets", name + ".png"), target)
        background = pr.load_grey(clutter, (pr.WIDTH, pr.HEIGHT))
        with tempfile.TemporaryDirectory() as folder:
            frames = film(scene, count + 1, folder)
        films[name] = (frames, background)
        rng = np.random.default_rng(157 + s)
        for n in range(count):
            fov = FIELDS[n % len(FIELDS)]
            K, focal = camera(fov)
            # Seen large most of the time (often reaching beyond the view), sometimes small.
            fraction = rng.uniform(0.45, 0.7) if n % 5 == 4 else rng.uniform(0.8, 1.3)
            turn = 90.0 * DEG if n % 7 == 3 else 0.0
            R, t = view_pose(rng, focal, fraction, turn=turn)
            depth = float((R @ np.array([0.0, 0.0, 1.0]) + t)[2])
            blurred = n % 3 == 2
            Hs = sweep_homographies(K, R, t, depth, rng.uniform(10, 18) if blurred else 0.0, focal)
            frame = frames[n + 1]
            view = render(background, frame, Hs, blurred)
            view, noise = finish(view, n, rng)
            file = "%s_%03d_fov%d.png" % (name, n, int(fov))
            pr.save(os.path.join(out, "views", file), view, noise, 1000 * s + n)
            corners = seen(Hs[len(Hs) // 2], frame_homography(n + 1, left, top, tw, th))
            lines.append("%s %s %s" % (file, name, " ".join("%.4f %.4f" % p for p in corners)))
    # Two targets side by side: each the camera's filmed frame at 0.45 to 0.55 of the view's
    # width, one left and one right of the centre, over the first scene's clutter.
    names = list(SCENES)
    rng = np.random.default_rng(1570)
    for n in range(count):
        a, b = names[n % len(names)], names[(n + 1 + n // len(names)) % len(names)]
        if a == b:
            b = names[(names.index(a) + 1) % len(names)]
        fov = FIELDS[n % len(FIELDS)]
        K, focal = camera(fov)
        view = films[a][1]
        truths = []
        for name, side in ((a, -0.27), (b, 0.27)):
            frames = films[name][0]
            fraction = rng.uniform(0.42, 0.5)
            R, t = view_pose(rng, focal, fraction, centre=(side * math.tan(math.radians(fov / 2.0)) * 2.0, 0.0))
            H = homography(K, R, t, pr.WIDTH, pr.HEIGHT)
            view = pr.compose(view, frames[n + 1], H)
            truths.append((name, seen(H, frame_homography(n + 1, left, top, tw, th))))
        file = "pair_%03d_fov%d.png" % (n, int(fov))
        pr.save(os.path.join(out, "views", file), view, 1.5, 9000 + n)
        for name, corners in truths:
            lines.append("%s %s %s" % (file, name, " ".join("%.4f %.4f" % p for p in corners)))
    with open(os.path.join(out, "truth.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
