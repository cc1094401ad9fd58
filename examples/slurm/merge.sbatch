#!/bin/bash
# Joins the tables of the job array JOB (replicas.sbatch) into
# OUT/replicas.csv and OUT/replicas.json, the files one lamspec --replicas
# over the whole range would write:
#
#   sbatch --dependency=afterok:$job examples/slurm/merge.sbatch "$job"
#
# OUT and LAMSPEC as for replicas.sbatch.
#SBATCH --job-name=lamspec-merge
#SBATCH --output=lamspec-merge-%j.out
set -euo pipefail
job=${1:?the job id of the replicas array}
out=${OUT:-study}
exec "${LAMSPEC:-lamspec}" --merge "$out/parts-$job"/*/replicas.csv --outdir "$out"
