#!/bin/bash
# Makes a demo installation of the product in which the tool runs on the embedded
# Firebird engine, with no database server to start:
#
#   tools/make-demo.sh DEMO_DIR [QXMENTES_BINARY]
#
#   DEMO_DIR/program/    QXMentes, Tarlom.ini, tarlom.exe (version 5.10.12.3), mentések/
#   DEMO_DIR/network/    tarlom.reg, avconfig_1.ini, TarlomServer.ini
#   DEMO_DIR/data/       the five product databases (dialect 1, WIN1250)
#   DEMO_DIR/firebird/   the demo's own Firebird root (own security database)
#   DEMO_DIR/run.sh      starts the tool with that root; arguments go to the program
#
# QXMENTES_BINARY defaults to build/QXMentes of this repository. Running it again
# recreates the databases and the product's files; backups in program/mentések and the
# tool's own settings stay.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || -z "$1" ]]; then
    echo "usage: $0 DEMO_DIR [QXMENTES_BINARY]" >&2
    exit 2
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
binary=${2:-$repo/build/QXMentes}
if [[ ! -x $binary ]]; then
    echo "$0: $binary is not an executable (build the QXMentes target first)" >&2
    exit 1
fi
for tool in isql-fb iconv; do
    command -v "$tool" >/dev/null || { echo "$0: $tool not found (firebird3.0-utils, libc-bin)" >&2; exit 1; }
done

mkdir -p "$1"
demo=$(cd "$1" && pwd -P)
program=$demo/program
network=$demo/network
data=$demo/data
fbroot=$demo/firebird
fbrun=$demo/firebird-run
mkdir -p "$program/mentések" "$network" "$data" "$fbrun/lock" "$fbrun/tmp"

# The product's files are Windows files: code page 1250, CR LF line ends.
write_cp1250() {
    local target=$1 temp
    temp=$(mktemp "$(dirname "$target")/.make-demo.XXXXXX")
    sed 's/$/\r/' | iconv -f UTF-8 -t CP1250 >"$temp"
    chmod 644 "$temp"
    mv -f "$temp" "$target"
}

# ---- program folder ----------------------------------------------------------------
temp=$(mktemp "$program/.QXMentes.XXXXXX")
cp -f "$binary" "$temp"
chmod 755 "$temp"
mv -f "$temp" "$program/QXMentes"

write_cp1250 "$program/Tarlom.ini" <<EOF
[Initial]
IBDBPath=$data/tarlom.gdb
netdir=$network/
Search_For_New_Version=1
EOF

# The product's invoicing client stands in as a small Windows executable that carries
# the product version in its version resource.
if command -v x86_64-w64-mingw32-windres >/dev/null && command -v x86_64-w64-mingw32-ld >/dev/null; then
    "$repo/tools/make-pe-fixture.sh" "$program/tarlom.exe" 5.10.12.3
else
    cp -f "$repo/tests/fixtures/tarlom-5.10.12.3.exe" "$program/tarlom.exe"
fi

# ---- network folder ----------------------------------------------------------------
write_cp1250 "$network/tarlom.reg" <<'EOF'
[Regisztracio]
Tulajdonos=Demó Számlázó Kft.
Sorozatszam=QX-DEMO-0001
Felhasznalok=5
EOF
write_cp1250 "$network/avconfig_1.ini" <<'EOF'
[Nyomtatas]
Nyomtato=PDF
Peldanyszam=2
Fejlec=Demó Számlázó Kft., 1011 Budapest, Fő utca 1.
EOF
write_cp1250 "$network/TarlomServer.ini" <<EOF
[Mentes]
Idopont=$(date +%Y.%m.%d)
Szamitogep=$(hostname)
UserID=1
[Egyeb]
RESTORE=False
EOF
rm -f "$network/Backup.log"

# ---- Firebird root and databases ---------------------------------------------------
fbroot_script=$repo/tools/fbroot.sh
if [[ ! -x $fbroot_script ]]; then
    echo "$0: $fbroot_script is missing" >&2
    exit 1
fi
# The demo has no server: "localhost" of its root is port 1, where nothing listens, so
# the local services go to the embedded engine even on a machine whose own Firebird
# server answers on 3050 (with another administrator password).
"$fbroot_script" "$fbroot" 1
export FIREBIRD=$fbroot FIREBIRD_LOCK=$fbrun/lock FIREBIRD_TMP=$fbrun/tmp
unset ISC_USER ISC_PASSWORD

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

isql() {
    if ! isql-fb -q -b -e -i "$1" >"$work/isql.out" 2>&1; then
        echo "$0: isql-fb failed on $1:" >&2
        cat "$work/isql.out" >&2
        exit 1
    fi
}

