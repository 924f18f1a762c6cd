#!/usr/bin/env bash
# Installs the Debian packages ZEMTAR0 needs. `install-deps.sh run` installs what building and
# running both programs need; `install-deps.sh test` (the default) adds what the tests and the
# benchmarks compare with. No package names a compiler version: the unversioned names follow
# whatever the Debian release ships.
# Packages already present are left alone; apt-get runs only when something is missing.
set -euo pipefail

what="${1:-test}"
case "$what" in
  run | test) ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

packages=(
  # building and running
  cmake g++ make gzip pkg-config
  libsdl2-dev            # window, input and audio
  console-setup-linux    # PSF console fonts: the 8x16 and 8x8 glyphs are taken from them at build time
  libprimesieve-dev      # zemtar: the fast page builder
  libcli11-dev           # zemtar: command line
  libpng-dev             # zemtar: PNG export
  libsqlite3-dev         # zemtar: the page index
  libprimecount-dev      # zemtar: the index of a prime (pi(x))
  libxxhash-dev          # zemtar: the hash that tells an intact page file
  parallel               # zemtar: spreading an index build over machines
  libboost-dev           # zemtar serve: the HTTP layer, Boost.Beast over Boost.Asio
  libjs-leaflet          # zemtar serve: the map in the web page, compiled into the program
  libjs-chart.js         # zemtar serve: the charts of the whole atlas in the web page, compiled in too
)
if [ "$what" = test ]; then
  packages+=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-dev  # libFuzzer target for the page file decoder
    clang-format           # the Format test: the code as .clang-format has it
    xvfb xdotool libx11-dev  # end-to-end tests in a real X window (screenshots by ImageMagick)
    libxtst-dev libxdamage-dev  # the desktop timing helper (bench/desktop.sh)
    tmux                   # the progress bar read back from a real terminal
    strace                 # a writer killed at its rename, by fault injection
    gdb                    # the threads of a program that did not end, in a failed test's message
    imagemagick netpbm     # independent PCX and PNG readers and writers used as test peers
    primesieve primecount  # the peer programs the tests and benchmarks compare with
    pari-gp python3-gmpy2  # the peers of the primes past 2^64 - 1: forprime, nextprime, is_prime
    groff-base man-db      # the man pages rendered by a test (man -l, groff -ww)
    python3-pytest         # zemtar serve's API tests and the web page's tests
    python3-mpmath         # the predictions of stats --expected checked by slow integration in mpmath
    chromium chromium-driver python3-selenium  # the web page in a headless browser
    slurmctld slurmd slurm-client  # a one-node Slurm cluster for the job array recipe
    openssh-server openssh-client rsync  # GNU parallel over ssh to a private sshd
    nginx                  # the reverse proxy in front of zemtar serve, and the static-file server bench/serve_tiles.py measures it beside
    wrk                    # the load generator of bench/serve_tiles.py
    systemd                # systemd-analyze verify of the service unit
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
