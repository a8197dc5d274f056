#!/usr/bin/env bash
# Installs everything Orlune needs to build, test and run its demo on Debian 12.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
pkgs=(build-essential cmake ninja-build ccache pkg-config
      qt6-base-dev qt6-base-dev-tools libgl-dev
      unixodbc unixodbc-dev odbc-postgresql tdsodbc
      libcurl4-openssl-dev libicu-dev libsqlite3-dev libpq-dev
      libgtest-dev googletest libbenchmark-dev
      postgresql postgresql-client
      python3 python3-pyftpdlib python3-openssl openssl mdbtools clang libclang-rt-14-dev
      fonts-noto-cjk xvfb xauth
      g++-mingw-w64-x86-64 wine64)
# Node.js may come from elsewhere with its own npm; Debian's npm would conflict with it.
command -v npm >/dev/null 2>&1 || pkgs+=(nodejs npm)
missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
