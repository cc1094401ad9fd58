"""X-ray line spectra from Python: the runs, fits and studies of lamspec.

The same exact computations as the ``lamspec`` program, from the same C++
model library, with NumPy arrays in and out:

    >>> import lamspec
    >>> r = lamspec.run()                              # the built-in run: Cu and Ni
    >>> r.fit.evaluations, r.lines[0].fitted_amplitude
    (566, 997.3033186374232)
    >>> f = lamspec.fit(r.points.x, r.points.y, elements=["Cu", "Ni"], solver="exact")
    >>> s = lamspec.study(replicas=1000, seed=7)       # on every CPU
    >>> s.summary["lines"][0]["standard_error_over_spread"]

Every option of the program that makes sense in a call is a keyword of the
same name (``--line-data`` is ``line_data``), checked by the program's own
table: a bad value raises ValueError with the program's message. A
run-time error of the model raises RuntimeError naming it. Nothing here
prints, writes a file (but ``Study.write``) or changes a signal's
disposition; each call keeps the caller's floating-point environment, runs
with the GIL released and ends with KeyboardInterrupt on Ctrl+C.

``lamspec(1)`` tells every option, and lamspec.json and replicas.json,
whose objects ``Result.to_dict()`` and ``Study.summary`` are.
"""

from __future__ import annotations

import copy
import hashlib
import numbers
import os
import tempfile
import types
from collections.abc import Iterable, Mapping
from typing import Any, Optional, Sequence, Union

import numpy as np

from . import _lamspec

__version__: str = _lamspec.version
__all__ = ["run", "fit", "study", "Result", "Study", "Record", "BUILTIN_ELEMENTS"]

#: The elements of the built-in run, each with the amplitude of its K-alpha line.
BUILTIN_ELEMENTS: Mapping[str, float] = types.MappingProxyType({"Cu": 1000, "Ni": 1000})

# The options' table of the program: name, value form, help.
_TABLE = {fact["name"]: fact for fact in _lamspec.options()}

# The options of the model every call takes, as keywords.
_MODEL = ("solver", "noise", "weighted", "line_data", "lines", "kbeta", "shape", "width", "width_law", "background",
          "free")
_RUN = ("elements", "seed", "replica", "true_background") + _MODEL
_FIT = ("elements", "axis") + _MODEL
_STUDY = ("elements", "seed", "replicas", "first", "jobs", "true_background") + _MODEL

# hc in keV·Å: a line's photon energy is this over its wavelength.
_HC = 12.398419843320026


def _option(keyword: str) -> str:
    return "--" + keyword.replace("_", "-")


def _text(keyword: str, value: Any) -> str:
    """A keyword's value as the command line writes it."""
    if isinstance(value, str):
        return value
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{keyword}: {value!r} is not a value of this option (a flag takes True or False)")
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if isinstance(value, numbers.Real):
        return repr(float(value))
    if isinstance(value, os.PathLike):
        return os.fspath(value)
    if isinstance(value, Mapping):
        return ",".join(f"{_text(keyword, k)}={_text(keyword, v)}" for k, v in value.items())
    if isinstance(value, Iterable):
        return ",".join(_text(keyword, item) for item in value)
    raise TypeError(f"{keyword}: {type(value).__name__} is not a value of this option")


def _words(call: str, allowed: Sequence[str], given: Mapping[str, Any]) -> list[str]:
    """The command line of a call's keywords; None leaves an option out."""
    words = []
    for keyword, value in given.items():
        if keyword not in allowed:
            raise TypeError(f"{call}() got an unexpected keyword argument {keyword!r}")
        if value is None:
            continue
        name = _option(keyword)
        if _TABLE[name]["flag"]:
            if not isinstance(value, (bool, np.bool_)):
                raise TypeError(f"{keyword}: a flag takes True or False, not {value!r}")
            if value:
                words.append(name)
        else:
            words.append(f"{name}={_text(keyword, value)}")
    return words


def _options_help(keywords: Sequence[str]) -> str:
    """The options' help from the program's table, for a docstring."""
    lines = []
    for keyword in keywords:
        fact = _TABLE[_option(keyword)]
        lines.append(f"    {keyword}: {fact['help'].replace('~', ' ')}")
    return "\n".join(lines)


