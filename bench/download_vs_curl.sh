#!/usr/bin/env bash
# The package download against `curl -o`: a 100 MiB file over loopback, fetched by the curl tool
# and by Downloader (bench/download_once, a whole process as curl is), turn about, into the
# same folder. Prints every run, then the medians of wall and CPU time (user+sys) and the ratio.
# Before the timed runs, `curl -o /dev/null` against `curl -o FILE` shows whether the server or
# the file is what sets the pace.
#
# usage: bench/download_vs_curl.sh [-n RUNS] [--build DIR] [--server project|python] [--keep]
#   -n RUNS    timed runs of each client (default 9)
#   --build    the build folder with bench/download_once and bench/download_server (default build)
#   --server   project: the update server of src/sim in a process of its own (default);
#              python: python3 -m http.server, for a second opinion on the server's share
#   --keep     leave the temp folder in place and print its path
#
# The folder is $XDG_RUNTIME_DIR when set, else /tmp. Nothing leaves the machine: both servers
# listen on 127.0.0.1 and proxies are switched off for both clients.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runs=9
build="$here/../build"
server_kind=project
keep=0
size=$((100 << 20))

usage() { sed -n '8,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    -n) [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }; runs="$2"; shift 2 ;;
    --build) [[ $# -ge 2 ]] || { usage >&2; exit 2; }; build="$2"; shift 2 ;;
    --server) [[ $# -ge 2 && "$2" =~ ^(project|python)$ ]] || { usage >&2; exit 2; }
      server_kind="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done
fetch="$build/bench/download_once"
serve="$build/bench/download_server"
[[ -x "$fetch" && -x "$serve" ]] || { echo "build download_once and download_server in $build" >&2; exit 2; }
fetch="$(realpath "$fetch")"
serve="$(realpath "$serve")"
command -v curl >/dev/null || { echo "the curl tool is needed" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time is needed" >&2; exit 2; }

work="$(mktemp -d "${XDG_RUNTIME_DIR:-/tmp}/veltro-download.XXXXXX")"
server_pid=""
cleanup() {
  # A server ended by the signal has a status of its own, which is no failure here.
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true; fi
  if [[ $keep -eq 1 ]]; then echo "kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
export no_proxy='*' NO_PROXY='*'
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY

mkdir "$work/www"
head -c "$size" /dev/urandom >"$work/www/package.bin"

if [[ "$server_kind" == project ]]; then
  "$serve" "$work/www/package.bin" >"$work/url" &
  server_pid=$!
else
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  (cd "$work/www" && exec python3 -m http.server "$port" --bind 127.0.0.1 >/dev/null 2>&1) &
  server_pid=$!
  echo "http://127.0.0.1:$port/package.bin" >"$work/url"
fi
# Up to 30 s for the server to read the file and answer, one try every 100 ms.
url=""
for _ in $(seq 300); do
  url="$(cat "$work/url")"
  [[ -n "$url" ]] && curl -sfI "$url" >/dev/null 2>&1 && break
  url=""
  sleep 0.1
done
[[ -n "$url" ]] || { echo "the server did not answer" >&2; exit 1; }

# One timed run: "wall cpu" in seconds; the command's output and errors go to $work/log.
timed() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" >>"$work/log" 2>&1 ||
    { echo "failed: $*" >&2; cat "$work/log" >&2; exit 1; }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" '{ printf "%.4f %.2f\n", e - s, $1 + $2 }' "$work/cpu"
}
curl_to() { timed curl -s -o "$1" "$url"; }
veltro_to() { timed "$fetch" "$url" "$1"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load: $(uptime | sed 's/.*load average: //')"
echo "folder: $work, server: $server_kind, $url"
# The server's own pace: three runs each way, turn about.
: >"$work/null.times"
: >"$work/check.times"
for _ in 1 2 3; do
  curl_to /dev/null >>"$work/null.times"
  rm -f "$work/check.bin"
  curl_to "$work/check.bin" >>"$work/check.times"
done
echo "server check, median wall: curl -o /dev/null $(cut -d' ' -f1 "$work/null.times" | median) s," \
  "curl -o FILE $(cut -d' ' -f1 "$work/check.times" | median) s"
veltro_to "$work/veltro.bin" >/dev/null
cmp -s "$work/www/package.bin" "$work/veltro.bin" || { echo "download_once wrote other bytes" >&2; exit 1; }
rm -f "$work/check.bin" "$work/veltro.bin"

: >"$work/curl.times"
: >"$work/veltro.times"
for i in $(seq "$runs"); do
  # Each client goes first every other run, and each writes a new file, as it would the first
  # time: neither pays for cutting the other's 100 MiB.
  if ((i % 2)); then order="curl veltro"; else order="veltro curl"; fi
  for client in $order; do
    rm -f "$work/$client.bin"
    "${client}_to" "$work/$client.bin" >>"$work/$client.times"
  done
  echo "run $i: curl $(sed -n "${i}p" "$work/curl.times"), Downloader $(sed -n "${i}p" "$work/veltro.times")"
done
rm -f "$work/curl.bin" "$work/veltro.bin"

curl_wall="$(cut -d' ' -f1 "$work/curl.times" | median)"
veltro_wall="$(cut -d' ' -f1 "$work/veltro.times" | median)"
curl_cpu="$(cut -d' ' -f2 "$work/curl.times" | median)"
veltro_cpu="$(cut -d' ' -f2 "$work/veltro.times" | median)"
echo "median wall: curl -o ${curl_wall} s, Downloader ${veltro_wall} s, ratio $(awk -v a="$veltro_wall" -v b="$curl_wall" 'BEGIN { printf "%.2f", a / b }')"
echo "median cpu:  curl -o ${curl_cpu} s, Downloader ${veltro_cpu} s"
echo "load: $(uptime | sed 's/.*load average: //')"
