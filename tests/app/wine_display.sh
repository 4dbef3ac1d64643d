# Sourced by the Windows window tests: fail, and start_wine_display SIZE,
# which starts Xvfb at SIZE (e.g. 1280x1024x24) on a free display number,
# exports DISPLAY and sets xvfb_pid (for the caller's cleanup), then starts
# a Wine server on that display for $WINEPREFIX. The server must come after
# the display: one started without it shows no message box, and a console
# made by the program answers no console call. Uses $work for its logs.

fail() {
    echo "FAILED: $*" >&2
    exit 1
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