class Record(dict):
    """A part of a summary: a dict whose keys are also its attributes
    (``r.fit.evaluations`` is ``r.fit["evaluations"]``)."""

    __slots__ = ()

    def __getattr__(self, name: str) -> Any:
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None

    def __dir__(self) -> list[str]:
        return sorted(set(self.keys()) | set(dir(dict)))


def _records(value: Any) -> Any:
    if isinstance(value, dict):
        return Record((k, _records(v)) for k, v in value.items())
    if isinstance(value, list):
        return [_records(v) for v in value]
    return value


def _matrix(rows: Optional[list]) -> Optional[np.ndarray]:
    return None if rows is None else np.array(rows, dtype=float).reshape(len(rows), -1)


class Result:
    """One run or fit: what lamspec.json holds, with the points and spectra
    as NumPy arrays. Every attribute is a plain value, a list, a Record (a
    dict with attribute access) or an array.

    Attributes, as lamspec.json names them (lamspec(1) tells each):
        setup: the elements, seed, replica, solver, noise model, lines' options.
        fit: evaluations, iterations, stop, objective, points, parameters,
            degrees_of_freedom, residual_variance, scale, chi2, chi2_per_dof,
            chi2_probability, converged_to_optimum, interval_factor_95, free, ...
        background: the fitted background's Chebyshev coefficients, or None.
        relative_error_percent: of a simulated run's fitted amplitudes; None for a fit.
        lines: per fitted line (K-alpha, K-beta of each element): symbol, line,
            wavelength_A, energy_keV, true_amplitude, start_amplitude,
            fitted_amplitude, standard_error, standard_error_pooled,
            expected_standard_error, interval_95, least_squares_amplitude,
            deviation_in_standard_errors, area, area_standard_error,
            detection_limit.
        correlation: the fitted amplitudes' correlation matrix, or None.
        uncertainty: why there are no standard errors, or None.
        warnings: what the residuals show the model lacks.
        points: the measured points: x, y, sigma (or None), deviation (each
            point's standard deviation under the fit's analysis, or None),
            fitted (the fitted spectrum there), residual (y - fitted).
        spectrum: x (a run's 1001 wavelengths of 1.0 to 2.2 Å, a fit's
            positions over its points), unit ("A" or "keV"), true and
            true_lines (a run's true spectrum and each line's curve, a row a
            position), true_background, fitted, fitted_lines,
            fitted_background.
    """

    __slots__ = ("setup", "fit", "background", "relative_error_percent", "lines", "correlation", "uncertainty",
                 "warnings", "points", "spectrum", "_summary")

    def __init__(self, outcome: Mapping[str, Any]):
        summary = outcome["summary"]
        self._summary = summary
        self.setup = _records(summary["setup"])
        self.fit = _records(summary["fit"])
        self.background = _records(summary["background"])
        self.relative_error_percent = summary["relative_error_percent"]
        self.lines = _records(summary["lines"])
        self.correlation = _matrix(summary["correlation"])
        self.uncertainty = summary["uncertainty"]
        self.warnings = _records(summary["warnings"])
        self.points = Record(outcome["points"])
        self.spectrum = Record(outcome["spectrum"])

    def to_dict(self) -> dict:
        """The object lamspec.json holds for the same options, number for
        number, but ``files``, which is None: a call writes no file."""
        return copy.deepcopy(self._summary)

    def __repr__(self) -> str:
        return f"<lamspec.Result {self._headline()}>"

    def __reduce__(self):
        return (_result_of, (self._summary, dict(self.points), dict(self.spectrum)))

    def _headline(self) -> str:
        elements = ", ".join(
            e["symbol"] + (f" {e['amplitude']:g}" if "amplitude" in e else "") for e in self.setup["elements"])
        what = (f"seed {self.setup['seed']} · replica {self.setup['replica']}" if "seed" in self.setup else
                f"{self.fit['points']} points")
        text = f"{elements} · {what}: {self.fit['evaluations']} evaluations, stop {self.fit['stop']}"
        if self.relative_error_percent is not None:
            text += f", relative error {self.relative_error_percent:.3f} %"
        return text

    def _rows(self) -> list[list[str]]:
        def number(value: Any, digits: int = 4) -> str:
            return "" if value is None else f"{value:.{digits}g}" if isinstance(value, float) else str(value)

        rows = []
        for line in self.lines:
            fitted = number(line["fitted_amplitude"], 6)
            if line["standard_error"] is not None:
                fitted += " ± " + number(line["standard_error"], 3)
            rows.append([f"{line['symbol']} {line['line']}", number(line["wavelength_A"], 6),
                         number(line["energy_keV"], 6), number(line["true_amplitude"], 6), fitted,
                         number(line["least_squares_amplitude"], 6)])
        return rows

    _HEADER = ["line", "λ (Å)", "E (keV)", "true", "fitted ± standard error", "least squares"]

    def _repr_markdown_(self) -> str:
        lines = [f"**lamspec** {self._headline()}", "", "| " + " | ".join(self._HEADER) + " |",
                 "|" + "---|" * len(self._HEADER)]
        lines += ["| " + " | ".join(row) + " |" for row in self._rows()]
        return "\n".join(lines) + "\n"

    def _repr_html_(self) -> str:
        import html

        cells = lambda row, tag: "".join(f"<{tag}>{html.escape(c)}</{tag}>" for c in row)  # noqa: E731
        body = "".join(f"<tr>{cells(row, 'td')}</tr>" for row in self._rows())
        return (f"<p><b>lamspec</b> {html.escape(self._headline())}</p>"
                f"<table><thead><tr>{cells(self._HEADER, 'th')}</tr></thead><tbody>{body}</tbody></table>")

    def plot(self, ax: Any = None) -> tuple:
        """Draws the figure's content with matplotlib: the spectrum (a run's
        true one) and each element's lines, the measured points with their
        standard deviations, the fit and its background, the fitted
        amplitudes with their standard errors, and a residual panel.

        ax: None for a new figure of two panels; a pair of Axes (the main
        panel and the residual panel); or one Axes for the main panel alone.
        Returns the pair (main, residual), residual None without one.
        """
        import matplotlib.pyplot as plt

        if ax is None:
            _, (main, residual) = plt.subplots(2, 1, sharex=True, figsize=(8, 5.5), constrained_layout=True,
                                               gridspec_kw={"height_ratios": [3, 1]})
        elif isinstance(ax, (tuple, list)):
            main, residual = ax
        else:
            main, residual = ax, None
        s, p = self.spectrum, self.points
        kev = s["unit"] == "keV"
        curves = s["true_lines"] if s["true_lines"] is not None else s["fitted_lines"]
        if s["true"] is not None:
            main.plot(s["x"], s["true"], color="0.35", lw=1.0, label="true spectrum")
        if curves is not None:
            for j, line in enumerate(self.lines):
                main.plot(s["x"], curves[:, j], lw=0.8, ls=":", label=f"{line['symbol']} {line['line']}")
        main.plot(s["x"], s["fitted"], color="C3", lw=1.4, label="fit")
        if s["fitted_background"] is not None:
            main.plot(s["x"], s["fitted_background"], color="C3", lw=0.8, ls="--", label="fitted background")
        main.errorbar(p["x"], p["y"], yerr=p["deviation"], fmt="o", ms=3, color="C0", lw=0.8, label="measured")
        positions = [line["energy_keV" if kev else "wavelength_A"] for line in self.lines]
        amplitudes = [line["fitted_amplitude"] for line in self.lines]
        errors = [line["standard_error"] if line["standard_error"] is not None else 0.0 for line in self.lines]
        main.errorbar(positions, amplitudes, yerr=errors, fmt="D", ms=4, color="C3", lw=0.8,
                      label="fitted amplitudes")
        main.set_ylabel("intensity")
        main.set_title(self._headline(), fontsize="small")
        main.legend(fontsize="x-small", ncol=2)
        other = (lambda x: _HC / np.where(x == 0, np.nan, x))
        top = main.secondary_xaxis("top", functions=(other, other))
        top.set_xlabel("wavelength (Å)" if kev else "photon energy (keV)")
        axis = "photon energy (keV)" if kev else "wavelength (Å)"
        if residual is not None:
            residual.errorbar(p["x"], p["residual"], yerr=p["deviation"], fmt="o", ms=3, color="C0", lw=0.8)
            residual.axhline(0.0, color="C3", lw=0.8)
            residual.set_ylabel("residual")
            residual.set_xlabel(axis)
        else:
            main.set_xlabel(axis)
        return main, residual


