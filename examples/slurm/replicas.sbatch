#!/bin/bash
# A study of many noise draws as a Slurm job array: array task i runs
# replicas i × PER_TASK … (i + 1) × PER_TASK − 1 on the CPUs Slurm gives it,
# into OUT/parts-JOB/i. The merge job (merge.sbatch) joins them once every
# task has ended well:
#
#   job=$(sbatch --parsable examples/slurm/replicas.sbatch --seed 7)
#   sbatch --dependency=afterok:$job examples/slurm/merge.sbatch "$job"
#
# The arguments (the setup: --elements, --seed) go to every task. The array
# and the CPUs per task below are the defaults; sbatch's own --array and
# --cpus-per-task change them. PER_TASK (default 10000), OUT (default
# study, under the folder sbatch was called in) and LAMSPEC (default:
# lamspec on the PATH) come from the environment sbatch passes on.
#SBATCH --job-name=lamspec-replicas
#SBATCH --array=0-9
#SBATCH --cpus-per-task=8
#SBATCH --output=lamspec-replicas-%A_%a.out
set -euo pipefail
per_task=${PER_TASK:-10000}
out=${OUT:-study}
exec "${LAMSPEC:-lamspec}" "$@" --first $((SLURM_ARRAY_TASK_ID * per_task)) --replicas "$per_task" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" --outdir "$out/parts-$SLURM_ARRAY_JOB_ID/$SLURM_ARRAY_TASK_ID"
