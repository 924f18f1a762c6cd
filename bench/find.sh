#!/usr/bin/env bash
# zemtar's scans of pages without files beside their peers, at -j 1, -j 2 and on all
# threads: each figure is the least and the median of REPEAT runs, zemtar's and the
# peer's taken in turn, and every run's result is checked against the peer's.
#
#   find records --to L      beside bench/plain_gaps L T          (the same records)
#   find gap 400 --to L      beside bench/plain_gaps L T 400      (the same gaps)
#   find quadruplet --to L   beside bench/plain_quadruplets L T   (the same quadruplets)
#   stats, index build       of the pages below L, beside primesieve -c1 ... -c6 up to
#                            their end                            (the same count of primes)
#
# The plain programs are the loops a user would write over libprimesieve's iterator
# (built beside ZEMTAR as bench/plain_*). L is LIMIT at -j 1, twice LIMIT at -j 2 and
# LIMIT_ALL on all threads. At the end find gap 400 with the index built on all
# threads must find what it found without it.
#
# Then short searches high up, where each prime stream's start costs many pages: on
# all threads (the default) beside -j 1, which must find the same hits in the same
# order; each hit is checked against primesieve's count of twins or gaps from the
# start to it. The ratio is the default's time over -j 1's (at most 1.1 is the aim).
#
#   bench/find.sh ZEMTAR [LIMIT] [LIMIT_ALL]    LIMIT defaults to 1e10, LIMIT_ALL to 1e11
#   REPEAT=3 (runs of each figure), PLAIN=DIR (the plain programs, default ZEMTAR's bench/),
#   ONLY=short (the short searches alone)
set -euo pipefail

zemtar=$(realpath "$1")
limit=${2:-1e10}
limit_all=${3:-1e11}
repeat=${REPEAT:-3}
plain=$(realpath "${PLAIN:-$(dirname "$zemtar")/bench}")
command -v primesieve >/dev/null || { echo "find.sh: primesieve is missing" >&2; exit 1; }
for p in plain_gaps plain_quadruplets; do
  [[ -x $plain/$p ]] || { echo "find.sh: $plain/$p is missing (build with -DZEMTAR_BENCH=ON)" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

decimal() { awk -v l="$1" 'BEGIN { printf "%.0f", l }'; }
now() { date +%s.%N; }
# secs OUT COMMAND...: runs COMMAND with its output in OUT; its seconds in $secs.
secs() {
  local out=$1 t
  shift
  t=$(now)
  "$@" >"$out"
  secs=$(awk -v a="$t" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }')
}
# least TIMES, median TIMES: of a list of seconds.
least() { printf '%s\n' $1 | sort -g | head -1; }
median() { printf '%s\n' $1 | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fail() { echo "find.sh: $*" >&2; exit 1; }

# row NAME OURS PEER: the times of the runs, each a list.
row() {
  local om op pm pp
  om=$(least "$2") op=$(median "$2") pm=$(least "$3") pp=$(median "$3")
  awk -v n="$1" -v a="$om" -v b="$op" -v c="$pm" -v d="$pp" \
    'BEGIN { printf "%-34s %7.2f %7.2f s %7.2f %7.2f s %6.2f (min %.2f)\n", n, a, b, c, d, b / d, a / c }'
}

if [[ ${ONLY:-} != short ]]; then
printf '%-34s %17s %17s %11s\n' "" "zemtar min/med" "peer min/med" "ratio med"
for threads in 1 2 "$(nproc)"; do
  case $threads in
  1) l=$(decimal "$limit") ;;
  2) l=$(awk -v l="$limit" 'BEGIN { printf "%.0f", 2 * l }') ;;
  *) l=$(decimal "$limit_all") ;;
  esac
  pages=$(awk -v l="$l" 'BEGIN { printf "%d", (l + 4499999) / 4500000 }')
  top=$((pages * 4500000 - 1))
  echo "-j $threads, up to $l ($pages pages)"

  ours="" peer=""
  for ((r = 0; r < repeat; r++)); do
    secs records.txt "$zemtar" find records --to "$l" -j "$threads" -q --no-index; ours+=" $secs"
    secs plain.txt "$plain/plain_gaps" "$l" "$threads"; peer+=" $secs"
    # The plain program prints each record's first prime and length.
    diff <(awk '$3 == "gap" { print $1, $4 }' records.txt) plain.txt >/dev/null || fail "the records differ from plain_gaps's"
  done
  row "find records ($(($(wc -l <plain.txt))) records)" "$ours" "$peer"

  ours="" peer=""
  for ((r = 0; r < repeat; r++)); do
    secs gaps.txt "$zemtar" find gap 400 --to "$l" -j "$threads" -q --no-index; ours+=" $secs"
    secs plain.txt "$plain/plain_gaps" "$l" "$threads" 400; peer+=" $secs"
    diff <(awk '$3 == "gap" { print $1, $4 }' gaps.txt) plain.txt >/dev/null || fail "the gaps of 400 differ from plain_gaps's"
  done
  row "find gap 400 ($(($(wc -l <plain.txt))) gaps)" "$ours" "$peer"

  ours="" peer=""
  for ((r = 0; r < repeat; r++)); do
    secs quadruplets.txt "$zemtar" find quadruplet --to "$l" -j "$threads" -q --no-index; ours+=" $secs"
    secs plain.txt "$plain/plain_quadruplets" "$l" "$threads"; peer+=" $secs"
    diff <(awk '$5 == "page" { print $1 }' quadruplets.txt) plain.txt >/dev/null || fail "the quadruplets differ from plain_quadruplets's"
  done
  row "find quadruplet ($(($(wc -l <plain.txt))))" "$ours" "$peer"

  stats="" index="" peer=""
  for ((r = 0; r < repeat; r++)); do
    secs counts.txt primesieve "$top" -t "$threads" -c1 -c2 -c3 -c4 -c5 -c6 -q; peer+=" $secs"
    want=$(awk '/^Primes:/ { print $2 }' counts.txt)
    secs stats.csv "$zemtar" stats "0-$((pages - 1))" -j "$threads" -q --csv; stats+=" $secs"
    [[ $(awk -F, '$1 == "total" { print $4 }' stats.csv) == "$want" ]] || fail "stats counts other primes than primesieve"
    rm -f atlas.sqlite
    secs index.txt "$zemtar" index build "0-$((pages - 1))" -j "$threads" -q; index+=" $secs"
  done
  row "stats of $pages pages (-c1 ... -c6)" "$stats" "$peer"
  row "index build of $pages pages" "$index" "$peer"
