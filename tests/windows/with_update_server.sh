#!/usr/bin/env bash
# Runs a command of the Windows tests with the Linux build's local update server beside it on
# 127.0.0.1; the command finds it in VELTRO_TEST_UPDATE_SERVER ("http://127.0.0.1:PORT"). The
# server ends when the command has. Without the Linux build's server the test is skipped (77),
# or with --optional the command runs alone, without the variable.
#   with_update_server.sh [--optional] SERVER [SERVER-ARGS...] -- COMMAND [ARGS...]
set -euo pipefail

optional=no
if [ "$1" = "--optional" ]; then
  optional=yes
  shift
fi
server="$1"
shift
server_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  server_args+=("$1")
  shift
done
shift
if [ ! -x "$server" ]; then
  echo "no local update server at $server (build the Linux build's update_server_for_wine)" >&2
  [ "$optional" = yes ] && exec "$@"
  exit 77
fi

coproc SERVER { exec "$server" "${server_args[@]}"; }
server_pid=$SERVER_PID
to_server=${SERVER[1]}
if ! read -r -t 60 address <&"${SERVER[0]}"; then
  echo "the local update server did not start" >&2
  exit 1
fi
status=0
VELTRO_TEST_UPDATE_SERVER="$address" "$@" || status=$?
eval "exec $to_server>&-"  # its input closes: the server ends
wait "$server_pid" 2>/dev/null || true
exit "$status"
