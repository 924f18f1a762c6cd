#!/usr/bin/env bash
# zemtar find and zemtar index beside primesieve on the same range with the same
# threads: the maximal gaps up to LIMIT, the first ten gaps of at least 400, and
# the index of the pages below LIMIT, each against primesieve counting there; the
# maximal gaps also beside the plain program on libprimesieve's iterator
# (bench/plain_gaps.cpp, built beside ZEMTAR as bench/plain_gaps).
#
#   bench/find.sh ZEMTAR [LIMIT] [THREADS]      LIMIT defaults to 1e11
set -euo pipefail

zemtar=$(realpath "$1")
limit=${2:-1e11}
threads=${3:-$(nproc)}
command -v primesieve >/dev/null || { echo "find.sh: primesieve is missing" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
row() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%-44s %8.2f s %8.2f s %6.2f\n", n, a, b, a / b }'; }

printf '%-44s %10s %10s %6s\n' "$threads threads" "zemtar" "primesieve" "ratio"

t=$(now); "$zemtar" find records --to "$limit" -j "$threads" -q >records.txt; ours=$(since "$t")
t=$(now); primesieve "$limit" -t "$threads" -q >/dev/null; peer=$(since "$t")
row "find records --to $limit ($(wc -l <records.txt) records)" "$ours" "$peer"
plain=$(dirname "$zemtar")/bench/plain_gaps
if [[ -x $plain ]]; then
  n=$(awk -v l="$limit" 'BEGIN { printf "%.0f", l }')
  t=$(now); "$plain" "$n" "$threads" >plain.txt; peer=$(since "$t")
  # The same gaps: the plain program prints each record's first prime and length.
  diff <(awk 'NR > 1 { print $1, $4 }' records.txt) plain.txt >/dev/null ||
    { echo "find.sh: the plain program's records differ" >&2; exit 1; }
  printf '%-44s %8.2f s %8.2f s %6.2f  (beside the plain iterator program)\n' "find records --to $limit" "$ours" "$peer" \
    "$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')"
fi

t=$(now); "$zemtar" find gap 400 -j "$threads" -q >gaps.txt; ours=$(since "$t")
# primesieve counts the same range: up to the end of the page of the last hit.
end=$(awk 'END { printf "%.0f", ($6 + 1) * 4500000 - 1 }' gaps.txt)
t=$(now); primesieve "$end" -t "$threads" -q >/dev/null; peer=$(since "$t")
row "find gap 400 (10 hits, up to $end)" "$ours" "$peer"

pages=$(awk -v l="$limit" 'BEGIN { printf "%d", (l + 4499999) / 4500000 }')
t=$(now); "$zemtar" index build "0-$((pages - 1))" -j "$threads" -q >/dev/null; ours=$(since "$t")
t=$(now); primesieve "$((pages * 4500000 - 1))" -t "$threads" -c1 -c2 -c3 -c4 -c5 -c6 -q >/dev/null; peer=$(since "$t")
row "index build of $pages pages (vs -c1 ... -c6)" "$ours" "$peer"

t=$(now); "$zemtar" find gap 400 -j "$threads" -q >with-index.txt; with=$(since "$t")
cmp -s gaps.txt with-index.txt || { echo "find.sh: find gap 400 differs with the index" >&2; exit 1; }
printf '%-44s %8.2f s\n' "find gap 400 again, with the index" "$with"
