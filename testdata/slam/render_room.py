#!/usr/bin/python3
"""Renders a furnished room with POV-Ray from cameras along a scripted path, with the true poses.

Usage: render_room.py OUTDIR PATH FRAMES [WIDTH HEIGHT] [--first N]

The room (8 x 3 x 8 units) has a gravel floor, brick walls (a repetitive texture) with four
posters, a table with a textured top and clutter on it and on the floor. Every texture is a
photograph of python3-skimage's data folder. Lighting is mostly ambient with one soft lamp, so
that the pictures of one surface from different cameras look alike.

PATH names the camera path; FRAMES frames are spread evenly along it:
  arc      the camera, 1.5 above the floor, slides 1.6 sideways along the front of the room on a
           slight arc, always looking at the table, rolling by up to 3 degrees;
  orbit    the camera circles the table at 2.6 from its centre, a quarter turn in all, looking at
           it from 1.4 above the floor;
  sweep    the camera stands in the middle of the room and pans once around, 12 degrees down;
  overview the camera, 2.2 above the floor, slides 1.2 sideways 0.6 before the table, looking
           down at about 40 degrees over the table top and the floor to the back wall;
  poster   the camera looks straight at the cat poster on the back wall (the plane z = 3.97,
           facing -z) from 1.77 before it, then moves 0.5 to the left, 0.2 up and 0.3 nearer,
           looking a little right of the middle, rolled by 15 degrees;
  pan      the camera, 1.5 above the floor, slides 2.4 sideways along the front of the room
           (about 3 pixels of motion per frame at 120 frames), looking at the table;
  turn     the camera slides 0.3 sideways looking at the table for the first 12 of 40 frames,
           then turns left by 9 degrees per frame, 126 degrees in all, so that the table and
           the back wall leave the view, and turns back the same way;
  leave    the camera slides 0.3 sideways looking at the table for the first 10 of 40 frames,
           then turns left by 3 degrees per frame, 90 degrees in all: the table and the back
           wall leave the view gradually;
  rush     a user's hurried look around, 52 frames (more frames hold the last pose): the camera,
           1.6 above the floor and 2.8 from the table's centre, circles it slowly for 16 frames
           (0.8 degrees about the table a frame, 0.04 units), looking at it; then fast for 16
           frames (3 degrees, 0.15 units a frame) with exposure blur (each frame the mean of 4
           pictures over the middle quarter of the frame's time); then stands still and turns
           right by 2 degrees a frame for 20 frames, away from the table towards the right wall.
           Every frame has grey noise (sigma 2 levels, a fixed seed).

The paths of the plane detection, arc and overview, are rendered with anti-aliasing (POV-Ray's
adaptive supersampling); the trackers' paths are not, which takes about half of their rendering
time. The trackers follow both alike, but without it the bricks and posters of the back wall
alias as seen from the arc, and the map of its first frames has too few points on the wall for
a plane.

Conventions. World and camera frames are right-handed with y pointing down (the camera looks
along +z, x to the right of the picture); the world is POV-Ray's with y negated, so the floor is
the plane y = 0 and the ceiling y = -3, and the room spans x and z in [-4, 4]. A pose (R, t)
takes a world point X to the camera point R X + t. The camera has no distortion, square pixels,
a horizontal field of view of 60 degrees and its principal point at (W/2 - 0.5, H/2 - 0.5):
pixel (u, v) is the centre of column u and row v.

--first N renders only the first N frames of the FRAMES-frame path (the poses stay those of FRAMES
frames): a test that reads the beginning of a long path does not pay for the rest of it.

Writes OUTDIR/frame_NNN.png (grey), OUTDIR/truth.txt, one line per rendered frame:
  index r00 r01 r02 r10 r11 r12 r20 r21 r22 tx ty tz
and OUTDIR/camera.txt: width height fx fy cx cy.
"""
import math
import os
import subprocess
import sys

import numpy as np
from PIL import Image

