"""study() against the program's study of the same replicas: the rows are
replicas.csv's, the summary replicas.json's, whatever the threads, and
write() gives the program's files, which its merge takes."""

import csv
import json
import math

import numpy as np
import pytest

import lamspec
from conftest import lamspec as program

SETUP = {"elements": {"Cu": 1000, "Ni": 750, "Fe": 500}, "seed": 7}
ARGS = ["--elements", "Cu=1000,Ni=750,Fe=500", "--seed", "7"]


@pytest.fixture(scope="module")
def programs_study(tmp_path_factory):
    folder = tmp_path_factory.mktemp("study")
    program(folder, *ARGS, "--first", "3", "--replicas", "40", "--jobs", "2", "--outdir", "out")
    return folder / "out"


def table_rows(path):
    with open(path, newline="") as table:
        return [row for row in csv.reader(line for line in table if not line.startswith("#"))]


@pytest.mark.parametrize("jobs", [1, 4])
def test_rows_and_summary_are_the_programs(programs_study, jobs):
    s = lamspec.study(replicas=40, first=3, jobs=jobs, **SETUP)
    header, *rows = table_rows(programs_study / "replicas.csv")
    assert list(s.rows.dtype.names) == header
    assert len(s.rows) == len(rows)
    for got, expected in zip(s.rows, rows):
        for name, text in zip(header, expected):
            value = got[name]
            if name == "stop":
                assert value == text
            elif name == "converged_to_optimum":
                assert ("true" if value else "false") == text
            elif text == "":
                assert math.isnan(value)
            else:
                assert value == type(value)(float(text)) and repr(float(value)) == repr(float(text)), name
    assert s.summary == json.loads((programs_study / "replicas.json").read_text())


def test_written_files_are_the_programs_and_merge(programs_study, folder):
    s = lamspec.study(replicas=40, first=3, **SETUP)
    csv_path, json_path = s.write(folder / "mine")
    for name, path in [("replicas.csv", csv_path), ("replicas.json", json_path)]:
        assert open(path, "rb").read() == (programs_study / name).read_bytes(), name
    program(folder, "--merge", csv_path, "--outdir", "merged")
    assert (folder / "merged" / "replicas.json").read_bytes() == (programs_study / "replicas.json").read_bytes()


def test_a_study_without_rows_keeps_its_summary(programs_study):
    s = lamspec.study(replicas=40, first=3, rows=False, **SETUP)
    assert s.rows is None
    assert s.summary == json.loads((programs_study / "replicas.json").read_text())
    with pytest.raises(ValueError, match="rows=False"):
        s.write(".")


def test_the_rows_as_a_pandas_table():
    pandas = pytest.importorskip("pandas")
    s = lamspec.study(replicas=25, **SETUP)
    frame = s.to_pandas()
    assert isinstance(frame, pandas.DataFrame) and frame.shape == (25, 7 + 4 * 6)
    np.testing.assert_array_equal(frame["Cu_alpha_amplitude"].to_numpy(), s.rows["Cu_alpha_amplitude"])
    assert frame["Cu_alpha_amplitude"].mean() == pytest.approx(s.summary.lines[0].fitted_amplitude.mean)