sql_text() {
    printf '%s' "${1//\'/\'\'}"
}

# The tables of the product's registered clients, as the tool reads and empties them.
user_tables() {
    cat <<'EOF'
CREATE TABLE actuser (usernum INTEGER, ipadress VARCHAR(40), handle INTEGER);
CREATE TABLE iactuser (pkod INTEGER, ipaddress VARCHAR(40), handle INTEGER);
CREATE TABLE qxiactuser (usernum INTEGER, ipaddress VARCHAR(40), handle INTEGER);
EOF
}

invoice_tables() {
    cat <<'EOF'
CREATE TABLE partner (id INTEGER NOT NULL PRIMARY KEY, name VARCHAR(80));
CREATE TABLE szamla (
  id INTEGER NOT NULL PRIMARY KEY,
  szamlaszam VARCHAR(20),
  partner_id INTEGER,
  kelt DATE,
  osszeg NUMERIC(15, 2),
  megjegyzes VARCHAR(200));
INSERT INTO partner VALUES (1, 'Árvíztűrő tükörfúrógép Kft.');
INSERT INTO partner VALUES (2, 'Őszibarack és Társa Bt.');
INSERT INTO partner VALUES (3, 'Kovács Ügyvédi Iroda');
INSERT INTO partner VALUES (4, 'Szőlőskert Zrt.');
INSERT INTO szamla VALUES (1, 'SZ-2024/0001', 1, '17-MAY-2024', 125000.00, 'Fúrógép javítása, alkatrészekkel');
INSERT INTO szamla VALUES (2, 'SZ-2024/0002', 2, '21-MAY-2024', 48260.50, 'Őszi gyümölcsszállítás');
INSERT INTO szamla VALUES (3, 'SZ-2024/0003', 3, '03-JUN-2024', 90000.00, 'Jogi tanácsadás – június');
INSERT INTO szamla VALUES (4, 'SZ-2024/0004', 1, '12-JUN-2024', 15240.00, 'Árvíztűrő tömítés, 12 db');
INSERT INTO szamla VALUES (5, 'SZ-2024/0005', 4, '01-JUL-2024', 312500.00, 'Szüreti eszközök bérlése');
EOF
}

for name in tarlom.gdb scan.gdb qxkeszpenz.gdb berlet.gdb qx_haszon.gdb; do
    path=$data/$name
    rm -f "$path"
    {
        echo "SET SQL DIALECT 1;"
        echo "SET NAMES UTF8;"
        echo "CREATE DATABASE '$(sql_text "$path")' USER 'SYSDBA' PASSWORD 'plinthora'"
        echo "  PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1250;"
        user_tables
        if [[ $name == tarlom.gdb ]]; then
            invoice_tables
        fi
        echo "COMMIT;"
    } >"$work/create.sql"
    isql "$work/create.sql"
    chmod 664 "$path"

    # Read back what the tool relies on: dialect 1 and WIN1250.
    cat >"$work/check.sql" <<EOF
CONNECT '$(sql_text "$path")' USER 'SYSDBA' PASSWORD 'plinthora';
SET LIST ON;
SELECT m.MON\$SQL_DIALECT AS dialect, TRIM(d.RDB\$CHARACTER_SET_NAME) AS charset
FROM MON\$DATABASE m CROSS JOIN RDB\$DATABASE d;
EOF
    isql "$work/check.sql"
    if ! grep -Eq '^DIALECT +1$' "$work/isql.out" || ! grep -Eq '^CHARSET +WIN1250$' "$work/isql.out"; then
        echo "$0: $path is not a dialect 1 WIN1250 database:" >&2
        cat "$work/isql.out" >&2
        exit 1
    fi
done

# ---- starter -----------------------------------------------------------------------
temp=$(mktemp "$demo/.run.sh.XXXXXX")
cat >"$temp" <<'EOF'
#!/bin/bash
# Starts the tool on this demo installation, on the embedded Firebird engine with the
# demo's own Firebird root. Arguments go to the program: [user id [product version
# [CreateBackup]]]; without a version the program takes it from program/tarlom.exe.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
export FIREBIRD=$here/firebird
export FIREBIRD_LOCK=$here/firebird-run/lock
export FIREBIRD_TMP=$here/firebird-run/tmp
mkdir -p "$FIREBIRD_LOCK" "$FIREBIRD_TMP"
exec "$here/program/QXMentes" "$@"
EOF
chmod 755 "$temp"
mv -f "$temp" "$demo/run.sh"

echo "Demo installation ready: $demo (start it with $demo/run.sh)"
