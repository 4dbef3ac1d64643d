# Sourced by the Windows window tests: fail; require_tools TOOL..., which
# skips the test (exit 77) when one is missing; prepare_wine_prefix, which
# makes $work absolute and exports a Wine prefix of its own below it; and
# start_wine_display SIZE, which starts Xvfb at SIZE (e.g. 1280x1024x24) on
# a free display number, exports DISPLAY and sets xvfb_pid (for the
# caller's cleanup), then starts a Wine server on that display for
# $WINEPREFIX. The server must come after the display: one started without
# it shows no message box, and a console made by the program answers no
# console call. Uses $work for its logs.

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

require_tools() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIPPED: $tool is not installed"
            exit 77
        fi
    done
}

prepare_wine_prefix() {
    mkdir -p "$work"
    work=$(realpath "$work")
    export WINEPREFIX=$work/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    export LC_ALL=C.UTF-8  # Wine's ANSI code page is then Windows-1252
}

start_wine_display() {
    wineserver -k 2>/dev/null || true  # one left by an interrupted run
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=:$(head -n 1 "$work/display")
    wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot: $(cat "$work/wineboot.log")"
}
