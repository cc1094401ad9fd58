"""Everything a call refuses, in one table: a bad option's value (with the
program's own message for the same words), bad points (naming the array
and the index), a fit the points cannot carry, a run-time error of the
model, and keywords that are not the call's. A refusal loses nothing: the
next call runs as ever."""

import numpy as np
import pytest

import lamspec
from conftest import lamspec as program

POINTS = np.array([[1.495 + 0.005 * k, 100.0 + k] for k in range(20)])
X, Y = POINTS[:, 0], POINTS[:, 1]


def changed(values, index, value):
    values = np.array(values, dtype=float)
    values[index] = value
    return values


# (call, its arguments, the exception, the program's words for the same
# refusal or the words the message holds)
CASES = [
    ("run", {"seed": -1}, ValueError, ["--seed=-1"]),
    ("run", {"replica": 2**32}, ValueError, ["--replica=4294967296"]),
    ("run", {"elements": {"Xx": 1}}, ValueError, ["--elements=Xx=1"]),
    ("run", {"elements": {"Cu": 0}}, ValueError, ["--elements=Cu=0"]),
    ("run", {"elements": {"Cu": 1, "cu": 2}}, ValueError, ["--elements=Cu=1,cu=2"]),
    ("run", {"solver": "fast"}, ValueError, ["--solver=fast"]),
    ("run", {"shape": "voigt"}, ValueError, ["--shape=voigt"]),
    ("run", {"width": 20}, ValueError, ["--width=20"]),
    ("run", {"free": ["width"], "solver": "simplex"}, ValueError, ["--free=width", "--solver=simplex"]),
    ("run", {"true_background": [1, 2, 3, 4, 5]}, ValueError, ["--true-background=1,2,3,4,5"]),
    ("run", {"lines": "/nonexistent/table.lines"}, OSError, ["--lines=/nonexistent/table.lines"]),
    ("study", {"replicas": 0}, ValueError, ["--replicas=0"]),
    ("study", {"jobs": 0, "replicas": 10}, ValueError, ["--replicas=10", "--jobs=0"]),
    ("study", {"replicas": 500_000_000, "first": 4_000_000_000 // 20 - 10}, ValueError,
     ["--first=199999990", "--replicas=500000000"]),
    ("fit", {"elements": ["Cu=1000"]}, ValueError, ["--data=arrays", "--elements=Cu=1000"]),
    ("fit", {"x": changed(X, 3, np.nan)}, ValueError, "x[3]: expected a finite number as the wavelength, found nan"),
    ("fit", {"y": changed(Y, 5, np.inf)}, ValueError, "y[5]: expected a finite number as the intensity, found inf"),
    ("fit", {"y": Y[:19]}, ValueError, "y[19]: expected an intensity for each wavelength (x holds 20 values, y 19)"),
    ("fit", {"sigma": np.ones(21)}, ValueError, "sigma[20]: expected no standard deviation beyond the last"),
    ("fit", {"x": changed(X, 0, -1.5)}, ValueError, "x[0]: expected a wavelength greater than 0, found -1.5"),
    ("fit", {"sigma": changed(np.ones(20), 2, 0)}, ValueError,
     "sigma[2]: expected a standard deviation greater than 0, found 0"),
    ("fit", {"y": changed(Y, 7, 1e39)}, ValueError, "y[7]: the intensity is out of range (magnitudes up to 1.7e38)"),
    ("fit", {"x": [], "y": []}, ValueError, "no points: the arrays are empty"),
    ("fit", {"x": POINTS, "y": POINTS}, ValueError, "x: expected one value a point"),
    ("fit", {"x": ["a"] * 20}, ValueError, "x: not an array of numbers"),
    ("fit", {"x": X[:3], "y": Y[:3]}, ValueError,
     "3 measured points for 4 fitted amplitudes: a fit needs at least 5 (one degree of freedom)"),
    ("fit", {"y": np.full(20, 1.6e38)}, RuntimeError, "Runtime error 205 at store of a 6-byte real."),
    ("run", {"outdir": "results"}, TypeError, "unexpected keyword argument 'outdir'"),
    ("fit", {"seed": 3}, TypeError, "unexpected keyword argument 'seed'"),
    ("run", {"weighted": "yes"}, TypeError, "a flag takes True or False"),
]


def call(name, arguments):
    if name == "fit":
        arguments = {"x": X, "y": Y, **arguments}
        return lamspec.fit(arguments.pop("x"), arguments.pop("y"), **arguments)
    return getattr(lamspec, name)(**arguments)


@pytest.mark.parametrize("name, arguments, error, expected", CASES,
                         ids=[f"{c[0]}-{'-'.join(c[1])}-{i}" for i, c in enumerate(CASES)])
def test_refused_with_the_programs_words(folder, name, arguments, error, expected):
    with pytest.raises(error) as refused:
        call(name, arguments)
    if isinstance(expected, list):
        done = program(folder, *expected, check=False)
        assert done.returncode in (64, 65, 66)
        assert done.stderr == f"lamspec: {refused.value}\n"
    else:
        assert expected in str(refused.value)
    assert lamspec.run().fit.evaluations == 566
