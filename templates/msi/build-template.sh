#!/usr/bin/env bash
# Builds the template installer databases from ScreenSaverInstaller.wxs and the
# table files in tables/, with wixl, msibuild and gcab (msitools).
#
#   build-template.sh common   <source dir> <work dir>
#       Makes what every language shares, once: the payload files (named by
#       their File key: placeholders that the exporter replaces, and the about
#       document made from About.txt), one small uncompressed cabinet per file,
#       the two setup bitmaps and the MsiFileHash table of the payload.
#   build-template.sh language <source dir> <work dir> <language id> <LCID> <output .msi> <versions>
#       Builds the template of one language from the shared parts. <versions>
#       holds a line "<File key><tab><version>" for each payload file that
#       carries a version (the SDL2 libraries), read by file_version from the
#       very files the build packs.
#
# wixl makes the product, folders, components, files, registry entries and
# upgrade rules with one cabinet for everything; msibuild then gives every
# file its own embedded cabinet (the exporter replaces each one on its own),
# adds the setup dialogs and bitmaps, the file hashes, and stamps the language.
set -euo pipefail

mode=$1
src=$2
work=$3

# File key, cabinet stream and sequence number of each payload file: one
# Media row (tables/Media.idt) per cabinet, in this order.
files=(
  "audioFile audioFile.cab 1"
  "videoFile videoFile.cab 2"
  "screenSaverFile32 thrity2Bit.cab 3"
  "screenSaverFile64 sixty4Bit.cab 4"
  "SDL64Bitdll sdl64.cab 5"
  "SDL32Bitdll sdl32.cab 6"
  "settingsFile settingsFile.cab 7"
  "aboutFile aboutFile.cab 8"
)

# A GUID in registry form made from the md5 of a text, so that a rebuild of
# the same language gives the same database (version-4 and variant digits set).
stable_guid() {
  local h
  h=$(printf '%s' "$1" | md5sum | tr 'a-f' 'A-F')
  printf '{%s-%s-4%s-%s%s-%s}' "${h:0:8}" "${h:8:4}" "${h:13:3}" "A" "${h:17:3}" "${h:20:12}"
}

