"""The notebook-style example of examples/python runs as it is and draws its
figures."""

import subprocess
import sys

from conftest import SOURCE


def test_the_notebook_example_runs(folder):
    done = subprocess.run([sys.executable, str(SOURCE / "examples" / "python" / "notebook.py"), str(folder)],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "566 evaluations" in done.stdout
    for name in ["run.png", "fit.png", "study.png"]:
        assert (folder / name).stat().st_size > 10_000, name
