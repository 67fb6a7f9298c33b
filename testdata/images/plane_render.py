"""Renders a flat image target seen by the tracker's default camera over a background photograph.

Shared by the generators of hard recognition views and hard tracking sequences. The camera: 640 x
480 pixels, 60 degrees of horizontal field of view, principal point (320, 240), no distortion.

Conventions of a pose (as in testdata/tracking/make_sequence.py): the target lies on the plane
z = 1 of its own frame, centred on the origin, its longer side 1 long; pose (R, t) takes a target
point X to the camera point R X + t (x right, y down, z forward). Target pixel (i, j) sits at
((i - W/2) / M, (j - H/2) / M, 1), M the longer side; pixel centres are integers, in the target
and in the frame, so a homography from these poses maps target pixel centres onto frame pixel
centres.

Pictures are float arrays in [0, 1] (grey). The target is resampled by scikit-image's projective
warp at twice the frame's resolution and averaged down, so that small and tilted views are not
aliased.
"""
import math

import numpy as np
from skimage import io, transform
from skimage.color import rgb2gray

WIDTH, HEIGHT = 640, 480
FOCAL = (WIDTH / 2) / math.tan(math.radians(30.0))
K = np.array([[FOCAL, 0.0, WIDTH / 2], [0.0, FOCAL, HEIGHT / 2], [0.0, 0.0, 1.0]])
SUPERSAMPLE = 2


def rotation(rx, ry, rz):
    cx, sx, cy, sy, cz, sz = math.cos(rx), math.sin(rx), math.cos(ry), math.sin(ry), math.cos(rz), math.sin(rz)
    Rx = np.array([[1, 0, 0], [0, cx, -sx], [0, sx, cx]])
    Ry = np.array([[cy, 0, sy], [0, 1, 0], [-sy, 0, cy]])
    Rz = np.array([[cz, -sz, 0], [sz, cz, 0], [0, 0, 1]])
    return Rz @ Ry @ Rx


def rotation_vector(R):
    angle = math.acos(max(-1.0, min(1.0, (np.trace(R) - 1.0) / 2.0)))
    if angle < 1e-12:
        return np.zeros(3)
    if math.pi - angle < 1e-6:
        # A half turn: the axis is the column of R + I of largest norm.
        B = R + np.eye(3)
        axis = B[:, int(np.argmax(np.linalg.norm(B, axis=0)))]
        return axis / np.linalg.norm(axis) * angle
    axis = np.array([R[2, 1] - R[1, 2], R[0, 2] - R[2, 0], R[1, 0] - R[0, 1]]) / (2.0 * math.sin(angle))
    return axis * angle


def pose(x, y, depth, rx, ry, rz):
    """The pose that puts the target centre at camera point (x, y, depth), turned by rz after ry after rx."""
    R = rotation(rx, ry, rz)
    t = np.array([x, y, depth]) - R @ np.array([0.0, 0.0, 1.0])
    return R, t


def homography(R, t, w, h):
    """Target pixels (integer centres) to frame pixels (integer centres)."""
    m = float(max(w, h))
    N = np.array([[1.0 / m, 0.0, -0.5 * w / m], [0.0, 1.0 / m, -0.5 * h / m], [0.0, 0.0, 1.0]])
    Hn = np.column_stack((R[:, 0], R[:, 1], R[:, 2] + t))
    return K @ Hn @ N


def apply(H, x, y):
    q = H @ np.array([x, y, 1.0])
    return q[0] / q[2], q[1] / q[2]


def corners(H, w, h):
    """Frame positions of the target corners (0, 0), (W, 0), (W, H), (0, H)."""
    return [apply(H, cx, cy) for cx, cy in ((0, 0), (w, 0), (w, h), (0, h))]


def load_grey(path, size=None):
    """A photograph as grey floats, resized to size = (width, height) when given."""
    image = io.imread(path)
    if image.ndim == 3:
        image = rgb2gray(image[..., :3])
    image = image.astype(np.float64)
    if image.max() > 1.0:
        image = image / 255.0
    if size is not None:
        image = transform.resize(image, (size[1], size[0]), anti_aliasing=True)
    return np.clip(image, 0.0, 1.0)


_padded = {}


def padded(target):
    """The target with its coverage, padded by one pixel of coverage 0: each target pixel covers a
    unit square around its centre. Kept per target, as every frame warps it anew."""
    key = id(target)
    if key not in _padded:
        _padded[key] = (target, np.stack((np.pad(target, 1, mode="edge"),
                                          np.pad(np.ones_like(target), 1, mode="constant")), axis=-1))
    return _padded[key][1]


