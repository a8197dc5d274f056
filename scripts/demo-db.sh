#!/usr/bin/env bash
# Creates (or recreates) a demo POS database on the local PostgreSQL with the test schema and sample data,
# for trying the program by hand: set DataSource=127.0.0.1 and DBName=<name> in Orlune.INI.
# Usage: scripts/demo-db.sh [name]   (default name: rqdemo)
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:-rqdemo}
case "$name" in
    *[!a-z0-9_]*|"") echo "database name: lower-case letters, digits and _ only" >&2; exit 2 ;;
esac
bash scripts/start-postgres.sh >/dev/null
export PGPASSWORD=7305
psql -h 127.0.0.1 -U JXSA -d postgres -qc "DROP DATABASE IF EXISTS $name WITH (FORCE)"
psql -h 127.0.0.1 -U JXSA -d postgres -qc "CREATE DATABASE $name ENCODING 'UTF8' TEMPLATE template0"
psql -h 127.0.0.1 -U JXSA -d "$name" -q -v ON_ERROR_STOP=1 -f tests/fixtures/pos_schema.sql -f tests/fixtures/pos_sample.sql
echo "POS demo database '$name' ready: DRIVER={PostgreSQL Unicode};DATABASE=$name;SERVER=127.0.0.1;PORT=5432;UID=JXSA;PWD=****;"
