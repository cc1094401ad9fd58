"""Ctrl+C (SIGINT) stops a study on its threads, and a long fit, with
KeyboardInterrupt in the main thread, as it stops the program; the module
goes on as before afterwards, and its caller keeps its signal handler."""

import os
import signal
import threading

import numpy as np
import pytest

import lamspec


def long_fit():
    rng = np.random.default_rng(1)
    e = np.linspace(7.0, 9.6, 200_000)
    counts = 40 + 5 * (e - 7) + 900 * np.exp(-0.5 * ((e - 8.045) / 0.068) ** 2)
    lamspec.fit(e, rng.poisson(counts).astype(float), elements=["Cu"], axis="keV", line_data="reference",
                shape="gaussian", width=0.15, background=1, free=["width", "shift", "gain"], weighted=True,
                noise="counts")


CALLS = {
    "study": lambda: lamspec.study(replicas=100_000_000, rows=False, jobs=2),
    "fit": long_fit,
}


@pytest.mark.parametrize("name", CALLS)
def test_ctrl_c_stops_the_call(name):
    handler = signal.getsignal(signal.SIGINT)
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            CALLS[name]()
    finally:
        timer.cancel()
    assert signal.getsignal(signal.SIGINT) is handler
    assert lamspec.run().fit.evaluations == 566
