#!/usr/bin/env bash
# What zemtar explore costs on a desktop, timed from outside in a real X window
# (Xvfb): CPU while idle and over 10 s of continuous mouse motion (zemtar0's
# explorer beside it in the same run), and the time from a key to the frame that
# shows another page: PgDn onto a page prepared ahead near 10^14 and 10^18, and a
# go-to onto a page that nothing prepared, beside primesieve listing that page's
# primes.
#
#   bench/explore.sh PROBE ZEMTAR ZEMTAR0
#
# PROBE is the desktop_probe helper.
set -euo pipefail

probe=$(realpath "$1")
zemtar=$(realpath "$2")
zemtar0=$(realpath "$3")
for tool in Xvfb xdotool primesieve; do
  command -v "$tool" >/dev/null || { echo "explore.sh: $tool is missing" >&2; exit 1; }
done

source "$(dirname "$0")/window.sh"
percent() { awk -v a="$1" -v b="$2" -v s="$3" -v hz="$hz" 'BEGIN { printf "%.1f", 100 * (b - a) / hz / s }'; }

exec 3< <(Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp -noreset 2>/dev/null)
read -r display <&3
export DISPLAY=":$display"
xvfb_pid=$(pgrep -n -x Xvfb)
dir=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$dir"' EXIT

# Starts a program in the scratch folder; sets pid and window.
start() { start_window "$dir" "$@"; }

stop() {
  xdotool key --window "$window" q
  wait "$pid" || true
}

# CPU over 10 s of a move every 10 ms, back and forth across the page.
motion() {
  motion_moves
  local before t0 t1
  before=$(cpu_ticks "$pid")
  t0=$(date +%s.%N)
  xdotool "${moves[@]}"
  t1=$(date +%s.%N)
  percent "$before" "$(cpu_ticks "$pid")" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
}

idle() {
  local before
  before=$(cpu_ticks "$pid")
  sleep 5
  percent "$before" "$(cpu_ticks "$pid")" 5
}

# The slowest of five PgDn presses, each after the page ahead had time to be prepared.
page_down() {
  local worst=0
  for _ in 1 2 3 4 5; do
    sleep "$1"
    local t
    t=$("$probe" key-to-page "$window" Next)
    worst=$(awk -v a="$worst" -v b="$t" 'BEGIN { print (b > a ? b : a) }')
  done
  echo "$worst"
}

# Go-to onto a page nothing prepared: typed, then timed from Enter.
go_to() {
  xdotool key --window "$window" g
  xdotool type --window "$window" "$1"
  sleep 0.3
  "$probe" key-to-page "$window" Return
}

start '^ZEMTAR0$' "$zemtar0"
xdotool key --window "$window" space
sleep 2
zemtar0_idle=$(idle)
zemtar0_motion=$(motion)
stop

start '^ZEMTAR0 - Seite' "$zemtar" explore 22222222
explore_idle=$(idle)
explore_motion=$(motion)
down14=$(page_down 0.5)
stop

start '^ZEMTAR0 - Seite' "$zemtar" explore 222222222222
down18=$(page_down 1.5)
far18=$(go_to 1000000000900000000)
stop

# The peer: primesieve listing the primes of that page (first number 10^18 + 9 * 10^11).
t0=$(date +%s.%N)
primesieve 1000000000900000000 1000000000904499999 -p >/dev/null
t1=$(date +%s.%N)
peer18=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", 1000 * (b - a) }')

printf '%-56s %8s %10s %10s %8s\n' "measure" "goal" "explore" "beside" "ratio"
row() { awk -v n="$1" -v g="$2" -v a="$3" -v b="$4" 'BEGIN {
  printf "%-56s %8s %10s %10s", n, g, a, b; if (b != "-" && b > 0) printf " %8.2f\n", a / b; else printf " %8s\n", "-" }'; }
row "CPU idle, 5 s (% of a core; beside: zemtar0)" "<1" "$explore_idle" "$zemtar0_idle"
row "CPU, 10 s of mouse motion (% of a core; beside: zemtar0)" "20" "$explore_motion" "$zemtar0_motion"
row "PgDn to the page drawn, near 10^14 (ms, slowest of 5)" "16.7" "$down14" "-"
row "PgDn to the page drawn, near 10^18 (ms, slowest of 5)" "16.7" "$down18" "-"
row "go-to an unprepared page near 10^18 (ms; beside: primesieve -p)" "1000" "$far18" "$peer18"
