#!/usr/bin/env bash
# Copies the icons that catalogue.txt names out of an unpacked icon package and writes symbols.qrc.
#   npm pack @tabler/icons && tar xzf tabler-icons-*.tgz && resources/symbols/vendor.sh package
set -euo pipefail
src=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
rm -rf outline filled
mkdir -p outline filled
cp "$src/LICENSE" LICENSE
files=()
while read -r name file; do
  case "$name" in ''|'#'*) continue ;; esac
  cp "$src/icons/outline/$file.svg" outline/
  files+=("outline/$file.svg")
  if [ -f "$src/icons/filled/$file.svg" ]; then
    cp "$src/icons/filled/$file.svg" filled/
    files+=("filled/$file.svg")
  fi
done < catalogue.txt
{
  echo '<!DOCTYPE RCC>'
  echo '<RCC version="1.0">'
  echo '  <qresource prefix="/symbols">'
  echo '    <file>catalogue.txt</file>'
  printf '%s\n' "${files[@]}" | sort -u | sed 's|.*|    <file>&</file>|'
  echo '  </qresource>'
  echo '</RCC>'
} > symbols.qrc
