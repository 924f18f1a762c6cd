#!/usr/bin/env bash
# zemtar stats past 2^64 - 1 beside PARI/GP's forprime over the same numbers: a page near
# 2^64, one near 10^20 and one near 10^24 (or the pages given in PAGES), zemtar on one
# thread and on all of them, PARI on one core; the prime counts must agree. Prints CPU
# and wall seconds (the least of ROUNDS runs) and the ratios. Then the stats of 100
# pages near 10^20 on all threads beside PARI's time for them, estimated from 3 of
# those pages measured (the first, the middle and the last) times 100, divided by the
# threads; and, with WIDE_ARITH (build/bench/wide_arith), the cost a candidate: the
# pre-sieve per candidate and the 13-base test per surviving prime and composite.
#
#   bench/wide_vs_pari.sh ZEMTAR [WIDE_ARITH] [ROUNDS]      ROUNDS 3
#   PAGES="4099276460825 22222222222222" bench/wide_vs_pari.sh build/zemtar
set -euo pipefail

zemtar=$(realpath "$1")
arith=${2:+$(realpath "$2")}
rounds=${3:-3}
read -r -a pages <<<"${PAGES:-4099276460825 22222222222222 222222222222222222}"
threads=$(nproc)
command -v gp >/dev/null || { echo "wide_vs_pari.sh: PARI/GP (gp) is missing" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# Runs a command, its output into $1; prints "CPU WALL" in seconds.
timed() {
  local out=$1
  shift
  local TIMEFORMAT='%U %S %R'
  { time "$@" >"$out" 2>"$out.err"; } 2>"$out.time"
  awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$out.time"
}
# The least CPU and the least wall time of `rounds` runs of a command, its output into $1.
least() {
  local out=$1
  shift
  for ((r = 0; r < rounds; r++)); do
    timed "$out" "$@"
  done | awk 'NR == 1 || $1 < c { c = $1 } NR == 1 || $2 < w { w = $2 } END { printf "%.3f %.3f\n", c, w }'
}
# PARI's count of the primes of pages $1 .. $2, into $3; prints "CPU WALL".
pari() {
  local lo hi
  lo=$(/usr/bin/python3 -c "print($1 * 4500000)")
  hi=$(/usr/bin/python3 -c "print(min($2 * 4500000 + 4499999, 3317044064679887385961980))")
  timed "$3" gp -q -f -s 200000000 <<<"c = 0; forprime(p = $lo, $hi, c++); print(c); quit"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
primes_of() { awk -F, 'NR == 2 { print $4 }' "$1"; }
total_of() { awk -F, '$1 == "total" { print $4 }' "$1"; }

printf 'zemtar stats past 2^64 - 1 beside PARI/GP forprime; %s threads; least of %s rounds; load %s\n' "$threads" "$rounds" \
  "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-19s %7s | %15s %15s %7s | %15s | %9s %9s\n' "page" "primes" "zemtar -j 1" "zemtar -j $threads" "speedup" \
  "PARI (1 core)" "PARI/j1" "PARI/j$threads"
printf '%-19s %7s | %15s %15s %7s | %15s | %9s %9s\n' "" "" "CPU s / wall s" "CPU s / wall s" "wall" "CPU s / wall s" "CPU/CPU" \
  "CPU/wall"
for page in "${pages[@]}"; do
  read -r c1 w1 < <(least one.csv "$zemtar" stats "$page" --csv --quiet -j 1)
  read -r cn wn < <(least all.csv "$zemtar" stats "$page" --csv --quiet -j "$threads")
  read -r cp wp < <(pari "$page" "$page" peer.out)
  ours=$(primes_of one.csv)
  [[ $ours == "$(primes_of all.csv)" && $ours == "$(cat peer.out)" ]] ||
    { echo "wide_vs_pari.sh: the counts differ on page $page: zemtar $ours / $(primes_of all.csv), PARI $(cat peer.out)" >&2; exit 1; }
  printf '%-19s %7s | %6s / %6s %6s / %6s %6sx | %6s / %6s | %8sx %8sx\n' "$page" "$ours" "$c1" "$w1" "$cn" "$wn" \
    "$(ratio "$w1" "$wn")" "$cp" "$wp" "$(ratio "$cp" "$c1")" "$(ratio "$cp" "$wn")"
done

# 100 pages near 10^20 on all threads; PARI measured on 3 of them.
first=22222222222222
last=$((first + 99))
read -r cz wz < <(timed many.csv "$zemtar" stats "$first-$last" --csv --quiet -j "$threads")
pari_cpu=0
pari_count=0
for page in $first $((first + 50)) $last; do
  read -r cp _ < <(pari "$page" "$page" peer.out)
  pari_cpu=$(awk -v a="$pari_cpu" -v b="$cp" 'BEGIN { printf "%.3f", a + b }')
  pari_count=$((pari_count + $(cat peer.out)))
done
ours_count=$(awk -F, -v a="$first" -v b="$((first + 50))" -v c="$last" '$1 == a || $1 == b || $1 == c { s += $4 } END { print s }' many.csv)
[[ $ours_count == "$pari_count" ]] ||
  { echo "wide_vs_pari.sh: the counts of pages $first, $((first + 50)), $last differ: zemtar $ours_count, PARI $pari_count" >&2; exit 1; }
estimate=$(awk -v s="$pari_cpu" 'BEGIN { printf "%.1f", s / 3 * 100 }')
share=$(awk -v e="$estimate" -v t="$threads" 'BEGIN { printf "%.2f", e / t }')
printf '\n100 pages %s-%s (%s primes), -j %s: zemtar %s s wall, %s s CPU\n' "$first" "$last" "$(total_of many.csv)" "$threads" "$wz" "$cz"
printf 'PARI, estimated from 3 pages measured (%s s CPU in all): %s s CPU for 100 pages, %s s a thread\n' "$pari_cpu" \
  "$estimate" "$share"
printf 'zemtar wall / (PARI CPU / %s threads): %sx (at most 1.00x wanted)\n' "$threads" "$(ratio "$wz" "$share")"

if [[ -n $arith ]]; then
  printf '\nthe cost a candidate (wide_arith):\n'
  "$arith" --benchmark_filter='BM_WideSetUp|BM_PresievePerCandidate|BM_ProofPerSurvivor' --benchmark_format=json \
    2>/dev/null >arith.json
  /usr/bin/python3 - arith.json <<'EOF'
import json
import re
import sys

for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["name"]
    if "SetUp" in name:
        print(f"  {'sieve set-up (first multiples of 82,025 primes)':52} {b['real_time']:8.1f} us a call")
    elif "Presieve" in name:
        label = f"pre-sieve to 2^20, near 10^{name[-2:]}"
        print(f"  {label:52} {b['per_candidate'] * 1e9:8.2f} ns a candidate ({b['survivors']:,.0f} of 1,200,000 survive)")
    else:
        power, prime = re.search(r"near10\^:(\d+)/prime:(\d)", name).groups()
        label = f"13-base test near 10^{power}, {'primes' if prime == '1' else 'composites'}"
        print(f"  {label:52} {b['per_survivor'] * 1e6:8.3f} us a survivor ({b['survivors']:,.0f} a page)")
EOF
fi
printf 'load at the end %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
