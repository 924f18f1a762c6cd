#!/usr/bin/env bash
# tests/layers.sh refuses what it is there to refuse: in copies of src/ and tests/, a
# file of the live layer that includes a layer above it (serve/, explorer/), a file of
# serve/ or explorer/ that includes atlas/ (they reach it through live/), SDL or
# CLI11, a file below the front ends (platform and explorer too) that writes to
# standard output or error or ends the process, a file of page/ or atlas/ that words a
# refused number or page, and a test of a layer that reaches a layer
# above it, by its own include or through a helper of tests/support/. The copy as it
# is passes; each change alone fails, with its message.
#
#   tests/layers_refuse_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# A fresh copy of src/ and tests/, in $scratch/copy.
copy() {
  rm -rf "$scratch/copy"
  mkdir -p "$scratch/copy"
  cp -r "$source_dir/src" "$scratch/copy/src"
  cp -r "$source_dir/tests" "$scratch/copy/tests"
}

# Runs layers.sh on the copy: `expect_status` 0 or 1, and a message it must say.
check() {
  local what=$1 expect_status=$2 message=$3
  local out status
  out=$(bash "$source_dir/tests/layers.sh" "$scratch/copy" 2>&1)
  status=$?
  if [[ $status -ne $expect_status ]]; then
    echo "FAIL $what: layers.sh ended with $status, not $expect_status; it said:" >&2
    echo "$out" >&2
    failed=1
  elif [[ -n $message && $out != *"$message"* ]]; then
    echo "FAIL $what: layers.sh did not say '$message'; it said:" >&2
    echo "$out" >&2
    failed=1
  else
    echo "ok   $what"
  fi
}

# The line goes first, before the file's own includes.
prepend() {
  local file=$1 line=$2
  printf '%s\n' "$line" | cat - "$file" >"$file.new" && mv "$file.new" "$file"
}

copy
check "src/ and tests/ as they are" 0 ""

copy
prepend "$scratch/copy/src/live/live_atlas.cpp" '#include "serve/serve.h"'
check "live includes serve/" 1 "src/live/live_atlas.cpp includes serve/, above its layer live"

copy
prepend "$scratch/copy/src/live/facts.h" '#include "explorer/atlas_view.h"'
check "live includes explorer/" 1 "src/live/facts.h includes explorer/, above its layer live"

copy
prepend "$scratch/copy/src/serve/handle_where.cpp" '#include "atlas/where.h"'
check "serve includes atlas/" 1 "src/serve/handle_where.cpp includes atlas/, above its layer serve"

copy
prepend "$scratch/copy/src/explorer/words.cpp" '#include "atlas/numbers.h"'
check "explorer includes atlas/" 1 "src/explorer/words.cpp includes atlas/, above its layer explorer"

copy
prepend "$scratch/copy/tests/serve/service_test.cpp" '#include "atlas/find.h"'
check "a test of serve includes atlas/" 1 "tests/serve/service_test.cpp reaches atlas/, above its layer serve"

copy
prepend "$scratch/copy/src/live/page.cpp" '#include <SDL2/SDL.h>'
check "live includes SDL" 1 "src/live includes SDL or CLI11"

copy
printf '%s\n' 'namespace zemtar { void Said() { std::printf("x\n"); } }' >>"$scratch/copy/src/live/search_job.cpp"
check "live prints" 1 "src/live writes to standard output or error"

# Below the front ends nothing prints or ends the process, the window's platform and
# the explorer included: each line alone, appended to a file of the layer.
while IFS='|' read -r file line message; do
  copy
  printf '%s\n' "$line" >>"$scratch/copy/$file"
  layer=${file#src/}
  layer=${layer%%/*}
  check "$layer: $line" 1 "src/$layer $message"
done <<'CASES'
src/platform/sdl_backend.cpp|namespace zemtar { void Said() { std::fprintf(stderr, "x"); } }|writes to standard output or error
src/platform/platform.h|inline void Said() { std::cerr << 1; }|writes to standard output or error
src/platform/sdl_backend.cpp|namespace zemtar { void Gone() { std::exit(1); } }|ends the process
src/explorer/explorer.cpp|namespace zemtar { void Said() { std::puts("x"); } }|writes to standard output or error
src/explorer/readout.cpp|namespace zemtar { void Gone() { std::abort(); } }|ends the process
src/live/page.cpp|namespace zemtar { void Gone() { _exit(3); } }|ends the process
CASES

# The words of a refused number or page are the table's, not page/'s nor atlas/'s.
while IFS='|' read -r file line; do
  copy
  printf '%s\n' "$line" >>"$scratch/copy/$file"
  layer=${file#src/}
  layer=${layer%%/*}
  check "$layer words a number: $line" 1 "src/$layer words a refused number or page"
done <<'CASES'
src/page/numbers.cpp|namespace zemtar { std::string Said(std::string t) { return "'" + t + "' is beyond 2^64 - 1"; } }
src/page/numbers.h|inline std::string Said(std::string p) { return "page " + p + " is beyond the last page"; }
src/atlas/where.cpp|namespace zemtar { std::string Said(std::string t) { return "the range '" + t + "' ends before it starts"; } }
CASES

copy
prepend "$scratch/copy/tests/live/live_atlas_test.cpp" '#include "serve/serve.h"'
check "a test of live includes serve/" 1 "tests/live/live_atlas_test.cpp reaches serve/, above its layer live"

copy
prepend "$scratch/copy/tests/atlas/find_test.cpp" '#include "support/headless.h"'
check "a test of atlas reaches platform/ through a helper" 1 "tests/atlas/find_test.cpp reaches platform/, above its layer atlas"

exit $failed