def _result_of(summary: dict, points: dict, spectrum: dict) -> Result:
    return Result({"summary": summary, "points": points, "spectrum": spectrum})


def run(elements: Union[Mapping[str, float], str] = BUILTIN_ELEMENTS, seed: int = 0, replica: int = 0,
        **options: Any) -> Result:
    """A simulated run, exactly as ``lamspec --json`` runs it: the synthetic
    spectrum of the elements, ten noisy points around each K-alpha line
    (replica ``replica`` of the noise generator started at ``seed``), the
    fit of the line amplitudes and their standard errors. Writes nothing.

    elements: symbol → amplitude of its K-alpha line ({"Fe": 800, "Co": 1200}),
        or the program's text "Fe=800,Co=1200".
    seed, replica: the noise draw.

    Options (None leaves one out, as the command line does):
{options}

    Returns a Result; ``to_dict()`` is lamspec.json's object.
    Raises ValueError with the program's message for a bad value,
    RuntimeError for a run-time error of the model.
    """
    words = _words("run", _RUN, {"elements": elements, "seed": seed, "replica": replica, **options})
    return Result(_lamspec.run(words))


def fit(x: Any, y: Any, elements: Union[Sequence[str], str] = ("Cu", "Ni"), sigma: Any = None, axis: str = "A",
        **options: Any) -> Result:
    """A fit of measured points of one's own, from arrays, as ``lamspec
    --data FILE --json`` fits a file of them: the line amplitudes of the
    elements (and what the options add: a background, free widths and
    shifts), with their standard errors. Writes nothing.

    x: the positions, wavelengths in Å (axis "A") or photon energies in keV
        (axis "keV"); y: the intensities; sigma: each intensity's standard
        deviation, or None. Any array-like of floats, one value a point;
        NaN, infinities, values beyond the 6-byte real's range, positions or
        deviations not above 0 and arrays of other lengths are refused with
        ValueError naming the index.
    elements: the symbols of the elements to fit (["Cu", "Ni"] or "Cu,Ni").

    Options (None leaves one out, as the command line does):
{options}

    Returns a Result; ``to_dict()`` is lamspec.json's object (its
    setup.data is "arrays").
    """
    words = _words("fit", _FIT, {"elements": elements, "axis": axis, **options})
    words.insert(0, "--data=arrays")
    xs, ys = _points("x", x), _points("y", y)
    sigmas = None if sigma is None else _points("sigma", sigma)
    return Result(_lamspec.fit(words, xs, ys, sigmas))


