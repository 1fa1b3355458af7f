#!/usr/bin/env bash
# Times the library's exports, the Python peers (PyWavelets, SciPy) and the C peers (GSL, FFTW3,
# liquid-dsp; bench/c_peers, built when CMake finds them) on the same workloads and the same data in one
# run, each pinned to one core, and prints one table: workload, ours (median), the best Python peer and
# the C peer (medians), the ratios against the targets, page faults per call, the machine's lower bound
# where stated, the memory bound from a copy timed in the same run, and whether the sides computed the
# same thing (outputs at fixed positions agree to 1e-9 relative; 1e-5 for the CWT, whose built-in
# wavelet tables are single precision; 1e-6 against liquid-dsp, which computes in float32).
#
#   bash bench/compare.sh [build-dir] [rows...]     e.g. bash bench/compare.sh build W3 W7 G2
#
# WVK_BENCH_CPU picks the core (default 2); W9 (threads) uses cores 0-7 when the machine has them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
shift || true
rows=("$@")
((${#rows[@]})) || rows=(W1 W3 W4 W5 W6 W6first W7 W8 G1 G20 G2 G11 W9)
cpu=${WVK_BENCH_CPU:-2}
driver=$build/bench/compare_driver
if [[ ! -x $driver ]]; then
  echo "no $driver: build first (cmake --build $build --target compare_driver)" >&2
  exit 1
fi
cpeers=$build/bench/c_peers
[[ -x $cpeers ]] || echo "no $cpeers (GSL, FFTW3 and liquid-dsp not found when configuring): no C peers" >&2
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
: >"$tmp/ours" && : >"$tmp/peers" && : >"$tmp/cpeers" && : >"$tmp/threads" && : >"$tmp/memory"
if ((${#single[@]})); then
  if [[ " ${single[*]} " == *" W3 "* ]]; then taskset -c "$cpu" "$driver" W3mem >"$tmp/memory"; fi
  # COPY: this core's copy bandwidth in the same run, before and after the rows (the faster counts).
  taskset -c "$cpu" "$driver" COPY >"$tmp/ours"
  # Row by row, ours and then the peers, so that a machine whose load drifts meets both sides alike.
  for r in "${single[@]}"; do
    taskset -c "$cpu" "$driver" "$r" >>"$tmp/ours"
    if [[ -x $cpeers ]]; then taskset -c "$cpu" "$cpeers" "$r" >>"$tmp/cpeers"; fi
    # Single-threaded peers; the OpenBLAS core type and L2 size, where set, are not passed on to them.
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 MKL_NUM_THREADS=1 \
      taskset -c "$cpu" /usr/bin/python3 "$here/peers/compare_peers.py" "$r" >>"$tmp/peers"
  done
  taskset -c "$cpu" "$driver" COPY >>"$tmp/ours"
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
        if f and not (f[0] == 'COPY' and f[0] in out and float(out[f[0]][0]) <= float(f[1])):
            out[f[0]] = f[1:]
    return out

ours, peers, cpeers = rows('ours'), rows('peers'), rows('cpeers')
threads, memory = rows('threads'), rows('memory')
names = {
    'W1': 'one level of 2^20, db4, zero, and back (packet exports)',
    'W3a': '2048^2 image, db4, symmetric: analysis', 'W3s': '2048^2 image, db4, symmetric: synthesis',
    'W4': 'packet tree 2^18 to level 6, every entropy, and back',
    'W5r0': 'denoise 2^20, db4, 10 levels, soft, SURE', 'W5r1': 'denoise, heuristic SURE',
    'W5r2': 'denoise, universal', 'W5r3': 'denoise, minimax',
    'W6mexh': 'CWT 4096 x scales 1..64, Mexican hat', 'W6morl': 'CWT 4096 x scales 1..64, Morlet',
    'W6mexh1': 'CWT, Mexican hat, first call (scale set not seen before)',
    'W6morl1': 'CWT, Morlet, first call (scale set not seen before)',
    'W7dec': '64 taps: decimate 2^22 by 4', 'W7int': '64 taps: interpolate 2^20 by 4',
    'W8dec': '64 taps, 2^22 in blocks of 4096: online decimation by 2',
    'W8poly': '64 taps, 2^22 in blocks of 4096: online polyphase D=1',
    'G1f': 'one level of 2^20, db4, periodic: forward (packet decomposition level 1)',
    'G1i': 'one level of 2^20, db4, periodic: inverse (packet reconstruction)',
    'G20f': '20-level pyramid of 2^20, periodic: forward (level 1, 19 splits)',
    'G20i': '20-level pyramid of 2^20, periodic: inverse (packet reconstruction)',
    'G2a': '2048^2 image, db4, periodic, one level: analysis',
    'G2s': '2048^2 image, db4, periodic, one level: synthesis',
    'G11a': '11-level pyramid of 2048^2, periodic: analysis (host crops between levels)',
    'G11s': '11-level pyramid of 2048^2, periodic: synthesis (host pads between levels)',
}
# Lower bounds of one core (48 GFLOP/s separate multiplies and adds, 22 GB/s from DRAM): the larger of
# the arithmetic and the DRAM traffic of inputs and outputs.
bounds = {'W1': 1.5, 'W3a': 2.8, 'W3s': 2.8, 'W7dec': 2.8, 'W7int': 2.8}
# Compulsory bytes of the memory-bound rows (inputs read once, outputs written once), over the bandwidth
# of the copy timed in the same run (COPY: bytes read plus bytes written, per ms).
MiB = 1 << 20
image_bytes = 32 * MiB + 4 * 1027 * 1027 * 8
compulsory = {'W1': 32 * MiB, 'W3a': image_bytes, 'W3s': image_bytes, 'G1f': 16 * MiB, 'G1i': 16 * MiB,
              'G2a': image_bytes, 'G2s': image_bytes, 'W7dec': 40 * MiB, 'W7int': 40 * MiB}
copy_row = ours.pop('COPY', None)
per_ms = float(copy_row[1]) / float(copy_row[0]) if copy_row else None
# Targets: every row at most 1/4 of the best Python peer and 1/2 of the C peer; a first call of the CWT
# at most the FFTW peer's first call; memory-bound rows within 2 times their bound.
py_limit, c_limit, c_limits = 0.25, 0.5, {'W6mexh1': 1.0, 'W6morl1': 1.0}
# The built-in wavelet tables are single precision (the peers' are double): the transforms agree to
# about 2^-23 of the coefficients' scale, not to the last bits. liquid-dsp computes in float32.
tolerances = {'W6mexh': 1e-5, 'W6morl': 1e-5, 'W6mexh1': 1e-5, 'W6morl1': 1e-5}
c_tolerances = dict(tolerances, W7dec=1e-6, W7int=1e-6, W8dec=1e-6, W8poly=1e-6)


def compare(rid, ms, values, peer, limit, tol):
    """Cells of one peer: ms, name, ratio, target, faults, same result."""
    if peer is None or peer[0] in ('skip', 'error'):
        return ['', '', '', ''], '', ''
    pms, pfaults, name, pvalues = float(peer[0]), float(peer[1]), peer[2], [float(v) for v in peer[3:]]
    same = len(values) == len(pvalues) and all(abs(a - b) <= tol * max(1.0, abs(b)) for a, b in zip(values, pvalues))
    worst = max((abs(a - b) / max(1.0, abs(b)) for a, b in zip(values, pvalues)), default=0.0)
    ratio = ms / pms
    cells = [f'{pms:.2f}', name, f'{ratio:.3f}', f'{"ok" if ratio <= limit else "above"} <= {limit:.2f}']
    return cells, f'{pfaults:.0f}', 'yes' if same else 'NO (%.1e)' % worst


print('| id | workload | ours ms | Python peer ms | Python peer | ours / Python | target | C peer ms | C peer | '
      'ours / C | target | faults/call ours / Python / C | bound ms | copy bound ms | same result Python / C |')
print('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|')
for rid, o in ours.items():
    if o[0] in ('skip', 'error'):
        print(f'| {rid} | {names.get(rid, rid)} | {" ".join(o)} |' + ' |' * 12)
        continue
    if rid in ('S19', 'S10'):
        continue
    ms, faults, values = float(o[0]), float(o[1]), [float(v) for v in o[2:]]
    py, py_faults, py_same = compare(rid, ms, values, peers.get(rid), py_limit, tolerances.get(rid, 1e-9))
    c, c_faults, c_same = compare(rid, ms, values, cpeers.get(rid), c_limits.get(rid, c_limit),
                                  c_tolerances.get(rid, 1e-9))
    bound = bounds.get(rid)
    bound_cell = '%.1f (x%.1f)' % (bound, ms / bound) if bound else ''
    mem = compulsory.get(rid) / per_ms if per_ms and rid in compulsory else None
    mem_cell = '%.2f (x%.2f %s <= 2)' % (mem, ms / mem, 'ok' if ms <= 2 * mem else 'above') if mem else ''
    print(f'| {rid} | {names.get(rid, rid)} | {ms:.2f} | {" | ".join(py)} | {" | ".join(c)} | '
          f'{faults:.0f} / {py_faults or "-"} / {c_faults or "-"} | {bound_cell} | {mem_cell} | '
          f'{py_same or "-"} / {c_same or "-"} |')
if per_ms:
    print()
    print(f'COPY: {float(copy_row[1]) / MiB:.0f} MiB read and written by one core in {float(copy_row[0]):.2f} ms '
          f'(the faster of the copies before and after the rows), '
          f'{per_ms * 1e3 / 1e9:.1f} GB/s: the memory bounds above are the compulsory bytes at that rate')
if 'G1f' in ours and 'G1i' in ours and ours['G1f'][0] not in ('skip', 'error') and ours['G1i'][0] not in ('skip', 'error'):
    r = float(ours['G1i'][0]) / float(ours['G1f'][0])
    print(f'1-D one level, inverse / forward: {r:.2f} ({"ok" if r <= 1.2 else "above"} <= 1.2)')
if 'S19' in ours and 'S10' in ours and ours['S19'][0] not in ('skip', 'error'):
    s19, s10 = float(ours['S19'][0]), float(ours['S10'][0])
    print(f'split of a node of 2 values: level 19 (of 2^20) {s19 * 1e3:.1f} us, level 10 (of 2^11) {s10 * 1e3:.1f} us: '
          f'{s19 / s10:.1f} times ({"ok" if s19 <= 2 * s10 else "above"} <= 2)')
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
        share = float(t[1]) / float(c[1]) if c and c[0] != 'error' else None
        copy = (f'{float(c[0]):.2f} | {float(c[2]):.2f} | {share:.2f} ({"ok" if share >= 0.9 else "below"} >= 0.9)'
                if share is not None else ' | |')
        print(f'| {rid[3:]} | {float(t[0]):.2f} | {float(t[1]):.2f} | {float(t[2]):.2f} | {float(t[3]):.0f} | {copy} |')
model = ''
try:
    model = next(l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo') if l.startswith('model name'))
except (OSError, StopIteration):
    pass
print()
print(f'machine: {model}, {cores} cores, {platform.platform()}')
EOF