done

# The index of the last pages built: the same gaps with it as without.
"$zemtar" find gap 400 --to "$l" -q >with-index.txt
cmp -s gaps.txt with-index.txt || fail "find gap 400 differs with the index"
echo "find gap 400 with the index: the same $(($(wc -l <gaps.txt))) gaps"
fi

# The short searches: the default beside -j 1, their hits the same and primesieve's.
printf '\nshort searches high up, load %s\n%-34s %17s %17s %11s\n' "$(cut -d' ' -f1 /proc/loadavg)" "" "default min/med" "-j 1 min/med" \
  "ratio med"
twins() { primesieve "$1" "$2" -c2 -q; }
short() {
  local name=$1 check=$2 ours="" one=""
  shift 2
  for ((r = 0; r < repeat; r++)); do
    secs all.txt "$zemtar" find "$@" -q; ours+=" $secs"
    secs one.txt "$zemtar" find "$@" -q -j 1; one+=" $secs"
    cmp -s all.txt one.txt || fail "find $* differs from -j 1"
  done
  "$check" all.txt "$@" || fail "find $*: the hits are not primesieve's"
  row "$name" "$ours" "$one"
}
# Twins backward from 2^64 - 1: primesieve counts as many twins from the last hit to there.
twins_down() {
  local low
  low=$(awk 'END { print $1 }' "$1")
  [[ $(twins "$low" 18446744073709551615) == "$(wc -l <"$1")" ]]
}
# Twins forward from 10^18: as many from there to the last hit's end.
twins_up() {
  local high
  high=$(awk 'END { print $2 }' "$1")
  [[ $(twins 1000000000000000000 "$high") == "$(wc -l <"$1")" ]]
}
# Gaps of at least K forward from 10^18: each hit's two primes are consecutive and the
# hits are the gaps of K or more that primesieve's primes show from there.
gaps_up() {
  local file=$1 k=$3 high
  high=$(awk 'END { print $2 }' "$file")
  # In Python's integers: awk's doubles lose the last digits near 10^18.
  diff <(primesieve 1000000000000000000 "$high" -p | /usr/bin/python3 -c '
import sys
k, p = int(sys.argv[1]), None
for line in sys.stdin:
    q = int(line)
    if p is not None and q - p >= k:
        print(p, q)
    p = q' "$k") <(awk '{ print $1, $2 }' "$file") >/dev/null
}
short "twin --backward --from 2^64-1 --count 2" twins_down twin --backward --from 2^64-1 --count 2
short "twin --from 1e18 --count 2" twins_up twin --from 1e18 --count 2
short "gap 500 --from 1e18 --count 10" gaps_up gap 500 --from 1e18 --count 10
short "gap 600 --from 1e18 --count 3" gaps_up gap 600 --from 1e18 --count 3
