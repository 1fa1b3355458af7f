#!/usr/bin/env bash
# The main job: builds the library and the wvk tool, makes the sample data, and runs the library's jobs on
# it from the shell, explaining each number. Pictures and data go to build/example-output/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target wvk_tool make_samples >/dev/null

wvk=$PWD/build/tools/wvk/wvk
out=$PWD/build/example-output
rm -rf "$out"
mkdir -p "$out"
./build/examples/make_samples "$out"
cd "$out"

echo "wvk demo: the library run from the shell on generated sample data (in $out)"
echo
echo "1. Denoising by wavelet shrinkage"
echo "   doppler_noisy.txt and blocks_noisy.txt are Donoho and Johnstone's Doppler and Blocks signals (1024"
echo "   samples, standard deviation 7) with Gaussian noise of standard deviation 1 added. SNR is"
echo "   10 log10(signal energy / error energy) against the clean signal: higher is better."
printf "   %-8s %-10s %-8s %12s %12s\n" signal rule wavelet "SNR before" "SNR after"
for sig in doppler:sym8 blocks:haar; do
  name=${sig%%:*} wavelet=${sig##*:}
  for rule in sure heursure universal minimax; do
    line=$("$wvk" denoise "${name}_noisy.txt" -w "$wavelet" -l 5 -r "$rule" --scaling finest -m periodic \
             --reference "${name}_clean.txt" -o "${name}_${rule}.txt")
    before=$(sed -E 's/SNR before (-?[0-9.]+) dB.*/\1/' <<<"$line")
    after=$(sed -E 's/.*after (-?[0-9.]+) dB/\1/' <<<"$line")
    printf "   %-8s %-10s %-8s %9s dB %9s dB\n" "$name" "$rule" "$wavelet" "$before" "$after"
  done
done
echo "   (5 levels, soft thresholding, one noise estimate from the finest details, periodic extension;"
echo "   the rules: SURE, heuristic SURE, universal sqrt(2 ln n), minimax. Denoised signals are in"
echo "   <signal>_<rule>.txt. Deeper levels hold one or two coefficients, which SURE's threshold removes.)"
echo

echo "2. Image round trip"
"$wvk" dwt2 image.pgm -w db4 -m periodic -o image_db4 --picture subbands.png --svg subbands.svg --zoom 4 >/dev/null
err=$("$wvk" idwt2 image_db4 -w db4 --compare image.pgm -o image_back.pgm)
echo "   image.pgm (64 x 64) split by one level of db4 analysis into four sub-bands and put back together:"
echo "   largest |reconstructed pixel - original pixel| = ${err##* }"
echo "   That is the largest difference between any pixel and its reconstruction: rounding only (pixel values"
echo "   run 0 to 255). The sub-bands side by side: $out/subbands.png"
echo

echo "3. Wavelet-packet best basis"
"$wvk" packet doppler_noisy.txt -w db4 -l 4 -e shannon -m periodic --unit-energy -o packet_back.txt \
  > packet.txt
basis=$(grep '^best basis:' packet.txt)
entropy=$(sed -nE 's/^best basis entropy ([^ ]+) .*/\1/p' packet.txt)
root=$(sed -nE 's/.*the signal as one node: ([^)]+)\)/\1/p' packet.txt)
recon=$(sed -nE 's/^reconstruction: (.*)/\1/p' packet.txt)
echo "   doppler_noisy.txt, scaled to unit energy, decomposed four levels deep with db4; the Shannon"
echo "   entropy -sum c^2 ln c^2 of every node's coefficients c is in packet.txt. From the deepest parents"
echo "   up, a parent is kept whole when its entropy is no larger than the sum of its two children's best"
echo "   entropies (otherwise its best is that sum), which leaves the"
echo "   $basis"
echo "   (node n has children 2n+1 and 2n+2; nodes 15 to 30 are the deepest level)"
printf "   entropy of that basis %.4f (the signal itself: %.4f): its energy sits in about %.0f of the\n" \
  "$entropy" "$root" "$(awk -v h="$entropy" 'BEGIN { print exp(h) }')"
printf "   1024 coefficients, against about %.0f samples of the signal itself.\n" \
  "$(awk -v h="$root" 'BEGIN { print exp(h) }')"
echo "   Reconstructed from that basis: $recon (rounding only)."
echo

echo "4. Pictures"
"$wvk" cwt doppler_clean.txt -t morlet -s 1:253:4 --png scalogram.png --svg scalogram.svg -o cwt.csv
"$wvk" cwt doppler_noisy.txt -t morlet -s 1:253:4 --png scalogram_log.png --log
"$wvk" wavefun -w sym8 -l 8 --png wavefun_sym8.png --svg wavefun_sym8.svg -o wavefun_sym8.csv
echo "   Each picture is drawn as PNG and, under the same name, as SVG."
echo "   $out/scalogram.png: |continuous wavelet transform| of the clean Doppler signal with the Morlet"
echo "   wavelet at 64 scales from 1 to 253 (time across, scale down, colour scale on the right); the"
echo "   coefficients are in cwt.csv. scalogram_log.png (PNG only): the noisy signal's, coloured by"
echo "   log10 |W| over four decades, where the noise shows beside the signal."
echo "   $out/wavefun_sym8.png: the sym8 scaling function phi (scaled to integral 1) and wavelet psi by the"
echo "   cascade algorithm (8 refinement steps, samples in wavefun_sym8.csv)."
echo "   $out/subbands.png: the four db4 sub-bands of the test image, LL, HL, LH and HH, each with its size."
