#!/usr/bin/env bash
# Times the library's exports and the peers (PyWavelets, SciPy) on the same workloads and the same data
# in one run, each pinned to one core, and prints one table: workload, ours (median), best peer (median),
# ratio, page faults per call on both sides, the machine's lower bound where stated, and whether both
# computed the same thing (outputs at fixed positions agree to 1e-9 relative; 1e-5 for the CWT, whose
# built-in wavelet tables are single precision).
#
#   bash bench/compare.sh [build-dir] [rows...]     e.g. bash bench/compare.sh build W3 W7
#
# WVK_BENCH_CPU picks the core (default 2); W9 (threads) uses cores 0-7 when the machine has them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shift || true
rows=("$@")
((${#rows[@]})) || rows=(W1 W3 W4 W5 W6 W7 W8 W9)
cpu=${WVK_BENCH_CPU:-2}
driver=$build/bench/compare_driver
if [[ ! -x $driver ]]; then
  echo "no $driver: build first (cmake --build $build --target compare_driver)" >&2
  exit 1
fi
if ! /usr/bin/python3 -c 'import pywt, scipy, numpy' 2>/dev/null; then
  echo "the peers need Debian's python3-pywt, python3-scipy and python3-numpy (apt-get install ...)" >&2
  exit 1
fi

single=() threaded=0
for r in "${rows[@]}"; do
  if [[ $r == W9 ]]; then threaded=1; else single+=("$r"); fi
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
: >"$tmp/ours" && : >"$tmp/peers" && : >"$tmp/threads" && : >"$tmp/memory"
if ((${#single[@]})); then
  if [[ " ${single[*]} " == *" W3 "* ]]; then taskset -c "$cpu" "$driver" W3mem >"$tmp/memory"; fi
  taskset -c "$cpu" "$driver" "${single[@]}" >"$tmp/ours"
  # Single-threaded peers; the OpenBLAS core type and L2 size, where set, are not passed on to them.
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1 \
    taskset -c "$cpu" /usr/bin/python3 "$here/peers/compare_peers.py" "${single[@]}" >"$tmp/peers"
fi
cores=$(nproc)
if ((threaded)); then
  # W9copy: the same threads copying as much memory with plain stores, the memory system's share.
  if ((cores >= 8)); then taskset -c 0-7 "$driver" W9 W9copy >"$tmp/threads"; else "$driver" W9 W9copy >"$tmp/threads"; fi
fi

/usr/bin/python3 - "$tmp" "$cores" <<'EOF'
import platform, subprocess, sys
tmp, cores = sys.argv[1], int(sys.argv[2])

def rows(name):
    out = {}
    for line in open(f'{tmp}/{name}'):
        f = line.split()
        if f:
            out[f[0]] = f[1:]
    return out

ours, peers, threads, memory = rows('ours'), rows('peers'), rows('threads'), rows('memory')
names = {
    'W1': 'one level of 2^20, db4, zero, and back (packet exports)',
    'W3a': '2048^2 image, db4, symmetric: analysis', 'W3s': '2048^2 image, db4, symmetric: synthesis',
    'W4': 'packet tree 2^18 to level 6, every entropy, and back',
    'W5r0': 'denoise 2^20, db4, 10 levels, soft, SURE', 'W5r1': 'denoise, heuristic SURE',
    'W5r2': 'denoise, universal', 'W5r3': 'denoise, minimax',
    'W6mexh': 'CWT 4096 x scales 1..64, Mexican hat', 'W6morl': 'CWT 4096 x scales 1..64, Morlet',
    'W7dec': '64 taps: decimate 2^22 by 4', 'W7int': '64 taps: interpolate 2^20 by 4',
    'W8dec': '64 taps, 2^22 in blocks of 4096: online decimation by 2',
    'W8poly': '64 taps, 2^22 in blocks of 4096: online polyphase D=1',
}
# Lower bounds of one core (48 GFLOP/s separate multiplies and adds, 22 GB/s from DRAM): the larger of
# the arithmetic and the DRAM traffic of inputs and outputs.
bounds = {'W1': 1.5, 'W3a': 2.8, 'W3s': 2.8, 'W7dec': 2.8, 'W7int': 2.8}
limits = {'W6mexh': 0.5, 'W6morl': 0.5}
# The built-in wavelet tables are single precision (PyWavelets' are double): the transforms agree to
# about 2^-23 of the coefficients' scale, not to the last bits.
tolerances = {'W6mexh': 1e-5, 'W6morl': 1e-5}

print('| id | workload | ours ms | best peer ms | peer | ratio | target | faults/call ours / peer | bound ms | same result |')
print('|---|---|---|---|---|---|---|---|---|---|')
for rid, o in ours.items():
    if o[0] == 'skip' or o[0] == 'error':
        print(f'| {rid} | {names.get(rid, rid)} | {" ".join(o)} | | | | | | | |')
        continue
    p = peers.get(rid)
    ms, faults, values = float(o[0]), float(o[1]), [float(v) for v in o[2:]]
    if p is None:
        print(f'| {rid} | {names.get(rid, rid)} | {ms:.2f} | - | - | - | | {faults:.0f} / - | | - |')
        continue
    pms, pfaults, peer, pvalues = float(p[0]), float(p[1]), p[2], [float(v) for v in p[3:]]
    tol = tolerances.get(rid, 1e-9)
    same = len(values) == len(pvalues) and all(abs(a - b) <= tol * max(1.0, abs(b)) for a, b in zip(values, pvalues))
    worst = max((abs(a - b) / max(1.0, abs(b)) for a, b in zip(values, pvalues)), default=0.0)
    limit = limits.get(rid, 1 / 3)
    ratio = ms / pms
    bound = bounds.get(rid)
    print(f'| {rid} | {names.get(rid, rid)} | {ms:.2f} | {pms:.2f} | {peer} | {ratio:.3f} | '
          f'{"ok" if ratio <= limit else "above"} <= {limit:.2f} | {faults:.0f} / {pfaults:.0f} | '
          f'{"%.1f (x%.1f)" % (bound, ms / bound) if bound else ""} | {"yes" if same else "NO (%.1e)" % worst} |')
if 'W3mem' in memory:
    m = memory['W3mem']
    print()
    print(f'W3 peak memory (one analysis and synthesis, maximum resident set): {float(m[0]):.1f} MiB for '
          f'{float(m[1]):.1f} MiB of image, bands and image back: {float(m[2]):.2f} times (target <= 1.5)')
if threads:
    print()
    print(f'W9: W3 analysis + synthesis on distinct images, {cores} cores here'
          f'{" (threads pinned to cores 0-7)" if cores >= 8 else ""}; beside it, the same threads copying an '
          f'image\'s 32 MiB into bands-sized memory and back with plain stores (128 MiB read and written per '
          f'image, as W9 moves), the share the memory system gives them')
    print('| threads | ms per image | images/s | throughput vs 1 thread | page faults per image | '
          'copy ms per image | copy vs 1 thread | W9 / copy images/s |')
    print('|---|---|---|---|---|---|---|---|')
    for rid, t in threads.items():
        if rid.startswith('W9copy'):
            continue
        if t[0] == 'error':
            print(f'| {rid} | error {t[1]} | | | | | | |')
            continue
        c = threads.get('W9copy' + rid[2:])
        copy = f'{float(c[0]):.2f} | {float(c[2]):.2f} | {float(t[1]) / float(c[1]):.2f}' if c and c[0] != 'error' else ' | |'
        print(f'| {rid[3:]} | {float(t[0]):.2f} | {float(t[1]):.2f} | {float(t[2]):.2f} | {float(t[3]):.0f} | {copy} |')
model = ''
try:
    model = next(l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo') if l.startswith('model name'))
except (OSError, StopIteration):
    pass
print()
print(f'machine: {model}, {cores} cores, {platform.platform()}')
EOF
