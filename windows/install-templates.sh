#!/usr/bin/env bash
# Puts what the plug-in's installer would put in place into a Wine prefix:
# the templates folder under C:\Program Files\Pondwick\Glarvex\Templates and
# the registry values HKLM\Software\Pondwick\Glarvex templateInstallerPath and
# MacOSTemplatePath in the 64-bit view.
#
# Usage: WINEPREFIX=<prefix> windows/install-templates.sh <templates folder>
#   <templates folder>: the build's ScreenSaverTemplates folder.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: WINEPREFIX=<prefix> $0 <templates folder>" >&2; exit 2; }
source_dir=$1
[ -n "${WINEPREFIX:-}" ] || { echo "install-templates: WINEPREFIX is not set" >&2; exit 2; }
[ -f "$source_dir/ScreenSaverInstaller" ] && [ -f "$source_dir/macOSTemplate.zip" ] \
  || { echo "install-templates: $source_dir is not a templates folder" >&2; exit 1; }

target="$WINEPREFIX/drive_c/Program Files/Pondwick/Glarvex/Templates"
rm -rf -- "$target"
mkdir -p -- "$target"
cp -R -- "$source_dir/." "$target/"

key='HKLM\Software\Pondwick\Glarvex'
folder='C:\Program Files\Pondwick\Glarvex\Templates'
# reg prints its errors on standard output: keep it for a failure. Once in a
# test run a write was refused without a word of why, so a refused write is
# said and tried again before the script gives up.
set_value() {
  local out try
  for try in 1 2 3; do
    out=$(wine reg add "$key" /v "$1" /t REG_SZ /d "$2" /f /reg:64 2>&1) && return 0
    echo "install-templates: reg add $key /v $1 failed (try $try): $out" >&2
    sleep 1
  done
  return 1
}
set_value templateInstallerPath "$folder\\ScreenSaverInstaller"
set_value MacOSTemplatePath "$folder\\macOSTemplate.zip"
