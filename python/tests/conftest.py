"""What the module's tests share: the program they compare it with, run as
a user runs it, in a folder of the test's own."""

import json
import os
import subprocess
from pathlib import Path

import pytest

PROGRAM = os.environ.get("LAMSPEC_PROGRAM", "lamspec")
SOURCE = Path(os.environ.get("LAMSPEC_SOURCE", Path(__file__).resolve().parents[2]))


def lamspec(folder, *args, check=True):
    """The program run in `folder` with `args`, without its final wait or a
    picture; its completed process."""
    env = dict(os.environ, GRAPH_DRIVER="memory")
    done = subprocess.run([PROGRAM, *args], cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"lamspec {' '.join(args)} ended with {done.returncode}: {done.stderr}")
    return done


def summary_of(folder, *args):
    """lamspec.json of a run of the program with `args`, its files left out
    as the module's are."""
    lamspec(folder, *args, "--json", "--no-wait")
    summary = json.loads((Path(folder) / "lamspec.json").read_text())
    summary["files"] = None
    return summary


@pytest.fixture
def folder(tmp_path):
    return tmp_path