# The four parts of a file's MD5 as MsiFileHash holds them: the digest read as
# four little-endian 32-bit numbers, written as signed decimals.
hash_parts() {
  local h part i value
  h=$(md5sum "$1" | cut -c1-32)
  for i in 0 8 16 24; do
    part=${h:$i:8}
    value=$((16#${part:6:2}${part:4:2}${part:2:2}${part:0:2}))
    if ((value >= 2147483648)); then value=$((value - 4294967296)); fi
    printf '\t%d' "$value"
  done
}

common() {
  rm -rf "$work/common"
  mkdir -p "$work/common/payload" "$work/common/cabs" "$work/common/tables/Binary"

  local entry key stream seq
  for entry in "${files[@]}"; do
    read -r key stream seq <<<"$entry"
    if [[ $key == aboutFile ]]; then
      # The about document stays as the template has it (the exporter
      # leaves it alone); Windows line ends for Notepad.
      sed 's/$/\r/' "$src/About.txt" >"$work/common/payload/$key"
    else
      printf 'Placeholder for %s: the exporter puts the real file in its place.\n' "$key" \
        >"$work/common/payload/$key"
    fi
    gcab -c -n "$work/common/cabs/$stream" "$work/common/payload/$key"
  done

  # Banner 493x58 and dialog 493x312, the sizes the setup pages show them at.
  convert -size 493x58 gradient:'#1d4e89-#e8f1fb' -type TrueColor \
    "bmp3:$work/common/tables/Binary/WixUI_Bmp_Banner.bmp"
  convert -size 493x312 gradient:'#e8f1fb-#1d4e89' -type TrueColor \
    "bmp3:$work/common/tables/Binary/WixUI_Bmp_Dialog.bmp"

  {
    printf 'File_\tOptions\tHashPart1\tHashPart2\tHashPart3\tHashPart4\n'
    printf 's72\ti2\ti4\ti4\ti4\ti4\n'
    printf 'MsiFileHash\tFile_\n'
    for entry in "${files[@]}"; do
      read -r key stream seq <<<"$entry"
      printf '%s\t0%s\n' "$key" "$(hash_parts "$work/common/payload/$key")"
    done
  } >"$work/common/tables/MsiFileHash.idt"

  cp "$src"/tables/*.idt "$work/common/tables/"
  printf '\n\n65001\t_ForceCodepage\n' >"$work/common/tables/_ForceCodepage.idt"
}

language() {
  local id=$1 lcid=$2 output=$3 versions=$4
  local dir="$work/$id"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$src/ScreenSaverInstaller.wxs" "$dir/"
  ln -s ../common/payload "$dir/payload"

  wixl -a x64 -D "Language=$lcid" -D "LanguageId=$id" -o "$dir/template.msi" "$dir/ScreenSaverInstaller.wxs"

  local args=()
  # UTF-8 strings: any product, author or folder name the user types fits.
  args+=(-i _ForceCodepage.idt)
  local table
  for table in Media Dialog Control ControlEvent ControlCondition EventMapping CheckBox TextStyle Binary MsiFileHash; do
    args+=(-i "$table.idt")
  done

  local entry key stream seq
  for entry in "${files[@]}"; do
    read -r key stream seq <<<"$entry"
    args+=(-q "UPDATE File SET Sequence=$seq WHERE File='$key'")
    args+=(-a "$stream" "../cabs/$stream")
  done
  # wixl ends registry keys with a backslash; the engine opens the key by name.
  local regkey='Software\Pondwick\Kestrelplay\[ProductName]'
  args+=(-q "UPDATE \`Registry\` SET \`Key\`='$regkey'")
  # SDL2.dll is one file in each system folder for every screen saver: its
  # components count their users in the shared-DLL registry as well
  # (msidbComponentAttributesSharedDllRefCount, 8; with 64-bit, 256), so
  # the last screen saver removed takes it, and no earlier one.
  args+=(-q "UPDATE Component SET Attributes=264 WHERE Component='SDL64BitdllComponent'")
  args+=(-q "UPDATE Component SET Attributes=8 WHERE Component='SDL32BitdllComponent'")
  # A library in a shared system folder carries the version of the file the
  # exporter packs, so Windows Installer's file versioning applies: a newer
  # SDL2.dll another program put there is left in place, an older one is
  # replaced. The exporter leaves these cells as they are.
  local version_key version
  while IFS=$'\t' read -r version_key version; do
    if [[ ! $version_key =~ ^[A-Za-z0-9_]+$ || ! $version =~ ^[0-9]+(\.[0-9]+){3}$ ]]; then
      echo "build-template.sh: bad line in $versions" >&2
      exit 1
    fi
    args+=(-q "UPDATE File SET Version='$version' WHERE File='$version_key'")
  done <"$versions"
  # The media are installed read-only (and stay uncompressed in their cabinets).
  args+=(-q "UPDATE File SET Attributes=513 WHERE File='audioFile'")
  args+=(-q "UPDATE File SET Attributes=513 WHERE File='videoFile'")

  args+=(-q "UPDATE Property SET Value='$(stable_guid "product $id")' WHERE Property='ProductCode'")
  args+=(-q "INSERT INTO Property (Property, Value) VALUES ('DefaultUIFont', 'WixUI_Font_Normal')")
  args+=(-q "INSERT INTO Property (Property, Value) VALUES ('WixUI_Mode', 'Mondo')")
  args+=(-q "INSERT INTO InstallUISequence (Action, Condition, Sequence) VALUES ('WelcomeDlg', 'NOT Installed', 1297)")
  args+=(-q "INSERT INTO InstallUISequence (Action, Sequence) VALUES ('ProgressDlg', 1299)")
  args+=(-q "INSERT INTO InstallUISequence (Action, Sequence) VALUES ('ExitDialog', -1)")
  args+=(-q "INSERT INTO InstallUISequence (Action, Sequence) VALUES ('UserExit', -2)")
  args+=(-q "INSERT INTO InstallUISequence (Action, Sequence) VALUES ('FatalError', -3)")
  args+=(-s "Screen Saver" "You" "x64;$lcid" "$(stable_guid "package $id")")

  (cd "$work/common/tables" && msibuild "$dir/template.msi" "${args[@]}")

  mkdir -p "$(dirname "$output")"
  mv "$dir/template.msi" "$output.tmp"
  mv "$output.tmp" "$output"
  rm -rf "$dir"
}

case "$mode" in
  common) common ;;
  language) language "$4" "$5" "$6" "$7" ;;
  *) echo "usage: $0 common|language <source dir> <work dir> [...]" >&2; exit 2 ;;
esac
