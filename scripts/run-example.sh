#!/usr/bin/env bash
# Builds the library and runs the example host program, which filters a signal through it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target filter_signal
./build/examples/filter_signal