DATA = "/usr/lib/python3/dist-packages/skimage/data"
FOV = 60.0
ANTIALIASED_PATHS = ("arc", "overview")
NOISY_PATHS = ("rush",)
EXPOSURE_SAMPLES = 4
FLIP = np.diag([1.0, -1.0, 1.0])  # ours <-> POV-Ray

# texture name -> photograph
TEXTURES = {
    "brick": "brick.png", "gravel": "gravel.png", "astronaut": "astronaut.png", "chelsea": "chelsea.png",
    "coffee": "coffee.png", "rocket": "rocket.jpg", "motorcycle": "motorcycle_left.png", "coins": "coins.png",
    "camera": "camera.png", "page": "page.png", "hubble": "hubble_deep_field.jpg", "text": "text.png",
}

SCENE = """
global_settings { assumed_gamma 1.0 max_trace_level 3 }
background { rgb 0.2 }
light_source { <0.5, 2.7, -0.5> color rgb 0.45 fade_distance 4 fade_power 1 shadowless }
#declare Matte = finish { ambient 0.75 diffuse 0.35 }
// An image spread once over the unit square of the x-y plane, stretched to w x h.
#macro Picture(Name, W, H)
  pigment { image_map { png concat("textures/", Name, ".png") once interpolate 2 } scale <W, H, 1> }
  finish { Matte }
#end
// An image tiled over the x-y plane, one copy per s x s.
#macro Tiled(Name, S)
  pigment { image_map { png concat("textures/", Name, ".png") interpolate 2 } scale <S, S, 1> }
  finish { Matte }
#end

// Floor and ceiling.
box { <-4, -0.1, -4>, <4, 0, 4> texture { Tiled("gravel", 1.3) rotate x * 90 } }
box { <-4, 3, -4>, <4, 3.1, 4> pigment { rgb 0.8 } finish { Matte } }
// Walls: back (z = 4), front (z = -4), left (x = -4), right (x = 4).
box { <-4, 0, 4>, <4, 3, 4.1> texture { Tiled("brick", 1.1) } }
box { <-4, 0, -4.1>, <4, 3, -4> texture { Tiled("brick", 1.1) } }
box { <-4.1, 0, -4>, <-4, 3, 4> texture { Tiled("brick", 1.1) rotate y * 90 } }
box { <4, 0, -4>, <4.1, 3, 4> texture { Tiled("brick", 1.1) rotate y * 90 } }
// Posters.
box { <0, 0, 0>, <1, 1, 0.02> texture { Picture("astronaut", 1, 1) } scale <1.8, 1.8, 1> translate <-2.6, 0.9, 3.97> }
box { <0, 0, 0>, <1, 1, 0.02> texture { Picture("chelsea", 1, 1) } scale <2.1, 1.4, 1> translate <0.8, 1.0, 3.97> }
box { <0, 0, 0>, <1, 1, 0.02> texture { Picture("coffee", 1, 1) } scale <2.4, 1.6, 1> rotate y * -90 translate <-3.97, 0.8, -0.8> }
box { <0, 0, 0>, <1, 1, 0.02> texture { Picture("rocket", 1, 1) } scale <2.4, 1.6, 1> rotate y * 90 translate <3.97, 0.8, 1.6> }
// The table: a top of 2 x 1.2 at 0.8 above the floor, four legs.
box { <0, 0, 0>, <1, 1, 1> texture { Picture("motorcycle", 1, 1) rotate x * 90 } scale <2, 0.05, 1.2> translate <-1, 0.75, 0.5> }
#declare Leg = box { <0, 0, 0>, <0.06, 0.75, 0.06> pigment { rgb 0.3 } finish { Matte } }
object { Leg translate <-0.95, 0, 0.55> }
object { Leg translate <0.89, 0, 0.55> }
object { Leg translate <-0.95, 0, 1.59> }
object { Leg translate <0.89, 0, 1.59> }
// Clutter on the table: a box of coins, a book of text, a can wrapped in a page.
box { <0, 0, 0>, <1, 1, 1> texture { Picture("coins", 1, 1) } scale <0.5, 0.3, 0.35> rotate y * 20 translate <-0.8, 0.8, 0.8> }
box { <0, 0, 0>, <1, 1, 1> texture { Picture("text", 1, 1) rotate x * 90 } scale <0.45, 0.06, 0.6> rotate y * -15 translate <0.2, 0.8, 0.9> }
cylinder { <0, 0, 0>, <0, 0.35, 0>, 0.12
  pigment { image_map { png "textures/page.png" map_type 2 interpolate 2 } scale <1, 0.35, 1> }
  finish { Matte } translate <0.55, 0.8, 1.35> }
// Clutter on the floor: two crates.
box { <0, 0, 0>, <1, 1, 1> texture { Picture("camera", 1, 1) } scale <0.7, 0.7, 0.7> rotate y * 30 translate <1.6, 0, 0.4> }
box { <0, 0, 0>, <1, 1, 1> texture { Picture("hubble", 1, 1) } scale <0.9, 0.5, 0.6> rotate y * -25 translate <-2.4, 0, 1.4> }
"""


