#!/bin/bash
# Builds a small Windows x86-64 executable carrying a VERSIONINFO resource, for tests
# and for the demo installation's stand-in product program.
#
#   tools/make-pe-fixture.sh OUTPUT VERSION [STRING_TABLE]
#
# VERSION is the FileVersion text (e.g. 5.10.12.3); its numeric parts also make the
# binary FILEVERSION. STRING_TABLE is the language/code-page block, 040E04E2
# (Hungarian, code page 1250) by default; 040904B0 gives an English-only table;
# "none" builds the executable without a version resource.
# Needs binutils-mingw-w64-x86-64 (windres, as, ld).
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
    echo "usage: $0 OUTPUT VERSION [STRING_TABLE|none]" >&2
    exit 2
fi
output=$1
version=$2
table=${3:-040E04E2}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
src=$here/tests/fixtures/pe
prefix=x86_64-w64-mingw32-
for tool in windres as ld; do
    command -v "$prefix$tool" >/dev/null || { echo "$0: $prefix$tool not found (binutils-mingw-w64-x86-64)" >&2; exit 1; }
done

if [[ ! $version =~ ^[^\"\\]*$ ]]; then
    echo "$0: the version text must not contain quotes or backslashes" >&2
    exit 2
fi
# FILEVERSION takes four 16-bit numbers; parts that are missing or not numeric count 0.
IFS=. read -r -a parts <<<"$version"
commas=""
for i in 0 1 2 3; do
    part=${parts[$i]:-0}
    [[ $part =~ ^[0-9]{1,5}$ ]] && (( 10#$part <= 65535 )) || part=0
    commas+="${commas:+,}$((10#$part))"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

objects=("$work/entry.o")
"${prefix}as" "$src/entry.s" -o "$work/entry.o"
if [[ $table != none ]]; then
    if [[ ! $table =~ ^[0-9A-Fa-f]{8}$ ]]; then
        echo "$0: STRING_TABLE must be 8 hex digits (language and code page) or none" >&2
        exit 2
    fi
    "${prefix}windres" --preprocessor=cpp \
        -DQX_VERSION_TEXT="\\\"$version\\\"" -DQX_VERSION_COMMAS="$commas" \
        -DQX_LANG_BLOCK="\\\"${table^^}\\\"" -DQX_LANG_ID="0x${table:0:4}" \
        -DQX_CODEPAGE="$((16#${table:4:4}))" \
        -DQX_LANG_PRIMARY="$((16#${table:0:4} & 0x3FF))" -DQX_LANG_SUB="$((16#${table:0:4} >> 10))" \
        -O coff -i "$src/version.rc" -o "$work/version.o"
    objects+=("$work/version.o")
fi
"${prefix}ld" -e qx_entry --subsystem windows --no-insert-timestamp -s "${objects[@]}" -o "$work/out.exe"
mkdir -p "$(dirname "$output")"
mv -f "$work/out.exe" "$output"
