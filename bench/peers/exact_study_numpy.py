#!/usr/bin/python3
"""A study of the built-in setup with the exact solver, written as a user of
NumPy would write it: the twenty points' profile matrix A once, every
replica's noisy intensities drawn at once, the pseudo-inverse applied to all
of them in one product, the residuals, the standard errors under the
proportional noise model (the sandwich) and the pooled ones for all
replicas at once, and the table written with numpy.savetxt in the columns of
lamspec's replicas.csv. Prints the replicas per second, the writing
included and the start and imports not.

    exact_study_numpy.py REPLICAS OUTPUT.csv
"""
import sys
import time

import numpy as np

LINES = [(1000.0, 1.54, 1.3806), (1000.0, 1.656, 1.5)]  # Cu and Ni: amplitude, K-alpha and K-beta in Å
BETA_RATIO = 0.2
PROFILE_CONSTANT = 1600.0  # 1 / (width / 2)² for the width 0.05 Å
WIDTH = 0.05


def main():
    replicas = int(sys.argv[1])
    output = sys.argv[2]
    started = time.perf_counter()
    # Ten points around each K-alpha line, 1.5 widths out at most.
    h = WIDTH / np.sqrt(11.0)
    steps = np.array([j for j in range(-5, 6) if j != 0], dtype=float)
    x = np.concatenate([alpha + h * steps for _, alpha, _ in LINES])
    centres = np.array([c for _, alpha, beta in LINES for c in (alpha, beta)])
    a = 1.0 / (1.0 + PROFILE_CONSTANT * (x[:, None] - centres[None, :]) ** 2)  # points × lines
    truth = np.array([v for amplitude, _, _ in LINES for v in (amplitude, amplitude * BETA_RATIO)])
    y_true = a @ truth
    points, lines = a.shape
    dof = points - lines

    # Every replica's draws, then the fit of all of them at once.
    rng = np.random.default_rng(0)
    y = y_true + np.sqrt(1.1 * y_true) * (0.5 - rng.random((replicas, points)))
    b = np.linalg.pinv(a)  # lines × points
    amplitudes = y @ b.T
    fitted = amplitudes @ a.T
    r = y - fitted
    objective = np.einsum("ij,ij->i", r, r)
    floor = np.maximum(fitted, 1e-3 * fitted.max(axis=1, keepdims=True))
    scale = np.einsum("ij,ij->i", r, r / floor) / dof
    standard_error = np.sqrt((scale[:, None] * floor) @ (b.T**2))
    pooled = np.sqrt((objective / dof)[:, None] * np.diag(np.linalg.inv(a.T @ a))[None, :])
    alpha_true = truth[0::2]
    relative = 100.0 * np.sqrt(((amplitudes[:, 0::2] - alpha_true) ** 2).sum(axis=1) / (alpha_true**2).sum())

    # The columns of replicas.csv: replica, first state, evaluations, stop
    # (0: the exact optimum), objective, relative error, converged, then for
    # each line its amplitude, standard error, least-squares amplitude and
    # pooled standard error.
    n = np.arange(replicas, dtype=float)
    zeros = np.zeros(replicas)
    per_line = np.stack([amplitudes, standard_error, amplitudes, pooled], axis=2).reshape(replicas, 4 * lines)
    table = np.column_stack([n, zeros, zeros, zeros, objective, relative, np.ones(replicas), per_line])
    np.savetxt(output, table, fmt="%.17g", delimiter=",")
    seconds = time.perf_counter() - started
    print(f"replicas {replicas} seconds {seconds:.4f} per_second {replicas / seconds:.0f}")


if __name__ == "__main__":
    main()
