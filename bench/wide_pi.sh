#!/usr/bin/env bash
# pi(x) past 2^64 - 1: zemtar pi beside primecount's own program on the same x, all
# cores, each stopped after LIMIT seconds (180) and then extrapolated by x^(2/3) from
# the last one that ended; the answers must agree. Near a published count zemtar takes
# it and the wide kernel's count between, so its times there are a moment's; far from
# them it counts in libprimecount as the peer does.
#
#   bench/wide_pi.sh ZEMTAR [X ...]      X 2^64+1, 10^20+10^12, 10^21+10^12, 10^22+10^12 (in digits)
set -uo pipefail

zemtar=$(realpath "$1")
shift
xs=("$@")
((${#xs[@]})) || xs=(18446744073709551617 100000001000000000000 1000000001000000000000 10000000001000000000000)
limit=${LIMIT:-180}
command -v primecount >/dev/null || { echo "wide_pi.sh: primecount's program is missing" >&2; exit 1; }

# Runs a command for at most $limit seconds: prints "SECONDS ANSWER", or "- -" if stopped.
timed() {
  local start end out
  start=$(date +%s.%N)
  if out=$(timeout "$limit" "$@" 2>/dev/null); then
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" -v o="$out" 'BEGIN { printf "%.1f %s\n", b - a, o }'
  else
    echo "- -"
  fi
}

printf '%-28s %10s %10s  %s\n' x zemtar_s primecount_s answer
last_x="" last_s=""
for x in "${xs[@]}"; do
  read -r zs za < <(timed "$zemtar" pi "$x" -q)
  read -r ps pa < <(timed primecount "$x")
  if [[ $za != - && $pa != - && $za != "$pa" ]]; then
    echo "wide_pi.sh: pi($x): zemtar $za, primecount $pa" >&2
    exit 1
  fi
  note=""
  if [[ $ps == - && -n $last_s ]]; then
    note=$(awk -v x="$x" -v lx="$last_x" -v s="$last_s" 'BEGIN { printf "(about %.0f s by x^(2/3))", s * (x / lx) ^ (2 / 3) }')
  elif [[ $ps != - ]]; then
    last_x=$x last_s=$ps
  fi
  printf '%-28s %10s %10s  %s %s\n' "$x" "$zs" "$ps" "${za/-/$pa}" "$note"
done
