#!/usr/bin/python3
"""Writes device orientations for the engine's orientation tests, one case a line.

Usage: orientation_cases.py OUTPUT

Each device rotation D is made by scipy from intrinsic z-y-x Euler angles. A line holds: the
case name, whether the device is held in landscape (the x part of D's third column larger in size
than its y part), the camera position (1 back, 2 front), the plane angle in degrees, the 16
values of the 4 x 4 transform [D t; 0 1] column by column (t = (0, 0, height)), and scipy's
yaw, pitch and roll (radians) of the matrix whose angles the engine reads: D transposed, turned
by -90 degrees about z when the device is held in landscape.
"""
import sys

import numpy as np
from scipy.spatial.transform import Rotation

# name, (yaw, pitch, roll) of D in degrees, height, camera position, plane angle
CASES = [
    ("identity", (0, 0, 0), 0.0, 1, 0.0),
    ("portrait", (20, 10, 70), 1.4, 1, 0.0),
    ("portrait_tilted_plane", (-35, 5, 80), 1.1, 1, 45.0),
    ("landscape", (15, 60, 5), 1.3, 1, 0.0),
    ("front_portrait", (20, 10, 70), 1.2, 2, 30.0),
    ("front_landscape", (15, 60, 5), 1.0, 2, 0.0),
]

QUARTER_TURN = np.array([[6.123233995736766e-17, 1.0, 0.0], [-1.0, 6.123233995736766e-17, 0.0], [0.0, 0.0, 1.0]])

with open(sys.argv[1], "w") as out:
    for name, angles, height, position, plane in CASES:
        device = Rotation.from_euler("ZYX", angles, degrees=True).as_matrix()
        transform = np.eye(4)
        transform[:3, :3] = device
        transform[2, 3] = height
        landscape = abs(device[0, 2]) > abs(device[1, 2])
        read = device.T @ QUARTER_TURN if landscape else device.T
        yaw, pitch, roll = Rotation.from_matrix(read).as_euler("ZYX")
        values = transform.flatten(order="F")
        out.write(" ".join([name, str(int(landscape)), str(position), repr(plane)] +
                           [repr(float(v)) for v in values] + [repr(yaw), repr(pitch), repr(roll)]) + "\n")
