#!/usr/bin/env bash
# The maximal prime gaps up to LIMIT (default 10^13) found by zemtar, checked against
# the published table (bench/maximal-gaps.txt), and the index of the same pages built
# in one run, each timed beside primesieve on the same numbers with the same threads.
#
#   bench/records.sh ZEMTAR [LIMIT] [THREADS]
set -euo pipefail

zemtar=$(realpath "$1")
limit=${2:-1e13}
threads=${3:-$(nproc)}
table=$(dirname "$(realpath "$0")")/maximal-gaps.txt
command -v primesieve >/dev/null || { echo "records.sh: primesieve is missing" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
row() { awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN { printf "%-52s %8.1f s %8.1f s %6.2f\n", n, a, b, a / b }'; }
n=$(awk -v l="$limit" 'BEGIN { printf "%.0f", l }')

printf '%-52s %10s %10s %6s\n' "$threads threads, up to $limit" "zemtar" "primesieve" "ratio"

t=$(now); "$zemtar" find records --to "$n" -j "$threads" -q >records.txt; ours=$(since "$t")
t=$(now); primesieve "$n" -t "$threads" -q >/dev/null; peer=$(since "$t")
row "find records ($(($(wc -l <records.txt) - 1)) records)" "$ours" "$peer"
# The table's records whose first prime is at most LIMIT, against zemtar's "first end gap" lines.
awk -v n="$n" '!/^#/ && $2 <= n { print $2, $1 }' "$table" >expected.txt
if diff <(awk 'NR > 1 { print $1, $4 }' records.txt) expected.txt >diff.txt; then
  echo "the records equal the published table ($(wc -l <expected.txt) records, the last $(tail -1 expected.txt | awk '{ print $2 " after " $1 }'))"
else
  echo "records.sh: the records differ from the published table:" >&2
  cat diff.txt >&2
  exit 1
fi

pages=$(awk -v l="$n" 'BEGIN { printf "%d", (l + 4499999) / 4500000 }')
t=$(now); "$zemtar" index build "0-$((pages - 1))" --db index.sqlite -j "$threads" -q >/dev/null; ours=$(since "$t")
t=$(now); primesieve "$((pages * 4500000 - 1))" -t "$threads" -c1 -c2 -c3 -c4 -c5 -c6 -q >/dev/null; peer=$(since "$t")
row "index build of $pages pages (vs -c1 ... -c6)" "$ours" "$peer"
"$zemtar" index show --db index.sqlite | head -3