def look_at(centre, target, roll_degrees=0.0):
    """Camera-from-world rotation of a camera at `centre` looking at `target`, image rows along
    the world's down direction, then rolled about its axis."""
    z = np.asarray(target, float) - np.asarray(centre, float)
    z /= np.linalg.norm(z)
    x = np.cross([0.0, 1.0, 0.0], z)
    x /= np.linalg.norm(x)
    y = np.cross(z, x)
    R = np.array([x, y, z])
    a = math.radians(roll_degrees)
    roll = np.array([[math.cos(a), -math.sin(a), 0.0], [math.sin(a), math.cos(a), 0.0], [0.0, 0.0, 1.0]])
    return roll @ R


def rush_pose(f):
    """(centre, R) of the rush path at frame time f (a frame index, fractions within exposures)."""
    slow, fast, turn = 16, 16, 20
    f = min(max(f, 0.0), slow + fast + turn - 1.0)
    degrees = -20.0 + 0.8 * min(f, slow) + 3.0 * min(max(f - slow, 0.0), fast)
    a = math.radians(degrees)
    table = [0.0, -0.5, 1.1]
    centre = [table[0] + 2.8 * math.sin(a), -1.6, table[2] - 2.8 * math.cos(a)]
    ahead = np.subtract(table, centre)
    # Turning right about the vertical: the view's direction over the floor rotates clockwise
    # seen from above, which in our frame (y down) is about +y.
    b = math.radians(2.0 * max(f - slow - fast, 0.0))
    turned = [ahead[0] * math.cos(b) + ahead[2] * math.sin(b), ahead[1], -ahead[0] * math.sin(b) + ahead[2] * math.cos(b)]
    return centre, look_at(centre, np.add(centre, turned))


def rush_blurred(i):
    """Whether frame i of the rush path is exposed long enough to blur: the fast stretch."""
    return 16 <= i < 32


def path_exposures(name, frames):
    """Per frame, the poses its picture is the mean of: one, or a frame of the fast stretch of
    `rush` seen over the middle quarter of its time."""
    if name != "rush":
        return [[pose] for pose in path_poses(name, frames)]
    exposures = []
    for i in range(frames):
        if rush_blurred(i):
            exposures.append([rush_pose(i + 0.25 * ((k + 0.5) / EXPOSURE_SAMPLES - 0.5)) for k in range(EXPOSURE_SAMPLES)])
        else:
            exposures.append([rush_pose(i)])
    return exposures


