"""fit() of arrays against the program's fit of the same points from a file
(lamspec --data): lamspec.json's object, number for number, but the name
of the data."""

import numpy as np
import pytest

import lamspec
from conftest import lamspec as program, summary_of

FIVE = "Cu=1000,Ni=1000,Fe=1000,Zn=1000,Co=1000"


def simulated(folder, *args):
    """The measured points of a simulated run of the program, model2.dat."""
    program(folder, *args, "--no-wait")
    return folder / "model2.dat"


def with_sigma(folder):
    """The built-in run's points with a standard deviation each."""
    points = np.loadtxt(simulated(folder))
    path = folder / "sigma.dat"
    np.savetxt(path, np.column_stack([points, np.sqrt(points[:, 1]) + 1.0]), fmt="%.6f")
    return path


def energies(folder):
    """A spectrum of counts in keV around the K lines of Cu, on a sloping
    background."""
    rng = np.random.default_rng(7)
    e = np.arange(7.0, 9.6, 0.01)
    counts = 40 + 5 * (e - 7) + 900 * np.exp(-0.5 * ((e - 8.045) / 0.068) ** 2)
    counts += 150 * np.exp(-0.5 * ((e - 8.905) / 0.07) ** 2)
    path = folder / "cu.dat"
    np.savetxt(path, np.column_stack([e, rng.poisson(counts)]), fmt="%.6f")
    return path


CASES = [
    pytest.param(lambda f: simulated(f), {"elements": ["Cu", "Ni"]}, ["--elements", "Cu,Ni"], id="model2"),
    pytest.param(lambda f: simulated(f, "--elements", FIVE, "--true-background", "10,2.5"),
                 {"elements": "Cu,Ni,Fe,Zn,Co", "background": 1, "noise": "counts", "weighted": True},
                 ["--elements", "Cu,Ni,Fe,Zn,Co", "--background", "1", "--noise", "counts", "--weighted"],
                 id="background-weighted"),
    pytest.param(with_sigma, {"elements": ["Cu", "Ni"], "solver": "exact"},
                 ["--elements", "Cu,Ni", "--solver", "exact"], id="sigma-exact"),
    pytest.param(energies, {"elements": ["Cu"], "axis": "keV", "line_data": "reference", "shape": "gaussian",
                            "width": 0.15, "background": 1, "free": ["width", "shift"]},
                 ["--elements", "Cu", "--axis", "keV", "--line-data", "reference", "--shape", "gaussian",
                  "--width", "0.15", "--background", "1", "--free", "width,shift"], id="energies-free"),
]


@pytest.mark.parametrize("make, options, args", CASES)
def test_the_summary_is_the_programs(folder, make, options, args):
    path = make(folder)
    columns = np.loadtxt(path)
    sigma = columns[:, 2] if columns.shape[1] == 3 else None
    got = lamspec.fit(columns[:, 0], columns[:, 1], sigma=sigma, **options).to_dict()
    expected = summary_of(folder, "--data", path.name, *args)
    assert got["setup"].pop("data") == "arrays"
    assert expected["setup"].pop("data") == path.name
    assert got == expected


def test_any_array_like_of_floats_fits_alike(folder):
    points = np.loadtxt(simulated(folder))
    as_array = lamspec.fit(points[:, 0], points[:, 1]).to_dict()
    as_lists = lamspec.fit(list(points[:, 0]), tuple(points[:, 1]), elements="Cu,Ni").to_dict()
    assert as_array == as_lists
