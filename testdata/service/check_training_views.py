#!/usr/bin/env python3
"""Checks a training-view file with Python's json module, independently of the writer.

Usage: check_training_views.py FILE MODEL VIEWS WIDTH HEIGHT FX FY CX CY

Reads FILE keeping the members in file order, and checks: the styled layout (tab indentation,
" : " between key and value); the members and their order at every level (the JSON library
writes them in ascending key order); the camera's size and intrinsic matrix; the bounding box
corners in order (x slowest, z fastest) around the farthest points; and, in every view, a rigid
pose whose projections, recomputed here with the pinhole formula, equal the file's, with the
bounding-sphere centre inside the image and the projected bounding box around the projected
farthest points and centre. Exits 0 when all holds, else names the first failure.
"""
import json
import math
import sys


def keys(members):
    return [k for k, _ in members]


def get(members, key):
    return dict(members)[key]


def close(a, b, tolerance):
    return abs(a - b) <= tolerance * max(1.0, abs(a), abs(b))


def check(condition, message):
    if not condition:
        sys.exit("check failed: " + message)


def main():
    path, model, views, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    fx, fy, cx, cy = (float(v) for v in sys.argv[6:10])
    text = open(path, encoding="utf-8").read()
    check(text.startswith('{\n\t"'), "styled form: an object opened on its own line, members indented by a tab")
    check('" : ' in text, 'styled form: " : " between key and value')
    root = json.loads(text, object_pairs_hook=list)  # members as (key, value) in file order

    expected_top = ["boundingBox3d", "camera", "farthestPoints3d", "meshScale", "modelFilePath"]
    if views > 0:
        expected_top.append("views")
    check(keys(root) == expected_top, "top-level members %s" % keys(root))
    check(get(root, "modelFilePath") == model, "modelFilePath")

    camera = get(root, "camera")
    check(keys(camera) == ["K", "height", "width"], "camera members %s" % keys(camera))
    check(get(camera, "width") == width and get(camera, "height") == height, "camera size")
    check(isinstance(get(camera, "width"), int) and isinstance(get(camera, "height"), int), "integer camera size")
    k = get(camera, "K")
    expected_k = [fx, 0, cx, 0, fy, cy, 0, 0, 1]
    check(len(k) == 9 and all(close(a, b, 1e-6) for a, b in zip(k, expected_k)), "K %s" % k)

    scale = get(root, "meshScale")
    check(keys(scale) == ["center", "radius"], "meshScale members %s" % keys(scale))
    center, radius = get(scale, "center"), get(scale, "radius")
    check(len(center) == 3 and radius > 0, "meshScale values")

    box = get(root, "boundingBox3d")
    check(len(box) == 8 and all(len(c) == 3 for c in box), "eight 3-D corners")
    low, high = box[0], box[7]
    for i, corner in enumerate(box):
        expected = [(high if i & 4 else low)[0], (high if i & 2 else low)[1], (high if i & 1 else low)[2]]
        check(corner == expected, "corner %d is %s, expected %s" % (i, corner, expected))
    for axis in range(3):
        check(close((low[axis] + high[axis]) / 2, center[axis], 1e-6), "sphere centre in the middle of the box")

    farthest = get(root, "farthestPoints3d")
    check(len(farthest) == 8, "eight farthest points")
    for p in farthest:
        check(all(low[a] - 1e-6 <= p[a] <= high[a] + 1e-6 for a in range(3)), "farthest point %s in the box" % p)
        check(math.dist(p, center) <= radius * (1 + 1e-6), "farthest point %s in the bounding sphere" % p)

    if views == 0:
        return
    listed = get(root, "views")
    check(len(listed) == views, "%d views, expected %d" % (len(listed), views))
    for n, view in enumerate(listed):
        check(keys(view) == ["boundingBox2d", "center2d", "farthestPoints2d", "pose"], "view members %s" % keys(view))
        pose = get(view, "pose")
        check(len(pose) == 1 and len(pose[0]) == 16, "view %d: pose is one array of 16" % n)
        m = pose[0]
        r = [m[0:3], m[4:7], m[8:11]]
        t = [m[3], m[7], m[11]]
        check(m[12:16] == [0, 0, 0, 1], "view %d: last pose row" % n)
        for i in range(3):
            for j in range(3):
                dot = sum(r[i][c] * r[j][c] for c in range(3))
                check(close(dot, 1.0 if i == j else 0.0, 1e-4), "view %d: rotation rows orthonormal" % n)

        def project(p):
            c = [sum(r[i][j] * p[j] for j in range(3)) + t[i] for i in range(3)]
            check(c[2] > 0, "view %d: point %s in front of the camera" % (n, p))
            return [fx * c[0] / c[2] + cx, fy * c[1] / c[2] + cy]

        def same(listed_points, points, what):
            check(len(listed_points) == len(points), "view %d: %s count" % (n, what))
            for got, p in zip(listed_points, points):
                want = project(p)
                check(all(abs(g - w) <= 1e-3 * max(1.0, abs(w)) for g, w in zip(got, want)),
                      "view %d: %s %s projects to %s, file says %s" % (n, what, p, want, got))

        same([get(view, "center2d")], [center], "centre")
        same(get(view, "boundingBox2d"), box, "corner")
        same(get(view, "farthestPoints2d"), farthest, "farthest point")

        u, v = get(view, "center2d")
        check(0 <= u <= width - 1 and 0 <= v <= height - 1, "view %d: centre (%g, %g) inside the image" % (n, u, v))
        corners = get(view, "boundingBox2d")
        umin, umax = min(c[0] for c in corners), max(c[0] for c in corners)
        vmin, vmax = min(c[1] for c in corners), max(c[1] for c in corners)
        for p in get(view, "farthestPoints2d") + [get(view, "center2d")]:
            check(umin - 1e-3 <= p[0] <= umax + 1e-3 and vmin - 1e-3 <= p[1] <= vmax + 1e-3,
                  "view %d: %s inside the projected box" % (n, p))


if __name__ == "__main__":
    main()
