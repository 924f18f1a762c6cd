#!/usr/bin/env bash
# The C++ of the repository is written as .clang-format has it: lists every place that
# clang-format would change, and fails when there is one.
#
#   tests/format.sh SOURCE_DIR
set -euo pipefail
cd "$1"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "clang-format is not installed: scripts/install-deps.sh test installs it" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find src tests bench -name '*.cpp' -o -name '*.h')
fi
if [[ ${#files[@]} -eq 0 ]]; then
  echo "no C++ files found under $1" >&2
  exit 1
fi
places=$(clang-format --dry-run "${files[@]}" 2>&1 | grep -E '^[^ ]+:[0-9]+:[0-9]+: (error|warning)' || true)
if [[ -n $places ]]; then
  echo "$places" | head -50 >&2
  echo "$(echo "$places" | wc -l) places differ from .clang-format; clang-format -i on the files named formats them" >&2
  exit 1
fi