def path_poses(name, frames):
    """(centre, R) per frame, in our world frame."""
    poses = []
    for i in range(frames):
        if name == "rush":
            poses.append(rush_pose(i))
            continue
        s = i / max(frames - 1, 1)
        if name == "arc":
            centre = [-0.8 + 1.6 * s, -1.5, -2.6 + 0.3 * math.sin(math.pi * s)]
            target = [0.3 * (s - 0.5), -0.9, 1.2]
            poses.append((centre, look_at(centre, target, 3.0 * math.sin(2.0 * math.pi * s))))
        elif name == "orbit":
            a = math.radians(-135.0 + 90.0 * s)
            centre = [2.6 * math.cos(a), -1.4, 1.1 + 2.6 * math.sin(a)]
            poses.append((centre, look_at(centre, [0.0, -0.8, 1.1])))
        elif name == "sweep":
            a = 2.0 * math.pi * s
            centre = [0.0, -1.5, -0.5]
            target = [math.sin(a), -1.5 + math.tan(math.radians(12.0)), -0.5 + math.cos(a)]
            poses.append((centre, look_at(centre, target)))
        elif name == "overview":
            centre = [-0.6 + 1.2 * s, -2.2, -0.6]
            poses.append((centre, look_at(centre, [0.2 * (s - 0.5), -0.4, 1.6])))
        elif name == "poster":
            centre = [1.85 - 0.5 * s, -1.7 - 0.2 * s, 2.2 + 0.3 * s]
            target = [1.85 + 0.15 * s, -1.7, 3.97]
            poses.append((centre, look_at(centre, target, 15.0 * s)))
        elif name == "pan":
            centre = [-1.2 + 2.4 * s, -1.5, -2.6]
            target = [-0.4 + 0.8 * s, -0.9, 1.2]
            poses.append((centre, look_at(centre, target)))
        elif name == "turn":
            slide = min(i, 11) / 11.0
            centre = [-0.3 + 0.3 * slide, -1.5, -2.6]
            out = max(0, min(i - 11, 14)) - max(0, i - 25)
            a = math.radians(-9.0 * out)
            target = [centre[0] + 3.8 * math.sin(a), -0.9, centre[2] + 3.8 * math.cos(a)]
            poses.append((centre, look_at(centre, target)))
        elif name == "leave":
            slide = min(i, 9) / 9.0
            centre = [-0.3 + 0.3 * slide, -1.5, -2.6]
            a = math.radians(-3.0 * max(0, i - 9))
            target = [centre[0] + 3.8 * math.sin(a), -0.9, centre[2] + 3.8 * math.cos(a)]
            poses.append((centre, look_at(centre, target)))
        else:
            raise SystemExit("unknown path: " + name)
    return poses


def camera_block(centre, R, width, height):
    """POV-Ray's camera for our pose: right, up and direction are our camera axes in its frame."""
    f = (width / height) / (2.0 * math.tan(math.radians(FOV) / 2.0))
    right = FLIP @ R[0] * (width / height)
    up = FLIP @ -R[1]
    direction = FLIP @ R[2] * f
    location = FLIP @ np.asarray(centre, float)
    v = lambda a: "<%.12f, %.12f, %.12f>" % tuple(a)
    return "camera { perspective location %s right %s up %s direction %s }\n" % (
        v(location), v(right), v(up), v(direction))


def write_textures(out):
    folder = os.path.join(out, "textures")
    os.makedirs(folder, exist_ok=True)
    for name, photo in TEXTURES.items():
        Image.open(os.path.join(DATA, photo)).convert("RGB").save(os.path.join(folder, name + ".png"))


def animated_scene(poses, width, height):
    """The scene with one camera per animation frame: frame i is seen from poses[i]."""
    cameras = "".join("#case (%d)\n%s#break\n" % (i, camera_block(centre, R, width, height))
                      for i, (centre, R) in enumerate(poses))
    return SCENE + "#switch (frame_number)\n" + cameras + "#end\n"


