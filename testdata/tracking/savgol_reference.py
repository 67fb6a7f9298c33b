#!/usr/bin/python3
# Writes Savitzky-Golay weights computed by scipy (savgol_coeffs, dot order: the first weight
# meets the oldest sample) for the filter tests. One case per line: m t n s, then the 2m + 1
# weights. Usage: savgol_reference.py > savgol_reference.txt
from scipy.signal import savgol_coeffs

cases = [(4, 4, 3, 0), (2, 0, 2, 0), (3, 1, 2, 1), (4, -2, 4, 2), (5, 5, 3, 1), (6, -6, 5, 0), (1, 1, 1, 0)]
for m, t, n, s in cases:
    w = savgol_coeffs(2 * m + 1, n, deriv=s, delta=1.0, pos=t + m, use="dot")
    print(m, t, n, s, " ".join(repr(float(x)) for x in w))
