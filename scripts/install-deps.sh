#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine (run as root); a no-op when all
# of it is there already.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libbenchmark-dev libblas-dev liblapack-dev
          locales binutils pkgconf)
# The peers that the benchmarks compare with (bench/compare.sh): Python, and C (GSL, FFTW3, liquid-dsp).
packages+=(python3-numpy python3-scipy python3-pywt libgsl-dev libfftw3-dev libliquid-dev)
# The Windows build: MinGW-w64 compilers (posix threads), Wine to run the tests, dpkg-dev for apt-get source.
packages+=(g++-mingw-w64-x86-64-posix gfortran-mingw-w64-x86-64-posix wine64 dpkg-dev)
# The thread-sanitizer stage: gdb prints the stacks of a soak that hangs.
packages+=(gdb)
# The checks stage: formatting, clang-tidy and cppcheck.
packages+=(clang-format clang-tidy cppcheck)
# The wvk tool (arguments, WAV files, pictures) and the comparison of its wavelets with PyWavelets.
packages+=(libcli11-dev libsndfile1-dev libpng-dev python3-pywt python3-numpy)
# The tool's pictures: cairo, and a font for their text.
packages+=(libcairo2-dev libfontconfig-dev fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A locale with a decimal comma, for the coefficient-file reader's tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
  locale-gen >/dev/null
fi