def _points(name: str, values: Any) -> np.ndarray:
    try:
        array = np.asarray(values, dtype=np.float64)
    except (TypeError, ValueError) as error:
        raise ValueError(f"{name}: not an array of numbers ({error})") from None
    if array.ndim != 1:
        raise ValueError(f"{name}: expected one value a point (a one-dimensional array), found {array.ndim} dimensions")
    return np.ascontiguousarray(array)


class Study:
    """A study of many noise draws: the replicas' rows and what they say
    together.

    Attributes:
        rows: the rows of replicas.csv as a NumPy structured array, one a
            replica in replica order (replica, first_state, evaluations,
            stop, objective, relative_error_percent, converged_to_optimum,
            and for each line SYM_alpha_/SYM_beta_ amplitude, standard_error,
            least_squares_amplitude, standard_error_pooled; NaN where the
            standard errors are not known); None with rows=False.
        summary: replicas.json's object, a Record.
        headline: what the program says at a study's end of its error bars.
    """

    __slots__ = ("rows", "summary", "headline", "_words", "_summary_text")

    def __init__(self, outcome: Mapping[str, Any], words: list[str]):
        self.rows: Optional[np.ndarray] = outcome["rows"]
        if self.rows is not None:
            self.rows.flags.writeable = False
        self._summary_text: str = outcome["summary_text"]
        self.summary: Record = _records(outcome["summary"])
        self.headline: str = outcome["headline"]
        self._words = words

    def __repr__(self) -> str:
        s = self.summary
        return (f"<lamspec.Study replicas {s['first']} to {s['first'] + s['count'] - 1}, relative error "
                f"{s['relative_error_percent']['mean']:.4g} % on average>")

    def to_pandas(self):
        """The rows as a pandas DataFrame (pandas must be installed)."""
        import pandas

        if self.rows is None:
            raise ValueError("the study kept no rows (rows=False): its summary is all there is")
        frame = pandas.DataFrame(self.rows)
        frame["stop"] = frame["stop"].astype("category")
        return frame

    def write(self, outdir: Union[str, os.PathLike] = ".") -> tuple[str, str]:
        """Writes replicas.csv and replicas.json into ``outdir`` (made when
        missing), the bytes the program writes for the same study, which
        ``lamspec --merge`` takes. Each file is written under a temporary
        name and put in place when complete, the table first. Returns the
        two paths."""
        if self.rows is None:
            raise ValueError("the study kept no rows (rows=False): there is no replicas.csv to write")
        table = _lamspec.table(self._words, self.rows)
        if hashlib.sha256(table.encode()).hexdigest() != self.summary["table"]["sha256"]:
            raise ValueError("the rows are not the study's any more: replicas.csv would not be replicas.json's table")
        folder = os.fspath(outdir)
        os.makedirs(folder, exist_ok=True)
        paths = (os.path.join(folder, "replicas.csv"), os.path.join(folder, "replicas.json"))
        pending = [_pending(folder, "replicas.csv", table), _pending(folder, "replicas.json", self._summary_text)]
        try:
            # An old summary never stands beside a new table.
            if os.path.lexists(paths[1]):
                os.remove(paths[1])
            for temporary, path in zip(pending, paths):
                os.replace(temporary, path)
                _sync_folder(folder)
        finally:
            for temporary in pending:
                if os.path.lexists(temporary):
                    os.remove(temporary)
        return paths

    def _repr_markdown_(self) -> str:
        s = self.summary
        lines = [f"**lamspec study** {s['count']} replicas from {s['first']}, relative error "
                 f"{s['relative_error_percent']['mean']:.4g} ± {s['relative_error_percent']['standard_deviation']:.3g}"
                 " %", "", "| line | true | fitted (median) | spread | mean standard error | over spread | "
                 "coverage ±1.96 |", "|---|---|---|---|---|---|---|"]
        for line in s["lines"]:
            ratio = line["standard_error_over_spread"]
            lines.append(f"| {line['symbol']} {line['line']} | {line['true_amplitude']:.6g} | "
                         f"{line['fitted_amplitude']['p50']:.6g} | {line['measured_spread']:.4g} | "
                         f"{line['mean_standard_error']:.4g} | {'' if ratio is None else f'{ratio:.3f}'} | "
                         f"{line['calibration']['coverage_1_96']:.3f} |")
        return "\n".join(lines) + "\n"


