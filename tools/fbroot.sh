#!/usr/bin/env bash
# Makes a private Firebird root folder: the system's Firebird 3 files mirrored by
# symlinks, our own firebird.conf and our own security database with SYSDBA/plinthora.
# Point FIREBIRD at the folder to use it (embedded engine, or a private server).
#
#   tools/fbroot.sh DIR [PORT]
#
# PORT, when given, becomes RemoteServicePort (the server's port and the port clients
# of this root use for "localhost:"). Running it again brings DIR up to date and keeps
# an existing security database.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || -z "$1" ]]; then
  echo "usage: $0 DIR [PORT]" >&2
  exit 2
fi
port="${2:-}"
if [[ -n "$port" && ! "$port" =~ ^[0-9]+$ ]]; then
  echo "$0: PORT must be a number: $port" >&2
  exit 2
fi

sysroot=/usr/lib/x86_64-linux-gnu/firebird/3.0
securitysql=/usr/share/firebird/3.0/security.sql
isql=/usr/bin/isql-fb
for needed in "$sysroot/plugins/libEngine12.so" "$sysroot/intl/libfbintl.so" "$securitysql" "$isql"; do
  if [[ ! -e "$needed" ]]; then
    echo "$0: $needed is missing (install firebird3.0-server and firebird3.0-utils)" >&2
    exit 1
  fi
done

mkdir -p "$1"
root="$(cd "$1" && pwd -P)"

# Everything but intl/ and firebird.conf is a symlink into the system root.
for entry in "$sysroot"/*; do
  name="$(basename "$entry")"
  case "$name" in
    intl | firebird.conf) ;;
    *) ln -sfn "$entry" "$root/$name" ;;
  esac
done

# Through a symlinked libfbintl.so the engine reports WIN1250 as not installed: it
# must be a real file in a real folder.
if [[ -L "$root/intl" ]]; then
  rm -f "$root/intl"
fi
mkdir -p "$root/intl"
cp -fL "$sysroot/intl/libfbintl.so" "$root/intl/libfbintl.so"
cp -fL "$sysroot/intl/fbintl.conf" "$root/intl/fbintl.conf"

secdb="$root/security3.fdb"
conf="$root/firebird.conf"
conftmp="$(mktemp "$root/.firebird.conf.XXXXXX")"
{
  echo "# Private Firebird root made by tools/fbroot.sh; the system instance is not used."
  if [[ -n "$port" ]]; then
    echo "RemoteServicePort = $port"
  fi
  echo "RemoteBindAddress = 127.0.0.1"
  echo "SecurityDatabase = $secdb"
  echo "AuthServer = Srp, Legacy_Auth"
  echo "UserManager = Srp, Legacy_UserManager"
  echo "ServerMode = Super"
  echo "WireCrypt = Enabled"
} >"$conftmp"
chmod 644 "$conftmp"
mv -f "$conftmp" "$conf"

# The security database is made once, by the embedded engine. A marker tells a
# finished one from the remains of an interrupted run.
ready="$root/.security-ready"
if [[ -f "$secdb" && -f "$ready" ]]; then
  exit 0
fi
rm -f "$secdb" "$ready"

work="$(mktemp -d)"
cleanup() {
  rm -rf "$work"
  if [[ ! -f "$ready" ]]; then
    rm -f "$secdb"
  fi
}
trap cleanup EXIT
mkdir -p "$work/lock" "$work/tmp"

# security.sql without the INSERT of the stock SYSDBA record (the statement runs to
# its terminating semicolon over two lines).
{
  echo "SET SQL DIALECT 3;"
  echo "CREATE DATABASE '$secdb' USER 'SYSDBA' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;"
  sed '/^INSERT INTO PLG\$USERS/,/;/d' "$securitysql"
  echo "COMMIT;"
} >"$work/create.sql"
{
  echo "CONNECT '$secdb' USER 'SYSDBA';"
  echo "CREATE USER SYSDBA PASSWORD 'plinthora' USING PLUGIN Srp;"
  echo "CREATE USER SYSDBA PASSWORD 'plinthora' USING PLUGIN Legacy_UserManager;"
  echo "COMMIT;"
} >"$work/users.sql"

run_isql() {
  env FIREBIRD="$root" FIREBIRD_LOCK="$work/lock" FIREBIRD_TMP="$work/tmp" \
    ISC_USER= ISC_PASSWORD= "$isql" -q -b -e -i "$1" >"$work/isql.out" 2>&1 || {
    echo "$0: isql-fb failed on $1:" >&2
    cat "$work/isql.out" >&2
    exit 1
  }
}
run_isql "$work/create.sql"
run_isql "$work/users.sql"
chmod 660 "$secdb"
touch "$ready"
