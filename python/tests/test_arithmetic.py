"""Each call computes in the model's own arithmetic, whatever the caller's:
with 53-bit x87 precision, or with flush-to-zero and denormals-are-zero in
MXCSR, the results are bit for bit the same, and the caller's environment
is as it was afterwards, also after a refusal. Runs in several threads at
once are the runs alone."""

import ctypes
import ctypes.util
import json
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import lamspec

libm = ctypes.CDLL(ctypes.util.find_library("m"))


class Environment(ctypes.Structure):
    """glibc's fenv_t on x86-64: the x87 environment, then MXCSR."""
    _fields_ = [("control", ctypes.c_uint16), ("reserved1", ctypes.c_uint16), ("status", ctypes.c_uint16),
                ("rest", ctypes.c_uint8 * 22), ("mxcsr", ctypes.c_uint32)]


def environment():
    env = Environment()
    assert libm.fegetenv(ctypes.byref(env)) == 0
    return env


def everything():
    r = lamspec.run(elements={"Cu": 1000, "Ni": 800, "Fe": 300}, seed=3, replica=2)
    f = lamspec.fit(r.points.x, r.points.y, elements=["Cu", "Ni", "Fe"], solver="exact", background=0)
    s = lamspec.study(replicas=6, jobs=2, seed=5)
    return (json.dumps(r.to_dict()), r.spectrum.fitted.tobytes(), json.dumps(f.to_dict()),
            f.spectrum.fitted.tobytes(), json.dumps(s.summary), s.rows.tobytes())


BASELINE = everything()


@pytest.mark.parametrize("control, mxcsr", [(0x027F, None), (None, 0x8040), (0x0C7F, 0x6040)],
                         ids=["53-bit precision", "flush-to-zero and denormals-are-zero", "24-bit, toward zero"])
def test_the_caller_environment_changes_nothing_and_stays(control, mxcsr):
    saved = environment()
    changed = environment()
    if control is not None:
        changed.control = control
    if mxcsr is not None:
        changed.mxcsr |= mxcsr
    assert libm.fesetenv(ctypes.byref(changed)) == 0
    try:
        before = bytes(environment())
        assert everything() == BASELINE
        with pytest.raises(ValueError):
            lamspec.run(seed=-1)
        after = bytes(environment())
    finally:
        libm.fesetenv(ctypes.byref(saved))
    assert after == before


def test_runs_in_threads_at_once_are_the_runs_alone():
    seeds = range(16)
    alone = [json.dumps(lamspec.run(seed=seed).to_dict()) for seed in seeds]
    with ThreadPoolExecutor(8) as pool:
        together = list(pool.map(lambda seed: json.dumps(lamspec.run(seed=seed).to_dict()), seeds))
    assert together == alone
