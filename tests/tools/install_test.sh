#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed tool from there: it must find the library
# and its wavelets beside itself and draw a picture. Usage: install_test.sh CMAKE BUILD_DIR PREFIX
set -euo pipefail
cmake=$1 build=$2 prefix=$3
rm -rf "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
tool=$prefix/bin/wvk
[ -x "$tool" ] || { echo "no installed tool at $tool"; exit 1; }
env -u WVK_WAVELET_DIR "$tool" coeffs --list | grep -q "^# wavelets in $prefix/share/wvk/wavelets$" ||
  { echo "the installed tool does not use the installed wavelets"; exit 1; }
[ "$(env -u WVK_WAVELET_DIR "$tool" coeffs --list | grep -vc '^#')" -eq 106 ] || { echo "wavelets missing"; exit 1; }
env -u WVK_WAVELET_DIR "$tool" wavefun -w db4 -l 6 -o "$prefix/db4.csv" --png "$prefix/db4.png"
[ "$(wc -l < "$prefix/db4.csv")" -eq $((7 * 64 + 1)) ] || { echo "wavefun wrote the wrong number of rows"; exit 1; }
[ "$(head -c 8 "$prefix/db4.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "no PNG"; exit 1; }
# A WVK_WAVELET_DIR that is not a folder is reported as such, not as an unknown wavelet.
if msg=$(WVK_WAVELET_DIR="$prefix/nowhere" "$tool" coeffs -w db2 2>&1); then echo "a wrong WVK_WAVELET_DIR worked"; exit 1; fi
[[ $msg == *"WVK_WAVELET_DIR is '$prefix/nowhere', which is not a folder"* ]] || { echo "wrong message: $msg"; exit 1; }
echo "installed tool works from $prefix"
