#!/usr/bin/python3
"""Euler angles of rotation matrices, computed by scipy, for the image target tests.

  euler_reference.py IN OUT

IN holds one matrix per line: 16 numbers, a 4 x 4 matrix in column-major order. OUT gets one
line per matrix: the extrinsic x, y, z angles in degrees of its upper-left 3 x 3 rotation (R =
Rz(z) Ry(y) Rx(x)).
"""
import sys

import numpy as np
from scipy.spatial.transform import Rotation


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1]) as source, open(sys.argv[2], "w") as out:
        for line in source:
            values = [float(v) for v in line.split()]
            if len(values) != 16:
                continue
            m = np.array(values).reshape(4, 4).T  # column-major
            x, y, z = Rotation.from_matrix(m[:3, :3]).as_euler("xyz", degrees=True)
            out.write("%.9f %.9f %.9f\n" % (x, y, z))


if __name__ == "__main__":
    main()
