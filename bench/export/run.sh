#!/usr/bin/env bash
# Export engine benchmark: encode-and-write of an 8192 x 8192 RGBA canvas in
# every format, beside ImageMagick encoding the same pixels with matching
# settings in the same run, with peak memory; then tiled assembly against memcpy.
#
#   bench/export/run.sh            builds into ./build (BUILD_DIR to change), RUNS=3 by default
#
# Targets: PNG and WebP no slower than the reference; peak memory no more than
# the canvas plus 10%; tile placement close to memcpy.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$repo/build}
runs=${RUNS:-3}
side=8192

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
make -C "$build" -j"$(nproc)" nuvra_export_bench >/dev/null
bench=$build/bench/export/nuvra_export_bench
convert=$(command -v convert-im6.q16 || command -v convert)

work=$(mktemp -d /tmp/nuvra-export-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$bench" canvas $side $side "$work/canvas.rgba"
canvas_kib=$((side * side * 4 / 1024))

# Best wall time and largest peak RSS (KiB) of RUNS runs of a command; "- -" when it fails.
measure() {
  local best="" peak=0 t m
  for _ in $(seq "$runs"); do
    if ! /usr/bin/time -f "%e %M" "$@" >/dev/null 2>"$work/time.txt"; then
      echo "failed: $*: $(grep -v '^Command exited' "$work/time.txt" | head -1)" >&2
      echo "- -"
      return
    fi
    read -r t m < <(tail -1 "$work/time.txt")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a<b)}'; then best=$t; fi
    ((m > peak)) && peak=$m
  done
  echo "$best $peak"
}

declare -A reference=(
  [png]="-define png:compression-level=1 -define png:compression-strategy=1 -define png:compression-filter=5"
  [webp]="-define webp:lossless=true -define webp:method=0 -quality 0 -define webp:exact=true"
  [jpeg]="-background #0f1117 -alpha remove -quality 90 -sampling-factor 2x2"
  [gif]="-dither FloydSteinberg -colors 256"
)

rows=()
for f in png webp jpeg gif; do
  rm -f "$work/ours.$f" "$work/ref.$f"
  read -r ot om < <(measure "$bench" encode $f "$work/canvas.rgba" $side $side "$work/ours.$f")
  # shellcheck disable=SC2086  # the settings are separate arguments
  read -r rt rm < <(measure "$convert" -size ${side}x${side} -depth 8 "rgba:$work/canvas.rgba" ${reference[$f]} "$work/ref.$f")
  rows+=("$(awk -v f=$f -v ot="$ot" -v om="$om" -v rt="$rt" -v rm="$rm" -v c="$canvas_kib" \
    -v ob="$(stat -c %s "$work/ours.$f" 2>/dev/null || echo -)" -v rb="$([ "$rt" = - ] && echo - || stat -c %s "$work/ref.$f")" \
    'BEGIN{
       ratio = (rt == "-") ? "-" : sprintf("%.2fx", ot / rt)
       refp = (rm == "-") ? "-" : sprintf("%d MiB", rm / 1024)
       printf "%-5s %8.2f %8s %7s %9d MiB %9s %7.2fx %11s %11s", f, ot, rt, ratio, om / 1024, refp, om / c, ob, rb }')")
done
printf '%-5s %8s %8s %7s %13s %9s %8s %11s %11s\n' format ours_s ref_s ratio ours_peak ref_peak /canvas ours_bytes ref_bytes
printf '%s\n' "${rows[@]}"
echo "(peak: whole process, canvas of $((canvas_kib / 1024)) MiB included; ref = ImageMagick $("$convert" -version | head -1 | cut -d' ' -f3); gif ref uses its own quantiser)"
echo
"$bench" tiles
