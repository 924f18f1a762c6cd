#!/usr/bin/env bash
# tests/docs_links.py names each broken reference of a small tree of sources and passes
# what is there: a link to a missing page, an anchor no heading has, a path in backquotes
# to a missing file, `make test` missing from the README's first lines and from the
# Makefile, while a good link, a good anchor, a layer path and a code block pass.
#
#   tests/docs_links_refuse_test.sh SOURCE_DIR
set -euo pipefail
check="$1/tests/docs_links.py"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/docs" "$tree/src/page"
touch "$tree/src/page/model.h"
printf 'run:\n\ttrue\n' >"$tree/Makefile"
cat >"$tree/docs/a.md" <<'EOF'
# A page

## Pages and numbers

See [the README](../README.md) and [numbers](#pages-and-numbers).
EOF
{
  echo '# Fixture'
  echo
  echo '    make run     # starts it'
  for _ in $(seq 1 20); do echo; done
  echo '    make test    # too late to count'
  echo
  echo 'Good: [a](docs/a.md), [numbers](docs/a.md#pages-and-numbers), `page/model.h`, `src/page/model.h`.'
  echo 'Bad: [gone](docs/gone.md), [no heading](docs/a.md#no-such-heading), `src/page/gone.h`, `scripts/gone.sh run`.'
  echo
  echo '    cat src/page/also-gone.h   # a code block is not checked'
} >"$tree/README.md"

status=0
out=$(python3 "$check" "$tree") || status=$?
echo "$out"
fail=0
expect() {
  if ! grep -qF -- "$1" <<<"$out"; then
    echo "not named: $1"
    fail=1
  fi
}
expect 'README.md:27: link to docs/gone.md: docs/gone.md does not exist'
expect 'README.md:27: link to docs/a.md#no-such-heading: no heading #no-such-heading in docs/a.md'
expect 'README.md:27: `src/page/gone.h` names src/page/gone.h, which does not exist'
expect 'README.md:27: `scripts/gone.sh` names scripts/gone.sh, which does not exist'
expect 'README.md: `make test` is not among its first 15 lines'
expect 'Makefile: no target `test`'
expect '2 files checked, 6 faults'
if [[ $status -ne 1 ]]; then
  echo "status $status, not 1"
  fail=1
fi
exit $fail
