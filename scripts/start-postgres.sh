#!/usr/bin/env bash
# Starts the local PostgreSQL cluster on port 5432 (loopback only) and makes the POS login JXSA / 7305.
set -euo pipefail
ver=$(pg_lsclusters -h | awk 'NR==1{print $1}')
name=$(pg_lsclusters -h | awk 'NR==1{print $2}')
if [ -z "$ver" ]; then
    ver=$(ls /usr/lib/postgresql | sort -n | tail -1)
    pg_createcluster "$ver" main --port 5432 >/dev/null
    name=main
fi
conf=/etc/postgresql/$ver/$name/postgresql.conf
grep -q "^listen_addresses = 'localhost'" "$conf" || echo "listen_addresses = 'localhost'" >> "$conf"
if ! pg_lsclusters -h | awk -v n="$name" '$2==n{print $4}' | grep -q online; then
    pg_ctlcluster "$ver" "$name" start
fi
for i in $(seq 1 30); do
    su postgres -c "psql -qAtc 'select 1'" >/dev/null 2>&1 && break
    sleep 1
done
su postgres -c "psql -qAtc \"SELECT 1 FROM pg_roles WHERE rolname='JXSA'\"" | grep -q 1 ||
    su postgres -c "psql -qc \"CREATE ROLE \\\"JXSA\\\" LOGIN SUPERUSER PASSWORD '7305'\""
echo "PostgreSQL $ver/$name on localhost:5432 is up"
