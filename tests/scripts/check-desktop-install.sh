#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks the desktop program's files.
# Usage: check-desktop-install.sh BUILD_DIR
set -euo pipefail
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" --component Unspecified >/dev/null
for file in bin/nerix share/applications/nerix.desktop \
            share/icons/hicolor/32x32/apps/nerix.png share/icons/hicolor/128x128/apps/nerix.png \
            share/icons/hicolor/256x256/apps/nerix.png; do
  [ -e "$prefix/$file" ] || { echo "missing $file"; exit 1; }
done
[ -x "$prefix/bin/nerix" ] || { echo "bin/nerix is not executable"; exit 1; }
grep -qx 'MimeType=x-scheme-handler/nerix;' "$prefix/share/applications/nerix.desktop" ||
  { echo "the desktop entry does not handle nerix: links"; exit 1; }
grep -qx 'Exec=nerix %u' "$prefix/share/applications/nerix.desktop" ||
  { echo "the desktop entry does not pass the link"; exit 1; }
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
