#!/usr/bin/env bash
# Registers the built program as the current user's handler of pavorin: links, so a callback
# URL sent from a shortcut (xdg-open 'pavorin://run-success?…') reaches it without installing.
# scripts/register-url-handler.sh PROGRAM
# Writes $XDG_DATA_HOME/applications/pavorin.desktop (rewritten when the program moved), puts the
# application's icon into the user's icon theme and makes the entry the default for
# x-scheme-handler/pavorin; running it again changes nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "$1")
[ -x "$program" ] || { echo "register-url-handler: $program is not a program" >&2; exit 1; }
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="$apps/pavorin.desktop"
mkdir -p "$apps"

# A path with characters that desktop entries reserve is quoted, with \, ", ` and $ escaped
# inside the quotes. A plain path stays bare: xdg-open without a desktop environment takes the
# Exec line's first word as it stands and cannot read quotes.
case "$program" in
  *[[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`]*)
    quoted="\"$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g')\"" ;;
  *) quoted=$program ;;
esac
wanted="[Desktop Entry]
Type=Application
Name=Pavorin
Comment=A richer home for your shortcuts
Exec=$quoted %u
Icon=pavorin
Terminal=false
Categories=Utility;
MimeType=x-scheme-handler/pavorin;
NoDisplay=true"

if [ ! -f "$entry" ] || [ "$(cat "$entry")" != "$wanted" ]; then
  printf '%s\n' "$wanted" >"$entry.tmp"
  mv "$entry.tmp" "$entry"
fi
# The icon the entry names, where the icon theme looks for the user's own icons.
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor/scalable/apps"
mkdir -p "$icons"
if ! cmp -s "$root/resources/pavorin.svg" "$icons/pavorin.svg"; then
  cp "$root/resources/pavorin.svg" "$icons/pavorin.svg.tmp"
  mv "$icons/pavorin.svg.tmp" "$icons/pavorin.svg"
fi
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default pavorin.desktop x-scheme-handler/pavorin
else
  # Without xdg-utils the user's default list is written as xdg-mime would.
  list="${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list"
  mkdir -p "$(dirname "$list")"
  touch "$list"
  if ! grep -qx 'x-scheme-handler/pavorin=pavorin.desktop' "$list"; then
    grep -v '^x-scheme-handler/pavorin=' "$list" >"$list.tmp" || true
    if grep -qx '\[Default Applications\]' "$list.tmp"; then
      sed -i 's|^\[Default Applications\]$|&\nx-scheme-handler/pavorin=pavorin.desktop|' "$list.tmp"
    else
      printf '[Default Applications]\nx-scheme-handler/pavorin=pavorin.desktop\n' >>"$list.tmp"
    fi
    mv "$list.tmp" "$list"
  fi
fi
