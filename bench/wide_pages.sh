#!/usr/bin/env bash
# The page kernel past 2^64 - 1 on one core beside PARI/GP's forprime over the same
# numbers: a page near 10^20 and one near 10^24 (and any pages given), ROUNDS runs of
# each, alternating. The kernel runs in the probe program of the tests
# (build/tests/wide_probe count PAGE), PARI counts the primes of the page's numbers.
# The counts must agree. Prints the CPU times (minimum and median) and their ratio.
#
#   bench/wide_pages.sh PROBE [ROUNDS] [PAGE ...]      ROUNDS 3, pages 22222222222222 222222222222222222
set -euo pipefail

probe=$(realpath "$1")
rounds=${2:-3}
shift $(($# < 2 ? $# : 2))
pages=("$@")
((${#pages[@]})) || pages=(22222222222222 222222222222222222)
command -v gp >/dev/null || { echo "wide_pages.sh: PARI/GP (gp) is missing" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# Runs a command, its output into $1; prints its CPU time in seconds.
cpu() {
  local out=$1
  shift
  local TIMEFORMAT='%U %S'
  { time "$@" >"$out" 2>"$out.err"; } 2>"$out.time"
  awk '{ printf "%.3f", $1 + $2 }' "$out.time"
}
minmed() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f\n", v[1], v[int((NR + 1) / 2)] }'; }

printf 'one core, CPU seconds, %s rounds; load %s\n' "$rounds" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %-26s %8s %17s %17s %13s\n' "page" "numbers from" "primes" "kernel min / med" "PARI min / med" \
  "ratio min/med"
for page in "${pages[@]}"; do
  lo=$(/usr/bin/python3 -c "print($page * 4500000)")
  hi=$(/usr/bin/python3 -c "print(min($page * 4500000 + 4499999, 3317044064679887385961980))")
  : >ours.t
  : >peer.t
  for ((r = 0; r < rounds; r++)); do
    { cpu ours.out "$probe" count "$page"; echo; } >>ours.t
    { cpu peer.out gp -q -f -s 200000000 <<<"c = 0; forprime(p = $lo, $hi, c++); print(c); quit"; echo; } >>peer.t
    [[ $(cat ours.out) == "$(cat peer.out)" ]] ||
      { echo "wide_pages.sh: the counts differ on page $page: kernel $(cat ours.out), PARI $(cat peer.out)" >&2; exit 1; }
  done
  read -r o_min o_med < <(minmed <ours.t)
  read -r p_min p_med < <(minmed <peer.t)
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
  printf '%-20s %-26s %8s %8s / %6s %8s / %6s %6s / %5s\n' "$page" "$lo" "$(cat ours.out)" "$o_min" "$o_med" \
    "$p_min" "$p_med" "$(ratio "$o_min" "$p_min")" "$(ratio "$o_med" "$p_med")"
done
