#!/usr/bin/env bash
# Checks the Windows zip: it holds veltro.exe, veltro-cli.exe, README-windows.txt and LICENSE
# and nothing else (no DLL beside the programs), and the programs ask for no DLL but the
# system's own.
#   check-windows-zip.sh ZIP
set -euo pipefail

zip_file="$1"
expected=$'LICENSE\nREADME-windows.txt\nveltro-cli.exe\nveltro.exe'
entries="$(unzip -Z1 "$zip_file" | LC_ALL=C sort)"
if [ "$entries" != "$expected" ]; then
  echo "check-windows-zip: $zip_file holds:" >&2
  echo "$entries" >&2
  exit 1
fi

# The DLLs every Windows 10 has; a DLL of the toolchain (libstdc++, libgcc, libwinpthread) or
# of a library would have to travel beside the program.
system_dlls=" advapi32.dll cfgmgr32.dll comctl32.dll comdlg32.dll gdi32.dll hid.dll kernel32.dll "
system_dlls+="msvcrt.dll ole32.dll setupapi.dll "
system_dlls+="shell32.dll user32.dll winhttp.dll ws2_32.dll "
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unzip -q "$zip_file" veltro.exe veltro-cli.exe -d "$work"
status=0
for program in veltro.exe veltro-cli.exe; do
  while read -r dll; do
    lower="$(echo "$dll" | tr 'A-Z' 'a-z')"
    case "$system_dlls" in
      *" $lower "*) ;;
      *)
        echo "check-windows-zip: $program needs $dll, which is no system DLL" >&2
        status=1
        ;;
    esac
  done < <(x86_64-w64-mingw32-objdump -p "$work/$program" | sed -n 's/^\s*DLL Name: //p')
done
[ "$status" = 0 ] && echo "check-windows-zip: $zip_file holds the programs alone, with their README and licence"
exit "$status"
