#!/usr/bin/env bash
# win32_on_display.sh WORK_DIR DPIS TEST.EXE [ARGUMENT...]
#
# Runs a Windows test program (with its arguments) under Wine on a virtual
# X display of 1280 x 1024, once at each DPI of the comma-separated DPIS
# (the LogPixels of the user's desktop settings, read by each program at
# its start), in a Wine prefix of its own under WORK_DIR, removed at the
# end. The Wine server starts after the display: only then can message
# boxes be shown, and does a console that the program makes answer the
# console functions. The program sees QUIMBAR_WINE_DISPLAY=1 and
# QUIMBAR_TEST_DPI. Exits 77 (skipped) when Xvfb or Wine is missing.
set -euo pipefail

if [ $# -lt 3 ]; then
    echo "usage: $0 WORK_DIR DPIS TEST.EXE [ARGUMENT...]" >&2
    exit 2
fi
work=$1
IFS=, read -r -a dpis <<<"$2"
exe=$(realpath "$3")
. "$(dirname "$(realpath "$0")")/wine_display.sh"
shift 3

require_tools Xvfb wine wineserver
prepare_wine_prefix

xvfb_pid=
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$WINEPREFIX"  # over a gigabyte, made afresh by each run
}
trap cleanup EXIT

start_wine_display 1280x1024x24
for dpi in "${dpis[@]}"; do
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
        >"$work/reg.log" 2>&1 || fail "cannot set the DPI: $(cat "$work/reg.log")"
    echo "--- at $dpi DPI"
    QUIMBAR_WINE_DISPLAY=1 QUIMBAR_TEST_DPI=$dpi wine "$exe" "$@" || fail "at $dpi DPI"
done
