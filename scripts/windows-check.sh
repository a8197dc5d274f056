#!/usr/bin/env bash
# Windows checks on Debian, with the MinGW-w64 cross compiler and wine:
#  1. every Windows-only source (*_win.cpp) and every source with Windows branches compiles for Windows against the
#     Qt, curl and ICU headers, and each *_win.cpp defines every function its *_posix.cpp counterpart defines;
#  2. the Access engine, orlune-mdb and the engine's portable tests are built as Windows programs and run under
#     wine; orlune-mdb.exe reads the sample Access files exactly as the Linux build does.
# Usage: scripts/windows-check.sh [BUILD_DIR] (default build/windows). Exit 77 (skip) when the tools are missing,
# unless CI=true.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/windows}")
native_bin=${NATIVE_BIN:-$root/build/bin}
shared=${ORLUNE_SHARED_DIR:-$root/../shared}
cxx=x86_64-w64-mingw32-g++-posix
cache=$(command -v ccache || true)
wine=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)

missing=()
command -v "$cxx" >/dev/null || missing+=(g++-mingw-w64-x86-64)
[ -x "$wine" ] || missing+=(wine64)
[ -d /usr/src/googletest ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
    echo "windows-check: missing ${missing[*]} (scripts/install-deps.sh installs them)" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
mkdir -p "$out"

# ---- 1. Windows sources against the Qt headers -------------------------------------------------------------
# Debian's Qt headers are the Linux build's, but they select the Windows parts by the compiler's _WIN32; only the
# header folders are borrowed (never /usr/include itself, whose glibc headers would clash with MinGW's).
inc="$out/include"
mkdir -p "$inc"
qt=$(dirname "$(find /usr/include -maxdepth 3 -type d -path '*qt6/QtCore' -print -quit)")
ln -sfn "$qt" "$inc/qt6"
ln -sfn "$(dirname "$(find /usr/include -maxdepth 3 -name curl.h -path '*curl/*' -print -quit)")" "$inc/curl"
ln -sfn /usr/include/unicode "$inc/unicode"
flags=(-std=c++20 -Wall -Wextra -Wno-unused-parameter -Werror -DUNICODE -D_UNICODE
       -DQT_NO_CAST_TO_ASCII -DQT_NO_URL_CAST_FROM_STRING -DQT_NO_FOREACH -DQT_CORE_LIB
       -DORLUNE_VERSION_MAJOR=0 -DORLUNE_VERSION_MINOR=0 -DORLUNE_VERSION_PATCH=0
       -I"$root/src" -isystem "$inc" -isystem "$inc/qt6" -isystem "$inc/qt6/QtCore")
cd "$root"
win_sources=$(ls src/{core,io,posdb,jet,exporters,hostsync,tools,service,cli}/*_win.cpp 2>/dev/null || true)
branch_sources=$(grep -lE '_WIN32|Q_OS_WIN' src/{core,io,posdb,jet,exporters,hostsync,tools,service,cli}/*.cpp \
                     2>/dev/null | grep -vE '_(win|posix)\.cpp$' || true)
failed=0
objs="$out/objs"
mkdir -p "$objs"
for src in $win_sources $branch_sources; do
    obj="$objs/$(echo "$src" | tr / _).o"
    if ! $cache "$cxx" "${flags[@]}" -c "$src" -o "$obj"; then
        echo "windows-check: $src does not compile for Windows" >&2
        failed=1
    fi
done
# Each platform piece defines what its POSIX twin defines (same mangling on both: a missing or mis-typed
# definition would otherwise only show when linking on Windows).
for src in $win_sources; do
    twin=${src%_win.cpp}_posix.cpp
    [ -f "$twin" ] || continue
    win_obj="$objs/$(echo "$src" | tr / _).o"
    [ -f "$win_obj" ] || continue
    posix_obj="$objs/$(echo "$twin" | tr / _).o"
    $cache g++ -std=c++20 -fPIC -DQT_NO_CAST_TO_ASCII -DQT_NO_URL_CAST_FROM_STRING -DQT_NO_FOREACH -I"$root/src" \
        $(pkg-config --cflags Qt6Core) -c "$twin" -o "$posix_obj" ||
        { echo "windows-check: $twin does not compile natively" >&2; failed=1; continue; }
    # Strong definitions of the POSIX piece; any definition of the Windows one (PE keeps inline ones as T too).
    # Types that are spelled differently by the two C libraries (FILE, 64-bit integers) are made alike.
    defined() {
        nm -g --defined-only "$1" | awk -v kinds="$2" '$2 ~ kinds {print $3}' | grep -E '^_ZN3orl' | c++filt |
            sed -E 's/unsigned long long/unsigned long/g; s/long long/long/g; s/\b(_IO_FILE|_iobuf)\b/FILE/g; s/\b([0-9]+)ll\b/\1l/g' | sort -u
    }
    extra=$(comm -23 <(defined "$posix_obj" '^T$') <(defined "$win_obj" '^[TW]$') || true)
    if [ -n "$extra" ]; then
        echo "windows-check: $src lacks what $twin defines:" >&2
        echo "$extra" >&2
        failed=1
    fi
done
[ $failed -eq 0 ] || exit 1
echo "windows-check: $(echo $win_sources $branch_sources | wc -w) sources compile for Windows"

# ---- 2. The engine as Windows programs, run under wine -----------------------------------------------------
cmake -S "$root/cmake/windows" -B "$out/engine" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$out/engine" -j "$(nproc)" >/dev/null
bin="$out/engine/bin"

export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
wineserver=$(command -v wineserver || echo "$(dirname "$wine")/wineserver")
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT  # this prefix's server only; nothing stays behind
[ -d "$WINEPREFIX" ] || "$wine" cmd /c exit >/dev/null 2>&1 || true  # first start creates the prefix
runwin() { "$wine" "$@"; }

runwin "$bin/test_jet_portable.exe" --gtest_brief=1 || { echo "windows-check: engine tests failed under wine" >&2; exit 1; }

mdb="$bin/orlune-mdb.exe"
tmp="$out/tmp"
rm -rf "$tmp" && mkdir -p "$tmp"
[ "$(runwin "$mdb" --version | tr -d '\r')" = "orlune-mdb $(sed -n 's/^project(Orlune VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" ] ||
    { echo "windows-check: orlune-mdb.exe --version" >&2; exit 1; }
# Templates made twice into the same file (a replace, which Windows does differently), then filled and read back.
for kind in entry rq3proto; do
    runwin "$mdb" create-template "$kind" "$tmp/$kind.MDB"
    runwin "$mdb" create-template "$kind" "$tmp/$kind.MDB" || { echo "windows-check: create-template over an existing file" >&2; exit 1; }
done
table=$(runwin "$mdb" tables "$tmp/entry.MDB" | tr -d '\r' | sed -n 1p)
cols=$(runwin "$mdb" columns "$tmp/entry.MDB" "$table" | tr -d '\r')
[ -n "$cols" ] || { echo "windows-check: no columns in $table" >&2; exit 1; }
if [ -x "$native_bin/orlune-mdb" ]; then
    native_cols=$("$native_bin/orlune-mdb" columns "$tmp/entry.MDB" "$table")
    [ "$cols" = "$native_cols" ] || { echo "windows-check: columns of the Windows-made template differ" >&2; exit 1; }
fi

# The sample Access files read the same on Windows as on Linux.
samples="$shared/fixtures/mdb"
if [ -d "$samples" ] && [ -x "$native_bin/orlune-mdb" ]; then
    n=0
    for f in "$samples"/*.mdb; do
        while IFS= read -r t; do
            expected=$("$native_bin/orlune-mdb" export "$f" "$t") ||
                { echo "windows-check: the Linux build cannot read $(basename "$f") $t" >&2; exit 1; }
            got=$(runwin "$mdb" export "$f" "$t" | tr -d '\r')
            if [ "$got" != "$expected" ]; then
                echo "windows-check: $(basename "$f") $t reads differently on Windows" >&2
                exit 1
            fi
            n=$((n + 1))
        done < <("$native_bin/orlune-mdb" tables "$f")
    done
    echo "windows-check: $n sample tables read the same under wine"
elif [ "${CI:-}" = true ]; then
    echo "windows-check: sample Access files ($samples) or the native orlune-mdb missing" >&2
    exit 1
fi
echo "windows-check: ok"
