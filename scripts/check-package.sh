#!/usr/bin/env bash
# Builds the Debian package from a build folder into a folder of its own and checks it: lintian
# finds no error in it, it holds the machine-readable copyright file, and README.md and
# docs/install.md name every file it installs. Exits 77 (skipped) where lintian is missing.
# Usage: scripts/check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)

for tool in lintian cpack dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "check-package: $tool is not installed"; exit 77; }
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log" >&2
  exit 1
fi
deb=$(find "$out" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || { echo "check-package: cpack made no .deb" >&2; exit 1; }

status=0
fail() {
  echo "check-package: $*" >&2
  status=1
}

# Errors fail; warnings and notes are shown (docs/install.md says why each one stays).
lintian --fail-on error --display-info "$deb" 2>&1 | grep -v 'running with root privileges' ||
  fail "lintian found errors in $(basename "$deb")"

files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|; /[^/]$/p')
grep -qx /usr/share/doc/veltro/copyright <<<"$files" || fail "no /usr/share/doc/veltro/copyright"
# sed reads the whole file: a reader that stops at the first line lets tar die of SIGPIPE when it
# writes the file in more than one piece, which pipefail takes for a failure (seen under load).
first=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/veltro/copyright | sed -n 1p)
[ "$first" = 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ] ||
  fail "the copyright file is not machine-readable (DEP-5)"

for doc in README.md docs/install.md; do
  while read -r path; do
    grep -qF "$(basename "$path")" "$root/$doc" || fail "$doc does not name $path"
  done <<<"$files"
done
exit $status
