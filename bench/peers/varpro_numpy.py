#!/usr/bin/python3
"""The fit lamspec makes of an energy spectrum with --free width,shift,
written as a user of NumPy and SciPy would write it: Nelder-Mead (SciPy)
over the width and the shift, and for each trial the amplitudes and a
linear background by weighted least squares (numpy.linalg.lstsq), reweighted
by the counts until they stay. The lines are xraylib's, as lamspec's
reference table holds them. Prints the width, the shift, the amplitudes and
the time the fit took.

    varpro_numpy.py POINTS_FILE [SYMBOL...]      (default symbols: Mn Fe Cu)
"""
import sys
import time

import numpy as np
import xraylib as xrl
from scipy.optimize import minimize


def members(z, lines):
    found = []
    for line in lines:
        try:
            rate, energy = xrl.RadRate(z, line), xrl.LineEnergy(z, line)
        except ValueError:
            continue
        if rate > 0 and energy > 0:
            found.append((energy, rate))
    return sorted(found, key=lambda m: -m[1])


def main():
    data = np.loadtxt(sys.argv[1], skiprows=1)
    symbols = sys.argv[2:] or ["Mn", "Fe", "Cu"]
    energy, counts = data[:, 0], data[:, 1]
    multiplets = []
    for symbol in symbols:
        z = xrl.SymbolToAtomicNumber(symbol)
        for lines in ([xrl.KL3_LINE, xrl.KL2_LINE], [xrl.KM3_LINE, xrl.KM2_LINE, xrl.KN3_LINE, xrl.KN2_LINE]):
            m = members(z, lines)
            multiplets.append([(p, r / m[0][1]) for p, r in m])
    lo, hi = energy.min(), energy.max()
    t = (2 * energy - lo - hi) / (hi - lo)

    def design(width, shift):
        columns = [sum(r * np.exp(-4 * np.log(2) * ((energy - p - shift) / width) ** 2) for p, r in m)
                   for m in multiplets]
        return np.column_stack(columns + [np.ones_like(energy), t])

    def solve(a):
        x = np.linalg.lstsq(a, counts, rcond=None)[0]
        for _ in range(100):
            w = 1 / np.sqrt(np.maximum(a @ x, 1))
            new = np.linalg.lstsq(a * w[:, None], counts * w, rcond=None)[0]
            if np.all(np.abs(new - x) <= 1e-12 * np.abs(new)):
                return new
            x = new
        return x

    def objective(p):
        width, shift = p
        if width <= 0:
            return 1e300
        a = design(width, shift)
        x = solve(a)
        return float(np.sum((counts - a @ x) ** 2 / np.maximum(a @ x, 1)))

    start = time.perf_counter()
    result = minimize(objective, [0.15, 0.0], method="Nelder-Mead", options={"xatol": 1e-8, "fatol": 1e-10})
    a = design(*result.x)
    x = solve(a)
    took = time.perf_counter() - start
    print("width", result.x[0], "shift", result.x[1])
    print("amplitudes", " ".join(f"{v:.3f}" for v in x[:-2]))
    print(f"seconds {took:.4f} evaluations {result.nfev}")


if __name__ == "__main__":
    main()
