#!/usr/bin/env bash
# Every include points down: core <- io/posdb/jet <- exporters/hostsync/tools <- service <- gui/cli.
# Prints each include that points up or sideways into a higher layer and exits 1 if there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"
level() {
    case "$1" in
        core) echo 0 ;;
        io|posdb|jet) echo 1 ;;
        exporters|hostsync|tools) echo 2 ;;
        service) echo 3 ;;
        gui|cli) echo 4 ;;
        *) echo -1 ;;
    esac
}
bad=0
for dir in */; do
    dir=${dir%/}
    own=$(level "$dir")
    [ "$own" -ge 0 ] || continue
    while IFS=: read -r file line target; do
        [ -n "$file" ] || continue
        t=$(level "$target")
        if [ "$t" -gt "$own" ]; then
            echo "$file:$line includes $target/ (a higher layer)"
            bad=1
        fi
    done < <(grep -rnoE '^#include "[a-z]+/' "$dir" | sed -E 's/:#include "([a-z]+)\/$/:\1/')
done
# Widgets only in the window front end.
if grep -rlE '#include <(QtWidgets/)?Q(Widget|Application|MainWindow|Dialog|MessageBox)\b' --include='*.cpp' --include='*.h' \
        core io posdb jet exporters hostsync tools service 2>/dev/null; then
    echo "Widgets headers below the window front end"
    bad=1
fi
exit $bad