def render_frames(out, poses, width, height, parts=4, antialias=True):
    """Renders frame i from poses[i] into OUT/frame_NNN.png (grey). POV-Ray renders the frames as
    an animation in `parts` processes of one thread, each over its share of the frames: a process
    starts once for many frames rather than once per frame, which took about a tenth off the
    room's CPU time, and the pictures are the same as frame by frame. `antialias`: POV-Ray's
    adaptive supersampling (+A0.1 +R2), or one ray per pixel."""
    scene = os.path.join(out, "frames.pov")
    with open(scene, "w") as f:
        f.write(animated_scene(poses, width, height))
    count = len(poses)
    # A one-frame animation is no animation to POV-Ray; the final frame of two is never rendered.
    final = max(count - 1, 1)
    processes = []
    for p in range(parts):
        first, last = p * count // parts, (p + 1) * count // parts - 1
        if first > last:
            continue
        command = (["povray", "-D", "-V", "+WT1"] + (["+A0.1", "+R2"] if antialias else ["-A"]) +
                   ["+FN8", "+W%d" % width, "+H%d" % height, "+L" + out, "+I" + scene,
                    "+O" + os.path.join(out, "rgb_.png"), "+KFI0", "+KFF%d" % final, "+SF%d" % first, "+EF%d" % last])
        processes.append(subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
    # POV-Ray now and then fails on a busy machine; a part is tried three times.
    for process in processes:
        _, errors = process.communicate()
        for attempt in range(2):
            if process.returncode == 0:
                break
            process = subprocess.Popen(process.args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            _, errors = process.communicate()
        if process.returncode != 0:
            raise SystemExit("povray failed on frames %s to %s: %s" % (
                process.args[-2][3:], process.args[-1][3:], errors.decode(errors="replace")[-2000:]))
    digits = len(str(final))
    for i in range(count):
        colour = os.path.join(out, "rgb_%0*d.png" % (digits, i))
        Image.open(colour).convert("L").save(os.path.join(out, "frame_%03d.png" % i))
        os.remove(colour)
    os.remove(scene)


def expose(out, samples, noisy):
    """Makes frame i the mean of the next samples[i] rendered pictures (frame_NNN.png in order of
    exposure), with grey noise where `noisy`: the same noise on every run."""
    pictures = [np.asarray(Image.open(os.path.join(out, "frame_%03d.png" % k)), dtype=np.float64)
                for k in range(sum(samples))]
    for k in range(len(pictures)):
        os.remove(os.path.join(out, "frame_%03d.png" % k))
    rng = np.random.default_rng(103)
    at = 0
    for i, count in enumerate(samples):
        grey = sum(pictures[at:at + count]) / count
        at += count
        if noisy:
            grey = grey + rng.normal(0.0, 2.0, grey.shape)
        Image.fromarray(np.clip(np.rint(grey), 0, 255).astype(np.uint8)).save(os.path.join(out, "frame_%03d.png" % i))


def main():
    args = sys.argv[1:]
    first = None
    if "--first" in args:
        at = args.index("--first")
        if at + 1 >= len(args):
            raise SystemExit(__doc__)
        first = int(args[at + 1])
        del args[at:at + 2]
    if len(args) not in (3, 5):
        raise SystemExit(__doc__)
    out, name, frames = args[0], args[1], int(args[2])
    width, height = (int(args[3]), int(args[4])) if len(args) == 5 else (640, 480)
    if first is None:
        first = frames
    if not 0 < first <= frames:
        raise SystemExit("--first must be between 1 and FRAMES")
    os.makedirs(out, exist_ok=True)
    write_textures(out)
    poses = path_poses(name, frames)[:first]
    exposures = path_exposures(name, frames)[:first]
    flat = [pose for exposure in exposures for pose in exposure]
    render_frames(out, flat, width, height, antialias=name in ANTIALIASED_PATHS)
    if len(flat) > len(poses) or name in NOISY_PATHS:
        expose(out, [len(exposure) for exposure in exposures], noisy=name in NOISY_PATHS)
    fx = (width / 2.0) / math.tan(math.radians(FOV) / 2.0)
    with open(os.path.join(out, "camera.txt"), "w") as f:
        f.write("%d %d %.9f %.9f %.9f %.9f\n" % (width, height, fx, fx, width / 2.0 - 0.5, height / 2.0 - 0.5))
    with open(os.path.join(out, "truth.txt"), "w") as f:
        for i, (centre, R) in enumerate(poses):
            t = -R @ np.asarray(centre, float)
            f.write("%d %s %s\n" % (i, " ".join("%.12f" % v for v in R.flatten()), " ".join("%.12f" % v for v in t)))


if __name__ == "__main__":
    main()
