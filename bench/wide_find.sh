#!/usr/bin/env bash
# zemtar find past 2^64 - 1 beside PARI/GP's forprime over the same numbers: the gaps of
# at least K (default 300) of PAGES whole pages from 10^20 (default 8), on one thread and on
# THREADS (default 6); PARI walks the same primes on one core. The hits must agree.
# Prints CPU and wall seconds and the pages a second.
#
#   bench/wide_find.sh ZEMTAR [PAGES] [THREADS] [K]
set -euo pipefail

zemtar=$(realpath "$1")
pages=${2:-8}
threads=${3:-6}
k=${4:-300}
command -v gp >/dev/null || { echo "wide_find.sh: PARI/GP (gp) is missing" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
first=$(/usr/bin/python3 -c "print(10**20 // 4500000 + 1)")
lo=$(/usr/bin/python3 -c "print($first * 4500000)")
hi=$(/usr/bin/python3 -c "print(($first + $pages) * 4500000 - 1)")

# Runs a command, its output into $1; prints its CPU and wall seconds.
timed() {
  local out=$1
  shift
  local TIMEFORMAT='%U %S %R'
  { time "$@" >"$out" 2>"$out.err"; } 2>"$out.time"
  awk '{ printf "%.2f %.2f\n", $1 + $2, $3 }' "$out.time"
}
pps() { awk -v p="$pages" -v s="$1" 'BEGIN { printf "%.2f", p / s }'; }

printf 'find gap %s over %s pages from %s; load %s\n' "$k" "$pages" "$lo" "$(cut -d' ' -f1-3 /proc/loadavg)"
read -r c1 w1 < <(timed one.out "$zemtar" find gap "$k" "$lo" "$hi" --csv -q -j 1)
read -r cn wn < <(timed many.out "$zemtar" find gap "$k" "$lo" "$hi" --csv -q -j "$threads")
read -r cp wp < <(timed peer.out gp -q -f -s 200000000 <<<"q = 0; forprime(p = $lo, $hi + 5000, if(q && p - q >= $k && q <= $hi, print(q, \",\", p)); q = p); quit")
cut -d, -f1,2 one.out | tail -n +2 >one.pairs
tr -d ' ' <peer.out >peer.pairs
cmp -s one.pairs peer.pairs || { echo "wide_find.sh: the gaps differ from PARI's" >&2; exit 1; }
cmp -s one.out many.out || { echo "wide_find.sh: -j 1 and -j $threads differ" >&2; exit 1; }
printf '%-22s %8s %8s %10s\n' "" "CPU s" "wall s" "pages/s"
printf '%-22s %8s %8s %10s\n' "zemtar find -j 1" "$c1" "$w1" "$(pps "$w1")"
printf '%-22s %8s %8s %10s\n' "zemtar find -j $threads" "$cn" "$wn" "$(pps "$wn")"
printf '%-22s %8s %8s %10s\n' "PARI forprime" "$cp" "$wp" "$(pps "$wp")"
echo "$(wc -l <one.pairs) gaps, the same as PARI's"
