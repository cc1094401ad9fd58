"""run() against the program: the same options give lamspec.json's object,
number for number, and the arrays hold what the result files show."""

import numpy as np
import pytest

import lamspec
from conftest import summary_of

SETUPS = [
    pytest.param({}, [], id="built-in"),
    pytest.param({"elements": {"Fe": 800, "Co": 1200}, "seed": 7, "replica": 3},
                 ["--elements", "Fe=800,Co=1200", "--seed", "7", "--replica", "3"], id="fe-co-seed7-replica3"),
    pytest.param({"elements": "Cu=1000,Ni=1000,Fe=1000,Zn=1000,Co=1000", "solver": "exact", "noise": "counts",
                  "weighted": True, "true_background": [10, 2.5], "background": 1},
                 ["--elements", "Cu=1000,Ni=1000,Fe=1000,Zn=1000,Co=1000", "--solver", "exact", "--noise",
                  "counts", "--weighted", "--true-background", "10,2.5", "--background", "1"],
                 id="five-elements-weighted-background"),
    pytest.param({"line_data": "reference", "elements": {"Cu": 1000, "Ni": 500}, "shape": "gaussian",
                  "kbeta": "tied"},
                 ["--line-data", "reference", "--elements", "Cu=1000,Ni=500", "--shape", "gaussian", "--kbeta",
                  "tied"], id="reference-gaussian-tied"),
]


@pytest.mark.parametrize("options, args", SETUPS)
def test_the_summary_is_the_programs(folder, options, args):
    assert lamspec.run(**options).to_dict() == summary_of(folder, *args)


@pytest.mark.parametrize("options, args", SETUPS[:2])
def test_the_arrays_hold_the_result_files(folder, options, args):
    r = lamspec.run(**options)
    summary_of(folder, *args)
    points = np.loadtxt(folder / "model2.dat")
    np.testing.assert_allclose(r.points.x, points[:, 0], atol=0.5e-5)
    np.testing.assert_allclose(r.points.y, points[:, 1], atol=0.5e-3)
    grid = np.loadtxt(folder / "lamspec.dat")
    np.testing.assert_allclose(r.spectrum.x, grid[:, 0], atol=0.5e-5)
    np.testing.assert_allclose(r.spectrum.true, grid[:, -1], atol=0.05)
    np.testing.assert_allclose(r.spectrum.true_lines, grid[:, 1:-1], atol=0.005)
    fitted = np.loadtxt(folder / "model3.dat")
    np.testing.assert_allclose([line.fitted_amplitude for line in r.lines], fitted[:, 1], atol=0.5e-3)


def test_the_result_reads_as_the_summary_does():
    r = lamspec.run()
    d = r.to_dict()
    assert r.fit.evaluations == d["fit"]["evaluations"] == 566
    assert r.lines[1].standard_error == d["lines"][1]["standard_error"]
    assert r.correlation.shape == (4, 4) and np.allclose(np.diag(r.correlation), 1.0)
    np.testing.assert_array_equal(r.points.residual, r.points.y - r.points.fitted)
    assert "566 evaluations" in r._repr_markdown_() and "<table>" in r._repr_html_()
