#!/usr/bin/env bash
# veltro-cli.exe end to end under wine, on the inputs a user gives it: an update file with a
# Chinese name, made and described by the program itself, and a simulated device that it probes,
# identifies, configures, updates and checks against the local update server. Each step's exit status and lines are checked; where the
# Linux build's program is given as well, it runs the same steps on a device of its own, and
# both must print the same (line ends aside) and leave the same device memories.
#   cli_under_wine.sh WINE VELTRO-CLI.EXE [LINUX-VELTRO-CLI]
set -euo pipefail

wine="$1"
exe="$2"
linux="${3:-}"
[ -n "$linux" ] && [ ! -x "$linux" ] && linux=""

work="$(mktemp -d "${TMPDIR:-/tmp}/veltro-wine-cli-XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# run_windows NAME EXPECTED-STATUS ARGS...: the Windows program's stdout in NAME.out, its
# stderr in NAME.err, both without the console's carriage returns.
run_windows() {
  local name="$1" expected="$2" status=0
  shift 2
  "$wine" "$exe" "$@" >"$name.raw" 2>"$name.raw-err" </dev/null || status=$?
  tr -d '\r' <"$name.raw" >"$name.out"
  tr -d '\r' <"$name.raw-err" >"$name.err"
  [ "$status" = "$expected" ] || fail "$name: exit status $status, not $expected: $(cat "$name.err")"
}

# run NAME EXPECTED-STATUS ARGS...: as run_windows, and the Linux program the same way, its
# output in linux/NAME.out.
run() {
  local name="$1" expected="$2" status=0
  shift 2
  run_windows "$name" "$expected" "$@"
  [ -z "$linux" ] && return 0
  status=0
  (cd linux && "$linux" "$@" >"$name.out" 2>"$name.err" </dev/null) || status=$?
  [ "$status" = "$expected" ] || fail "$name: the Linux build's exit status is $status"
  diff -u "linux/$name.out" "$name.out" || fail "$name: printed otherwise than the Linux build"
}

# expect NAME TEXT: the step printed the line.
expect() {
  grep -qxF -- "$2" "$1.out" || fail "$1: no line '$2' in: $(cat "$1.out")"
}

mkdir linux
head -c 5000 /dev/zero | tr '\0' 'A' >a0.bin
head -c 3000 /dev/zero | tr '\0' 'B' >w73.bin
cp a0.bin w73.bin linux/

run version 0 --version
expect version "build brand: 青禾/飞飞鹰"

run pack 0 vup pack 更新.vup --area0 a0.bin --model W73=w73.bin
expect pack "written: 更新.vup"
run vup-info 0 vup info 更新.vup
expect vup-info "area0: offset 0, length 5000"
expect vup-info '  model "W73 ": image offset 280, length 3000, reserved 0'
run vup-missing 1 vup info 没有.vup

run probe 0 --sim 设备 probe
expect probe "firmware version: 1011"
expect probe "capacity: 8388608"
run info 0 --sim 设备 info
expect info "数据更新服务   连接成功！   当前版本：20130622"
expect info "  brand            青禾/飞飞鹰"
run config-set 0 --sim 设备 --yes config set x=off timezone=9
expect config-set "配置成功！"
run config-show 0 --sim 设备 config show
grep -q '^  x *off ' config-show.out || fail "config-show: x is not off: $(cat config-show.out)"
run update 0 --sim 设备 --yes update 更新.vup
expect update "更新成功！"
run updated 0 --sim 设备 info
expect updated "  dataVersion      0"
# wine has no HID device to show: the real devices' backend finds none.
run_windows no-device 1 probe
grep -qxF "No device (USB 0416:b500) is connected." no-device.err ||
  fail "no-device: $(cat no-device.err)"
run_windows devices 0 devices
# Nor a removable disk: the eject pass finds none and ejects nothing.
run_windows eject 0 eject
grep -qxF "no removable disks" eject.out || fail "eject: $(cat eject.out eject.err)"
run_windows eject-json 0 --json eject
grep -qxF '{"disks":[]}' eject-json.out || fail "eject --json: $(cat eject-json.out eject-json.err)"
# The version check and the package download through WinHTTP, against the local update server
# where the test has one (VELTRO_TEST_UPDATE_SERVER, serving this build's version file and a
# package). wine has no archiver installed: the package, once downloaded, is refused for that.
if [ -n "${VELTRO_TEST_UPDATE_SERVER:-}" ]; then
  host="${VELTRO_TEST_UPDATE_SERVER#http://}"
  run check 0 --sim 设备 --version-host "A=$host" check
  expect check "network version: 20261201"
  expect check "package: http://$host/pkg/update.zip"
  run_windows online 1 --sim 设备 --version-host "A=$host" --yes update --online
  grep -q "没有发现解压工具" online.err || fail "online: $(cat online.err)"
  run_windows no-server 1 --sim 设备 --version-host A=127.0.0.1:1 check
  grep -q "获取版本失败！请使用本地文件更新！" no-server.err || fail "no-server: $(cat no-server.err)"
else
  echo "no local update server: check and update --online not run"
fi

if [ -n "$linux" ]; then
  for memory in param.bin data.bin; do
    cmp -s "设备/$memory" "linux/设备/$memory" || fail "$memory differs from the Linux build's"
  done
  echo "compared with the Linux build: $linux"
fi
[ "$failures" = 0 ] && echo "all steps as expected"
exit $((failures > 0))
