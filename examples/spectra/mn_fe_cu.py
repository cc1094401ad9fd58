#!/usr/bin/python3
"""An energy-dispersive spectrum to fit: 4096 channels of 5 eV from 0.005 keV,
the K lines of Mn, Fe and Cu as Gaussians, a linear background and Poisson
counts, written as a points file for lamspec --data --axis keV.

The lines come from the fundamental-parameter data (xraylib, Debian's
python3-xraylib), as lamspec --line-data reference takes them: the K-alpha
line is Kα1 + Kα2, the K-beta line Kβ1,3 + Kβ2, each member's height its
radiative rate over the strongest member's, the K-beta line's strongest
member at the rates' ratio to Kα1. The detector is a little off what the
fit starts from: the lines are 0.16 keV wide where the fit is told 0.15, and
the energy scale is shifted by +12 eV; --free width,shift finds both.

    mn_fe_cu.py [--seed N] [--channels N] [OUTPUT]     (default: mn_fe_cu.dat)

--channels spreads the same 0.005 to 20.48 keV over more (or fewer)
channels, for spectra of other sizes (16384 channels of 1.25 eV).

The truth is written beside it, as OUTPUT.truth.json, for the comparison.
"""
import argparse
import json

import numpy as np
import xraylib as xrl

ELEMENTS = {"Mn": 25, "Fe": 26, "Cu": 29}
AMPLITUDES = {"Mn": 800.0, "Fe": 1200.0, "Cu": 600.0}  # the height of each K-alpha 1 line, counts
WIDTH = 0.16  # keV, full width at half maximum of every line
SHIFT = 0.012  # keV, added to every tabulated line energy
BACKGROUND = (20.0, 2.0)  # counts: 20 + 2·E (E in keV)
CHANNELS = 4096
CHANNEL_WIDTH = 0.005  # keV


def members(z, lines):
    """(energy, rate) of the members xraylib gives, strongest first."""
    found = []
    for line in lines:
        try:
            rate = xrl.RadRate(z, line)
            energy = xrl.LineEnergy(z, line)
        except ValueError:
            continue
        if rate > 0 and energy > 0:
            found.append((energy, rate))
    return sorted(found, key=lambda m: -m[1])


def gaussian(e, centre, fwhm):
    return np.exp(-4.0 * np.log(2.0) * ((e - centre) / fwhm) ** 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--channels", type=int, default=CHANNELS)
    parser.add_argument("output", nargs="?", default="mn_fe_cu.dat")
    args = parser.parse_args()

    if not 16 <= args.channels <= 1048576:
        parser.error("--channels: from 16 to 1048576")
    step = CHANNEL_WIDTH * CHANNELS / args.channels
    energy = step * (np.arange(args.channels) + 1)
    truth = BACKGROUND[0] + BACKGROUND[1] * energy
    lines = {}
    for symbol, z in ELEMENTS.items():
        alpha = members(z, [xrl.KL3_LINE, xrl.KL2_LINE])
        beta = members(z, [xrl.KM3_LINE, xrl.KM2_LINE, xrl.KN3_LINE, xrl.KN2_LINE])
        a = AMPLITUDES[symbol]
        b = a * xrl.RadRate(z, xrl.KM3_LINE) / xrl.RadRate(z, xrl.KL3_LINE)
        for amplitude, multiplet in ((a, alpha), (b, beta)):
            strongest = multiplet[0][1]
            for position, rate in multiplet:
                truth = truth + amplitude * rate / strongest * gaussian(energy, position + SHIFT, WIDTH)
        lines[symbol] = {"K-alpha": a, "K-beta": b}
    counts = np.random.default_rng(args.seed).poisson(truth)

    decimals = max(4, int(np.ceil(-np.log10(step))) + 1)
    with open(args.output, "w") as out:
        out.write("energy_keV counts\n")
        out.writelines(f"{e:.{decimals}f} {c}\n" for e, c in zip(energy, counts))
    with open(args.output + ".truth.json", "w") as out:
        json.dump({"lines": lines, "width_fwhm": WIDTH, "shift": SHIFT, "background": BACKGROUND,
                   "seed": args.seed}, out, indent=2)


if __name__ == "__main__":
    main()
