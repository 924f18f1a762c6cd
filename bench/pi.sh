#!/usr/bin/env bash
# zemtar pi and zemtar where beside the primecount program, on all threads: pi(N) from
# the nearest published count (data/prime-counts.txt) and a short sieve, against
# primecount's count of the whole. Each figure is the median of ROUNDS runs, the two
# taken in turn; the counts must agree. Above 10^18 (unless FULL=1: near 2^64
# primecount takes minutes) the count is checked against the published pi(2^64) or pi(10^19) and
# primesieve's count of the numbers between instead, and primecount's time is not
# taken. At the end primecount counts pi(10^18) once, a published count too high for
# the tests, which must be the table's.
#
#   bench/pi.sh ZEMTAR [ROUNDS]      ROUNDS 3; FULL=1 runs primecount near 2^64 too
set -euo pipefail

zemtar=$(realpath "$1")
rounds=${2:-3}
for p in primecount primesieve; do
  command -v $p >/dev/null || { echo "pi.sh: $p is missing" >&2; exit 1; }
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)
table=$source_dir/data/prime-counts.txt

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fail() { echo "pi.sh: $*" >&2; exit 1; }
# py EXPRESSION: in Python's integers (bash's overflow past 2^63).
py() { /usr/bin/python3 -c "print($1)"; }
# The published count at X, from the table.
published() { awk -v x="$1" '$1 == x { print $2 }' "$table"; }

printf 'load %s, %s threads\n' "$(cut -d' ' -f1 /proc/loadavg)" "$(nproc)"
printf '%-26s %22s %12s %14s %9s\n' "N" "pi(N)" "zemtar pi" "primecount" "ratio"
# case N CHECKPOINT: N as zemtar reads it; CHECKPOINT the published x nearest N (for the
# check without primecount).
case_of() {
  local n=$1 checkpoint=$2 x ours="" peer="" got want secs
  x=$(py "$n")
  for ((r = 0; r < rounds; r++)); do
    local t
    t=$(now)
    got=$("$zemtar" pi "$x" -q)
    ours+="$(awk -v a="$t" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')"$'\n'
    if [[ ${FULL:-} == 1 ]] || (($(py "int($x <= 10**18 + 10**6)"))); then
      t=$(now)
      want=$(primecount "$x")
      peer+="$(awk -v a="$t" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')"$'\n'
    else
      local c between
      c=$(published "$checkpoint")
      if (($(py "int($x < $checkpoint)"))); then
        between=$(primesieve "$(py "$x + 1")" "$checkpoint" -c1 -q)
        want=$(py "$c - $between")
      else
        between=$(primesieve "$(py "$checkpoint + 1")" "$x" -c1 -q)
        want=$(py "$c + $between")
      fi
    fi
    [[ $got == "$want" ]] || fail "pi($x): zemtar $got, expected $want"
  done
  local om pm
  om=$(printf '%s' "$ours" | median)
  if [[ -n $peer ]]; then
    pm=$(printf '%s' "$peer" | median)
    awk -v n="$n" -v pi="$got" -v a="$om" -v b="$pm" 'BEGIN { printf "%-26s %22s %10.3f s %12.3f s %9.4f\n", n, pi, a, b, a / b }'
  else
    awk -v n="$n" -v pi="$got" -v a="$om" 'BEGIN { printf "%-26s %22s %10.3f s %14s %9s\n", n, pi, a, "(not run)", "" }'
  fi
}
case_of "10**12 + 39" 1000000000000
case_of "10**15 + 12345" 1000000000000000
case_of "10**16 + 5 * 10**8" 10000000000000000
case_of "10**18 + 3" 1000000000000000000
case_of "10**18 - 10**9" 1000000000000000000
case_of "10**19 - 10**6" 10000000000000000000
case_of "2**64 - 59" 18446744073709551615

# where near 2^64: the page, the neighbours and pi, all of it.
t=$(now)
out=$("$zemtar" where 2^64-59 -d /tmp)
printf 'zemtar where 2^64-59: %s s\n' "$(awk -v a="$t" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')"
grep -q "^pi     425656284035217743 " <<<"$out" || fail "where 2^64-59 does not give pi(2^64 - 59) = pi(2^64) (no prime above it)"

# pi(10^18) by primecount beside the published count.
t=$(now)
counted=$(primecount 1000000000000000000)
[[ $counted == "$(published 1000000000000000000)" ]] || fail "primecount gives pi(10^18) = $counted, the table $(published 1000000000000000000)"
printf 'primecount pi(10^18) = %s, the published count (%s s)\n' "$counted" "$(awk -v a="$t" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')"
