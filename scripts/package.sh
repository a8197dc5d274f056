#!/usr/bin/env bash
# Builds the Debian package: ./build/orlune_<version>_amd64.deb (or into the folder given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build}")
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target orlune orlune-mdb orlune_templates
mkdir -p "$out"
(cd build && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/orlune_*.deb