def warp(target, H, supersample=SUPERSAMPLE):
    """The box (left, top, right, bottom) of the frame that the target covers through H, with the
    target warped into it and its coverage (0 to 1), resampled at `supersample` times the
    frame's resolution; None when the target misses the frame."""
    h, w = target.shape
    c = corners(H, w, h)
    xs, ys = [p[0] for p in c], [p[1] for p in c]
    left, top = max(int(math.floor(min(xs))) - 2, 0), max(int(math.floor(min(ys))) - 2, 0)
    right, bottom = min(int(math.ceil(max(xs))) + 3, WIDTH), min(int(math.ceil(max(ys))) + 3, HEIGHT)
    if right <= left or bottom <= top:
        return None
    # Frame pixel centres at integers: supersampled pixel (u, v) of the box covers frame point
    # (left + (u + 0.5) / s - 0.5, top + (v + 0.5) / s - 0.5).
    s = float(supersample)
    to_box = np.array([[s, 0.0, 0.5 * (s - 1) - s * left], [0.0, s, 0.5 * (s - 1) - s * top], [0.0, 0.0, 1.0]])
    from_padded = np.array([[1.0, 0.0, -1.0], [0.0, 1.0, -1.0], [0.0, 0.0, 1.0]])
    inverse = transform.ProjectiveTransform(np.linalg.inv(to_box @ H @ from_padded))
    shape = ((bottom - top) * supersample, (right - left) * supersample)
    both = transform.warp(padded(target), inverse, output_shape=shape, order=1, mode="constant", cval=0.0)
    if supersample > 1:
        both = transform.downscale_local_mean(both, (supersample, supersample, 1))
    return (left, top, right, bottom), both[..., 0], both[..., 1]


def compose(background, target, H, supersample=SUPERSAMPLE):
    """The target seen through H laid over the background (both grey floats)."""
    frame = background.copy()
    warped = warp(target, H, supersample)
    if warped is not None:
        (left, top, right, bottom), picture, mask = warped
        under = frame[top:bottom, left:right]
        frame[top:bottom, left:right] = under + (picture - under) * mask
    return frame


def exposure(background, target, Hs):
    """The mean of the frames of the poses an exposure swept through (the sub-frames' own blur
    stands in for supersampling). An exposure during which no corner moves by a pixel is the
    frame of its middle pose."""
    h, w = target.shape
    first, last = corners(Hs[0], w, h), corners(Hs[-1], w, h)
    if max(math.hypot(a[0] - b[0], a[1] - b[1]) for a, b in zip(first, last)) < 1.0:
        return compose(background, target, Hs[len(Hs) // 2])
    return sum(compose(background, target, H, 1) for H in Hs) / float(len(Hs))


def lighting(frame, gain_left, gain_right, shadow=None):
    """A brightness ramp from left to right and, optionally, a soft shadow: shadow = (x0, y0, x1, y1,
    depth), the half-plane left of the line from (x0, y0) to (x1, y1) darkened by depth."""
    xs = np.arange(WIDTH, dtype=np.float64)
    gain = gain_left + (gain_right - gain_left) * xs / (WIDTH - 1)
    out = frame * gain[np.newaxis, :]
    if shadow is not None:
        x0, y0, x1, y1, depth = shadow
        yy, xx = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
        side = ((x1 - x0) * (yy - y0) - (y1 - y0) * (xx - x0)) / math.hypot(x1 - x0, y1 - y0)
        weight = 1.0 / (1.0 + np.exp(-side / 6.0))  # a penumbra of some 20 pixels
        out = out * (1.0 - depth * weight)
    return out


def sensor(frame, noise=0.0, seed=0):
    """Gaussian sensor noise of `noise` grey levels (of 255), then 8-bit quantisation."""
    values = frame * 255.0
    if noise > 0.0:
        values = values + np.random.default_rng(seed).normal(0.0, noise, values.shape)
    return np.clip(np.rint(values), 0, 255).astype(np.uint8)


def facade(rows=9, columns=11, seed=7):
    """A house front of window-like tiles filling a 640 x 480 picture: a light wall with a grid of
    dark panes in frames, each pane's brightness and curtain a little different, as a street of
    repeating windows shows them."""
    rng = np.random.default_rng(seed)
    wall = 0.72 + 0.04 * rng.standard_normal((HEIGHT, WIDTH))
    tile_w, tile_h = WIDTH / columns, HEIGHT / rows
    for r in range(rows):
        for c in range(columns):
            x0, y0 = int(c * tile_w + 0.2 * tile_w), int(r * tile_h + 0.18 * tile_h)
            x1, y1 = int((c + 1) * tile_w - 0.2 * tile_w), int((r + 1) * tile_h - 0.12 * tile_h)
            wall[y0 - 2:y1 + 2, x0 - 2:x1 + 2] = 0.9  # the frame
            pane = 0.18 + 0.1 * rng.random()
            wall[y0:y1, x0:x1] = pane
            wall[y0:y1, (x0 + x1) // 2] = 0.85  # the mullion
            curtain = int(rng.random() * (y1 - y0) * 0.6)
            wall[y0:y0 + curtain, x0:x1] = pane + 0.35
    return np.clip(wall, 0.0, 1.0)


def save(path, frame, noise=0.0, seed=0):
    io.imsave(path, sensor(frame, noise, seed), check_contrast=False)
