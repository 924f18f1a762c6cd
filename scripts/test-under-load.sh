#!/usr/bin/env bash
# Runs the tests on a machine loaded four times over, to show the ones that wait for a
# time instead of the state they check.
#
#   scripts/test-under-load.sh                      # make test beside the load
#   scripts/test-under-load.sh ctest --test-dir build -j 6 --output-on-failure
#   taskset -c 8-14 scripts/test-under-load.sh ctest --test-dir build -j 7 -R Serve
#
# Beside the command it starts LOAD_FACTOR (4) busy processes a core: plain CPU loops,
# as many as `nproc` says times the factor. nproc counts the cores the script may run on,
# and the busy processes are its children, so under taskset they load only those cores
# and the command runs on the same ones. They are stopped by their PIDs when the command
# ends, and on Ctrl+C or a terminate signal; one left behind all the same (the script
# killed by SIGKILL) stops by itself once the script has gone, or after LOAD_MAX_SECONDS
# (4 hours).
#
# While the command runs it prints the load average every LOAD_EVERY (30) seconds on
# standard error, and at the end the command, its status, how long it took and the
# lowest, mean and highest one-minute load average seen. The script's exit status is
# the command's.
set -uo pipefail

factor="${LOAD_FACTOR:-4}"
every="${LOAD_EVERY:-30}"
max_seconds="${LOAD_MAX_SECONDS:-14400}"
case "$factor$every$max_seconds" in
  *[!0-9]*)
    echo "$0: LOAD_FACTOR, LOAD_EVERY and LOAD_MAX_SECONDS are whole numbers" >&2
    exit 2
    ;;
esac
[ "$every" -ge 1 ] || every=1
if [ "$#" -eq 0 ]; then
  set -- make test
fi

cores="$(nproc)"
busy_count=$((factor * cores))
busy=()
sampler=""
script_pid=$$

stop_load() {
  local pid
  for pid in "${busy[@]}" $sampler; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${busy[@]}" $sampler; do
    wait "$pid" 2>/dev/null
  done
  busy=()
  sampler=""
}
command_pid=""
signalled=""
# A signal before the command has started ends the script; after, it goes to all of the
# command, and the script ends with it.
on_signal() {
  signalled="$1"
  if [ -z "$command_pid" ]; then
    stop_load
    exit "$2"
  fi
  kill -"$1" -- "-$command_pid" 2>/dev/null
}
trap stop_load EXIT
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM

# One busy process: counts in a shell loop, and looks every few hundred thousand steps
# whether the script is still there and its time is not up.
busy_loop() {
  local i
  SECONDS=0
  while kill -0 "$script_pid" 2>/dev/null && [ "$SECONDS" -lt "$max_seconds" ]; do
    for ((i = 0; i < 300000; i++)); do :; done
  done
}

echo "test-under-load: $busy_count busy processes on $cores cores ($(taskset -pc $$ 2>/dev/null | sed 's/.*: //')); running: $*" >&2
for ((n = 0; n < busy_count; n++)); do
  busy_loop &
  busy+=("$!")
done

samples="$(mktemp)"
trap 'stop_load; rm -f "$samples"' EXIT
# The load average every `every` seconds while the script lives, at most as long as the
# busy processes may run.
(
  for ((n = 0; n * every < max_seconds; n++)); do
    kill -0 "$script_pid" 2>/dev/null || exit 0
    read -r one five fifteen _ </proc/loadavg
    echo "$one" >>"$samples"
    echo "test-under-load: load average $one $five $fifteen ($busy_count busy on $cores cores)" >&2
    sleep "$every"
  done
) &
sampler="$!"

# The command runs in a process group of its own, so that a Ctrl+C or a terminate signal
# to this script reaches all of it (make, ctest and the tests), as it would from a
# terminal, and the busy processes are stopped after it.
start="$(date +%s)"
set -m
"$@" &
command_pid=$!
set +m
wait "$command_pid"
status=$?
# A signal ends the wait at once; the command's status comes once it has ended.
while [ -n "$signalled" ] && kill -0 "$command_pid" 2>/dev/null; do
  wait "$command_pid"
  status=$?
done
end="$(date +%s)"
read -r one _ </proc/loadavg
echo "$one" >>"$samples"
stop_load

seconds=$((end - start))
summary="$(awk 'NR == 1 { lo = hi = $1 } { s += $1; if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 }
  END { if (NR) printf "load average %.2f lowest, %.2f mean, %.2f highest (%d samples)", lo, s / NR, hi, NR }' "$samples")"
printf 'test-under-load: %s\ntest-under-load: status %d after %dm%02ds; %s; %d busy processes on %d cores\n' \
  "$*" "$status" $((seconds / 60)) $((seconds % 60)) "$summary" "$busy_count" "$cores" >&2
exit "$status"
