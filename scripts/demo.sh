#!/usr/bin/env bash
# The main job, on a fresh Debian machine: install, build, create a sample POS database in the local
# PostgreSQL, set up a program folder in mode TMALL, re-send a sample day, run one service cycle,
# and show the delivered files.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/start-postgres.sh
bash scripts/build.sh

demo="$root/demo"
db=orlune_demo
rm -rf "$demo"
mkdir -p "$demo/backup" "$demo/.config"
export XDG_CONFIG_HOME="$demo/.config"
export PGPASSWORD=7305
psql -q -h 127.0.0.1 -U JXSA -d postgres -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db"
psql -q -h 127.0.0.1 -U JXSA -d "$db" -v ON_ERROR_STOP=1 -f tests/fixtures/pos_schema.sql
psql -q -h 127.0.0.1 -U JXSA -d "$db" -v ON_ERROR_STOP=1 -f tests/fixtures/pos_sample.sql

# The sample's business days: re-send the first one, deliver the open one through a cycle.
first_day=$(psql -qAt -h 127.0.0.1 -U JXSA -d "$db" -c "SELECT to_char(min(OPDate), 'YYYY/MM/DD') FROM OCheck")
pos_day=$(psql -qAt -h 127.0.0.1 -U JXSA -d "$db" -c "SELECT ParamValue FROM xxPARAM WHERE upper(ParamID) = 'OPDATE'")

cat > "$demo/Orlune.INI" <<INI
[Param]
WorkMode=TMALL
DataSource=127.0.0.1
DBName=$db
BackupDir=$demo/backup
OPDate=$pos_day
MinCheckTime=300
CashPayType=01
StoreNo=DEMO01
INI

bin="$root/build/bin/orlune"
echo "== orlune resend $first_day"
"$bin" --home "$demo" resend "$first_day"
echo "== orlune cycle"
"$bin" --home "$demo" cycle
echo
echo "Delivered files (BackupDir $demo/backup):"
ls -l "$demo/backup"
echo "Program log: $demo/Orlune.LOG"
