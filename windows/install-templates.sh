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
wine reg add "$key" /v templateInstallerPath /t REG_SZ /d "$folder\\ScreenSaverInstaller" /f /reg:64 >/dev/null
wine reg add "$key" /v MacOSTemplatePath /t REG_SZ /d "$folder\\macOSTemplate.zip" /f /reg:64 >/dev/null
