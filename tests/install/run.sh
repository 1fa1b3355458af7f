#!/usr/bin/env bash
# Installs a configured and built wvk tree into a temporary prefix and builds and runs the consumer
# against it three ways: find_package(wvk), pkg-config, and add_subdirectory of the source tree.
#   tests/install/run.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: run.sh BUILD_DIR [WORK_DIR]}" && pwd)
work=${2:-$(mktemp -d)}
cc=${CC:-cc}
rm -rf "$work/prefix" "$work/find_package" "$work/pkg-config" "$work/subproject"
mkdir -p "$work"
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
# The installed package files must not refer to the build tree or the source tree.
if grep -rIqs -e "$build" -e "$root" "$prefix"; then
  echo "install: the installed tree refers to the build or source tree:" >&2
  grep -rIls -e "$build" -e "$root" "$prefix" >&2
  exit 1
fi
libdir=$(dirname "$(find "$prefix" -name 'libwvk.so' | head -n 1)")
# The named wavelets are installed with the tool; where they are, both packages must name their folder.
wavelets=OFF
[ -d "$prefix/share/wvk/wavelets" ] && wavelets=ON

echo "== find_package"
cmake -S "$here/find_package" -B "$work/find_package" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DWVK_EXPECT_WAVELETS=$wavelets >/dev/null
cmake --build "$work/find_package" >/dev/null
"$work/find_package/consumer"

echo "== pkg-config"
mkdir -p "$work/pkg-config"
export PKG_CONFIG_PATH=$libdir/pkgconfig
defines=()
if [ "$wavelets" = ON ]; then
  dir=$(pkg-config --variable=wavelets_dir wvk)
  [ "$(cd "$dir" 2>/dev/null && pwd -P)" = "$(cd "$prefix/share/wvk/wavelets" && pwd -P)" ] ||
    { echo "install: wvk.pc's wavelets_dir is '$dir', not the installed wavelets" >&2; exit 1; }
  defines=("-DWVK_WAVELETS=\"$dir\"")
fi
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror "${defines[@]}" "$here/consumer.c" -o "$work/pkg-config/consumer" \
  $(pkg-config --cflags --libs wvk dxrt) -lm
LD_LIBRARY_PATH=$libdir "$work/pkg-config/consumer"

echo "== add_subdirectory"
cmake -S "$here/subproject" -B "$work/subproject" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_CXX_COMPILER="${CXX:-c++}" -DCMAKE_BUILD_TYPE=Release -DWVK_SOURCE_DIR="$root" >/dev/null
cmake --build "$work/subproject" --target consumer -j "${WVK_JOBS:-$(nproc)}" >/dev/null
"$work/subproject/consumer"
echo "install: all three consumers passed"
