#!/usr/bin/env bash
# What one `veltro-cli update FILE` costs as a whole process on a simulated device whose link
# moves one report per millisecond (full-speed USB): wall time, CPU time (user+sys of the
# process and all its threads), and wall time over the time the link itself needs.
#
# usage: bench/cli_update_cost.sh [-n RUNS] [--cli PATH]... [--keep]
#   -n RUNS     timed runs per binary (default 3)
#   --cli PATH  the veltro-cli to measure (default build/veltro-cli); given twice or more, the
#               binaries take turns run by run, so that load from elsewhere hits each alike
#   --keep      leave the temp folder in place and print its path
#
# Nothing leaves the machine: the update file is local, and the version check that
# identification starts is sent to a closed port on 127.0.0.1 with proxies switched off.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
runs=3
clis=()
keep=0
region_bytes=$((512 * 1024))
delay_us=1000

usage() { sed -n '6,10p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    -n) [[ $# -ge 2 && "$2" =~ ^[1-9][0-9]*$ ]] || { usage >&2; exit 2; }; runs="$2"; shift 2 ;;
    --cli) [[ $# -ge 2 ]] || { usage >&2; exit 2; }; clis+=("$2"); shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done
[[ ${#clis[@]} -gt 0 ]] || clis=("$here/../build/veltro-cli")
for i in "${!clis[@]}"; do
  [[ -x "${clis[$i]}" ]] || { echo "not an executable: ${clis[$i]}" >&2; exit 2; }
  clis[i]="$(realpath "${clis[$i]}")"
done
command -v python3 >/dev/null || { echo "python3 is needed" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/veltro-cli-cost.XXXXXX")"  # mode 0700
if [[ $keep -eq 1 ]]; then
  trap 'echo "kept: $work" >&2' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi

# A port that nothing listens on: bound once by the kernel's choice, then released, so the
# version check is refused at once instead of waiting on a time-out or a name lookup.
closed_port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
host_args=()
for row in A B C D E; do
  host_args+=(--version-host "$row=127.0.0.1:$closed_port")
  export "VELTRO_VERSION_HOST_$row=127.0.0.1:$closed_port"
done
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy='*' NO_PROXY='*'

# The update file: one 512 KiB region of incompressible bytes, the brand this build accepts
# (vup pack's default).
head -c "$region_bytes" /dev/urandom > "$work/area2.bin"
"${clis[0]}" vup pack "$work/update.vup" --area2 "$work/area2.bin" > /dev/null

# Factory state from a read-only command, then two timing variants of it: the paced one for the
# timed runs and an unpaced one for the quick traced run that counts the reports.
set_delay() {  # DIR DELAY_US
  python3 - "$1/device.json" "$2" <<'EOF'
import json, sys
path, delay = sys.argv[1], int(sys.argv[2])
with open(path) as f:
    config = json.load(f)
config.setdefault("timing", {})["reportDelayUs"] = delay
with open(path, "w") as f:
    json.dump(config, f, indent=2)
    f.write("\n")
EOF
}
"${clis[0]}" --sim "$work/factory" "${host_args[@]}" probe > /dev/null
cp -r "$work/factory" "$work/paced"
set_delay "$work/paced" "$delay_us"
cp -r "$work/factory" "$work/unpaced"
set_delay "$work/unpaced" 0

# GNU time reports user+sys of the child including its threads; without it a python3 wrapper
# reads the same from getrusage(RUSAGE_CHILDREN).
if /usr/bin/time -f '%U' -o /dev/null true 2>/dev/null; then
  measure() {  # OUT_CPU_FILE COMMAND...: prints "user sys" into the file
    local out="$1"; shift
    /usr/bin/time -f '%U %S' -o "$out" "$@"
  }
else
  measure() {
    local out="$1"; shift
    python3 - "$out" "$@" <<'EOF'
import resource, subprocess, sys
rc = subprocess.call(sys.argv[2:])
r = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write(f"{r.ru_utime:.3f} {r.ru_stime:.3f}\n")
sys.exit(rc)
EOF
  }
fi

# Reports per update, counted on the link (-v traces every report that got through), per
# binary in case a build changes the exchange. Data reports alone would be region/64.
declare -a reports
for i in "${!clis[@]}"; do
  rm -rf "$work/run"; cp -r "$work/unpaced" "$work/run"
  if ! "${clis[$i]}" --sim "$work/run" "${host_args[@]}" --yes -v update "$work/update.vup" \
      > "$work/trace.out" 2> "$work/trace.err"; then
    echo "the counting run of ${clis[$i]} failed:" >&2; tail -5 "$work/trace.err" >&2; exit 1
  fi
  reports[i]="$(grep -Ec '^(->|<-) [0-9]+ bytes' "$work/trace.err" || true)"
  data_reports=$((region_bytes / 64))
  if [[ "${reports[$i]}" -lt "$data_reports" ]]; then
    echo "counted ${reports[$i]} reports for ${clis[$i]}, fewer than the $data_reports data reports; using those" >&2
    reports[i]=$data_reports
  fi
done

echo "veltro-cli update, ${region_bytes} B region, reportDelayUs ${delay_us}, ${runs} run(s) per binary"
echo "cpus: $(nproc)  loadavg before: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!clis[@]}"; do echo "cli[$i]: ${clis[$i]} (${reports[$i]} reports per update)"; done
printf '%-6s %-4s %9s %9s %9s %10s\n' cli run wall_s cpu_s cpu/wall wall/link
results="$work/results.tsv"
: > "$results"
for ((r = 1; r <= runs; r++)); do
  for i in "${!clis[@]}"; do
    rm -rf "$work/run"; cp -r "$work/paced" "$work/run"
    start="$EPOCHREALTIME"
    if ! measure "$work/cpu" "${clis[$i]}" --sim "$work/run" "${host_args[@]}" --yes \
        update "$work/update.vup" > "$work/run.out" 2> "$work/run.err"; then
      echo "run $r of ${clis[$i]} failed:" >&2; tail -5 "$work/run.err" "$work/run.out" >&2; exit 1
    fi
    end="$EPOCHREALTIME"
    read -r user sys < <(tail -1 "$work/cpu")
    line="$(awk -v s="$start" -v e="$end" -v u="$user" -v y="$sys" -v n="${reports[$i]}" \
      -v d="$delay_us" 'BEGIN { w = e - s; c = u + y;
        printf "%.3f\t%.3f\t%.1f\t%.3f", w, c, 100 * c / w, w / (n * d / 1e6) }')"
    printf '%s\t%s\n' "$i" "$line" >> "$results"
    IFS=$'\t' read -r wall cpu pct ratio <<< "$line"
    printf '%-6s %-4s %9s %9s %8s%% %10s\n' "[$i]" "$r" "$wall" "$cpu" "$pct" "$ratio"
  done
done

echo "loadavg after: $(cut -d' ' -f1-3 /proc/loadavg)"
for i in "${!clis[@]}"; do
  awk -F'\t' -v k="$i" '
    function median(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j-1] > a[j]; j--) { t = a[j]; a[j] = a[j-1]; a[j-1] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == k { n++; w[n] = $2; c[n] = $3; p[n] = $4; q[n] = $5 }
    END { printf "median [%s]: wall %.3f s, cpu %.3f s, cpu/wall %.1f%%, wall/link %.3f\n",
                 k, median(w, n), median(c, n), median(p, n), median(q, n) }' "$results"
done
