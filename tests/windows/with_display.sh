#!/usr/bin/env bash
# Runs a command with DISPLAY on an X server of its own (Xvfb, no TCP), which ends with it: the
# tests that open windows under wine need one, and no other test sees it.
#   with_display.sh COMMAND [ARGS...]
# Ends with status 77 (skipped) where Xvfb is not installed (Debian package xvfb).
set -euo pipefail

command -v Xvfb >/dev/null || { echo "with_display: no Xvfb (Debian xvfb); skipped" >&2; exit 77; }
work="$(mktemp -d "${TMPDIR:-/tmp}/veltro-display-XXXXXX")"
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
mkfifo "$work/display"
# Xvfb picks a free display number itself and writes it to the descriptor once it listens.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/log" 2>&1 &
xvfb=$!
if ! read -r -t 60 number <"$work/display"; then
  echo "with_display: Xvfb did not start: $(cat "$work/log")" >&2
  exit 1
fi
export DISPLAY=":$number"
"$@"
