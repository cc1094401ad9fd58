#!/usr/bin/python3
"""A notebook's worth of lamspec from Python, cell by cell (each "# %%" a
cell, as Jupyter, VS Code and Spyder read them): a run, a fit of an array
with a background, a study as a pandas table with its summary, and the
figures. Run it as it is (python3 notebook.py [FOLDER]), or open it as a
notebook; the figures go to FOLDER (default: the current folder).
"""
# %% A run: the built-in spectrum of Cu and Ni, measured and fitted
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # a notebook draws inline instead
import matplotlib.pyplot as plt
import numpy as np

import lamspec

out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(".")
r = lamspec.run()
print(r)
print(r._repr_markdown_())
print("Cu K-alpha:", r.lines[0].fitted_amplitude, "±", r.lines[0].standard_error)
r.plot()
plt.savefig(out / "run.png", dpi=120)

# %% A fit of one's own points from an array: the run's points on a sloping
# background, fitted with a background of degree 1 by the exact solver
x = r.points.x
y = r.points.y + 20.0 + 30.0 * (x - 1.5)
f = lamspec.fit(x, y, elements=["Cu", "Ni"], background=1, noise="counts", weighted=True)
print(f)
for c in f.background.coefficients:
    print("background term", c.value, "±", c.standard_error)
assert abs(f.lines[0].fitted_amplitude - r.lines[0].least_squares_amplitude) < 3 * f.lines[0].standard_error
f.plot()
plt.savefig(out / "fit.png", dpi=120)

# %% A study: 2000 noise draws of the setup on every CPU, as a pandas table
s = lamspec.study(replicas=2000, seed=7)
table = s.to_pandas()
print(table[["replica", "evaluations", "relative_error_percent", "Cu_alpha_amplitude"]].describe())
print(s._repr_markdown_())
print(s.headline)
line = s.summary.lines[0]
print(f"{line.symbol} {line.line}: mean standard error over spread {line.standard_error_over_spread:.3f}")
assert len(table) == 2000 and 0.8 < line.standard_error_over_spread < 1.5

# %% How the fitted Cu K-alpha amplitudes spread about the truth
fig, ax = plt.subplots(figsize=(6, 3.5), constrained_layout=True)
ax.hist(table["Cu_alpha_amplitude"], bins=50, color="C0")
ax.axvline(line.true_amplitude, color="C3", label="true amplitude")
ax.set_xlabel("fitted Cu K-alpha amplitude")
ax.set_ylabel("replicas")
ax.legend()
fig.savefig(out / "study.png", dpi=120)
