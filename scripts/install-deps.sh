#!/usr/bin/env bash
# Installs every Debian package that building, running, testing and benchmarking ZEMTAR0 needs.
# Packages already present are left alone; apt-get runs only when something is missing.
set -euo pipefail

packages=(
  # build
  cmake g++ make gzip pkg-config
  libsdl2-dev            # window, input and audio
  console-setup-linux    # PSF console fonts: the 8x16 and 8x8 glyphs are taken from them at build time
  libprimesieve-dev      # zemtar: the fast page builder
  libcli11-dev           # zemtar: command line
  libpng-dev             # zemtar: PNG export
  libsqlite3-dev         # zemtar: the page index
  libprimecount-dev      # zemtar explore: the index of a prime (pi(x))
  parallel               # zemtar: spreading an index build over machines (and its test)
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev  # libFuzzer target for the page file decoder
  xvfb xdotool libx11-dev  # end-to-end tests in a real X window (screenshots by ImageMagick)
  libxtst-dev libxdamage-dev  # the desktop timing helper (bench/desktop.sh)
  imagemagick netpbm     # independent PCX readers and writers used as test peers
  primesieve primecount  # the peer programs the tests and benchmarks compare with
)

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
