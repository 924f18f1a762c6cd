#!/usr/bin/env bash
# The layers of src/: each folder may include only the folders below it; only
# platform's SDL backend, the explorer and the front ends reach SDL or CLI11, and only
# the front ends (shell, cli) write to standard output or error or end the process. The tests of a
# layer, in tests/<layer>/, keep its layers too.
#
#   tests/layers.sh SOURCE_DIR
set -euo pipefail
src=$1/src
# Each folder and the folders it may use. The two windows, serve and explorer, reach the
# atlas only through live, the one door of both: what they need of atlas/ comes with
# live's headers, so they include nothing of atlas/ themselves.
declare -A may=(
  [page]=""
  [words]="page"
  [theory]="page"
  [files]=""
  [pagefile]="page files"
  [parallel]=""
  [atlas]="page theory files pagefile parallel"
  [render]="page"
  [report]="page theory files pagefile parallel atlas"
  [live]="page theory files pagefile parallel atlas"
  [platform]="page files"
  [explorer]="page words theory files pagefile parallel live render platform"
  [serve]="page words theory files pagefile parallel live render report"
  [shell]="page words theory files pagefile parallel atlas live render platform explorer"
  [cli]="page words theory files pagefile parallel atlas live render report platform explorer serve"
)
# serve/geometry_js.cpp is a program of its own that runs at build time, not a part of
# the server: it writes the web page's tables from the atlas's constants.
build_time_program=serve/geometry_js.cpp
bad=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  if [[ -z ${may[$layer]+set} ]]; then
    echo "src/$layer is no known layer: add it to tests/layers.sh and the layout in docs/ARCHITECTURE.md" >&2
    bad=1
    continue
  fi
  while IFS=: read -r file used; do
    [[ $used == "$layer" ]] && continue
    if [[ " ${may[$layer]} " != *" $used "* ]]; then
      echo "${file#"$1"/} includes $used/, above its layer $layer" >&2
      bad=1
    fi
  done < <(grep -oE '^#include "[a-z_]+/' "$dir"* 2>/dev/null | grep -v "^${src}/${build_time_program}:" |
    sed -E 's/#include "([a-z_]+)\//\1/')
done
# SDL and CLI11 stay in the backend, the explorer and the front ends (the server reports
# through its callbacks, and cli prints).
for layer in page words theory files pagefile parallel atlas render report live serve; do
  if grep -lE '#include [<"](SDL|CLI/)' "$src/$layer"/* 2>/dev/null; then
    echo "src/$layer includes SDL or CLI11" >&2
    bad=1
  fi
done
# Printing and ending the process belong to the front ends: the layers below them,
# the window's platform and the explorer too, give their failures to their callers.
# platform/fontgen.cpp and words/words_gen.cpp are programs of their own that run at build time.
for layer in page words theory files pagefile parallel atlas render report live serve platform explorer; do
  files=()
  for file in "$src/$layer"/*.cpp "$src/$layer"/*.h; do
    [[ -f $file && ${file#"$src"/} != platform/fontgen.cpp && ${file#"$src"/} != words/words_gen.cpp ]] && files+=("$file")
  done
  [[ ${#files[@]} -eq 0 ]] && continue
  if grep -nE '\b(std::)?(printf|fprintf|puts|fputs|putchar|fwrite) *\(|std::(cout|cerr)|\b(stdout|stderr)\b' \
      "${files[@]}" | grep -vE '^[^:]+:[0-9]+: *//'; then
    echo "src/$layer writes to standard output or error" >&2
    bad=1
  fi
  if grep -nE '\b(std::)?(_?exit|_Exit|quick_exit|abort) *\(' "${files[@]}" | grep -vE '^[^:]+:[0-9]+: *//'; then
    echo "src/$layer ends the process" >&2
    bad=1
  fi
done
# The tests of a layer reach only the folders of src/ that the layer may use: by their
# own includes and by those of the helpers of tests/support/ they include.
tests=$1/tests
reached() {
  local include
  while read -r include; do
    case $include in
      support/*) reached "$tests/$include" ;;
      *) echo "${include%%/*}" ;;
    esac
  done < <(grep -oE '^#include "[a-z_]+/[a-z_./]+"' "$1" | sed -E 's/#include "(.*)"/\1/')
}
if [[ -d $tests ]]; then
  for dir in "$tests"/*/; do
    layer=$(basename "$dir")
    case $layer in
      e2e | support | browser | fuzz-seeds) continue ;;  # the programs as processes, helpers, data
    esac
    if [[ -z ${may[$layer]+set} ]]; then
      echo "tests/$layer is no layer of src/, nor e2e, support, browser or fuzz-seeds" >&2
      bad=1
      continue
    fi
    for file in "$dir"*.cpp "$dir"*.h; do
      [[ -f $file ]] || continue
      for used in $(reached "$file" | sort -u); do
        [[ $used == "$layer" ]] && continue
        if [[ " ${may[$layer]} " != *" $used "* ]]; then
          echo "${file#"$1"/} reaches $used/, above its layer $layer" >&2
          bad=1
        fi
      done
    done
  done
fi
exit $bad
