#!/usr/bin/env bash
# zemtar over many pages beside primesieve on the same numbers with the same threads:
# building and saving 1,000 pages near 10^12, then their stats, against primesieve
# counting the primes (and the twins and quadruplets) of the same 4.5 * 10^9 numbers.
#
#   bench/atlas.sh ZEMTAR [FIRST_PAGE] [PAGES] [THREADS]
set -euo pipefail

zemtar=$(realpath "$1")
first=${2:-222222}
pages=${3:-1000}
threads=${4:-$(nproc)}
command -v primesieve >/dev/null || { echo "atlas.sh: primesieve is missing" >&2; exit 1; }

last=$((first + pages - 1))
start=$((first * 4500000))
stop=$(((last + 1) * 4500000 - 1))
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

seconds() { local t0=$1; awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }

t0=$(date +%s.%N)
"$zemtar" build "$first-$last" -d "$dir" -j "$threads" -q >/dev/null
build=$(seconds "$t0")

t0=$(date +%s.%N)
"$zemtar" stats "$first-$last" -d "$dir" -j "$threads" -q --csv >/dev/null
stats=$(seconds "$t0")

t0=$(date +%s.%N)
primesieve "$start" "$stop" -t "$threads" -q >/dev/null
count=$(seconds "$t0")

t0=$(date +%s.%N)
primesieve "$start" "$stop" -t "$threads" -c1 -c2 -c4 -q >/dev/null
count_tuplets=$(seconds "$t0")

size=$(du -sm "$dir" | cut -f1)
printf '%s pages %s-%s (numbers %s to %s), %s threads\n' "$pages" "$first" "$last" "$start" "$stop" "$threads"
printf '%-52s %8s s\n' "zemtar build (sieve, encode, write ${size} MB)" "$build"
printf '%-52s %8s s\n' "zemtar stats (read the page files)" "$stats"
printf '%-52s %8s s\n' "primesieve -c (count the primes)" "$count"
printf '%-52s %8s s\n' "primesieve -c1 -c2 -c4 (primes, twins, quadruplets)" "$count_tuplets"
awk -v b="$build" -v s="$stats" -v c="$count" -v t="$count_tuplets" 'BEGIN {
  printf "ratio build / primesieve -c           %6.2f\n", b / c
  printf "ratio stats / primesieve -c1 -c2 -c4  %6.2f\n", s / t
}'