def _pending(folder: str, name: str, text: str) -> str:
    """The text in a new temporary file of the folder, synced; its path."""
    descriptor, path = tempfile.mkstemp(dir=folder, prefix=name + ".", suffix=".tmp")
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8", newline="") as out:
            out.write(text)
            out.flush()
            os.fsync(out.fileno())
        os.chmod(path, 0o666 & ~_umask())
    except BaseException:
        os.remove(path)
        raise
    return path


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def _sync_folder(folder: str) -> None:
    descriptor = os.open(folder, os.O_RDONLY)
    try:
        os.fsync(descriptor)
    finally:
        os.close(descriptor)


def study(replicas: int = 100_000, first: int = 0, jobs: Optional[int] = None, rows: bool = True,
          elements: Union[Mapping[str, float], str] = BUILTIN_ELEMENTS, seed: int = 0, **options: Any) -> Study:
    """A study of many noise draws, as ``lamspec --replicas N`` runs it:
    replicas ``first`` to ``first + replicas - 1`` of the setup, each exactly
    as ``run(replica=K)`` runs it, on ``jobs`` threads (None: every CPU the
    process may use, at most SLURM_CPUS_PER_TASK where that is set). The GIL
    is released while it runs; Ctrl+C stops it with KeyboardInterrupt.

    rows: keep every replica's row (an array of replicas rows); False keeps
        the summary alone, for studies too large to hold. A study of more
        than about 170,000 replicas keeps the values its quantiles need in an
        unnamed scratch file of the temporary folder, gone when it ends.
    elements, seed: the setup, as for run().

    Options (None leaves one out, as the command line does):
{options}

    Returns a Study: its rows, its summary (replicas.json's object),
    to_pandas() and write(outdir).
    """
    words = _words("study", _STUDY, {"elements": elements, "seed": seed, "replicas": replicas, "first": first,
                                      "jobs": jobs, **options})
    return Study(_lamspec.study(words, bool(rows), tempfile.gettempdir()), words)


run.__doc__ = run.__doc__.replace("{options}", _options_help(_RUN[3:]))
fit.__doc__ = fit.__doc__.replace("{options}", _options_help(_FIT[2:]))
study.__doc__ = study.__doc__.replace("{options}", _options_help(_STUDY[6:]))
