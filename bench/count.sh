#!/usr/bin/env bash
# zemtar count beside primesieve's and primecount's programs on the same range with the
# same threads, each row's counts compared:
#   - one kind (-c1, sieved with --sieve) on 1 thread, 2 threads and all of them, beside
#     primesieve -c1;
#   - all six kinds (-c123456, one pass over the primes) on all threads, beside one
#     primesieve call counting all six;
#   - -c1 up to 1e15 (primecount's pi), beside the primecount program;
#   - how long a count takes to end after SIGINT: sieving, in one pass, and while
#     primecount counts pi(1e19) in its child.
#
#   bench/count.sh ZEMTAR [FROM] [DIST] [THREADS]      FROM 1e12, DIST 1e11 by default
# One thread counts DIST/10 numbers, two DIST/5.
set -euo pipefail

zemtar=$(realpath "$1")
from=${2:-1e12}
dist=${3:-1e11}
threads=${4:-$(nproc)}
for program in primesieve primecount; do
  command -v $program >/dev/null || { echo "count.sh: $program is missing" >&2; exit 1; }
done

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
# Runs a command, its output into $out and "wall cpu" seconds into $took.
timefile=$(mktemp)
trap 'rm -f "$timefile"' EXIT
measure() {
  out=$(/usr/bin/time -f '%e %U %S' -o "$timefile" "$@" 2>/dev/null)
  took=$(awk '{ printf "%s %.2f", $1, $2 + $3 }' "$timefile")
}
# name, our "wall cpu", the peer's: the seconds and the ratios, wall and CPU.
row() {
  awk -v n="$1" -v a="$2" -v b="$3" 'BEGIN {
    split(a, x, " "); split(b, y, " ");
    printf "%-40s %7.2f s %7.2f s %6.2f   %7.2f s %7.2f s %6.2f\n", n, x[1], y[1], x[1] / y[1], x[2], y[2], x[2] / y[2] }'
}
same() { [[ $1 == "$2" ]] || { echo "count.sh: the counts differ: $1 / $2" >&2; exit 1; }; }

printf '%-40s %9s %9s %6s   %9s %9s %6s\n' "from $from" "zemtar" "peer" "ratio" "CPU" "peer CPU" "ratio"
# One kind, sieved, on 1, 2 and all threads.
for j in 1 2 "$threads"; do
  d=$(awk -v d="$dist" -v j="$j" -v t="$threads" 'BEGIN { printf "%.0f", j == 1 ? d / 10 : j == 2 ? d / 5 : d }')
  measure "$zemtar" count "$from" "$from+$d" -c1 --sieve --no-index -j "$j" -q; ours=$took ours_out=$out
  measure primesieve "$from" -d "$d" -c1 -t "$j" -q; peer=$took
  same "$ours_out" "Primes: $out"
  row "-c1 --sieve, -j $j, $d numbers" "$ours" "$peer"
done
# All six kinds in one pass, all threads.
measure "$zemtar" count "$from" "$from+$dist" -c123456 --no-index -j "$threads" -q; ours=$took ours_out=$out
measure primesieve "$from" -d "$dist" -c123456 -t "$threads"; peer=$took
same "$ours_out" "$(grep -E '^(Primes|Twin|Prime)' <<<"$out")"
row "-c123456, -j $threads, $dist numbers" "$ours" "$peer"
# Primes up to 1e15: primecount's pi, beside its own program.
measure "$zemtar" count 1e15 -c1 --no-index -j "$threads" -q; ours=$took ours_out=$out
measure primecount 1e15 -t "$threads"; peer=$took
same "$ours_out" "Primes: $out"
row "-c1 up to 1e15, -j $threads (primecount)" "$ours" "$peer"

# The time from SIGINT to the end, the count started two seconds before.
stop_after() {
  local t status
  "$zemtar" "$@" -j "$threads" -q --no-index >/dev/null 2>&1 &
  local pid=$!
  sleep 2
  t=$(now)
  kill -INT "$pid"
  status=0
  wait "$pid" || status=$?
  printf '%-40s %7.3f s after SIGINT (status %d)\n' "stop: $*" "$(since "$t")" "$status"
}
stop_after count 1e15 -c2
stop_after count 1e15 -c12
stop_after count 1e19 -c1
stop_after count 18e18 18.4e18 -c2
