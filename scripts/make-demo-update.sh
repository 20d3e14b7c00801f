#!/usr/bin/env bash
# Builds a demo update file for the simulated device: area0, a model image for "W73 ", area2,
# area1 and area3, whose first word is the data stamp the device will then report.
# usage: make-demo-update.sh VELTRO_CLI OUT.vup [YYYY-MM-DD]
set -euo pipefail
cli="$1"; out="$2"; day="${3:-2026-12-01}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

stamp=$(date -u -d "$day 00:00:00" +%s)
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))\\x$(printf %02x $((($1 >> 16) & 255)))\\x$(printf %02x $((($1 >> 24) & 255)))"; }
region() {  # NAME BYTES: deterministic filler after the data stamp
  { le32 "$stamp"; (yes "veltro demo $1" || true) | head -c "$2"; } > "$work/$1"
}
region area0 65536
region area1 1048576
region area2 524288
region area3 2097152
(yes "model image W73" || true) | head -c 131072 > "$work/model"
"$cli" vup pack "$out" --area0 "$work/area0" --area1 "$work/area1" --area2 "$work/area2" \
  --area3 "$work/area3" --model "W73 =$work/model"
