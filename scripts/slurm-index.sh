#!/usr/bin/env bash
# One index build spread over a Slurm cluster as a job array: task i builds the
# pages i * PAGES_PER_TASK to (i + 1) * PAGES_PER_TASK - 1 into parts/part-i.sqlite,
# on the cores Slurm gave it. A task that is run again adds only the rows it lacks.
#
#   mkdir -p parts
#   PAGES_PER_TASK=100000 sbatch --array=0-99%20 scripts/slurm-index.sh   # 100 tasks, 20 at a time
#   zemtar index merge atlas.sqlite parts/part-*.sqlite --pages 0-9999999 # names what a lost task left out
#
#SBATCH --job-name=zemtar-index
#SBATCH --cpus-per-task=16
#SBATCH --output=parts/zemtar-index-%A_%a.log
set -euo pipefail
: "${SLURM_ARRAY_TASK_ID:?run this as a Slurm job array (sbatch --array=0-N%M), or set SLURM_ARRAY_TASK_ID}"
per_task=${PAGES_PER_TASK:-100000}
first=$((SLURM_ARRAY_TASK_ID * per_task))
last=$((first + per_task - 1))
mkdir -p parts
exec zemtar index build "$first-$last" --db "parts/part-$SLURM_ARRAY_TASK_ID.sqlite" -j "${SLURM_CPUS_PER_TASK:-0}" -q
